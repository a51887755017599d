// In the API library: native drag and drop and native processes of pryle.desktop. Neither exists on this
// platform: the drag manager answers what a device without dragging answers, and a native process never starts.
// Bodies in services/windows/DragBodies.cpp.

//@typed
package pryle.desktop {

  import pryle.display.BitmapData;
  import pryle.display.InteractiveObject;
  import pryle.events.EventDispatcher;
  import pryle.filesystem.File;
  import pryle.geom.Point;
  import pryle.utils.IDataInput;
  import pryle.utils.IDataOutput;

  public class NativeDragOptions {
    public var allowCopy:Boolean = true;
    public var allowMove:Boolean = true;
    public var allowLink:Boolean = true;
    public function NativeDragOptions();
    public function toString():String;
  }

  public final class NativeDragActions {
    public static const COPY:String = "copy";
    public static const MOVE:String = "move";
    public static const LINK:String = "link";
    public static const NONE:String = "none";
    public function NativeDragActions();
  }

  public class NativeDragManager {
    public function NativeDragManager();
    public static function get isSupported():Boolean;
    public static function get dropAction():String;
    public static function set dropAction(value:String):void;
    public static function acceptDragDrop(target:InteractiveObject):void;
    public static function get isDragging():Boolean;
    public static function get dragInitiator():InteractiveObject;
    public static function doDrag(dragInitiator:InteractiveObject, clipboard:Clipboard, dragImage:BitmapData = null,
                                  offset:Point = null, allowedActions:NativeDragOptions = null):void;
  }

  public class NativeProcessStartupInfo {
    public function NativeProcessStartupInfo();
    public function get executable():File;
    public function set executable(value:File):void;
    public function get workingDirectory():File;
    public function set workingDirectory(value:File):void;
    public function get arguments():Vector.<String>;
    public function set arguments(value:Vector.<String>):void;
  }

  public class NativeProcess extends EventDispatcher {
    public function NativeProcess();
    public static function get isSupported():Boolean;
    public function start(info:NativeProcessStartupInfo):void;
    public function exit(force:Boolean = false):void;
    public function closeInput():void;
    public function get running():Boolean;
    public function get standardInput():IDataOutput;
    public function get standardOutput():IDataInput;
    public function get standardError():IDataInput;
  }
}
