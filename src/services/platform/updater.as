// In the API library: pryle.desktop:Updater. Applications do not update themselves on this platform.
// Bodies in services/platform/SmallServicesBodies.cpp.

//@typed
package pryle.desktop {

  import pryle.filesystem.File;

  public final class Updater {
    public function Updater();
    public static function get isSupported():Boolean;
    public function update(file:File, version:String):void;
  }
}
