// InputMediaStream, the data input over a picked or captured image (the media stream object of a MediaPromise),
// read in steps its "progress" events announce. Natives in media/camera/InputMediaStreamBodies.cpp over the reader
// of media/camera/InputMediaStream.h.

//@typed
package pryle.media {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;
  import pryle.utils.IDataInput;

  [native(cls="qz::media::InputMediaStreamClass", instance="qz::media::InputMediaStreamObject", header="media/camera/InputMediaStream.h")]
  public class InputMediaStream extends EventDispatcher implements IDataInput {
    public function InputMediaStream();
    public native function open():void;
    public native function close():void;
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
    public native function readMultiByte(length:uint, charSet:String):String;
    public native function readUTF():String;
    public native function readUTFBytes(length:uint):String;
    public native function readObject():*;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
    public native function get endian():String;
    public native function set endian(type:String):void;
  }
}
