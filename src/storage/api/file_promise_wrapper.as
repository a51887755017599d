// In the API library: pryle.desktop:FilePromiseWrapper, what the clipboard builds around each file promise it hands
// on: the promise's members forwarded, and the events of its data source passed to native hooks, which do nothing
// on this platform. Bodies in storage/api/FilePromiseBodies.cpp.

//@typed
package pryle.desktop {

  import pryle.events.ErrorEvent;
  import pryle.events.Event;
  import pryle.events.HTTPStatusEvent;
  import pryle.events.IEventDispatcher;
  import pryle.events.IOErrorEvent;
  import pryle.events.ProgressEvent;
  import pryle.events.SecurityErrorEvent;
  import pryle.utils.IDataInput;

  public class FilePromiseWrapper {
    private var _filePromise:IFilePromise;
    private var _dataSource:IDataInput;
    public function FilePromiseWrapper(filePromise:IFilePromise);
    public function get filePromise():IFilePromise;
    public function isAsync():Boolean;
    public function relativePath():String;
    public function reportError(e:ErrorEvent):void;
    public function open():IDataInput;
    public function close():void;
    private function registerEventHandlers(source:IEventDispatcher):void;
    private function unregisterEventHandlers(source:IEventDispatcher):void;
    private function onDataSourceEvent(e:Event):void;
    private function onDataSourceProgress(e:ProgressEvent):void;
    private function onDataSourceIOError(e:IOErrorEvent):void;
    private function onDataSourceSecurityError(e:SecurityErrorEvent):void;
    private function onHTTPStatus(e:HTTPStatusEvent):void;
    private native function nativeInitMethodClosures(open:Function, close:Function, reportError:Function,
                                                     relativePath:Function, isAsync:Function):void;
    private native function nativeOnDataSourceEvent(type:String):void;
    private native function nativeOnDataSourceProgress(bytesLoaded:int, bytesTotal:int):void;
    private native function nativeOnDataSourceIOError(text:String, errorID:int, e:ErrorEvent):void;
    private native function nativeOnDataSourceSecurityError(text:String, errorID:int, e:ErrorEvent):void;
    private native function nativeOnHTTPStatus(status:int, e:Event):void;
  }
}
