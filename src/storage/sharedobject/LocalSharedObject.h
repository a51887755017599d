#pragma once
// A shared object kept on the device as the legacy core's natives see it:
// the native data of a core of kind "SharedObject", whichever script layer
// holds the values (SharedObjectObject for ActionScript 3,
// LegacyLocalSharedObject for the legacy layer's own objects).

#include <cstdint>

namespace qz {

class LocalSharedObject {
 public:
  /// Writes the values when they differ from the file; false when the write failed.
  virtual bool flush() = 0;
  /// Writes what is kept on the device (close and unload).
  virtual void close() = 0;
  /// The length of the file image, 0 when no property would be written.
  virtual uint32_t imageSize() = 0;
  /// Empties the values and removes the file.
  virtual void clear() = 0;
  /// Whether the values are kept on the device (local ones always are).
  virtual bool isPersistent() const { return true; }

 protected:
  ~LocalSharedObject() = default;
};

/// The dispatcher of the legacy native class 2106 (SharedObject): methods
/// 0 to 6 on a core whose native data is a LocalSharedObject; 202 finds the
/// open local shared object of a name (its core, else null); 204 makes a
/// legacy one on a bare object, 302 an ActionScript 3 one on its core (the
/// call's script object). A refused creation answers false after
/// `reportSharedObjectFailure`. Registered by `ensureSharedObjectNatives`.
namespace legacy {
struct LegacyNativeCall;
}
void legacySharedObjectNatives(legacy::LegacyNativeCall* call);
void ensureSharedObjectNatives();
/// Gives the legacy global SharedObject its class methods "deleteAll" (206)
/// and "getDiskUsage" (207), once.
namespace legacy {
class LegacyRuntime;
}
void installSharedObjectClassMethods(legacy::LegacyRuntime& runtime);
/// The whole AS1/AS2 SharedObject on a global object (a global installer):
/// the class methods above and "getLocal" and "getRemote" (the open shared
/// object, else a new one made by method 204 or 205, else null), and on its
/// prototype the methods 0 to 6 ("connect" ... "clear"). Once per global.
void installLegacySharedObjectClass(legacy::LegacyRuntime& runtime);
/// Calls "onStatus" of the legacy global "System" (of the global object
/// when there is none) with {code "SharedObject.Failed", level "error",
/// description "Could not create shared object."}.
void reportSharedObjectFailure(legacy::LegacyRuntime& runtime);

}  // namespace qz
