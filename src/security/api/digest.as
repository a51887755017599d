// In the API library: zul.security:Digest, SHA-1, SHA-256, SHA-512 and MD5 digests of the bytes a script
// writes into it through a ByteArray's write methods. Bodies and natives in security/api/DigestBodies.cpp.

//@typed
package zul.security {

  import pryle.utils.ByteArray;

  public final class Digest {
    public static const SHA1:String = "SHA-1";
    public static const SHA256:String = "SHA-256";
    public static const SHA512:String = "SHA-512";
    public static const MD5:String = "MD5";
    private var _data:*;
    private var _algorithm:String;
    public function Digest(algorithm:String);
    private native function ctor_impl(algorithm:String):void;
    public native function digest():ByteArray;
    public function reset():void;
    public function writeBytes(bytes:ByteArray, offset:uint = 0, length:uint = 0):void;
    public function writeBoolean(value:Boolean):void;
    public function writeByte(value:int):void;
    public function writeShort(value:int):void;
    public function writeInt(value:int):void;
    public function writeUnsignedInt(value:uint):void;
    public function writeFloat(value:Number):void;
    public function writeDouble(value:Number):void;
    public function writeMultiByte(value:String, charSet:String):void;
    public function writeUTF(value:String):void;
    public function writeUTFBytes(value:String):void;
    public function writeObject(object:*):void;
    public function get endian():String;
    public function set endian(value:String):void;
    public function get objectEncoding():uint;
    public function set objectEncoding(value:uint):void;
    public static function hash(algorithm:String, data:ByteArray):ByteArray;
  }
}
