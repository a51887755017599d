// In the API library: the media pipeline of zul.media. A source produces media buffers, the elements connected to
// it take them on by format, sinks consume them; each element has a worker thread, and the player delivers the
// elements' events and buffers once a tick. Natives and bodies in media/video/pipeline/MediaPipelineObjects.cpp.

//@typed
package zul.media {

  import pryle.events.EventDispatcher;
  import pryle.display.BitmapData;
  import pryle.filesystem.File;
  import pryle.utils.ByteArray;
  import pryle.utils.Dictionary;
  import pryle.utils.IDataInput;

  [native(cls="qz::media::ZulMediaElementClass", instance="qz::media::ZulMediaElementObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class MediaElement extends EventDispatcher {
    public static const SOURCE:uint = 1;
    public static const SINK:uint = 2;
    public static const DEMUX:uint = 3;
    public static const DECODE:uint = 4;
    public static const MIXER:uint = 5;
    public static const TRANSFORM:uint = 6;
    public static const STATE_CHANGE:String = "stateChange";
    public static const CONNECTION_CHANGE:String = "connectionChange";
    public static const INPUT_AVAILABLE:String = "inputAvailable";
    public static const BUFFERS_FULL:String = "buffersFull";
    public static const BUFFERS_EMPTY:String = "buffersEmpty";
    public static const BUFFERS_AVAILABLE:String = "buffersAvailable";

    protected var _category:uint;
    protected var _maxBufferCount:uint;
    protected var _maxBufferSize:uint;

    public function MediaElement();
    public native function get pipeline():Pipeline;
    public native function get state():uint;
    public native function set state(value:uint):void;
    public native function get inputTypes():Vector.<String>;
    public native function get outputTypes():Vector.<String>;
    public native function getBufferCount():uint;
    public native function getBufferSize():uint;
    protected native function _addInputType(format:String):void;
    protected native function _addOutputType(format:String):void;
    protected native function _getInputBuffer():MediaBuffer;
    protected native function _setOutputBuffer(buffer:MediaBuffer):Boolean;
    public native function hasOutputConnection(format:String = null):Boolean;

    public function get category():uint;
    public function get maxBufferCount():uint;
    public function set maxBufferCount(value:uint):void;
    public function get maxBufferSize():uint;
    public function set maxBufferSize(value:uint):void;
    public function get bufferCount():uint;
    public function get bufferSize():uint;
    public function addInputType(format:String):void;
    public function addOutputType(format:String):void;
    public function getInputBuffer():MediaBuffer;
    public function setOutputBuffer(buffer:MediaBuffer):Boolean;
    public function canAcceptInput(format:String):Boolean;
    public function canProduceOutput(format:String):Boolean;
  }

  [native(cls="qz::media::ZulMediaPipelineClass", instance="qz::media::ZulMediaPipelineObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class Pipeline extends EventDispatcher {
    public static const TICK:String = "tick";
    public function Pipeline();
    public static function createPipeline(...elements):Pipeline;
    public native function dispose():void;
    public native function get elementCount():uint;
    public native function elementAt(index:uint):MediaElement;
    public native function get readyState():uint;
    public native function get playState():uint;
    public native function insertElement(element:MediaElement):void;
    public native function removeElement(element:MediaElement):void;
    public native function prepare():Boolean;
    public native function play():Boolean;
    public native function pause():Boolean;
    public native function seek(time:uint):Boolean;
    public native function flush():Boolean;
  }

  [native(cls="qz::media::ZulMediaBufferClass", instance="qz::media::ZulMediaBufferObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class MediaBuffer {
    private var _format:String;
    private var _stringFormat:String;
    public var timestamp:uint;
    public function MediaBuffer(format:String = null, stringData:String = null);
    public function get format():String;
    public function set format(value:String):void;
    public function get stringData():String;
    public function set stringData(value:String):void;
    public static native function createFromByteArray(bytes:ByteArray):MediaBuffer;
    public static native function createFromBitmapData(bitmap:BitmapData):MediaBuffer;
    public static native function createFromResource(resource:Class):MediaBuffer;
    public native function get data():IDataInput;
    public native function get properties():Dictionary;
    public native function dispose():void;
  }

  [native(cls="qz::media::ZulMediaFileSourceClass", instance="qz::media::ZulMediaFileSourceObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class FileSource extends MediaElement {
    public function FileSource(format:String = "raw/unknown");
    public function set file(value:File):void;
  }

  public class NullSink extends MediaElement {
    public function NullSink();
    override public function canAcceptInput(format:String):Boolean;
    public function onDataAvailable(event:Object):void;
  }

  [native(cls="qz::media::ZulMediaAudioOutputClass", instance="qz::media::ZulMediaAudioOutputObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class AudioOutput extends MediaElement {
    public function AudioOutput(deviceName:String = null);
    public static native function getAudioDescriptors():Vector.<String>;
    private native function audioOutputCtor(deviceName:String):void;
    public native function get volume():int;
    public native function set volume(value:int):void;
  }

  [native(cls="qz::media::ZulMediaVideoOutputClass", instance="qz::media::ZulMediaVideoOutputObject", header="media/video/pipeline/MediaPipelineObjects.h")]
  public class VideoOutput extends MediaElement {
    private var _targetObject:Object;
    public function VideoOutput(targetObject:Object);
    private native function initVideo():void;
    public native function get isStageVideo():Boolean;
    public function get targetObject():Object;
  }
}
