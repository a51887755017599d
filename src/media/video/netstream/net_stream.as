// NetStream, one stream of media over a NetConnection, the constant class of its appendBytes actions, and
// NetMonitor, which learns of the streams made.
// Natives and the compiled constructor in media/video/netstream/NetStreamBodies.cpp; the stream's engine is
// the NetStreamCore behind the native object.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;
  import pryle.events.NetStatusEvent;
  import pryle.media.SoundTransform;
  import pryle.utils.ByteArray;

  [native(cls="qz::media::NetStreamClass", instance="qz::media::NetStreamObject", header="media/video/netstream/NetStreamObject.h")]
  public class NetStream extends EventDispatcher {
    public static const CONNECT_TO_GQT:String = "connectToGQT";
    public static const DIRECT_CONNECTIONS:String = "directConnections";

    public function NetStream(connection:NetConnection, peerID:String = "connectToGQT");
    private native function _init(connection:Object, peerID:String):void;
    public native function onResult(streamId:Object):void;
    public function onStatus(info:Object):void;
    public function onPeerConnect(subscriber:NetStream):Boolean;
    public function attach(connection:NetConnection):void;
    private native function _attach(connection:Object):void;
    public native function call(stream:NetStream, command:String, responder:Responder, ...rest):void;
    public native function receiveAudio(flag:Boolean):void;
    public native function receiveVideo(flag:Boolean):void;
    public native function receiveVideoFPS(FPS:Number):void;
    public native function dispose():void;
    public native function play(...rest):void;
    public native function play2(param:NetStreamPlayOptions):void;
    public native function preloadEmbeddedData(param:NetStreamPlayOptions):void;
    public native function seek(offset:Number):void;
    public native function pause():void;
    public native function resume():void;
    public native function togglePause():void;
    public native function publish(name:String = null, type:String = null):void;
    public native function send(handlerName:String, ...rest):void;
    public native function close():void;
    public native function attachAudio(microphone:Object):void;
    public native function attachCamera(theCamera:Object, snapshotMilliseconds:int = -1):void;
    public native function step(frames:int):void;
    public native function appendBytes(bytes:ByteArray):void;
    public native function appendBytesAction(netStreamAppendBytesAction:String):void;
    public native function get time():Number;
    public native function get bufferTime():Number;
    public native function set bufferTime(bufferTime:Number):void;
    public native function get bufferTimeMax():Number;
    public native function set bufferTimeMax(bufferTimeMax:Number):void;
    public native function get maxPauseBufferTime():Number;
    public native function set maxPauseBufferTime(pauseBufferTime:Number):void;
    public native function get backBufferTime():Number;
    public native function set backBufferTime(backBufferTime:Number):void;
    public native function get backBufferLength():Number;
    public native function get inBufferSeek():Boolean;
    public native function set inBufferSeek(value:Boolean):void;
    public native function get bufferLength():Number;
    public native function get liveDelay():Number;
    public native function get bytesLoaded():uint;
    public native function get bytesTotal():uint;
    public native function get decodedFrames():uint;
    public native function get currentFPS():Number;
    public native function get audioCodec():uint;
    public native function get videoCodec():uint;
    public native function get client():Object;
    public native function set client(object:Object):void;
    public native function get checkPolicyFile():Boolean;
    public native function set checkPolicyFile(state:Boolean):void;
    public native function get soundTransform():SoundTransform;
    public native function set soundTransform(sndTransform:SoundTransform):void;
    public native function get useHardwareDecoder():Boolean;
    public native function set useHardwareDecoder(value:Boolean):void;
    public native function get useJitterBuffer():Boolean;
    public native function set useJitterBuffer(value:Boolean):void;
    public native function get objectEncoding():uint;
    public native function get audioReliable():Boolean;
    public native function get info():NetStreamInfo;
    public native function get farID():String;
    public native function get nearNonce():String;
    public native function get farNonce():String;
    public native function get peerStreams():Array;
    public static function createOnPlayStatusCompleteObject():Object;
    public native function set audioReliable(reliable:Boolean):void;
    public native function get videoReliable():Boolean;
    public native function set videoReliable(reliable:Boolean):void;
    public native function get dataReliable():Boolean;
    public native function set dataReliable(reliable:Boolean):void;
    public native function get audioSampleAccess():Boolean;
    public native function set audioSampleAccess(value:Boolean):void;
    public native function get videoSampleAccess():Boolean;
    public native function set videoSampleAccess(value:Boolean):void;
    public native function get multicastInfo():NetStreamMulticastInfo;
    public native function get multicastPushNeighborLimit():Number;
    public native function set multicastPushNeighborLimit(neighbors:Number):void;
    public native function get multicastWindowDuration():Number;
    public native function set multicastWindowDuration(seconds:Number):void;
    public native function get multicastRelayMarginDuration():Number;
    public native function set multicastRelayMarginDuration(seconds:Number):void;
    public native function get multicastAvailabilityUpdatePeriod():Number;
    public native function set multicastAvailabilityUpdatePeriod(seconds:Number):void;
    public native function get multicastFetchPeriod():Number;
    public native function set multicastFetchPeriod(seconds:Number):void;
    public native function get multicastAvailabilitySendToAll():Boolean;
    public native function set multicastAvailabilitySendToAll(value:Boolean):void;
  }

  /// What NetStream.info reports: the stream's statistics at the moment it was asked, its saved metadata and its
  /// names.
  public final class NetStreamInfo {
    private var _currentBytesPerSecond:Number;
    private var _byteCount:Number;
    private var _maxBytesPerSecond:Number;
    private var _audioBytesPerSecond:Number;
    private var _audioByteCount:Number;
    private var _videoBytesPerSecond:Number;
    private var _videoByteCount:Number;
    private var _dataBytesPerSecond:Number;
    private var _dataByteCount:Number;
    private var _playbackBytesPerSecond:Number;
    private var _droppedFrames:Number;
    private var _audioBufferByteLength:Number;
    private var _videoBufferByteLength:Number;
    private var _dataBufferByteLength:Number;
    private var _audioBufferLength:Number;
    private var _videoBufferLength:Number;
    private var _dataBufferLength:Number;
    private var _SRTT:Number;
    private var _audioLossRate:Number;
    private var _videoLossRate:Number;
    private var _metaData:Object;
    private var _xmpData:Object;
    private var _uri:String;
    private var _resourceName:String;
    private var _isLive:Boolean;
    public function NetStreamInfo(currentBytesPerSecond:Number, byteCount:Number, maxBytesPerSecond:Number, audioBytesPerSecond:Number, audioByteCount:Number, videoBytesPerSecond:Number, videoByteCount:Number, dataBytesPerSecond:Number, dataByteCount:Number, playbackBytesPerSecond:Number, droppedFrames:Number, audioBufferByteLength:Number, videoBufferByteLength:Number, dataBufferByteLength:Number, audioBufferLength:Number, videoBufferLength:Number, dataBufferLength:Number, SRTT:Number, audioLossRate:Number, videoLossRate:Number, metaData:Object = null, xmpData:Object = null, uri:String = null, resourceName:String = null, isLive:Boolean = true);
    public function get currentBytesPerSecond():Number;
    public function get byteCount():Number;
    public function get maxBytesPerSecond():Number;
    public function get audioBytesPerSecond():Number;
    public function get audioByteCount():Number;
    public function get videoBytesPerSecond():Number;
    public function get videoByteCount():Number;
    public function get dataBytesPerSecond():Number;
    public function get dataByteCount():Number;
    public function get playbackBytesPerSecond():Number;
    public function get droppedFrames():Number;
    public function get audioBufferByteLength():Number;
    public function get videoBufferByteLength():Number;
    public function get dataBufferByteLength():Number;
    public function get audioBufferLength():Number;
    public function get videoBufferLength():Number;
    public function get dataBufferLength():Number;
    public function get SRTT():Number;
    public function get audioLossRate():Number;
    public function get videoLossRate():Number;
    public function get metaData():Object;
    public function get xmpData():Object;
    public function get uri():String;
    public function get resourceName():String;
    public function get isLive():Boolean;
    public function toString():String;
  }

  /// The options of NetStream.play2: which stream, from where, for how long, and how it joins what plays.
  public dynamic class NetStreamPlayOptions extends EventDispatcher {
    public var streamName:String;
    public var oldStreamName:String;
    public var start:Number = -2;
    public var len:Number = -1;
    public var offset:Number = -1;
    public var transition:String;
    public function NetStreamPlayOptions();
  }

  public final class NetStreamPlayTransitions {
    public static const APPEND:String = "append";
    public static const APPEND_AND_WAIT:String = "appendAndWait";
    public static const RESET:String = "reset";
    public static const RESUME:String = "resume";
    public static const STOP:String = "stop";
    public static const SWAP:String = "swap";
    public static const SWITCH:String = "switch";
  }

  public final class NetStreamAppendBytesAction {
    public static const RESET_BEGIN:String = "resetBegin";
    public static const RESET_SEEK:String = "resetSeek";
    public static const END_SEQUENCE:String = "endSequence";
  }

  /// Hears "netStreamCreate" for every NetStream made that its content may script, and lists those there are.
  [native(cls="qz::media::NetMonitorClass", instance="qz::media::NetMonitorObject", header="media/video/netstream/NetMonitor.h")]
  public class NetMonitor extends EventDispatcher {
    public function NetMonitor();
    private native function _register():void;
    public native function listStreams():Vector.<NetStream>;
  }
}
