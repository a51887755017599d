// In the API library: pryle.media:Camera, the cameras scripts find, set up and read frames from, and
// pryle.media:CameraPosition, the position names. Natives in media/camera/CameraBodies.cpp.

//@typed
package pryle.media {

  import pryle.display.BitmapData;
  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;
  import pryle.permissions.PermissionManager;
  import pryle.utils.ByteArray;

  [native(cls="qz::camera::CameraClass", instance="qz::camera::CameraObject", header="media/camera/CameraObject.h")]
  public final class Camera extends EventDispatcher {
    public function Camera();
    public static native function getCamera(name:String = null):Camera;
    public static native function get names():Array;
    public static native function get isSupported():Boolean;
    public static native function get permissionStatus():String;
    public static native function get permissionManager():PermissionManager;
    internal static native function _scanHardware():void;
    public native function get activityLevel():Number;
    public native function get bandwidth():int;
    public native function get currentFPS():Number;
    public native function get fps():Number;
    public native function get height():int;
    public native function get width():int;
    public native function get index():int;
    public native function get keyFrameInterval():int;
    public native function get loopback():Boolean;
    public native function get motionLevel():int;
    public native function get motionTimeout():int;
    public native function get muted():Boolean;
    public native function get name():String;
    public native function get position():String;
    public native function get quality():int;
    public native function setMode(width:int, height:int, fps:Number, favorArea:Boolean = true):void;
    public native function setQuality(bandwidth:int, quality:int):void;
    public native function setMotionLevel(motionLevel:int, timeout:int = 2000):void;
    public native function setKeyFrameInterval(keyFrameInterval:int):void;
    public native function setLoopback(compress:Boolean = false):void;
    public native function drawToBitmapData(destination:BitmapData):void;
    public native function copyToByteArray(rect:Rectangle, destination:ByteArray):void;
    public native function copyToVector(rect:Rectangle, destination:Vector.<uint>):void;
    public native function requestPermission():void;
  }

  public function scanHardware():void;

  public final class CameraPosition {
    public static const FRONT:String = "front";
    public static const BACK:String = "back";
    public static const UNKNOWN:String = "unknown";
    public function CameraPosition();
  }
}
