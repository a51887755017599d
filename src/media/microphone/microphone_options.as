// In the API library: the enhanced microphone's modes and options (pryle.media). Bodies in
// media/microphone/MicrophoneOptionsBodies.cpp.

//@typed
package pryle.media {

  public final class MicrophoneEnhancedMode {
    public static const FULL_DUPLEX:String = "fullDuplex";
    public static const HALF_DUPLEX:String = "halfDuplex";
    public static const HEADSET:String = "headset";
    public static const SPEAKER_MUTE:String = "speakerMute";
    public static const OFF:String = "off";
    public function MicrophoneEnhancedMode();
  }

  public final class MicrophoneEnhancedOptions {
    private var m_mode:String;
    private var m_echoPath:int;
    private var m_nlp:Boolean;
    private var m_isVoiceDetected:int;
    public function MicrophoneEnhancedOptions();
    [ReadsField("m_mode")]
    public function get mode():String;
    public function set mode(mode:String):void;
    [ReadsField("m_echoPath")]
    public function get echoPath():int;
    public function set echoPath(echoPath:int):void;
    [ReadsField("m_nlp")]
    public function get nonLinearProcessing():Boolean;
    public function set nonLinearProcessing(enabled:Boolean):void;
    public function get autoGain():Boolean;
    public function set autoGain(enabled:Boolean):void;
    [ReadsField("m_isVoiceDetected")]
    public function get isVoiceDetected():int;
    public function set isVoiceDetected(voiceDetected:int):void;
  }
}
