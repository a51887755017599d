// In the API library: DatagramSocket, UDP datagrams to and from numeric addresses; a receive thread hands what
// arrives to the player as messages (net/socket/DatagramSocketObject.h). Bodies in net/socket/DatagramSocketObject.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::net::DatagramSocketClass", instance="qz::net::DatagramSocketObject", header="net/socket/DatagramSocketObject.h")]
  public class DatagramSocket extends EventDispatcher {
    public function DatagramSocket();
    public static native function get isSupported():Boolean;
    public static native function broadcast(bytes:ByteArray, offset:uint = 0, length:uint = 0,
                                            address:String = "255.255.255.255", port:int = 0):void;
    public native function bind(localPort:int = 0, localAddress:String = "0.0.0.0"):void;
    public native function connect(remoteAddress:String, remotePort:int):void;
    public native function receive():void;
    public native function send(bytes:ByteArray, offset:uint = 0, length:uint = 0, address:String = null,
                                port:int = 0):void;
    public native function close():void;
    public native function get connected():Boolean;
    public native function get bound():Boolean;
    public native function get localAddress():String;
    public native function get localPort():int;
    public native function get remoteAddress():String;
    public native function get remotePort():int;
  }
}
