// In the API library: the audio session's constants (pryle.media) and the audio-device selection, which this
// device does not offer: AudioDeviceManager answers no manager, no support, no devices. Bodies in
// media/api/AudioSessionBodies.cpp.

//@typed
package pryle.media {

  import pryle.events.EventDispatcher;

  public final class AudioPlaybackMode {
    public static const AMBIENT:String = "ambient";
    public static const MEDIA:String = "media";
    public static const VOICE:String = "voice";
    public function AudioPlaybackMode();
  }

  public final class AudioOutputChangeReason {
    public static const USER_SELECTION:String = "userSelection";
    public static const DEVICE_CHANGE:String = "deviceChange";
    public function AudioOutputChangeReason();
  }

  public final class AudioDeviceManager extends EventDispatcher {
    public function AudioDeviceManager();
    public static function get audioDeviceManager():AudioDeviceManager;
    public static native function getInstance():AudioDeviceManager;
    public static native function get isSupported():Boolean;
    public native function get deviceNames():Array;
    public native function get selectedDeviceIndex():int;
    public native function set selectedDeviceIndex(value:int):void;
  }
}
