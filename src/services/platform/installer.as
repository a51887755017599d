// In the API library: pryle.system:ApplicationInstaller and its modes. This platform installs no application:
// install does nothing and nothing counts as installed. Bodies in services/platform/SmallServicesBodies.cpp.

//@typed
package pryle.system {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  public final class ApplicationInstallerMode {
    public static const INSTALL_ONLY:String = "install_only";
    public static const SHORTCUTS_ONLY:String = "shortcuts_only";
    public static const INSTALL_WITH_SHORTCUTS:String = "install_with_shortcuts";
    public function ApplicationInstallerMode();
  }

  public class ApplicationInstaller extends EventDispatcher {
    private var _strings:XML;
    private var _icon:ByteArray;
    public function ApplicationInstaller();
    public function install(mode:String = "install_with_shortcuts"):void;
    public function get isInstalled():Boolean;
    public static function stringsDigest(strings:XML):String;
    public static function iconDigest(icon:ByteArray):String;
  }
}
