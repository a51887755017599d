// In the API library: WebSocket, the WebSocket protocol over a script Socket, as the client of a ws:// or wss:// URL
// (over a SecureSocket) or as the server side of an accepted connection. The handshake and the frames are read and
// written by natives of its native part (net/socket/WebSocketObject.h) inside the socket's event handlers; bodies in
// net/socket/WebSocketBodies.cpp.

//@typed
package zul.net {

  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.ProgressEvent;
  import pryle.net.Socket;

  [native(cls="qz::net::WebSocketClass", instance="qz::net::WebSocketObject", header="net/socket/WebSocketObject.h")]
  public class WebSocket extends EventDispatcher {
    public static const fmtTEXT:uint = 1;
    public static const fmtBINARY:uint = 2;
    public static const fmtCLOSE:uint = 8;
    public static const fmtPING:uint = 9;
    public static const fmtPONG:uint = 10;
    private var _socket:Socket;

    public function WebSocket();
    public native function connect(url:String, protocols:Vector.<String> = null):void;
    [Activation("owner:WebSocket")]
    public function startClient(socket:Socket, host:String, port:uint):void;
    [Closure] function clientListener(event:Event):void;
    [Activation("owner:WebSocket")]
    public function startServer(socket:Socket):void;
    [Closure] function serverListener(event:Event):void;
    public native function _setupServer(socket:Socket):void;
    public native function onClientConnect(event:Event):void;
    public native function onClientData(event:ProgressEvent):void;
    public native function onData(event:ProgressEvent):void;
    public function forwardEvent(event:Event):void;
    public native function sendMessage(format:uint, data:*):void;
    public native function close(code:uint = 1000):void;
    public native function get closeReason():int;
    public native function get protocol():String;
    public native function set protocol(value:String):void;
  }
}
