// In the API library: zul.security:Encryption, AES in CBC mode without padding over byte arrays, and
// cryptographic random bytes. Natives in security/api/EncryptionClass.cpp.

//@typed
package zul.security {

  import pryle.utils.ByteArray;

  public final class Encryption {
    public function Encryption();
    public static native function encrypt(data:ByteArray, key:ByteArray, iv:ByteArray):ByteArray;
    public static native function decrypt(data:ByteArray, key:ByteArray, iv:ByteArray):ByteArray;
    public static native function getRandomBytes(length:uint):ByteArray;
  }
}
