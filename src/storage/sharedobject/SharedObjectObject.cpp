// The native part of a script SharedObject: loading its file, change
// detection by image, and writing through the atomic replace.
#include "storage/sharedobject/SharedObjectObject.h"

#include <unistd.h>

#include <cstring>
#include <ctime>

#include "apilib/SharedObject.h"
#include "display/events/NativeClass.h"
#include "memory/platform/VmPlatform.h"
#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectRecords.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
#include "storage/filesystem/LinuxFileSystem.h"
#include "vm/builtins/amf/TaggedBlock.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"

namespace qz {

namespace {

// The log category of shared-object writes.
constexpr int32_t kSharedObjectLogCategory = 0x80;
// The legacy native class of shared objects.
constexpr int32_t kSharedObjectNativeClass = 2106;

}  // namespace

ClassClosure* SharedObjectClass::create(DispatchTable* classTable) { return allocate<SharedObjectClass>(classTable); }

SharedObjectClass::SharedObjectClass(DispatchTable* classTable)
    : ClassClosure(classTable, &SharedObjectObject::create) {
  createPrototypeObject();
}

ScriptObject* SharedObjectObject::create(ClassClosure* cls) {
  return events::createNativeInstance<SharedObjectObject>(cls);
}

SharedObjectObject::SharedObjectObject(DispatchTable* table, ScriptObject* delegate)
    : LegacyBridgeObject(table, delegate) {}

SharedObjectObject::~SharedObjectObject() {
  if (registry_) registry_->remove(this);
  connection_.reset();
  // The core outlives this object only as an empty shell.
  if (legacy::LegacyObject* c = legacyCore()) c->setNativeData(nullptr);
}

bool SharedObjectObject::makeCore() {
  ensureSharedObjectNatives();
  return createCore("SharedObject", kSharedObjectNativeClass, nullptr, 0) && legacyCore();
}

bool SharedObjectObject::attach(SharedObjectRegistry* registry, std::string name, SharedObjectPaths paths,
                                bool applicationContent) {
  if (attached_ || !legacyCore()) return false;
  legacyCore()->setKind(legacy::LegacyKind::kSharedObject);
  legacyCore()->setNativeData(static_cast<LocalSharedObject*>(this));
  registry_ = registry;
  name_ = std::move(name);
  paths_ = std::move(paths);
  applicationContent_ = applicationContent;
  attached_ = true;
  return true;
}

uint8_t SharedObjectObject::pendingState(const std::string& name) const {
  auto found = pendingChanges_.find(name);
  return found == pendingChanges_.end() ? 0 : found->second;
}

void SharedObjectObject::setPendingState(const std::string& name, uint8_t state) {
  if (state == 0) pendingChanges_.erase(name);
  else pendingChanges_[name] = state;
}

void SharedObjectObject::markPropertyChanged(const std::string& name) {
  setPendingState(name, uint8_t((pendingState(name) & ~1u) + 1));
  // A shared object kept on the device writes at its next flush; a remote one sends.
  if (isPersistent()) markNeedsWrite();
  if (isRemote()) unsentChanges_ = true;
}

void SharedObjectObject::clear() {
  // A remote one sends what changed and lets go of the server's object first.
  if (isRemote()) close();
  // An empty shared object leaves no file: the forced write removes it.
  resetData();
  version_ = 0;
  markNeedsWrite();
  (void)flush();
}

ScriptObject* SharedObjectObject::data() {
  ScriptValue v = abc_apilib::SharedObject_::get__data(this);
  return isObjectValue(v) && !isNullValue(v) ? valueObject(v) : nullptr;
}

void SharedObjectObject::resetData() {
  abc_apilib::SharedObject_::set__data(this, objectToValue(ObjectClass::createPlainObjectOf(toplevel())));
  forgetLastImage();
}

void SharedObjectObject::forgetLastImage() {
  lastImage_.clear();
  lastImageEmpty_ = true;
  if (lastRecords_) lastRecords_->reset();
}

SharedObjectRecordMap* SharedObjectObject::recordMap() {
  if (!lastRecords_) lastRecords_ = std::make_unique<SharedObjectRecordMap>(toplevel()->core()->gc());
  return lastRecords_.get();
}

void SharedObjectObject::log(const std::string& line) {
  if (registry_ && registry_->player()) registry_->player()->logMessage(kSharedObjectLogCategory, line);
}

bool SharedObjectObject::makeImage(TaggedBlockBuffer& buffer, SharedObjectRecordMap* map) {
  // The last image's size is the likely size of this one. Past its first
  // 64 KiB the buffer grows in fixed steps, each copying what it holds: a
  // 1 MB image was copied over and over on every flush.
  const int64_t last = lastImage_.position();
  if (last > 0) buffer.reserve(last + last / 8 + 256);
  Toplevel* top = toplevel();
  ScriptObject* values = data();
  const bool wrote = writeSharedObjectFile(buffer, 0, name_, paths_.longNameKey, [&](TaggedBlockBuffer& b) {
    return writeScriptSharedObjectRecords(top, values, b, abc_apilib::SharedObject_::get__objectEncoding(this), map);
  });
  return wrote;
}

uint32_t SharedObjectObject::imageSize() {
  TaggedBlockBuffer image;
  return makeImage(image) ? static_cast<uint32_t>(image.position()) : 0;
}

void SharedObjectObject::detectChanges() {
  // After the disk's sync a flush meets its store, its strings and the last
  // image cold: a store that changed in a few numbers is better read from
  // its table than written anew and compared.
  SharedObjectRecordMap* map = recordMap();
  switch (patchScriptSharedObjectRecords(toplevel(), data(), abc_apilib::SharedObject_::get__objectEncoding(this),
                                         lastImage_, *map)) {
    case SharedObjectPatch::kSame:
      return;
    case SharedObjectPatch::kPatched:
      ++patchedImages_;
      needsWrite_ = true;
      return;
    case SharedObjectPatch::kRemake:
      break;
  }
  // A buffer and map of this call's own: a getter run while it is written
  // may flush this shared object itself. A new image takes the last one's
  // place without a copy.
  TaggedBlockBuffer image;
  SharedObjectRecordMap records(toplevel()->core()->gc());
  const bool wrote = makeImage(image, &records);
  // Either map stands for the same bytes; the new one holds the current words.
  map->swap(records);
  const bool same = image.position() == lastImage_.position() &&
                    (image.position() == 0 ||
                     std::memcmp(image.data(), lastImage_.data(), size_t(image.position())) == 0);
  if (same && wrote == !lastImageEmpty_) return;
  lastImage_.swap(image);
  lastImageEmpty_ = !wrote;
  needsWrite_ = true;
}

void SharedObjectObject::removeFile(const std::string& path) {
  if (registry_) {
    (void)registry_->fileSystemFor(applicationContent_).deleteFile(path);
    return;
  }
  storage::LinuxFileSystem fs;
  (void)fs.deleteFile(path);
}

std::string SharedObjectObject::keepDamagedFile(const std::string& path) {
  if (path.empty()) return {};
  storage::LinuxFileSystem own;
  storage::FileSystem& fs = registry_ ? registry_->fileSystemFor(applicationContent_) : own;
  // The day from the player's clock, so that a headless run names it the same each time.
  const time_t seconds = time_t(currentTimeMillis() / 1000);
  struct tm day {};
  char date[16] = "unknown";
  if (gmtime_r(&seconds, &day)) std::strftime(date, sizeof date, "%Y-%m-%d", &day);
  const std::string base = path + ".damaged-" + date;
  for (int n = 1; n < 100; ++n) {
    const std::string kept = n == 1 ? base : base + "-" + std::to_string(n);
    if (fs.exists(kept)) continue;
    return fs.copyItem(path, kept, false) ? kept : std::string();
  }
  return {};
}

void SharedObjectObject::readFile() {
  // 1. The file to read: the existing one, else the one of the old layout.
  std::string path = paths_.readPath;
  bool fromLegacy = false;
  if (path.empty() && !paths_.legacyPath.empty() && paths_.legacyPath != paths_.fallbackPath &&
      paths_.legacyPath != paths_.writePath) {
    path = paths_.legacyPath;
    fromLegacy = true;
  }
  std::vector<uint8_t> bytes;
  if (!path.empty() && (registry_ ? readSharedObjectImage(registry_->fileSystemFor(applicationContent_), path, &bytes)
                                   : readSharedObjectImage(path, &bytes))) {
    // 2. and 3. A file that does not frame, is not this shared object's or
    // whose records are damaged leaves the data empty.
    SharedObjectFileFrame frame;
    ScriptObject* values = nullptr;
    // What cannot be read is kept beside the file before a write of the new values replaces it.
    auto kept = [&] {
      const std::string copy = keepDamagedFile(path);
      return copy.empty() ? std::string("; no copy of it could be kept") : "; it is kept as " + copy;
    };
    if (!readSharedObjectFileFrame(bytes.data(), bytes.size(), &frame)) {
      log("SharedObject: " + path + " is damaged or not a shared-object file" + kept() + "; " + name_ +
          " starts empty");
    } else if (!sharedObjectNameMatches(frame.name, name_)) {
      log("SharedObject: " + path + " holds " + frame.name + ", not " + name_ + kept() + "; " + name_ +
          " starts empty");
    } else if (!(values = readScriptSharedObjectRecords(toplevel(), bytes.data(), bytes.size(), frame))) {
      log("SharedObject: the values in " + path + " are damaged" + kept() + "; " + name_ + " starts empty");
    } else {
      abc_apilib::SharedObject_::set__data(this, objectToValue(values));
    }
    // 4. Values of the old layout move to the new one at once.
    if (values && fromLegacy) {
      needsWrite_ = true;
      forgetLastImage();
      if (flush()) removeFile(path);
      return;
    }
  }
  // 5. What was read is what the file holds: no write until it changes.
  TaggedBlockBuffer image;
  SharedObjectRecordMap records(toplevel()->core()->gc());
  lastImageEmpty_ = !makeImage(image, &records);
  lastImage_.swap(image);
  recordMap()->swap(records);
}

bool SharedObjectObject::flush() {
  // Only what is kept on the device is written.
  if (!isPersistent()) return false;
  // 1. The values as they are now, against the image last written.
  detectChanges();
  if (!needsWrite_) return true;
  // 2. The target; an application's hashed name is written at its hashed path.
  const std::string& target = sharedObjectWriteTarget(paths_, applicationContent_);
  if (target.empty()) return false;
  std::string error;
  const bool written =
      registry_ ? writeSharedObjectImage(registry_->fileSystemFor(applicationContent_), target, lastImage_.data(),
                                         size_t(lastImage_.position()), lastImageEmpty_, &error)
                : writeSharedObjectImage(target, lastImage_.data(), size_t(lastImage_.position()), lastImageEmpty_, &error);
  if (!written) {
    log("SharedObject update client failed: error writing " + std::to_string(lastImage_.position()) + " bytes to " +
        sharedObjectTemporaryPath(target) + " (" + error + ")");
    return false;
  }
  // 3. An empty shared object leaves no file, in either root.
  if (lastImageEmpty_ && !paths_.fallbackPath.empty() && paths_.fallbackPath != target) {
    removeFile(paths_.fallbackPath);
  }
  paths_.readPath = lastImageEmpty_ ? std::string() : target;
  needsWrite_ = false;
  return true;
}

}  // namespace qz
