// MediaPromise, a script's handle on picked or captured media (an image kept in memory behind a media stream, or a
// file named by its URI), and MediaType. Bodies and natives in media/camera/MediaPromiseClasses.cpp.

//@typed
package pryle.media {

  import pryle.desktop.IFilePromise;
  import pryle.events.ErrorEvent;
  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.filesystem.File;
  import pryle.utils.IDataInput;

  [ApiClass(472)]
  [native(cls="qz::media::MediaPromiseClass", instance="qz::media::MediaPromiseObject", header="media/camera/MediaPromiseClasses.h")]
  public class MediaPromise extends EventDispatcher implements IFilePromise {
    private var _stream:IDataInput;
    public function MediaPromise();
    public function get file():File;
    public function get isAsync():Boolean;
    public function open():IDataInput;
    public function close():void;
    public function reportError(e:ErrorEvent):void;
    private function registerEventHandlers():void;
    private function unregisterEventHandlers():void;
    private function reflectURLStreamEvent(event:Event):void;
    public native function getURI():String;
    public native function get mediaType():String;
    public native function get relativePath():String;
    public native function getMediaStreamObject():InputMediaStream;
  }

  public final class MediaType {
    public static const IMAGE:String = "image";
    public static const VIDEO:String = "video";
    public function MediaType();
  }
}
