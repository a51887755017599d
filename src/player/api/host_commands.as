// Part of the API library: host commands from content to its container (pryle.system:KJCommand and the package
// function kjcommand). Bodies in player/api/HostCommandBodies.cpp.

//@typed
package pryle.system {

  public final class KJCommand {
    public function KJCommand();
    public static native function _kjcommand(command:String, args:String):void;
  }

  public function kjcommand(command:String, args:String = ""):void;
}
