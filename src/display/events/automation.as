// The automation classes of pryle.automation. Nothing here drives input or captures the stage: actions are
// accepted and dropped, captures never happen. The bodies are in AccessibilityClasses.cpp.

//@typed
package pryle.automation {
  import pryle.display.BitmapData;
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;

  public class AutomationAction {
    private var _type:String = "";
    public function AutomationAction();
    public function get type():String;
    public function set type(value:String):void;
  }

  public class MouseAutomationAction extends AutomationAction {
    public static const MOUSE_DOWN:String = "mouseDown";
    public static const MOUSE_MOVE:String = "mouseMove";
    public static const MOUSE_UP:String = "mouseUp";
    public static const MOUSE_WHEEL:String = "mouseWheel";
    public static const MIDDLE_MOUSE_DOWN:String = "middleMouseDown";
    public static const MIDDLE_MOUSE_UP:String = "middleMouseUp";
    public static const RIGHT_MOUSE_DOWN:String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP:String = "rightMouseUp";
    private var _stageX:Number = 0;
    private var _stageY:Number = 0;
    private var _delta:int = 0;
    public function MouseAutomationAction(type:String, stageX:Number = 0, stageY:Number = 0, delta:int = 0);
    public function get stageX():Number;
    public function set stageX(value:Number):void;
    public function get stageY():Number;
    public function set stageY(value:Number):void;
    public function get delta():int;
    public function set delta(value:int):void;
  }

  public class KeyboardAutomationAction extends AutomationAction {
    public static const KEY_DOWN:String = "keyDown";
    public static const KEY_UP:String = "keyUp";
    private var _keyCode:uint = 0;
    public function KeyboardAutomationAction(type:String, keyCode:uint = 0);
    public function get keyCode():uint;
    public function set keyCode(value:uint):void;
  }

  public class ActionGenerator {
    public function ActionGenerator();
    public native function generateActions(a:Array):void;
    public function generateAction(action:AutomationAction):void;
  }

  public class Configuration {
    public function Configuration();
    public static native function get testAutomationConfiguration():String;
    public static native function get deviceConfiguration():String;
    public static native function set deviceConfiguration(value:String):void;
  }

  public class StageCapture extends EventDispatcher {
    public static const CURRENT:String = "current";
    public static const NEXT:String = "next";
    public static const MULTIPLE:String = "multiple";
    public static const RASTER:String = "raster";
    public static const STAGE:String = "stage";
    public static const SCREEN:String = "screen";
    public function StageCapture();
    public native function capture(type:String):void;
    public native function cancel():void;
    public native function captureBitmapData():BitmapData;
    public native function get fileNameBase():String;
    public native function set fileNameBase(value:String):void;
    public native function get clipRect():Rectangle;
    public native function set clipRect(value:Rectangle):void;
    public native function get captureSource():String;
    public native function set captureSource(value:String):void;
    public native function get capturePTS():Number;
    public native function set capturePTS(value:Number):void;
  }

  public class StageCaptureEvent extends Event {
    public static const CAPTURE:String = "capture";
    private var m_url:String;
    private var m_checksum:uint;
    private var m_pts:Number;
    public function StageCaptureEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                      url:String = "", checksum:uint = 0, pts:Number = 0);
    public function get url():String;
    public function get checksum():uint;
    public function get pts():Number;
    public override function clone():Event;
    public override function toString():String;
  }
}
