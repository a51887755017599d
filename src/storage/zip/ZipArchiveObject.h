#pragma once
// The native part of a script ZipArchive: an event dispatcher with the
// bytes of the archive it was loaded from (which its entries read their data
// from) and the state of its asynchronous operation. The entries themselves
// are the class's declared field (a Vector of ZipEntry). Player's thread only;
// a worker reads the loaded bytes through its own counted reference.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"

namespace qz::storage {

class ZipOperation;

class ZipArchiveObject : public events::EventDispatcherObject {
 public:
  ZipArchiveObject(DispatchTable* table, ScriptObject* delegate) : EventDispatcherObject(table, delegate) {}
  ~ZipArchiveObject() override;

  /// The loaded archive's bytes; null for an archive that was not loaded.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  /// From the end record of the loaded archive.
  uint32_t centralOffset = 0;
  uint32_t centralSize = 0;
  /// The bit set of the last asynchronous add: 8 recursive, 4 compress, 2 include folders, 1 follow links.
  uint32_t addOptions = 0;
  /// The asynchronous operation running on this archive, or null; while set the archive is busy.
  ZipOperation* operation = nullptr;
  bool busy() const { return operation != nullptr; }
};

using ZipArchiveClass = events::NativeClass<ZipArchiveObject>;

/// For tests that step an asynchronous operation entry by entry: called on the worker thread after each entry
/// is counted (empty: none). A call under way keeps the observer it started with alive.
void setZipStepObserver(std::function<void()> observer);

}  // namespace qz::storage
