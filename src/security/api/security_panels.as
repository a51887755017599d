// In the API library: the privilege names application code may be granted and the settings panels of
// pryle.system. Bodies in security/api/SecurityClass.cpp.

//@typed
package pryle.system {

  public final class SecurityPrivilege {
    public static const FILE:* = "file";
    public static const FILE_READ:* = "fileRead";
    public static const FILE_WRITE:* = "fileWrite";
    public static const FILE_APPSTORE:* = "fileAppstore";
    public static const FILE_PATHACCESS:* = "filePathAccess";
    public static const FILE_TEMP:* = "fileTemp";
    public static const FILE_WRITE_RESOURCE:* = "fileWriteResource";
    public static const HTTP_ALL:* = "httpAll";
    public static const HTML:* = "html";
    public static const WINDOW:* = "window";
    public static const SCREEN:* = "screen";
    public function SecurityPrivilege();
  }

  public final class SecurityPanel {
    public static const DEFAULT:String = "default";
    public static const PRIVACY:String = "privacy";
    public static const LOCAL_STORAGE:String = "localStorage";
    public static const MICROPHONE:String = "microphone";
    public static const CAMERA:String = "camera";
    public static const DISPLAY:String = "display";
    public static const SETTINGS_MANAGER:String = "settingsManager";
    public function SecurityPanel();
  }
}
