// In the API library: pryle.filesystem:FileStream, a file opened in one of the four modes of FileMode, synchronously
// through a buffer or asynchronously with events (storage/api/FileStreamObject.h). Bodies in storage/api/FileStreamBodies.cpp.

//@typed
package pryle.filesystem {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::storage::FileStreamClass", instance="qz::storage::FileStreamObject", header="storage/api/FileStreamObject.h")]
  public class FileStream extends EventDispatcher {
    public function FileStream();
    public function open(file:File, fileMode:String):void;
    public function openAsync(file:File, fileMode:String):void;
    private native function openPath(path:String, fileMode:String, async:Boolean):void;
    public native function close():void;
    public native function get bytesAvailable():uint;
    public native function get position():Number;
    public native function set position(value:Number):void;
    public native function get readAhead():Number;
    public native function set readAhead(value:Number):void;
    public native function truncate():void;
    public native function readBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public native function readUTFBytes(length:uint):String;
    public native function writeUTFBytes(value:String):void;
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
    public native function readMultiByte(length:uint, charSet:String):String;
    public native function readObject():*;
    public native function writeBoolean(value:Boolean):void;
    public native function writeByte(value:int):void;
    public native function writeShort(value:int):void;
    public native function writeInt(value:int):void;
    public native function writeUnsignedInt(value:uint):void;
    public native function writeFloat(value:Number):void;
    public native function writeDouble(value:Number):void;
    public native function writeUTF(value:String):void;
    public native function writeMultiByte(value:String, charSet:String):void;
    public native function writeObject(object:*):void;
    public native function get endian():String;
    public native function set endian(type:String):void;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
  }
}
