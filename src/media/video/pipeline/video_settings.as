// In the API library: the video encoding settings a publishing stream or a camera reads (pryle.media), and the
// classes that hold the constants of video and stage video. Bodies in media/video/pipeline/VideoSettingsBodies.cpp.

//@typed
package pryle.media {

  public class VideoCodec {
    public static const H264AVC:String = "H264Avc";
    public static const SORENSON:String = "Sorenson";
    public static const VP6:String = "VP6";
    public function VideoCodec();
  }

  public class H264Profile {
    public static const BASELINE:String = "baseline";
    public static const MAIN:String = "main";
    public function H264Profile();
  }

  public class H264Level {
    public static const LEVEL_1:String = "1";
    public static const LEVEL_1B:String = "1b";
    public static const LEVEL_1_1:String = "1.1";
    public static const LEVEL_1_2:String = "1.2";
    public static const LEVEL_1_3:String = "1.3";
    public static const LEVEL_2:String = "2";
    public static const LEVEL_2_1:String = "2.1";
    public static const LEVEL_2_2:String = "2.2";
    public static const LEVEL_3:String = "3";
    public static const LEVEL_3_1:String = "3.1";
    public static const LEVEL_3_2:String = "3.2";
    public static const LEVEL_4:String = "4";
    public static const LEVEL_4_1:String = "4.1";
    public static const LEVEL_4_2:String = "4.2";
    public static const LEVEL_5:String = "5";
    public static const LEVEL_5_1:String = "5.1";
    public function H264Level();
  }

  public class VideoStatus {
    public static const UNAVAILABLE:String = "unavailable";
    public static const SOFTWARE:String = "software";
    public static const ACCELERATED:String = "accelerated";
    public function VideoStatus();
  }

  public class StageVideoAvailability {
    public static const AVAILABLE:String = "available";
    public static const UNAVAILABLE:String = "unavailable";
    public function StageVideoAvailability();
  }

  public class StageVideoAvailabilityReason {
    public static const NO_ERROR:String = "noError";
    public static const WMODE_INCOMPATIBLE:String = "wModeIncompatible";
    public static const USER_DISABLED:String = "userDisabled";
    public static const DRIVER_TOO_OLD:String = "driverTooOld";
    public static const UNAVAILABLE:String = "unavailable";
    public function StageVideoAvailabilityReason();
  }

  // -1 in any slot stands for the source's own value.
  public class VideoStreamSettings {
    private var m_height:int;
    private var m_width:int;
    private var m_fps:Number;
    private var m_bandwidth:int;
    private var m_quality:int;
    private var m_keyFrameInterval:int;
    public function VideoStreamSettings();
    public function setMode(width:int, height:int, fps:Number):void;
    [ReadsField("m_width")]
    public function get width():int;
    [ReadsField("m_height")]
    public function get height():int;
    [ReadsField("m_fps")]
    public function get fps():Number;
    public function setQuality(bandwidth:int, quality:int):void;
    [ReadsField("m_bandwidth")]
    public function get bandwidth():int;
    [ReadsField("m_quality")]
    public function get quality():int;
    public function setKeyFrameInterval(keyFrameInterval:int):void;
    [ReadsField("m_keyFrameInterval")]
    public function get keyFrameInterval():int;
    public function get codec():String;
  }

  public class H264VideoStreamSettings extends VideoStreamSettings {
    private var m_profile:String;
    private var m_level:String;
    public function H264VideoStreamSettings();
    override public function get codec():String;
    [ReadsField("m_profile")]
    public function get profile():String;
    [ReadsField("m_level")]
    public function get level():String;
    public function setProfileLevel(profile:String, level:String):void;
  }
}
