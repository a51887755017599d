// In the API library: pryle.desktop:Clipboard, offered in the root player only. Its class object guards
// construction (ClipboardClass.cpp): a clipboard made in a worker's player is refused before anything is
// allocated, and the general clipboard there is null. Data is kept by format name in the clipboard's
// platform store (services/clipboard/): the system formats natively, an application format as its live object
// (kept here, within the running player) and, unless declined, as a serialised copy in AMF3 bytes.

//@typed
package pryle.desktop {

  import pryle.events.EventDispatcher;

  [ApiClass(11)]
  [native(cls="ClipboardClass", instance="qz::ClipboardObject", header="services/clipboard/ClipboardObject.h")]
  public class Clipboard extends EventDispatcher {
    private static var _general:Clipboard;
    public static const LIFETIME_ERROR:String = "Attempt to access a dead clipboard";
    public static const READ_ACCESS_ERROR:String = "Reading from clipboard not permitted in this context";
    public static const WRITE_ACCESS_ERROR:String = "Writing to clipboard not permitted in this context";
    private var _references:Object;
    private var _handlers:Object;
    public function Clipboard();
    public static native function get generalClipboard():Clipboard;
    public native function get formats():Array;
    public native function clear():void;
    public native function clearData(format:String):void;
    public function setData(format:String, data:Object, serializable:Boolean = true):Boolean;
    public function setDataHandler(format:String, handler:Function, serializable:Boolean = true):Boolean;
    public function getData(format:String, transferMode:String = "originalPreferred"):Object;
    public function hasFormat(format:String):Boolean;
    public native function get supportsFilePromise():Boolean;
  }
}
