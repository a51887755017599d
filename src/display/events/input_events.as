// The input constant classes of pryle.events and KeyboardEvent. KeyboardEvent's properties live in its native part
// (KeyboardEventObject); its natives and bodies are the members of KeyboardEventMethods<instance> (InputEvents.h), so
// every block that declares it shares them.

package pryle.events {

  public final class SoftKeyboardTrigger {
    public static const CONTENT_TRIGGERED:String = "contentTriggered";
    public static const USER_TRIGGERED:String = "userTriggered";
    public function SoftKeyboardTrigger();
  }

  public final class TouchEventIntent {
    public static const UNKNOWN:String = "unknown";
    public static const PEN:String = "pen";
    public static const ERASER:String = "eraser";
    public function TouchEventIntent();
  }

  public final class GesturePhase {
    public static const BEGIN:String = "begin";
    public static const UPDATE:String = "update";
    public static const END:String = "end";
    public static const ALL:String = "all";
    public function GesturePhase();
  }

  [native(cls="qz::events::KeyboardEventClass", instance="qz::events::KeyboardEventObject", header="display/events/InputEvents.h", family="KeyboardEventMethods")]
  public class KeyboardEvent extends Event {
    public static const KEY_DOWN:String = "keyDown";
    public static const KEY_UP:String = "keyUp";
    public function KeyboardEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                  charCodeValue:uint = 0, keyCodeValue:uint = 0, keyLocationValue:uint = 0,
                                  ctrlKeyValue:Boolean = false, altKeyValue:Boolean = false,
                                  shiftKeyValue:Boolean = false, controlKeyValue:Boolean = false,
                                  commandKeyValue:Boolean = false, functionKeyValue:Boolean = false);
    public native function get charCode():uint;
    public native function set charCode(value:uint):void;
    public native function get keyCode():uint;
    public native function set keyCode(value:uint):void;
    public native function get keyLocation():uint;
    public native function set keyLocation(value:uint):void;
    public native function get ctrlKey():Boolean;
    public native function set ctrlKey(value:Boolean):void;
    public native function get altKey():Boolean;
    public native function set altKey(value:Boolean):void;
    public native function get shiftKey():Boolean;
    public native function set shiftKey(value:Boolean):void;
    public native function get controlKey():Boolean;
    public native function set controlKey(value:Boolean):void;
    public native function get commandKey():Boolean;
    public native function set commandKey(value:Boolean):void;
    public native function get functionKey():Boolean;
    public native function set functionKey(value:Boolean):void;
    public native function updateAfterEvent():void;
    public override function clone():Event;
    public override function toString():String;
  }
}
