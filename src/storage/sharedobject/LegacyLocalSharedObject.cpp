// Legacy shared objects kept on the device: tracked data, AMF0 records.
#include "storage/sharedobject/LegacyLocalSharedObject.h"

#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
#include "player/legacy/LegacyAmfBridge.h"
#include "player/legacy/LegacySharedObjectData.h"
#include "storage/filesystem/LinuxFileSystem.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {

namespace lg = legacy;

namespace {

constexpr int32_t kLegacySharedObjectLogCategory = 0x80;

// The pointer was stored as a LocalSharedObject*, so it must be cast back to that type before the
// step down to the derived class; going straight from void* could give a wrong address.
void finalizeLegacySharedObject(lg::LegacyObject*, void* data) {
  delete static_cast<LegacyLocalSharedObject*>(static_cast<LocalSharedObject*>(data));
}

}  // namespace

// The script object core owns this object: its finalizer deletes it, so nothing else may. The
// registry only holds a pointer, which the destructor takes out again. registry may be null; the
// object then works without logging, and its destructor writes nothing.
LegacyLocalSharedObject::LegacyLocalSharedObject(SharedObjectRegistry* registry, lg::LegacyObject* core,
                                                 std::string name, SharedObjectPaths paths, bool applicationContent)
    : registry_(registry),
      core_(core),
      name_(std::move(name)),
      paths_(std::move(paths)),
      applicationContent_(applicationContent) {
  core_->setKind(lg::LegacyKind::kSharedObject);
  core_->setNativeData(static_cast<LocalSharedObject*>(this));
  core_->setNativeDataFinalizer(&finalizeLegacySharedObject);
  if (registry_) registry_->addLegacy(this);
}

LegacyLocalSharedObject::~LegacyLocalSharedObject() {
  // What was not written yet is written when the core goes; a remote one
  // also sends its changes and releases the server's object.
  if (registry_) {
    // Writing comes before removeLegacy and before the data is released, because flush() still
    // needs the registry's file system and the values.
    if (isRemote()) close();
    else (void)flush();
    registry_->removeLegacy(this);
  }
  if (lg::LegacyObject* values = data()) {
    // The member is found by name and may hold some other object by now, so only one still marked
    // as shared-object data is released.
    if (values->kind() == lg::LegacyKind::kSharedObjectData) lg::releaseSharedObjectData(values);
  }
}

// The values are looked up on the script object at each call, not cached, so a replaced "data"
// member is seen at once. The result is null when the member is missing or holds no object.
lg::LegacyObject* LegacyLocalSharedObject::data() const {
  lg::LegacySlot* s = core_->findMemberByCString("data");
  return s ? lg::legacyObjectOf(s->value) : nullptr;
}

void LegacyLocalSharedObject::log(const std::string& line) {
  if (registry_ && registry_->player()) registry_->player()->logMessage(kLegacySharedObjectLogCategory, line);
}

void LegacyLocalSharedObject::resetData() {
  if (lg::LegacyObject* old = data()) {
    if (old->kind() == lg::LegacyKind::kSharedObjectData) lg::releaseSharedObjectData(old);
  }
  // Linked to Object before it becomes data, so the link is no change.
  lg::LegacyObject* values = core_->runtime().newObject();
  core_->runtime().linkToGlobalClass(values, "Object");
  values->setKind(lg::LegacyKind::kSharedObjectData);
  // The native data is this object seen as a LegacySharedObjectSink, a different base from the one
  // stored on core_. The explicit cast matters, since a void* keeps no type and the two base
  // addresses may differ.
  values->setNativeData(static_cast<lg::LegacySharedObjectSink*>(this));
  core_->setMemberByCString("data", core_->runtime().fromObject(values), lg::LegacyAttribute::kDontDelete);
}

// A false result means that no records were written, yet out is still filled; flush() uses both.
bool LegacyLocalSharedObject::makeImage(std::vector<uint8_t>* out) {
  // Typed values are named by the classes of the shared object's own domain.
  lg::LegacyRuntime::ContextScope scope(core_->runtime(), core_->securityContext());
  return writeLegacySharedObjectFile(core_->runtime(), data(), version_, name_, paths_.longNameKey, out);
}

// The size is found by building the whole image, so each call costs a full serialization. It is 0
// when makeImage() returns false, even if the buffer holds some bytes.
uint32_t LegacyLocalSharedObject::imageSize() {
  std::vector<uint8_t> image;
  return makeImage(&image) ? uint32_t(image.size()) : 0;
}

void LegacyLocalSharedObject::readFile() {
  // Fresh data is installed first, so every early return below leaves a usable, empty object.
  resetData();
  const std::string& path = paths_.readPath;
  std::vector<uint8_t> bytes;
  const bool read = !path.empty() && (registry_ ? readSharedObjectImage(registry_->fileSystemFor(applicationContent_), path, &bytes)
                                                : readSharedObjectImage(path, &bytes));
  // A file that is missing or cannot be read is not logged; only contents that are damaged or
  // carry another name are.
  if (!read) return;
  SharedObjectFileFrame frame;
  if (!readSharedObjectFileFrame(bytes.data(), bytes.size(), &frame)) {
    log("SharedObject: " + path + " is damaged or not a shared-object file; " + name_ + " starts empty");
    return;
  }
  if (!sharedObjectNameMatches(frame.name, name_)) {
    log("SharedObject: " + path + " holds " + frame.name + ", not " + name_ + "; " + name_ + " starts empty");
    return;
  }
  // Loaded into a plain object first, so the load reports no change; the
  // tracking links are made afterwards.
  lg::LegacyRuntime& rt = core_->runtime();
  lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
  lg::LegacyObjectRef loaded(rt.newObject());
  rt.linkToGlobalClass(loaded.get(), "Object");
  if (!readLegacySharedObjectRecords(rt, bytes.data(), bytes.size(), frame, loaded.get(), &version_)) {
    log("SharedObject: the values in " + path + " are damaged; " + name_ + " starts empty");
    return;
  }
  // The order matters: the empty placeholder is released, the loaded object is marked and
  // installed, and tracking starts last.
  if (lg::LegacyObject* old = data()) lg::releaseSharedObjectData(old);
  loaded->setKind(lg::LegacyKind::kSharedObjectData);
  loaded->setNativeData(static_cast<lg::LegacySharedObjectSink*>(this));
  core_->setMemberByCString("data", rt.fromObject(loaded.get()), lg::LegacyAttribute::kDontDelete);
  lg::trackSharedObjectData(loaded.get());
  needsWrite_ = false;
}

bool LegacyLocalSharedObject::flush() {
  // Only one kept on the device is written.
  if (!isPersistent()) return false;
  // Unchanged data counts as success without touching the disk. needsWrite_ is cleared only after
  // a successful write, so a failed one is tried again at the next flush.
  if (!needsWrite_) return true;
  std::vector<uint8_t> image;
  const bool wrote = makeImage(&image);
  const std::string& target = sharedObjectWriteTarget(paths_, applicationContent_);
  if (target.empty()) return false;
  std::string error;
  const bool written = registry_ ? writeSharedObjectImage(registry_->fileSystemFor(applicationContent_), target, image.data(), image.size(),
                                                          !wrote, &error)
                                 : writeSharedObjectImage(target, image.data(), image.size(), !wrote, &error);
  if (!written) {
    log("SharedObject update client failed: error writing " + std::to_string(image.size()) + " bytes to " +
        sharedObjectTemporaryPath(target) + " (" + error + ")");
    return false;
  }
  // When there were no records, readPath becomes empty, and a later readFile() then starts with
  // empty data without opening a file.
  paths_.readPath = wrote ? target : std::string();
  // The change states are cleared only once the write has succeeded, so a failure keeps them.
  if (lg::LegacyObject* values = data()) lg::clearSharedObjectStates(values);
  needsWrite_ = false;
  return true;
}

void LegacyLocalSharedObject::clear() {
  // A remote one is closed first, through the script object's own "close".
  if (isRemote()) {
    // The member is called through the runtime, so a "close" that a script has put in place runs.
    // The native close() serves only when no callable member is found.
    lg::LegacyRuntime& rt = core_->runtime();
    lg::LegacyRuntime::ContextScope scope(rt, core_->securityContext());
    lg::LegacyValue close = lg::kLegacyUndefined;
    if (rt.getMemberByCString(core_, "close", &close) && lg::legacyObjectOf(close) &&
        lg::legacyObjectOf(close)->isCallable()) {
      (void)rt.callMethod(rt.fromObject(core_), "close", nullptr, 0);
    } else {
      this->close();
    }
  }
  resetData();
  version_ = 0;
  // Without this, flush() would return early on an object with no pending changes, and the old
  // values would stay on disk.
  needsWrite_ = true;
  (void)flush();
}

// The name of the changed member is ignored: one flag is enough because flush() writes the whole
// object again.
void LegacyLocalSharedObject::sharedObjectDataChanged(lg::LegacyString*) {
  needsWrite_ = true;
  // The server's own values are no changes to send back.
  if (isRemote() && !storingFromServer_) unsentChanges_ = true;
}

// Reads the records that follow the frame's header into the given object. On failure version is
// untouched, but into may already hold some values, which is why readFile() passes a separate
// object and installs it only on success.
bool readLegacySharedObjectRecords(lg::LegacyRuntime& rt, const uint8_t* image, size_t length,
                                   const SharedObjectFileFrame& frame, lg::LegacyObject* into, uint32_t* version) {
  // The block must lie inside the image and leave at least 4 bytes for records: recordsStart 40
  // with blockEnd 43 is refused, while 44 passes and gives end 4. This also keeps the subtraction
  // below from going negative.
  if (frame.blockEnd > length || frame.recordsStart + 4 > frame.blockEnd) return false;
  lg::LegacyAmfHostAdapter host(rt);
  lg::LegacyAmfSharedData shared(host, into, 0);
  const int32_t end = int32_t(frame.blockEnd - frame.recordsStart);
  std::unique_ptr<LegacyAmfCodec> codec(LegacyAmfCodec::fromBuffer(image + frame.recordsStart, end, &host, 0));
  codec->readSharedObjectData(&shared, end, true);
  // The codec's read result is not used; running past the end of the block is what marks the
  // records as damaged.
  if (codec->buffer().underflow()) return false;
  *version = shared.version();
  return true;
}

// The codec and the file frame use separate buffers, and the records are copied into the frame's
// block once encoded. out is filled whatever the result, so a caller must check the return value
// to learn whether there were records.
bool writeLegacySharedObjectFile(lg::LegacyRuntime& rt, lg::LegacyObject* data, uint32_t version,
                                 const std::string& name, const std::string& longNameKey, std::vector<uint8_t>* out) {
  lg::LegacyAmfHostAdapter host(rt);
  lg::LegacyAmfSharedData shared(host, data, version);
  LegacyAmfCodec codec(&host, 0);
  TaggedBlockBuffer buffer;
  const bool wrote = writeSharedObjectFile(buffer, 0, name, longNameKey, [&](TaggedBlockBuffer& b) {
    // The codec writes into its own buffer: its bytes are the records.
    const bool any = codec.writeSharedObjectData(&shared, true);
    b.writeBytes(codec.buffer().data(), codec.buffer().position());
    return any;
  });
  out->assign(buffer.data(), buffer.data() + buffer.position());
  return wrote;
}

// Turns a bare script object into a shared object and loads its file. False means core was null or
// not bare, and it is then left unchanged. A missing or damaged file still gives true, with empty
// data.
bool makeLegacyLocalSharedObject(SharedObjectRegistry* registry, lg::LegacyObject* core, const std::string& name,
                                 const SharedObjectPaths& paths, bool applicationContent) {
  if (!core || !core->isBareObject()) return false;
  std::string stored = name;
  // Only one leading slash goes: "/a/b" becomes "a/b", and "//x" becomes "/x". This shortened name
  // is the one compared with the name in the file and written back to it.
  if (!stored.empty() && stored.front() == '/') stored.erase(0, 1);
  // The raw pointer is not leaked: the constructor has registered the finalizer on core, which
  // deletes the object.
  auto* so = new LegacyLocalSharedObject(registry, core, stored, paths, applicationContent);
  so->readFile();
  return true;
}

}  // namespace qz
