// StorageVolume (its record's getters) and StorageVolumeInfo (no volumes: this device mounts none, so none is listed
// and no mount or unmount is ever reported).
#include "apilib/StorageVolume.h"
#include "apilib/StorageVolumeInfo.h"
#include "apilib/storage_volume_script.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/exec/AotFrame.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {

void storage_volume_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_StorageVolume, 0, {object});
  defineApiClass(self, env, kClass_StorageVolumeInfo, 1, {object, apiBaseClass(env, kClass_EventDispatcher)});
}

void StorageVolume_ctor(ScriptObject* self, storage::FileReferenceObject* rootDirPath_, String* name_, bool writable_,
                        bool removable_, String* fileSysType_, String* drive_, MethodEnv* env) {
  AotFrame frame(env);
  StorageVolume_::StorageVolume_initFields(self);
  StorageVolume_::set__rootDir(self, rootDirPath_);
  StorageVolume_::set__name(self, name_);
  StorageVolume_::set__isWritable(self, writable_);
  StorageVolume_::set__isRemovable(self, removable_);
  StorageVolume_::set__fileSystemType(self, fileSysType_);
  StorageVolume_::set__drive(self, drive_);
}

storage::FileReferenceObject* StorageVolume_get_rootDirectory(ScriptObject* self, MethodEnv*) {
  return StorageVolume_::get__rootDir(self);
}
String* StorageVolume_get_name(ScriptObject* self, MethodEnv*) { return StorageVolume_::get__name(self); }
bool StorageVolume_get_isWritable(ScriptObject* self, MethodEnv*) { return StorageVolume_::get__isWritable(self); }
bool StorageVolume_get_isRemovable(ScriptObject* self, MethodEnv*) { return StorageVolume_::get__isRemovable(self); }
String* StorageVolume_get_fileSystemType(ScriptObject* self, MethodEnv*) {
  return StorageVolume_::get__fileSystemType(self);
}
String* StorageVolume_get_drive(ScriptObject* self, MethodEnv*) { return StorageVolume_::get__drive(self); }

void StorageVolumeInfo_ctor(events::EventDispatcherObject* self, MethodEnv* env) {
  AotFrame frame(env);
  StorageVolumeInfo_::StorageVolumeInfo_initFields(self);
  events::EventMethods<events::EventDispatcherObject>::ctor(self, nullptr, builtins::superConstructorEnv(env));
}

bool StorageVolumeInfo_static_get_isSupported(ClassClosure*, MethodEnv*) { return false; }

events::EventDispatcherObject* StorageVolumeInfo_static_get_storageVolumeInfo(ClassClosure*, MethodEnv*) {
  return nullptr;
}

ScriptObject* StorageVolumeInfo_getStorageVolumes(events::EventDispatcherObject*, MethodEnv*) { return nullptr; }

}  // namespace qz::abc_apilib
