// NetConnection, a script's two-way connection to a server (or a local one, made with a null command). Natives and
// the compiled methods in net/connection/NetConnectionClasses.cpp; calls to HTTP gateways in net/connection/RemotingConnection.h.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;

  [native(cls="qz::net::NetConnectionClass", instance="qz::net::NetConnectionObject", header="net/connection/NetConnectionClasses.h")]
  public class NetConnection extends EventDispatcher {
    private static const kConnect:uint = 0;
    private static const kClose:uint = 1;
    private static const kCall:uint = 2;
    private static const kAddHeader:uint = 3;
    private static const kGetConnectedProxyType:uint = 4;
    private static const kGetUsingTLS:uint = 5;
    private static const kGetProtocol:uint = 6;
    private static const kGetNearID:uint = 7;
    private static const kGetFarID:uint = 8;
    private static const kGetNearNonce:uint = 9;
    private static const kGetFarNonce:uint = 10;

    public function NetConnection();
    public static native function get defaultObjectEncoding():uint;
    public static native function set defaultObjectEncoding(version:uint):void;
    public native function connect(command:String, ...rest):void;
    public function close():void;
    public function call(command:String, responder:Responder, ...rest):void;
    public function addHeader(operation:String, mustUnderstand:Boolean = false, param:Object = null):void;
    public native function get connected():Boolean;
    public native function get uri():String;
    public native function get client():Object;
    public native function set client(object:Object):void;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
    public native function get proxyType():String;
    public native function set proxyType(ptype:String):void;
    public native function get connectedProxyType():String;
    public native function get usingTLS():Boolean;
    public native function get protocol():String;
    public native function get nearID():String;
    public native function get farID():String;
    public native function get nearNonce():String;
    public native function get farNonce():String;
    public native function get unconnectedPeerStreams():Array;
    public native function get maxPeerConnections():uint;
    public native function set maxPeerConnections(maxPeers:uint):void;
    public native function get httpIdleTimeout():Number;
    public function set httpIdleTimeout(timeout:Number):void;
    private native function invoke(index:uint, ...rest):*;
    private native function invokeWithArgsArray(index:uint, args:Array):*;
    private native function _SetHTTPIdleTimeout(timeout:Number):void;
  }
}
