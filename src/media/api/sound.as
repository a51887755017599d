// In the API library: the script side of sound (pryle.media). A Sound holds one sound's data (an embedded
// sound character bound to its class, bytes handed over by script, or samples a "sampleData" listener
// writes) and plays it as a SoundChannel in the process-wide mixer; SoundMixer holds the player-wide
// controls. Natives and bodies in media/api/SoundBodies.cpp; SoundTransform is display/api's.

//@typed
package pryle.media {

  import pryle.events.EventDispatcher;
  import pryle.net.URLRequest;
  import pryle.utils.ByteArray;

  [native(cls="qz::media::SoundClass", instance="qz::media::SoundObject", header="media/api/SoundObjects.h")]
  public class Sound extends EventDispatcher {
    public function Sound(stream:URLRequest = null, context:SoundLoaderContext = null);
    public function load(stream:URLRequest, context:SoundLoaderContext = null):void;
    private function _buildLoaderContext(context:SoundLoaderContext):SoundLoaderContext;
    private native function _load(stream:URLRequest, checkPolicyFile:Boolean, bufferTime:Number):void;
    public native function play(startTime:Number = 0, loops:int = 0, sndTransform:SoundTransform = null):SoundChannel;
    public native function get length():Number;
    public native function get isBuffering():Boolean;
    public native function get bytesLoaded():uint;
    public native function get bytesTotal():int;
    public native function get url():String;
    public native function get isURLInaccessible():Boolean;
    public native function get id3():ID3Info;
    public native function close():void;
    public native function extract(target:ByteArray, length:Number, startPosition:Number = -1):Number;
    public native function loadCompressedDataFromByteArray(bytes:ByteArray, bytesLength:uint):void;
    public native function loadPCMFromByteArray(bytes:ByteArray, samples:uint, format:String = "float",
                                                stereo:Boolean = true, sampleRate:Number = 44100.0):void;
  }

  [native(cls="qz::media::SoundChannelClass", instance="qz::media::SoundChannelObject", header="media/api/SoundObjects.h")]
  public final class SoundChannel extends EventDispatcher {
    public function SoundChannel();
    public native function get position():Number;
    public native function stop():void;
    public native function get soundTransform():SoundTransform;
    public native function set soundTransform(sndTransform:SoundTransform):void;
    public native function get leftPeak():Number;
    public native function get rightPeak():Number;
  }

  public final class SoundMixer {
    public function SoundMixer();
    public static native function stopAll():void;
    public static native function computeSpectrum(outputArray:ByteArray, FFTMode:Boolean = false,
                                                  stretchFactor:int = 0):void;
    public static native function get bufferTime():int;
    public static native function set bufferTime(bufferTime:int):void;
    public static native function get soundTransform():SoundTransform;
    public static native function set soundTransform(sndTransform:SoundTransform):void;
    public static native function areSoundsInaccessible():Boolean;
    public static native function get audioPlaybackMode():String;
    public static native function set audioPlaybackMode(value:String):void;
    public static native function get useSpeakerphoneForVoice():Boolean;
    public static native function set useSpeakerphoneForVoice(value:Boolean):void;
  }

  public class SoundLoaderContext {
    public var bufferTime:Number = 1000;
    public var checkPolicyFile:Boolean = false;
    public function SoundLoaderContext(bufferTime:Number = 1000, checkPolicyFile:Boolean = false);
  }

  public dynamic class ID3Info {
    public var songName:String;
    public var artist:String;
    public var album:String;
    public var year:String;
    public var comment:String;
    public var genre:String;
    public var track:String;
    public function ID3Info();
  }

  public final class SoundCodec {
    public static const NELLYMOSER:String = "NellyMoser";
    public static const SPEEX:String = "Speex";
    public static const PCMA:String = "pcma";
    public static const PCMU:String = "pcmu";
    public function SoundCodec();
  }

  public final class AudioDecoder {
    public static const DOLBY_DIGITAL:String = "DolbyDigital";
    public static const DOLBY_DIGITAL_PLUS:String = "DolbyDigitalPlus";
    public static const DTS:String = "DTS";
    public static const DTS_EXPRESS:String = "DTSExpress";
    public static const DTS_HD_HIGH_RESOLUTION_AUDIO:String = "DTSHDHighResolutionAudio";
    public static const DTS_HD_MASTER_AUDIO:String = "DTSHDMasterAudio";
    public function AudioDecoder();
  }
}
