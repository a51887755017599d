// A class of the loader tests' content block whose objects outlive the
// movie that brought it: an instance counts its calls, and one made by
// `listen` hears "ping" on a dispatcher and writes each type heard into
// the log it was given.

//@typed
package loadertest {
  public class Keeper {
    public var count:int = 0;
    public var log:*;
    public function Keeper(log:* = null);
    public function next():int;
    public function heard(e:*):void;
    public static function listen(target:*, log:*, weak:Boolean = false):void;
  }
}
