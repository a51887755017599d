// pryle.utils:Timer. Its bodies and natives are in TimerObject.cpp: the native part keeps the running record of the
// player's interval-timer list, which calls the compiled tick.

//@typed
package pryle.utils {

  import pryle.events.EventDispatcher;

  [native(cls="qz::events::TimerClass", instance="qz::events::TimerObject", header="display/events/TimerObject.h")]
  public class Timer extends EventDispatcher {
    private var m_delay:Number;
    private var m_repeatCount:int;
    private var m_iteration:int;
    public function Timer(delay:Number, repeatCount:int = 0);
    public function get delay():Number;
    public function set delay(value:Number):void;
    public function get repeatCount():int;
    public function set repeatCount(value:int):void;
    public function get currentCount():int;
    public native function get running():Boolean;
    public function start():void;
    public function reset():void;
    public native function stop():void;
    private function tick():void;
    private native function _start(delay:Number, closure:Function):void;
    private native function _timerDispatch():void;
  }
}
