// The timer, frame-rate and full-screen events of pryle.events, and ThrottleType. Properties live in the native
// fields of FieldEventObject (ErrorEvents.h); the bodies are in AppEvents.cpp.

//@typed
package pryle.events {

  [native(instance="qz::events::EventObject", header="display/events/EventObject.h")]
  public class TimerEvent extends Event {
    public static const TIMER:String = "timer";
    public static const TIMER_COMPLETE:String = "timerComplete";
    public function TimerEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false);
    public override function clone():Event;
    public override function toString():String;
    public native function updateAfterEvent():void;
  }

  public final class ThrottleType {
    public static const THROTTLE:String = "throttle";
    public static const PAUSE:String = "pause";
    public static const RESUME:String = "resume";
    public function ThrottleType();
  }

  [native(cls="qz::events::FieldEventClass", instance="qz::events::FieldEventObject", header="display/events/ErrorEvents.h")]
  public class ThrottleEvent extends Event {
    public static const THROTTLE:String = "throttle";
    public function ThrottleEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, state:String = null,
                                  targetFrameRate:Number = 0);
    public function get state():String;
    public function get targetFrameRate():Number;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::FieldEventClass", instance="qz::events::FieldEventObject", header="display/events/ErrorEvents.h")]
  public class ActivityEvent extends Event {
    public static const ACTIVITY:String = "activity";
    public function ActivityEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  activating:Boolean = false);
    public function get activating():Boolean;
    public function set activating(value:Boolean):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class FullScreenEvent extends ActivityEvent {
    public static const FULL_SCREEN:String = "fullScreen";
    public static const FULL_SCREEN_INTERACTIVE_ACCEPTED:String = "fullScreenInteractiveAccepted";
    public function FullScreenEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    fullScreen:Boolean = false, interactive:Boolean = false);
    public function get fullScreen():Boolean;
    public function get interactive():Boolean;
    public override function clone():Event;
    public override function toString():String;
  }
}
