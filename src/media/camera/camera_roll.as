// The device's photo library and camera as script reaches them: CameraRoll, CameraRollBrowseOptions, CameraUI and
// the errors they raise. This device has neither a photo library nor a camera. Bodies and natives in
// media/camera/CameraClasses.cpp.

//@typed
package pryle.media {

  import pryle.display.BitmapData;
  import pryle.events.EventDispatcher;
  import pryle.geom.Rectangle;
  import pryle.utils.Timer;

  [ApiClass(473)]
  public class CameraRoll extends EventDispatcher {
    public function CameraRoll();
    private native function ctor():void;
    public static native function get supportsAddBitmapData():Boolean;
    public static native function get supportsBrowseForImage():Boolean;
    public static native function get permissionStatus():String;
    public native function requestPermission():void;
    public native function addBitmapData(bitmapData:BitmapData):void;
    public native function browseForImage(value:CameraRollBrowseOptions = null):void;
  }

  [native(cls="qz::media::BrowseOptionsClass", instance="qz::media::BrowseOptionsObject", header="media/camera/CameraClasses.h")]
  public class CameraRollBrowseOptions {
    public function CameraRollBrowseOptions();
    private native function ctor():void;
    public native function get width():Number;
    public native function set width(value:Number):void;
    public native function get height():Number;
    public native function set height(value:Number):void;
    public native function get origin():Rectangle;
    public native function set origin(value:Rectangle):void;
  }

  public class CameraUI extends EventDispatcher {
    private var errorTimer:Timer = null;
    private static const kInvalidParamError:uint = 2004;
    private static const kFeatureNotAvailableError:uint = 2014;
    public function CameraUI();
    private native function ctor():void;
    public static native function get isSupported():Boolean;
    public static native function get permissionStatus():String;
    public function launch(requestedMediaType:String):void;
    public native function requestPermission():void;
    private native function internalLaunch(type:String):void;
  }
}
