// In the API library: the device's sensors as script reaches them, Accelerometer, DeviceRotation and Geolocation.
// Each polls the platform's event source of its kind for "update" events at the interval a script asks for; until the
// host installs its provider (../SensorEventSources.h) none is supported and each stays muted. Bodies and natives in
// host/ios/api/SensorClasses.cpp.

//@typed
package pryle.sensors {

  import pryle.events.EventDispatcher;

  [native(cls="qz::sensors::AccelerometerClass", instance="qz::sensors::AccelerometerObject", header="host/ios/api/SensorClasses.h")]
  public class Accelerometer extends EventDispatcher {
    public function Accelerometer();
    public static native function get isSupported():Boolean;
    public native function get muted():Boolean;
    public native function setRequestedUpdateInterval(interval:Number):void;
  }

  [native(cls="qz::sensors::DeviceRotationClass", instance="qz::sensors::DeviceRotationObject", header="host/ios/api/SensorClasses.h")]
  public class DeviceRotation extends EventDispatcher {
    public function DeviceRotation();
    public static native function get isSupported():Boolean;
    public native function get muted():Boolean;
    public native function setRequestedUpdateInterval(interval:Number):void;
  }

  [native(cls="qz::sensors::GeolocationClass", instance="qz::sensors::GeolocationObject", header="host/ios/api/SensorClasses.h")]
  public class Geolocation extends EventDispatcher {
    public static const LOCATION_ACCURACY_BEST_FOR_NAVIGATION:String = "locationAccuracyBestForNavigation";
    public static const LOCATION_ACCURACY_BEST:String = "locationAccuracyBest";
    public static const LOCATION_ACCURACY_NEAREST_TEN_METERS:String = "locationAccuracyNearestTenMeters";
    public static const LOCATION_ACCURACY_HUNDRED_METERS:String = "locationAccuracyHundredMeters";
    public static const LOCATION_ACCURACY_KILOMETER:String = "locationAccuracyKilometer";
    public static const LOCATION_ACCURACY_THREE_KILOMETERS:String = "locationAccuracyThreeKilometers";
    public function Geolocation();
    public static native function get isSupported():Boolean;
    public static native function get permissionStatus():String;
    public native function get muted():Boolean;
    public native function setRequestedUpdateInterval(interval:Number):void;
    public native function requestPermission():void;
    public native function get locationAlwaysUsePermission():Boolean;
    public native function set locationAlwaysUsePermission(value:Boolean):void;
    public native function get desiredAccuracy():String;
    public native function set desiredAccuracy(value:String):void;
    public native function get pausesLocationUpdatesAutomatically():Boolean;
    public native function set pausesLocationUpdatesAutomatically(value:Boolean):void;
  }
}
