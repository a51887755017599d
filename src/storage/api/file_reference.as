// In the API library: pryle.net:FileReference, the named file a script holds: the native record with its path,
// access bits and the one operation that may run on it (storage/api/FileReferenceObject.h), and the metadata read
// from the file. File (pryle.filesystem) extends it. Bodies in storage/api/FileBodies.cpp.

//@typed
package pryle.net {

  import pryle.events.EventDispatcher;
  import pryle.utils.ByteArray;

  [native(cls="qz::storage::FileReferenceClass", instance="qz::storage::FileReferenceObject", header="storage/api/FileReferenceObject.h")]
  public class FileReference extends EventDispatcher {
    private static const kInvalidParamError:uint = 2004;
    private static const kNullPointerError:uint = 2007;
    private static const kInvalidCallError:uint = 2037;
    private static const kLocalSecurityError:uint = 2028;
    public function FileReference();
    public native function get name():String;
    public function get extension():String;
    public native function get size():Number;
    public native function get type():String;
    public native function get creator():String;
    public native function get creationDate():Date;
    public native function get modificationDate():Date;
    public static native function get permissionStatus():String;
    public native function requestPermission():void;
    public native function cancel():void;
    public native function browse(typeFilter:Array = null):Boolean;
    public function load():void;
    private native function _load(data:ByteArray):void;
    public function save(data:*, defaultFileName:String = null):void;
    private native function _save(data:ByteArray, defaultFileName:String):void;
    public native function get data():ByteArray;
    public native function upload(request:URLRequest, uploadDataFieldName:String = "Filedata", testUpload:Boolean = false):void;
    public native function uploadUnencoded(request:URLRequest):void;
    public native function download(request:URLRequest, defaultFileName:String = null):void;
    private static native function _ensureIsRootPlayer():void;
  }
}
