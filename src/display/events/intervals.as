// Part of the API library: setInterval, setTimeout and their clears, over pryle.utils:Timer. Every body is compiled
// (IntervalBodies.cpp, beside the Timer it extends). Ids are 1-based indexes into SetIntervalTimer's intervals and
// never reused.

//@typed
package pryle.utils {

  import pryle.events.TimerEvent;

  public final class SetIntervalTimer extends Timer {
    internal var id:uint;
    private var closure:Function;
    private var rest:Array;
    private static var intervals:Array;
    public function SetIntervalTimer(closure:Function, delay:Number, repeats:Boolean, rest:Array);
    private function onTimer(event:TimerEvent):void;
    internal static function clearInterval(id:uint):void;
  }

  public function setTimeout(closure:Function, delay:Number, ...arguments):uint;
  public function setInterval(closure:Function, delay:Number, ...arguments):uint;
  public function clearTimeout(id:uint):void;
  public function clearInterval(id:uint):void;
}
