// In the API library: pryle.data:EncryptedLocalStore, the application's named byte arrays kept encrypted on the
// device across runs. The compiled statics check their arguments and turn the natives' result codes into errors;
// the natives belong to the class object, which owns the store (security/api/EncryptedLocalStoreClass.cpp).

//@typed
package pryle.data {

  import pryle.utils.ByteArray;

  [native(cls="qz::EncryptedLocalStoreClass", header="security/api/EncryptedLocalStoreClass.h")]
  public class EncryptedLocalStore {
    public static const ENCRYPTEDLOCALSTORE_DATABASE_ACCESS_ERROR:uint = 1;
    public static const ENCRYPTEDLOCALSTORE_INTERNAL_ERROR:uint = 2;
    public static const ENCRYPTEDLOCALSTORE_OUTOFMEMORY_ERROR:uint = 3;
    public static const ENCRYPTEDLOCALSTORE_PUBLISHERIDERROR_SIGINVALID:uint = 4;
    public static const ENCRYPTEDLOCALSTORE_PUBLISHERIDERROR_PASSEDIN_PUBID:uint = 5;
    public static const ENCRYPTEDLOCALSTORE_APPHASH_COMPUTATION_ERROR:uint = 6;
    public static const ENCRYPTEDLOCALSTORE_APPHASH_CHECK_ERROR:uint = 7;
    public static const ENCRYPTEDLOCALSTORE_NOT_SUPPORTED_ERROR:uint = 8;
    public static const ENCRYPTEDLOCALSTORE_VERSION_MISMATCH:uint = 9;
    public function EncryptedLocalStore();
    public static function setItem(name:String, data:ByteArray, stronglyBound:Boolean = false):void;
    public static function getItem(name:String):ByteArray;
    public static function removeItem(name:String):void;
    public static function reset():void;
    public static native function get isSupported():Boolean;
    private static function checkName(name:String):void;
    private static function processErrorCode(code:uint):void;
    private static native function setItemNative(name:String, data:ByteArray, stronglyBound:Boolean):uint;
    private static native function getItemNative(name:String, data:ByteArray):uint;
    private static native function removeItemNative(name:String):uint;
    private static native function resetNative():uint;
  }
}
