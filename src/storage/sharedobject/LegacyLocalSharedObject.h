#pragma once
// A shared object of the legacy layer kept on the device: the native data of
// its core, with the values in the core's member "data", a legacy object of
// kind "SharedObjectData" whose member store reports every change, nested
// ones included. The flush writes only when a change was reported: the
// records are AMF0, every state byte 0, through the same atomic replace as
// the ActionScript 3 variant. Player thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

class SharedObjectRegistry;

class LegacyLocalSharedObject final : public LocalSharedObject, public legacy::LegacySharedObjectSink {
 public:
  /// Becomes the native data of `core` (kind "SharedObject"), which owns it.
  LegacyLocalSharedObject(SharedObjectRegistry* registry, legacy::LegacyObject* core, std::string name,
                          SharedObjectPaths paths, bool applicationContent);
  ~LegacyLocalSharedObject();

  legacy::LegacyObject* core() const { return core_; }
  /// The data object, null when "data" holds no object.
  legacy::LegacyObject* data() const;
  const std::string& name() const { return name_; }
  const SharedObjectPaths& paths() const { return paths_; }
  bool needsWrite() const { return needsWrite_; }
  void detachFromRegistry() { registry_ = nullptr; }

  /// Loads the file (an empty data object for a missing or damaged one).
  void readFile();
  /// A new empty data object.
  void resetData();
  /// The file image of the current values; answers whether a property was written.
  bool makeImage(std::vector<uint8_t>* out);

  bool flush() override;
  void close() override { (void)flush(); }
  uint32_t imageSize() override;
  void clear() override;
  void sharedObjectDataChanged(legacy::LegacyString* member) override;

 private:
  void log(const std::string& line);
  SharedObjectRegistry* registry_;
  legacy::LegacyObject* core_;  ///< owns this object
  std::string name_;
  SharedObjectPaths paths_;
  bool applicationContent_;
  bool needsWrite_ = false;
  uint32_t version_ = 0;
};

struct SharedObjectFileFrame;

/// The AMF0 records of legacy shared-object data after the frame of a
/// file: the version word, then each member with a state byte, read into
/// `into` (a plain object); false when they run past the block or are
/// damaged (what was read may be partly stored).
bool readLegacySharedObjectRecords(legacy::LegacyRuntime& runtime, const uint8_t* image, size_t length,
                                   const SharedObjectFileFrame& frame, legacy::LegacyObject* into, uint32_t* version);
/// A whole file image of `data` under `name` and `longNameKey`; answers
/// whether a property was written.
bool writeLegacySharedObjectFile(legacy::LegacyRuntime& runtime, legacy::LegacyObject* data, uint32_t version,
                                 const std::string& name, const std::string& longNameKey, std::vector<uint8_t>* out);

/// Makes a legacy shared object for `core` (a bare object) and loads its
/// file: method 204 of class 2106 without the path derivation. False when
/// the core is not bare.
bool makeLegacyLocalSharedObject(SharedObjectRegistry* registry, legacy::LegacyObject* core, const std::string& name,
                                 const SharedObjectPaths& paths, bool applicationContent);

}  // namespace qz
