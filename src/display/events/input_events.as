// The input constant classes of pryle.events, KeyboardEvent and MouseEvent. KeyboardEvent's properties live in its native part
// (KeyboardEventObject), MouseEvent's in MouseEventObject; their natives and bodies are the members of
// KeyboardEventMethods<instance> (InputEvents.h) and MouseEventMethods<instance> (PointerEvents.h), so every block
// that declares them shares them. relatedObject is typed Object until InteractiveObject is declared.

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

  [native(cls="qz::events::MouseEventClass", instance="qz::events::MouseEventObject", header="display/events/PointerEvents.h", family="MouseEventMethods")]
  public class MouseEvent extends Event {
    public static const CLICK:String = "click";
    public static const DOUBLE_CLICK:String = "doubleClick";
    public static const MOUSE_DOWN:String = "mouseDown";
    public static const MOUSE_MOVE:String = "mouseMove";
    public static const MOUSE_OUT:String = "mouseOut";
    public static const MOUSE_OVER:String = "mouseOver";
    public static const MOUSE_UP:String = "mouseUp";
    public static const RELEASE_OUTSIDE:String = "releaseOutside";
    public static const MOUSE_WHEEL:String = "mouseWheel";
    public static const MOUSE_WHEEL_HORIZONTAL:String = "mouseWheelHorizontal";
    public static const ROLL_OUT:String = "rollOut";
    public static const ROLL_OVER:String = "rollOver";
    public static const MIDDLE_CLICK:String = "middleClick";
    public static const MIDDLE_MOUSE_DOWN:String = "middleMouseDown";
    public static const MIDDLE_MOUSE_UP:String = "middleMouseUp";
    public static const RIGHT_CLICK:String = "rightClick";
    public static const RIGHT_MOUSE_DOWN:String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP:String = "rightMouseUp";
    public static const CONTEXT_MENU:String = "contextMenu";
    public function MouseEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, localX:Number = NaN,
                               localY:Number = NaN, relatedObject:Object = null, ctrlKey:Boolean = false,
                               altKey:Boolean = false, shiftKey:Boolean = false, buttonDown:Boolean = false,
                               delta:int = 0, commandKey:Boolean = false, controlKey:Boolean = false,
                               clickCount:int = 0);
    public native function get localX():Number;
    public native function set localX(value:Number):void;
    public native function get localY():Number;
    public native function set localY(value:Number):void;
    public native function get movementX():Number;
    public native function set movementX(value:Number):void;
    public native function get movementY():Number;
    public native function set movementY(value:Number):void;
    public native function get relatedObject():Object;
    public native function set relatedObject(value:Object):void;
    public native function get ctrlKey():Boolean;
    public native function set ctrlKey(value:Boolean):void;
    public native function get altKey():Boolean;
    public native function set altKey(value:Boolean):void;
    public native function get shiftKey():Boolean;
    public native function set shiftKey(value:Boolean):void;
    public native function get buttonDown():Boolean;
    public native function set buttonDown(value:Boolean):void;
    public native function get delta():int;
    public native function set delta(value:int):void;
    public native function get isRelatedObjectInaccessible():Boolean;
    public native function set isRelatedObjectInaccessible(value:Boolean):void;
    public native function get commandKey():Boolean;
    public native function set commandKey(value:Boolean):void;
    public native function get controlKey():Boolean;
    public native function set controlKey(value:Boolean):void;
    public native function get clickCount():int;
    public function get stageX():Number;
    public function get stageY():Number;
    public native function updateAfterEvent():void;
    private native function getStageX():Number;
    private native function getStageY():Number;
    public override function clone():Event;
    public override function toString():String;
  }
}
