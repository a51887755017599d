// In the API library: the two subclasses of MouseEvent that desktop pointer input raises, NativeDragEvent (a native
// drag over, onto or out of an object) and ScreenMouseEvent (a press on a system-tray icon, in screen coordinates).
// Neither has a native part of its own: their instances are MouseEventObjects. Bodies in
// display/events/PointerSubclassEventBodies.cpp.

//@typed
package pryle.events {

  import pryle.desktop.Clipboard;
  import pryle.desktop.NativeDragOptions;
  import pryle.display.InteractiveObject;

  [native(instance="qz::events::MouseEventObject", header="display/events/PointerEvents.h")]
  public class NativeDragEvent extends MouseEvent {
    public static const NATIVE_DRAG_ENTER:String = "nativeDragEnter";
    public static const NATIVE_DRAG_OVER:String = "nativeDragOver";
    public static const NATIVE_DRAG_DROP:String = "nativeDragDrop";
    public static const NATIVE_DRAG_EXIT:String = "nativeDragExit";
    public static const NATIVE_DRAG_START:String = "nativeDragStart";
    public static const NATIVE_DRAG_UPDATE:String = "nativeDragUpdate";
    public static const NATIVE_DRAG_COMPLETE:String = "nativeDragComplete";
    public var clipboard:Clipboard;
    public var allowedActions:NativeDragOptions;
    public var dropAction:String;
    public function NativeDragEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = true,
                                    localX:Number = NaN, localY:Number = NaN, relatedObject:InteractiveObject = null,
                                    clipboard:Clipboard = null, allowedActions:NativeDragOptions = null,
                                    dropAction:String = null, controlKey:Boolean = false, altKey:Boolean = false,
                                    shiftKey:Boolean = false, commandKey:Boolean = false);
    public override function clone():Event;
    public override function toString():String;
  }

  [native(instance="qz::events::MouseEventObject", header="display/events/PointerEvents.h")]
  public class ScreenMouseEvent extends MouseEvent {
    public static const CLICK:String = "click";
    public static const MOUSE_DOWN:String = "mouseDown";
    public static const MOUSE_UP:String = "mouseUp";
    public static const RIGHT_CLICK:String = "rightClick";
    public static const RIGHT_MOUSE_DOWN:String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP:String = "rightMouseUp";
    private var m_screenX:Number;
    private var m_screenY:Number;
    public function ScreenMouseEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     screenX:Number = NaN, screenY:Number = NaN, ctrlKey:Boolean = false,
                                     altKey:Boolean = false, shiftKey:Boolean = false, buttonDown:Boolean = false,
                                     commandKey:Boolean = false, controlKey:Boolean = false);
    public function get screenX():Number;
    public function get screenY():Number;
    public override function clone():Event;
    public override function toString():String;
  }
}
