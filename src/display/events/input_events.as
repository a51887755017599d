// The input constant classes of pryle.events, KeyboardEvent, MouseEvent, TouchEvent, the gesture
// events, FocusEvent, SoftKeyboardEvent and ContextMenuEvent. KeyboardEvent's properties live in its native part
// (KeyboardEventObject), MouseEvent's in MouseEventObject; their natives are the members of
// KeyboardEventMethods<instance> (InputEvents.h) and MouseEventMethods<instance> (PointerEvents.h), so every block
// that declares them shares them; the typed bodies are in InputEventBodies.inc, which each such block includes.
// relatedObject is typed Object until InteractiveObject is declared.

//@typed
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

  [native(cls="qz::events::TouchEventClass", instance="qz::events::TouchEventObject", header="display/events/TouchEvents.h", family="TouchEventMethods")]
  public class TouchEvent extends Event {
    public static const TOUCH_BEGIN:String = "touchBegin";
    public static const TOUCH_END:String = "touchEnd";
    public static const TOUCH_MOVE:String = "touchMove";
    public static const TOUCH_OVER:String = "touchOver";
    public static const TOUCH_OUT:String = "touchOut";
    public static const TOUCH_ROLL_OVER:String = "touchRollOver";
    public static const TOUCH_ROLL_OUT:String = "touchRollOut";
    public static const TOUCH_TAP:String = "touchTap";
    public static const PROXIMITY_BEGIN:String = "proximityBegin";
    public static const PROXIMITY_END:String = "proximityEnd";
    public static const PROXIMITY_MOVE:String = "proximityMove";
    public static const PROXIMITY_OUT:String = "proximityOut";
    public static const PROXIMITY_OVER:String = "proximityOver";
    public static const PROXIMITY_ROLL_OUT:String = "proximityRollOut";
    public static const PROXIMITY_ROLL_OVER:String = "proximityRollOver";
    public function TouchEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                               touchPointID:int = 0, isPrimaryTouchPoint:Boolean = false, localX:Number = NaN,
                               localY:Number = NaN, sizeX:Number = NaN, sizeY:Number = NaN, pressure:Number = NaN,
                               relatedObject:Object = null, ctrlKey:Boolean = false, altKey:Boolean = false,
                               shiftKey:Boolean = false, commandKey:Boolean = false, controlKey:Boolean = false,
                               timestamp:Number = NaN, touchIntent:String = "unknown", samples:pryle.utils.ByteArray = null,
                               isTouchPointCanceled:Boolean = false);
    public native function get localX():Number;
    public native function set localX(value:Number):void;
    public native function get localY():Number;
    public native function set localY(value:Number):void;
    public native function get touchPointID():int;
    public native function set touchPointID(value:int):void;
    public native function get isPrimaryTouchPoint():Boolean;
    public native function set isPrimaryTouchPoint(value:Boolean):void;
    public native function get sizeX():Number;
    public native function set sizeX(value:Number):void;
    public native function get sizeY():Number;
    public native function set sizeY(value:Number):void;
    public native function get pressure():Number;
    public native function set pressure(value:Number):void;
    public native function get relatedObject():Object;
    public native function set relatedObject(value:Object):void;
    public native function get ctrlKey():Boolean;
    public native function set ctrlKey(value:Boolean):void;
    public native function get altKey():Boolean;
    public native function set altKey(value:Boolean):void;
    public native function get shiftKey():Boolean;
    public native function set shiftKey(value:Boolean):void;
    public native function get isRelatedObjectInaccessible():Boolean;
    public native function set isRelatedObjectInaccessible(value:Boolean):void;
    public native function get commandKey():Boolean;
    public native function set commandKey(value:Boolean):void;
    public native function get controlKey():Boolean;
    public native function set controlKey(value:Boolean):void;
    public native function get timestamp():Number;
    public native function set timestamp(value:Number):void;
    public native function get touchIntent():String;
    public native function set touchIntent(value:String):void;
    public native function get isTouchPointCanceled():Boolean;
    public native function set isTouchPointCanceled(value:Boolean):void;
    public function get stageX():Number;
    public function get stageY():Number;
    public native function updateAfterEvent():void;
    private native function getStageX():Number;
    private native function getStageY():Number;
    public native function isToolButtonDown(index:int):Boolean;
    public native function getSamples(buffer:pryle.utils.ByteArray, append:Boolean = false):uint;
    private native function privateGetSamples(buffer:pryle.utils.ByteArray):uint;
    public native function setSamples(buffer:pryle.utils.ByteArray):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::GestureEventClass", instance="qz::events::GestureEventObject", header="display/events/TouchEvents.h", family="GestureEventMethods")]
  public class GestureEvent extends Event {
    public static const GESTURE_TWO_FINGER_TAP:String = "gestureTwoFingerTap";
    public function GestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false, phase:String = null,
                                 localX:Number = 0, localY:Number = 0, ctrlKey:Boolean = false,
                                 altKey:Boolean = false, shiftKey:Boolean = false, commandKey:Boolean = false,
                                 controlKey:Boolean = false);
    public native function get localX():Number;
    public native function set localX(value:Number):void;
    public native function get localY():Number;
    public native function set localY(value:Number):void;
    public native function get phase():String;
    public native function set phase(value:String):void;
    public native function get ctrlKey():Boolean;
    public native function set ctrlKey(value:Boolean):void;
    public native function get altKey():Boolean;
    public native function set altKey(value:Boolean):void;
    public native function get shiftKey():Boolean;
    public native function set shiftKey(value:Boolean):void;
    public native function get commandKey():Boolean;
    public native function set commandKey(value:Boolean):void;
    public native function get controlKey():Boolean;
    public native function set controlKey(value:Boolean):void;
    public function get stageX():Number;
    public function get stageY():Number;
    public native function updateAfterEvent():void;
    private native function getStageX():Number;
    private native function getStageY():Number;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::PressAndTapGestureEventClass", instance="qz::events::PressAndTapGestureEventObject", header="display/events/TouchEvents.h", family="PressAndTapGestureEventMethods")]
  public class PressAndTapGestureEvent extends GestureEvent {
    public static const GESTURE_PRESS_AND_TAP:String = "gesturePressAndTap";
    public function PressAndTapGestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                            phase:String = null, localX:Number = 0, localY:Number = 0,
                                            tapLocalX:Number = 0, tapLocalY:Number = 0, ctrlKey:Boolean = false,
                                            altKey:Boolean = false, shiftKey:Boolean = false,
                                            commandKey:Boolean = false, controlKey:Boolean = false);
    public native function get tapLocalX():Number;
    public native function set tapLocalX(value:Number):void;
    public native function get tapLocalY():Number;
    public native function set tapLocalY(value:Number):void;
    public function get tapStageX():Number;
    public function get tapStageY():Number;
    private native function getTapStageX():Number;
    private native function getTapStageY():Number;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::TransformGestureEventClass", instance="qz::events::TransformGestureEventObject", header="display/events/TouchEvents.h", family="TransformGestureEventMethods")]
  public class TransformGestureEvent extends GestureEvent {
    public static const GESTURE_ZOOM:String = "gestureZoom";
    public static const GESTURE_PAN:String = "gesturePan";
    public static const GESTURE_ROTATE:String = "gestureRotate";
    public static const GESTURE_DIRECTIONAL_TAP:String = "gestureDirectionalTap";
    public static const GESTURE_SWIPE:String = "gestureSwipe";
    public function TransformGestureEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                          phase:String = null, localX:Number = 0, localY:Number = 0,
                                          scaleX:Number = 1.0, scaleY:Number = 1.0, rotation:Number = 0,
                                          offsetX:Number = 0, offsetY:Number = 0, ctrlKey:Boolean = false,
                                          altKey:Boolean = false, shiftKey:Boolean = false,
                                          commandKey:Boolean = false, controlKey:Boolean = false,
                                          velocity:Number = 0);
    public native function get scaleX():Number;
    public native function set scaleX(value:Number):void;
    public native function get scaleY():Number;
    public native function set scaleY(value:Number):void;
    public native function get rotation():Number;
    public native function set rotation(value:Number):void;
    public native function get offsetX():Number;
    public native function set offsetX(value:Number):void;
    public native function get offsetY():Number;
    public native function set offsetY(value:Number):void;
    public native function get velocity():Number;
    public native function set velocity(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::FocusEventClass", instance="qz::events::FocusEventObject", header="display/events/FocusEvents.h", family="FocusEventMethods")]
  public class FocusEvent extends Event {
    public static const FOCUS_IN:String = "focusIn";
    public static const FOCUS_OUT:String = "focusOut";
    public static const KEY_FOCUS_CHANGE:String = "keyFocusChange";
    public static const MOUSE_FOCUS_CHANGE:String = "mouseFocusChange";
    public function FocusEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                               relatedObject:Object = null, shiftKey:Boolean = false, keyCode:uint = 0,
                               direction:String = "none");
    public native function get relatedObject():Object;
    public native function set relatedObject(value:Object):void;
    public native function get shiftKey():Boolean;
    public native function set shiftKey(value:Boolean):void;
    public native function get keyCode():uint;
    public native function set keyCode(value:uint):void;
    public native function get isRelatedObjectInaccessible():Boolean;
    public native function set isRelatedObjectInaccessible(value:Boolean):void;
    public native function get direction():String;
    public native function set direction(value:String):void;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::SoftKeyboardEventClass", instance="qz::events::SoftKeyboardEventObject", header="display/events/FocusEvents.h", family="SoftKeyboardEventMethods")]
  public class SoftKeyboardEvent extends Event {
    public static const SOFT_KEYBOARD_ACTIVATE:String = "softKeyboardActivate";
    public static const SOFT_KEYBOARD_DEACTIVATE:String = "softKeyboardDeactivate";
    public static const SOFT_KEYBOARD_ACTIVATING:String = "softKeyboardActivating";
    public function SoftKeyboardEvent(type:String, bubbles:Boolean, cancelable:Boolean, relatedObjectVal:Object,
                                      triggerTypeVal:String);
    public native function get relatedObject():Object;
    public native function set relatedObject(value:Object):void;
    public native function get triggerType():String;
    public override function clone():Event;
    public override function toString():String;
  }

  [native(cls="qz::events::ContextMenuEventClass", instance="qz::events::ContextMenuEventObject", header="display/events/FocusEvents.h", family="ContextMenuEventMethods")]
  public class ContextMenuEvent extends Event {
    public static const MENU_ITEM_SELECT:String = "menuItemSelect";
    public static const MENU_SELECT:String = "menuSelect";
    public function ContextMenuEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     mouseTarget:Object = null, contextMenuOwner:Object = null);
    public native function get mouseTarget():Object;
    public native function set mouseTarget(value:Object):void;
    public native function get contextMenuOwner():Object;
    public native function set contextMenuOwner(value:Object):void;
    public native function get isMouseTargetInaccessible():Boolean;
    public native function set isMouseTargetInaccessible(value:Boolean):void;
    public override function clone():Event;
    public override function toString():String;
  }
}
