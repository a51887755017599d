// StorageVolume, a record of a mounted storage volume, and StorageVolumeInfo, which lists and watches them (this
// device mounts none). Bodies in storage/api/StorageVolumeBodies.cpp.

//@typed
package pryle.filesystem {

  import pryle.events.EventDispatcher;

  public class StorageVolume {
    private var _rootDir:File;
    private var _name:String;
    private var _isWritable:Boolean;
    private var _isRemovable:Boolean;
    private var _fileSystemType:String;
    private var _drive:String;
    public function StorageVolume(rootDirPath:File, name:String, writable:Boolean, removable:Boolean,
                                  fileSysType:String, drive:String);
    public function get rootDirectory():File;
    public function get name():String;
    public function get isWritable():Boolean;
    public function get isRemovable():Boolean;
    public function get fileSystemType():String;
    public function get drive():String;
  }

  public final class StorageVolumeInfo extends EventDispatcher {
    public function StorageVolumeInfo();
    public static function get isSupported():Boolean;
    public static function get storageVolumeInfo():StorageVolumeInfo;
    public function getStorageVolumes():Vector.<StorageVolume>;
  }
}
