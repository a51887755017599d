// StorageVolume (its record's getters) and StorageVolumeInfo (no volumes: this device mounts none, so none is listed
// and no mount or unmount is ever reported).
#include "apilib/StorageVolume.h"
#include "apilib/StorageVolumeInfo.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

// public function StorageVolume(rootDirPath:File, name:String, writable:Boolean, removable:Boolean,
//                               fileSysType:String, drive:String) {
//   _rootDir = rootDirPath; _name = name; _isWritable = writable; _isRemovable = removable;
//   _fileSystemType = fileSysType; _drive = drive; }
void StorageVolume_ctor(StorageVolume self, File rootDirPath_, String* name_, bool writable_, bool removable_,
                        String* fileSysType_, String* drive_, MethodEnv*) {
  self._rootDir(rootDirPath_);
  self._name(name_);
  self._isWritable(writable_);
  self._isRemovable(removable_);
  self._fileSystemType(fileSysType_);
  self._drive(drive_);
}

File StorageVolume_get_rootDirectory(StorageVolume self, MethodEnv*) { return self._rootDir(); }
String* StorageVolume_get_name(StorageVolume self, MethodEnv*) { return self._name(); }
bool StorageVolume_get_isWritable(StorageVolume self, MethodEnv*) { return self._isWritable(); }
bool StorageVolume_get_isRemovable(StorageVolume self, MethodEnv*) { return self._isRemovable(); }
String* StorageVolume_get_fileSystemType(StorageVolume self, MethodEnv*) { return self._fileSystemType(); }
String* StorageVolume_get_drive(StorageVolume self, MethodEnv*) { return self._drive(); }

// public function StorageVolumeInfo() { super(); }
void StorageVolumeInfo_ctor(StorageVolumeInfo self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

bool StorageVolumeInfo_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

StorageVolumeInfo StorageVolumeInfo_static_get_storageVolumeInfo(ClassClosure*, MethodEnv*) {
  return nullptr;
}

ScriptObject* StorageVolumeInfo_getStorageVolumes(StorageVolumeInfo, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
