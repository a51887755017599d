// Part of the API library: the trace levels of pryle.trace. The level of each target and the listener are kept in
// the class's private statics until the sampler and trace machinery takes them over.

//@typed
package pryle.trace {

  public class Trace {
    public static const OFF:int = 0;
    public static const METHODS:int = 1;
    public static const METHODS_WITH_ARGS:int = 2;
    public static const METHODS_AND_LINES:int = 3;
    public static const METHODS_AND_LINES_WITH_ARGS:int = 4;
    public static const FILE:* = 1;
    public static const LISTENER:* = 2;
    private static var _fileLevel:int;
    private static var _listenerLevel:int;
    private static var _listener:Function;
    public static native function setLevel(l:int, target:int = 2):void;
    public static native function getLevel(target:int = 2):int;
    public static native function setListener(f:Function):void;
    public static native function getListener():Function;
    public function Trace();
  }
}
