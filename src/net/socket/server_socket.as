// In the API library: ServerSocket, which listens for TCP connections and hands each one to script as a connected
// Socket (net/socket/ServerSocketObject.h). Bodies in net/socket/ServerSocketObject.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  [native(cls="qz::net::ServerSocketClass", instance="qz::net::ServerSocketObject", header="net/socket/ServerSocketObject.h")]
  public class ServerSocket extends EventDispatcher {
    public function ServerSocket();
    private native function checkCreation():void;
    public static function get isSupported():Boolean;
    public function bind(localPort:int = 0, localAddress:String = "0.0.0.0"):void;
    public function listen(backlog:int = 0):void;
    public function close():void;
    public function get bound():Boolean;
    public function get listening():Boolean;
    private native function internalBind(localPort:int, localAddress:String):void;
    private native function internalListen(backlog:int):Boolean;
    private native function internalClose():void;
    private native function internalBound():Boolean;
    private native function internalListening():Boolean;
    public native function get localAddress():String;
    public native function get localPort():int;
  }
}
