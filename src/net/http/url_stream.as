// In the API library: URLStream, whose native part runs a load over the platform URL streams and keeps the bytes
// received for the reading methods (net/http/URLStreamObject.h), and URLLoader, which loads a URL whole over a
// private URLStream and hands its data over as text, bytes or variables. Bodies in net/http/UrlStreamBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.Event;
  import pryle.events.EventDispatcher;
  import pryle.events.ProgressEvent;
  import pryle.utils.ByteArray;

  [native(cls="qz::net::URLStreamClass", instance="qz::net::URLStreamObject", header="net/http/URLStreamObject.h")]
  public class URLStream extends EventDispatcher {
    public function URLStream();
    public native function load(request:URLRequest):void;
    public native function close():void;
    public native function get connected():Boolean;
    public native function get bytesAvailable():uint;
    public native function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function readBoolean():Boolean;
    public native function readByte():int;
    public native function readUnsignedByte():uint;
    public native function readShort():int;
    public native function readUnsignedShort():uint;
    public native function readInt():int;
    public native function readUnsignedInt():uint;
    public native function readFloat():Number;
    public native function readDouble():Number;
    public native function readUTF():String;
    public native function readUTFBytes(length:uint):String;
    public native function readMultiByte(length:uint, charSet:String):String;
    public native function get endian():String;
    public native function set endian(type:String):void;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
    public function get diskCacheEnabled():Boolean;
    public function get position():Number;
    public function set position(value:Number):void;
    public function get length():Number;
    public function stop():void;
  }

  public class URLLoader extends EventDispatcher {
    public var data:*;
    public var dataFormat:String = "text";
    public var bytesLoaded:uint = 0;
    public var bytesTotal:uint = 0;
    private var stream:URLStream;
    private var redirect:Function;
    [Activation("owner:URLLoader")]
    public function URLLoader(request:URLRequest = null);
    [Closure] function relay(event:Event):void;
    public function load(request:URLRequest):void;
    public function close():void;
  }
}
