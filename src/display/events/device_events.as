// The sensor, stage, media, application, window, process, permission, game-input and file events of pryle.events.
// Each property lives in a private typed slot; the bodies are in DeviceEvents.cpp. File, which does not exist for
// script yet, is typed Object.

//@typed
package pryle.events {
  import pryle.utils.ByteArray;
  import pryle.display.BitmapData;
  import pryle.geom.Rectangle;
  import pryle.ui.GameInputDevice;
  import pryle.media.MediaPromise;
  import pryle.filesystem.StorageVolume;

  public class AccelerometerEvent extends Event {
    public static const UPDATE:String = "update";
    private var m_accelerationX:Number;
    private var m_accelerationY:Number;
    private var m_accelerationZ:Number;
    private var m_timestamp:Number;
    public function AccelerometerEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                       timestamp:Number = 0, accelerationX:Number = 0, accelerationY:Number = 0,
                                       accelerationZ:Number = 0);
    public function get accelerationX():Number;
    public function set accelerationX(value:Number):void;
    public function get accelerationY():Number;
    public function set accelerationY(value:Number):void;
    public function get accelerationZ():Number;
    public function set accelerationZ(value:Number):void;
    public function get timestamp():Number;
    public function set timestamp(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class DeviceRotationEvent extends Event {
    public static const UPDATE:String = "update";
    private var m_roll:Number;
    private var m_pitch:Number;
    private var m_yaw:Number;
    private var m_timestamp:Number;
    private var m_quaternion:Array = null;
    public function DeviceRotationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                        timestamp:Number = 0, roll:Number = 0, pitch:Number = 0, yaw:Number = 0,
                                        quaternion:Array = null);
    public function get timestamp():Number;
    public function set timestamp(value:Number):void;
    public function get roll():Number;
    public function set roll(value:Number):void;
    public function get pitch():Number;
    public function set pitch(value:Number):void;
    public function get yaw():Number;
    public function set yaw(value:Number):void;
    public function get quaternion():Array;
    public function set quaternion(value:Array):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class GeolocationEvent extends Event {
    public static const UPDATE:String = "update";
    private var m_latitude:Number;
    private var m_longitude:Number;
    private var m_altitude:Number;
    private var m_horizontalAccuracy:Number;
    private var m_verticalAccuracy:Number;
    private var m_speed:Number;
    private var m_heading:Number;
    private var m_timestamp:Number;
    public function GeolocationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     latitude:Number = 0, longitude:Number = 0, altitude:Number = 0,
                                     horizontalAccuracy:Number = 0, verticalAccuracy:Number = 0, speed:Number = 0,
                                     heading:Number = 0, timestamp:Number = 0);
    public function get latitude():Number;
    public function set latitude(value:Number):void;
    public function get longitude():Number;
    public function set longitude(value:Number):void;
    public function get altitude():Number;
    public function set altitude(value:Number):void;
    public function get horizontalAccuracy():Number;
    public function set horizontalAccuracy(value:Number):void;
    public function get verticalAccuracy():Number;
    public function set verticalAccuracy(value:Number):void;
    public function get speed():Number;
    public function set speed(value:Number):void;
    public function get heading():Number;
    public function set heading(value:Number):void;
    public function get timestamp():Number;
    public function set timestamp(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class StageOrientationEvent extends Event {
    public static const ORIENTATION_CHANGING:String = "orientationChanging";
    public static const ORIENTATION_CHANGE:String = "orientationChange";
    private var m_beforeOrientation:String;
    private var m_afterOrientation:String;
    public function StageOrientationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                          beforeOrientation:String = null, afterOrientation:String = null);
    public function get beforeOrientation():String;
    public function get afterOrientation():String;
    public override function clone():Event;
    public override function toString():String;
  }

  public class SampleDataEvent extends Event {
    public static const SAMPLE_DATA:String = "sampleData";
    private var m_position:Number;
    private var m_data:ByteArray;
    public function SampleDataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    position:Number = 0, data:ByteArray = null);
    public function get position():Number;
    public function set position(value:Number):void;
    public function get data():ByteArray;
    public function set data(value:ByteArray):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class ShaderEvent extends Event {
    public static const COMPLETE:String = "complete";
    private var m_bitmapData:BitmapData;
    private var m_byteArray:ByteArray;
    private var m_vector:Vector.<Number>;
    public function ShaderEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                bitmapData:BitmapData = null, byteArray:ByteArray = null, vector:Vector.<Number> = null);
    public function get bitmapData():BitmapData;
    public function set bitmapData(value:BitmapData):void;
    public function get byteArray():ByteArray;
    public function set byteArray(value:ByteArray):void;
    public function get vector():Vector.<Number>;
    public function set vector(value:Vector.<Number>):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class StageVideoEvent extends Event {
    public static const RENDER_STATE:String = "renderState";
    public static const RENDER_STATUS_UNAVAILABLE:String = "unavailable";
    public static const RENDER_STATUS_SOFTWARE:String = "software";
    public static const RENDER_STATUS_ACCELERATED:String = "accelerated";
    private var m_status:String;
    private var m_colorSpace:String;
    public const codecInfo:String;
    public function StageVideoEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    status:String = null, colorSpace:String = null);
    public function get status():String;
    public function get colorSpace():String;
  }

  public class StageVideoAvailabilityEvent extends Event {
    public static const STAGE_VIDEO_AVAILABILITY:String = "stageVideoAvailability";
    private var m_availability:String;
    public const reason:String;
    public const driver:String;
    public function StageVideoAvailabilityEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                                availability:String = null);
    public function get availability():String;
  }

  public class VideoEvent extends Event {
    public static const RENDER_STATE:String = "renderState";
    public static const RENDER_STATUS_UNAVAILABLE:String = "unavailable";
    public static const RENDER_STATUS_SOFTWARE:String = "software";
    public static const RENDER_STATUS_ACCELERATED:String = "accelerated";
    private var m_status:String;
    public const codecInfo:String;
    public function VideoEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, status:String = null);
    public function get status():String;
  }

  public class VideoTextureEvent extends Event {
    public static const RENDER_STATE:String = "renderState";
    private var m_status:String;
    private var m_colorSpace:String;
    public const codecInfo:String;
    public function VideoTextureEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                      status:String = null, colorSpace:String = null);
    public function get status():String;
    public function get colorSpace():String;
  }

  public class MediaEvent extends Event {
    public static const COMPLETE:String = "complete";
    public static const SELECT:String = "select";
    private var m_data:MediaPromise;
    public function MediaEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, data:MediaPromise = null);
    public function get data():MediaPromise;
    public override function clone():Event;
    public override function toString():String;
  }

  public class AudioOutputChangeEvent extends Event {
    public static const AUDIO_OUTPUT_CHANGE:String = "audioOutputChange";
    private var m_reason:String;
    public function AudioOutputChangeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                           reason:String = null);
    public function get reason():String;
  }

  public class VsyncStateChangeAvailabilityEvent extends Event {
    public static const VSYNC_STATE_CHANGE_AVAILABILITY:String = "vSyncStateChangeAvailability";
    private var m_available:Boolean;
    public function VsyncStateChangeAvailabilityEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                                      available:Boolean = false);
    public function get available():Boolean;
    public override function clone():Event;
    public override function toString():String;
  }

  public class InvokeEvent extends Event {
    public static const INVOKE:String = "invoke";
    private var m_dir:Object;
    private var m_argv:Array;
    private var m_reason:String;
    public function InvokeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                currentDirectory:Object = null, arguments:Array = null, reason:String = "standard");
    public function get currentDirectory():Object;
    public function get arguments():Array;
    public function get reason():String;
    public override function clone():Event;
  }

  public class BrowserInvokeEvent extends Event {
    public static const BROWSER_INVOKE:String = "browserInvoke";
    private var m_arguments:Array;
    private var m_sandboxType:String;
    private var m_securityDomain:String;
    private var m_isHTTPS:Boolean;
    private var m_isUserEvent:Boolean;
    public function BrowserInvokeEvent(type:String, bubbles:Boolean, cancelable:Boolean, arguments:Array,
                                       sandboxType:String, securityDomain:String, isHTTPS:Boolean,
                                       isUserEvent:Boolean);
    public function get arguments():Array;
    public function get sandboxType():String;
    public function get securityDomain():String;
    public function get isHTTPS():Boolean;
    public function get isUserEvent():Boolean;
    public override function clone():Event;
  }

  public class NativeWindowBoundsEvent extends Event {
    public static const MOVING:String = "moving";
    public static const MOVE:String = "move";
    public static const RESIZING:String = "resizing";
    public static const RESIZE:String = "resize";
    private var m_beforeBounds:Rectangle;
    private var m_afterBounds:Rectangle;
    public function NativeWindowBoundsEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                            beforeBounds:Rectangle = null, afterBounds:Rectangle = null);
    public function get beforeBounds():Rectangle;
    public function get afterBounds():Rectangle;
    public override function clone():Event;
    public override function toString():String;
  }

  public class NativeWindowDisplayStateEvent extends Event {
    public static const DISPLAY_STATE_CHANGING:String = "displayStateChanging";
    public static const DISPLAY_STATE_CHANGE:String = "displayStateChange";
    private var m_beforeDisplayState:String;
    private var m_afterDisplayState:String;
    public function NativeWindowDisplayStateEvent(type:String, bubbles:Boolean = true, cancelable:Boolean = false,
                                                  beforeDisplayState:String = "", afterDisplayState:String = "");
    public function get beforeDisplayState():String;
    public function get afterDisplayState():String;
    public override function clone():Event;
    public override function toString():String;
  }

  public class NativeProcessExitEvent extends Event {
    public static const EXIT:String = "exit";
    private var _exitCode:Number;
    public function NativeProcessExitEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                           exitCode:Number = NaN);
    public function get exitCode():Number;
    public function set exitCode(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public final class PermissionEvent extends Event {
    public static const PERMISSION_STATUS:String = "permissionStatus";
    private var m_status:String;
    public function PermissionEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    status:String = "denied");
    public function get status():String;
    public override function clone():Event;
    public override function toString():String;
  }

  public final class GameInputEvent extends Event {
    public static const DEVICE_ADDED:String = "deviceAdded";
    public static const DEVICE_REMOVED:String = "deviceRemoved";
    public static const DEVICE_UNUSABLE:String = "deviceUnusable";
    private var _device:GameInputDevice;
    public function GameInputEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   device:GameInputDevice = null);
    public function get device():GameInputDevice;
  }

  public class FileListEvent extends Event {
    public static const DIRECTORY_LISTING:String = "directoryListing";
    public static const SELECT_MULTIPLE:String = "selectMultiple";
    public var files:Array;
    public function FileListEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  files:Array = null);
  }

  public class StorageVolumeChangeEvent extends Event {
    public static const STORAGE_VOLUME_MOUNT:String = "storageVolumeMount";
    public static const STORAGE_VOLUME_UNMOUNT:String = "storageVolumeUnmount";
    private var _rootDirectory:Object = null;
    private var _volume:StorageVolume = null;
    public function StorageVolumeChangeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                             rootDirectory:Object = null, volume:StorageVolume = null);
    public function get rootDirectory():Object;
    public function get storageVolume():StorageVolume;
    public override function toString():String;
  }
}
