// Part of the builtin library (see builtin.as for the whole): ByteArray (class 57).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  [Index(57)]
  [native(cls="ByteArrayClass", instance="ByteArrayObject", header="vm/builtins/bytearray/ByteArrayClass.h")]
  [ClassInit]
  public class ByteArray implements IDataInput2, IDataOutput2 {
    private static var _defaultObjectEncoding:uint = 3;
    public static native function get defaultObjectEncoding():uint;
    public static native function set defaultObjectEncoding(version:uint):void;
    public static native function createFromBase64(base64:String):ByteArray;
    public static native function createFromHexString(hex:String):ByteArray;

    public function ByteArray();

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
    public native function get length():uint;
    public native function set length(value:uint):void;
    public native function writeObject(object:*):void;
    public native function readObject():*;
    public native function get objectEncoding():uint;
    public native function set objectEncoding(version:uint):void;
    public native function get endian():String;
    public native function set endian(type:String):void;
    public native function get bytesAvailable():uint;
    public native function get position():uint;
    public native function set position(offset:uint):void;
    public native function clear():void;

    public function toString():String;
    private native function _toString():String;

    public function compress(algorithm:String = "zlib"):void;
    public function uncompress(algorithm:String = "zlib"):void;
    public function deflate():void;
    public function inflate():void;
    private native function _compress(algorithm:String):void;
    private native function _uncompress(algorithm:String):void;

    public native function atomicCompareAndSwapIntAt(byteIndex:int, expectedValue:int, newValue:int):int;
    public native function atomicCompareAndSwapLength(expectedLength:int, newLength:int):int;
    public native function get shareable():Boolean;
    public native function set shareable(newValue:Boolean):void;

    public native function writeBase64(base64:String):uint;
    public native function writeHexString(hex:String):uint;
    public native function toBase64():String;
    public native function toHexString():String;
    public native function writeRandomBytes():void;

    // The prototype's toJSON: JSON shows a byte array as the text "ByteArray".
    [Closure] function toJSON(k:String):*;
  }
}
