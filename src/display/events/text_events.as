// DataEvent and IMEEvent, the text events beside the error events. DataEvent keeps its data in the text of
// TextEvent; IMEEvent adds its client in a private slot. The bodies are in NetEvents.cpp. The input-method client
// interface does not exist yet, so the client is typed Object.

//@typed
package pryle.events {

  public class DataEvent extends TextEvent {
    public static const DATA:String = "data";
    public static const UPLOAD_COMPLETE_DATA:String = "uploadCompleteData";
    public static const WEBVIEW_MESSAGE:String = "webViewMessage";
    public function DataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, data:String = "");
    public function get data():String;
    public function set data(value:String):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class IMEEvent extends TextEvent {
    public static const IME_COMPOSITION:String = "imeComposition";
    public static const IME_START_COMPOSITION:String = "imeStartComposition";
    private var m_imeClient:Object;
    public function IMEEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, text:String = "",
                             imeClient:Object = null);
    public function get imeClient():Object;
    public function set imeClient(value:Object):void;
    public override function clone():Event;
    public override function toString():String;
  }
}
