// The network, web, data and SQL events of pryle.events. Each property lives in a private typed slot; the bodies
// are in NetEvents.cpp. Classes of other subsystems that do not exist yet (Socket, NetStream) are typed Object.

//@typed
package pryle.events {
  import pryle.utils.ByteArray;
  import pryle.display.BitmapData;

  public class HTTPStatusEvent extends Event {
    public static const HTTP_STATUS:String = "httpStatus";
    public static const HTTP_RESPONSE_STATUS:String = "httpResponseStatus";
    private var m_status:int;
    private var m_responseHeaders:Array;
    private var m_responseUrl:String;
    private var m_redirected:Boolean;
    public function HTTPStatusEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, status:int = 0,
                                    redirected:Boolean = false);
    public function get status():int;
    public function get responseURL():String;
    public function set responseURL(value:String):void;
    public function get responseHeaders():Array;
    public function set responseHeaders(value:Array):void;
    public function get redirected():Boolean;
    public function set redirected(value:Boolean):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class NetDataEvent extends Event {
    public static const MEDIA_TYPE_DATA:String = "mediaTypeData";
    private var m_info:Object;
    private var m_timestamp:Number;
    public function NetDataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, timestamp:Number = 0,
                                 info:Object = null);
    public function get timestamp():Number;
    public function get info():Object;
    public override function clone():Event;
    public override function toString():String;
  }

  public class NetMonitorEvent extends Event {
    public static const NET_STREAM_CREATE:String = "netStreamCreate";
    private var m_netStream:Object;
    public function NetMonitorEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                    netStream:Object = null);
    public function get netStream():Object;
    public override function clone():Event;
    public override function toString():String;
  }

  public class NetFilterEvent extends Event {
    public var header:ByteArray;
    public var data:ByteArray;
    public function NetFilterEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   header:ByteArray = null, data:ByteArray = null);
    public override function clone():Event;
    public override function toString():String;
  }

  public class ProgressEvent extends Event {
    public static const PROGRESS:String = "progress";
    public static const SOCKET_DATA:String = "socketData";
    public static const STANDARD_OUTPUT_DATA:String = "standardOutputData";
    public static const STANDARD_ERROR_DATA:String = "standardErrorData";
    public static const STANDARD_INPUT_PROGRESS:String = "standardInputProgress";
    private var m_bytesLoaded:Number;
    private var m_bytesTotal:Number;
    public function ProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                  bytesLoaded:Number = 0, bytesTotal:Number = 0);
    public function get bytesLoaded():Number;
    public function set bytesLoaded(value:Number):void;
    public function get bytesTotal():Number;
    public function set bytesTotal(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class OutputProgressEvent extends Event {
    public static const OUTPUT_PROGRESS:String = "outputProgress";
    private var m_bytesPending:Number;
    private var m_bytesTotal:Number;
    public function OutputProgressEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                        bytesPending:Number = 0, bytesTotal:Number = 0);
    public function get bytesPending():Number;
    public function set bytesPending(value:Number):void;
    public function get bytesTotal():Number;
    public function set bytesTotal(value:Number):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class SyncEvent extends Event {
    public static const SYNC:String = "sync";
    private var m_changeList:Array;
    public function SyncEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false, changeList:Array = null);
    public function get changeList():Array;
    public function set changeList(value:Array):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class DatagramSocketDataEvent extends Event {
    public static const DATA:String = "data";
    private var _srcAddress:String = "";
    private var _srcPort:int = 0;
    private var _dstAddress:String = "";
    private var _dstPort:int = 0;
    private var _data:ByteArray = null;
    public function DatagramSocketDataEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                            srcAddress:String = "", srcPort:int = 0, dstAddress:String = "",
                                            dstPort:int = 0, data:ByteArray = null);
    public function get srcAddress():String;
    public function set srcAddress(value:String):void;
    public function get srcPort():int;
    public function set srcPort(value:int):void;
    public function get dstAddress():String;
    public function set dstAddress(value:String):void;
    public function get dstPort():int;
    public function set dstPort(value:int):void;
    public function get data():ByteArray;
    public function set data(value:ByteArray):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class ServerSocketConnectEvent extends Event {
    public static const CONNECT:String = "connect";
    private var _socket:Object = null;
    public function ServerSocketConnectEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                             socket:Object = null);
    public function get socket():Object;
    public function set socket(value:Object):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class DNSResolverEvent extends Event {
    public static const LOOKUP:String = "lookup";
    private var _host:String = "";
    private var _resourceRecords:Array = null;
    public function DNSResolverEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                     host:String = "", resourceRecords:Array = null);
    public function get host():String;
    public function set host(value:String):void;
    public function get resourceRecords():Array;
    public function set resourceRecords(value:Array):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class WebSocketEvent extends Event {
    public static const DATA:String = "websocketData";
    private var _format:uint;
    private var _data:ByteArray;
    public function WebSocketEvent(type:String, format:uint, data:ByteArray);
    public function get format():uint;
    public function get data():ByteArray;
    public function get stringData():String;
  }

  public class LocationChangeEvent extends Event {
    public static const LOCATION_CHANGE:String = "locationChange";
    public static const LOCATION_CHANGING:String = "locationChanging";
    private var m_location:String;
    public function LocationChangeEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                        location:String = null);
    public function get location():String;
    public function set location(value:String):void;
    public override function clone():Event;
    public override function toString():String;
  }

  public class WebViewDrawEvent extends Event {
    public static const WEBVIEW_DRAW_COMPLETE:String = "webViewDrawComplete";
    public var bitmapData:BitmapData;
    public var pngImage:ByteArray;
    public var jpegImage:ByteArray;
    public function WebViewDrawEvent(type:String = "webViewDrawComplete", bubbles:Boolean = false,
                                     cancelable:Boolean = false);
    public function get targetType():String;
    public override function clone():Event;
    public override function toString():String;
  }

  public final class RemoteNotificationEvent extends Event {
    public static const NOTIFICATION:String = "notification";
    public static const TOKEN:String = "token";
    private var m_data:Object;
    private var m_tokenId:String;
    public function RemoteNotificationEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                            data:Object = null, tokenId:String = null);
    public function get data():Object;
    public function get tokenId():String;
  }

  public class SQLEvent extends Event {
    public static const ANALYZE:String = "analyze";
    public static const ATTACH:String = "attach";
    public static const BEGIN:String = "begin";
    public static const CANCEL:String = "cancel";
    public static const COMPACT:String = "compact";
    public static const CLOSE:String = "close";
    public static const COMMIT:String = "commit";
    public static const DEANALYZE:String = "deanalyze";
    public static const DETACH:String = "detach";
    public static const OPEN:String = "open";
    public static const REENCRYPT:String = "reencrypt";
    public static const ROLLBACK:String = "rollback";
    public static const RESULT:String = "result";
    public static const RELEASE_SAVEPOINT:String = "releaseSavepoint";
    public static const ROLLBACK_TO_SAVEPOINT:String = "rollbackToSavepoint";
    public static const SCHEMA:String = "schema";
    public static const SET_SAVEPOINT:String = "setSavepoint";
    public function SQLEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false);
    public override function clone():Event;
  }

  public class SQLUpdateEvent extends Event {
    public static const UPDATE:String = "update";
    public static const INSERT:String = "insert";
    public static const DELETE:String = "delete";
    private var _kind:String;
    private var _rowID:Number;
    private var _table:String;
    public function SQLUpdateEvent(type:String, bubbles:Boolean = false, cancelable:Boolean = false,
                                   table:String = null, rowID:Number = 0);
    public function get table():String;
    public function get rowID():Number;
    public override function clone():Event;
  }
}
