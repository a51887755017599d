// In the API library: Socket, a TCP client whose native part (net/socket/SocketObject.h) asks the security
// subsystem whether it may connect, then connects, reads and writes through the player's socket connection base;
// and XMLSocket, zero-terminated text messages over a private Socket. Bodies in net/socket/SocketBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.ProgressEvent;
  import pryle.events.SecurityErrorEvent;
  import pryle.events.TimerEvent;
  import pryle.utils.ByteArray;
  import pryle.utils.IDataInput;
  import pryle.utils.IDataOutput;
  import pryle.utils.Timer;

  [native(cls="qz::net::SocketClass", instance="qz::net::SocketObject", header="net/socket/SocketObject.h")]
  public class Socket extends EventDispatcher implements IDataInput, IDataOutput {
    public static const MIN_TIMEOUT:uint = 250;
    private var _timeout:uint;
    private var _timeoutTimer:Timer;
    private var _timeoutEvent:SecurityErrorEvent;

    public function Socket(host:String = null, port:int = 0);
    [Activation("owner:Socket")]
    private function _init():void;
    [Closure] function timeoutListener(event:TimerEvent):void;
    public function connect(host:String, port:int):void;
    [API("661")]
    public function get timeout():uint;
    [API("661")]
    public function set timeout(value:uint):void;
    private function onTimeout(event:TimerEvent):void;
    public function close():void;

    private native function internalClose():void;
    private native function internalConnect(host:String, port:int):void;
    private native function internalGetSecurityErrorMessage(host:String, port:int):String;
    private native function didFailureOccur():Boolean;
    private native function wasCalledByAppContent(version:String):Boolean;
    private native function internalOnError():void;

    public native function flush():void;
    public native function get connected():Boolean;
    public native function get bytesAvailable():uint;
    [API("674")]
    public native function get bytesPending():uint;
    public native function get endian():String;
    public native function set endian(type:String):void;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
    [API("740")]
    public native function get tcpNoDelay():Boolean;
    [API("740")]
    public native function set tcpNoDelay(value:Boolean):void;
    [API("668")]
    public native function get localAddress():String;
    [API("668")]
    public native function get localPort():int;
    [API("668")]
    public native function get remoteAddress():String;
    [API("668")]
    public native function get remotePort():int;

    public native function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function writeBoolean(value:Boolean):void;
    public native function writeByte(value:int):void;
    public native function writeShort(value:int):void;
    public native function writeInt(value:int):void;
    public native function writeUnsignedInt(value:uint):void;
    public native function writeFloat(value:Number):void;
    public native function writeDouble(value:Number):void;
    public native function writeMultiByte(value:String, charSet:String):void;
    public native function writeUTF(value:String):void;
    public native function writeUTFBytes(value:String):void;
    public native function writeObject(object:*):void;
    public native function readObject():*;
    public native function readBoolean():Boolean;
    public native function readByte():int;
    public native function readUnsignedByte():uint;
    public native function readShort():int;
    public native function readUnsignedShort():uint;
    public native function readInt():int;
    public native function readUnsignedInt():uint;
    public native function readFloat():Number;
    public native function readDouble():Number;
    public native function readMultiByte(length:uint, charSet:String):String;
    public native function readUTF():String;
    public native function readUTFBytes(length:uint):String;
  }

  public class XMLSocket extends EventDispatcher {
    private var _internalSocket:Socket;
    private var _rcvBuffer:ByteArray;
    private var _bytesInPacket:uint;

    [Activation("owner:XMLSocket")]
    public function XMLSocket(host:String = null, port:int = 0);
    [Closure] function relay(event:Event):void;
    public function connect(host:String, port:int):void;
    public function send(object:*):void;
    public function close():void;
    public function get connected():Boolean;
    public function get timeout():int;
    public function set timeout(value:int):void;
    private function reflectEvent(event:Event):void;
    private function scanAndSendEvent(event:ProgressEvent):void;
  }
}
