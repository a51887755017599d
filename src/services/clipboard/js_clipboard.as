// In the API library: pryle.desktop:JSClipboard, a Clipboard seen through MIME types and drag-effect names, for
// code that names data the way web pages do. Bodies in services/clipboard/JSClipboardBodies.cpp.

//@typed
package pryle.desktop {

  public class JSClipboard {
    private static const TEXT_TYPE:String = "text/plain";
    private static const HTML_TYPE:String = "text/html";
    private static const URI_LIST_TYPE:String = "text/uri-list";
    private static const BITMAP_TYPE:String = "image/x-vnd.tavox.zul.bitmap";
    private static const FILE_LIST_TYPE:String = "application/x-vnd.tavox.zul.file-list";
    private var _writable:Boolean;
    private var _forDragging:Boolean;
    private var _clipboard:Clipboard;
    private var _dragOptions:NativeDragOptions;
    private var _dropAction:String;
    private var _propagationStopped:Boolean;
    public function JSClipboard(writable:Boolean, forDragging:Boolean, clipboard:Clipboard = null,
                                dragOptions:NativeDragOptions = null);
    public function getData(type:String):Object;
    public function setData(type:String, data:Object):Boolean;
    public function clearData(type:String):void;
    public function clearAllData():void;
    public function get types():Array;
    public function get clipboard():Clipboard;
    public function get dragOptions():NativeDragOptions;
    public function set dragOptions(value:NativeDragOptions):void;
    public function get dropEffect():String;
    public function set dropEffect(value:String):void;
    public function get effectAllowed():String;
    public function set effectAllowed(value:String):void;
    public function get propagationStopped():Boolean;
    public function set propagationStopped(value:Boolean):void;
    public static function urisFromURIList(s:String):Array;
  }
}
