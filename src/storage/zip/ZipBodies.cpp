// zul.utils:ZipEntry and zul.utils:ZipArchive (zip.as): entries read from the bytes of the archive they were loaded
// from, archives loaded, built from files and folders, written and extracted, and the asynchronous add and extract
// on the player's background worker with their "progress" and "complete" events. The layout is ZipFormat.h's,
// extraction ZipExtract.h's, folder walks ZipFolder.h's.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apilib/File.h"
#include "apilib/FileReference.h"
#include "apilib/ZipArchive.h"
#include "apilib/ZipEntry.h"
#include "display/events/EventDispatcherObject.h"
#include "memory/base/BackgroundWorker.h"
#include "memory/gc/GC.h"
#include "memory/heap/PlatformServices.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "storage/api/FileStreamObject.h"
#include "storage/api/ScriptFiles.h"
#include "storage/filesystem/FileSystem.h"
#include "storage/zip/ZipArchiveObject.h"
#include "storage/zip/ZipExtract.h"
#include "storage/zip/ZipFolder.h"
#include "storage/zip/ZipFormat.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/builtins/date/DateTime.h"
#include "vm/builtins/vector/VectorClass.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"
#include "vm/runtime/TryFrame.h"

namespace qz::storage {

ZipArchiveObject::~ZipArchiveObject() = default;

}  // namespace qz::storage

namespace qz::abc_apilib {
using namespace as;
namespace zip = storage::zip;
using storage::ZipArchiveObject;

namespace {

constexpr int32_t kUnavailable = 2014;    // IllegalOperationError "Feature is not available at this time."
constexpr int32_t kIllegalPath = 3000;    // IOError "Illegal path name."
constexpr int32_t kDecompression = 2058;  // IOError "There was an error decompressing the data."
constexpr int32_t kIoError = 2038;
constexpr int32_t kMissing = 3003;
constexpr int32_t kNotADirectory = 3007;

String* text(MethodEnv* env, const std::string& s) {
  return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t number) { playerTop(env)->throwPlayerError(cls, number); }

[[noreturn]] void nullArgument(MethodEnv* env, const char* name) {
  playerTop(env)->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars(name)});
}

void checkIdle(ZipArchive self, MethodEnv* env) {
  if (self->busy()) raise(env, BuiltinClass::IllegalOperationError, kUnavailable);
}

storage::FileSystem& files(MethodEnv* env) {
  storage::FileSystem* fs = storage::scriptFileSystem(env->toplevel());
  if (!fs) raise(env, BuiltinClass::IOError, kIoError);
  return *fs;
}

// One line of the player's trace output: an entry an extraction or an add refused, and why.
void report(MethodEnv* env, const std::string& line) {
  PlayerVmCore* core = playerTop(env)->playerCore();
  if (Player* player = core ? core->player() : nullptr) player->traceOutput(line.c_str());
}

// An entry whose bytes cannot be read as recorded: IOError 3000 when its local header cannot be found (the
// archive's structure is damaged, as a load refuses it), else 2058 (its data is damaged). The player's message
// of the number, then which entry and why.
[[noreturn]] void raiseDamagedEntry(MethodEnv* env, const std::string& name, zip::ZipError error) {
  const int32_t number =
      error == zip::ZipError::BadLocalHeader || error == zip::ZipError::OutsideArchive ? kIllegalPath : kDecompression;
  PlayerToplevel* top = playerTop(env);
  PlayerVmCore* core = top->playerCore();
  const std::string message = std::string(Utf8StringCopy(core->buildErrorMessage(number, nullptr, 0)).c_str()) +
                              " Entry \"" + name + "\": " + zip::zipErrorText(error) + ".";
  ClassClosure* cls = top->builtinClass(builtinClassIndex(BuiltinClass::IOError));
  core->throwValue(ClassClosure::makeErrorValue(core, cls, -1, message.c_str(), number));
}

std::string refusal(const std::string& name, zip::ZipError error) {
  return "ZipArchive: entry \"" + name + "\" not extracted: " + zip::zipErrorText(error) + ".";
}

ByteArrayObject* newBytes(MethodEnv* env, const uint8_t* data, size_t size) {
  ByteArrayObject* bytes = ByteArrayClass::newByteArray(env->toplevel());
  if (size) {
    bytes->core().setLength(uint32_t(size));
    std::memcpy(bytes->core().contents(), data, size);
  }
  return bytes;
}

// The archive's entries, made empty on first use.
VectorBaseObject* entriesOf(AotBody& cx, ZipArchive self) {
  if (ScriptObject* list = self._entries()) return static_cast<VectorBaseObject*>(list);
  auto* element = static_cast<ClassClosure*>(ZipEntryClass::of(cx).raw());
  VectorBaseObject* list = VectorClass::createVector(cx.env()->toplevel(), element, 0);
  self._entries(list);
  return list;
}

ZipEntry entryAt(VectorBaseObject* list, uint32_t index) {
  ScriptValue v = list->getByIndex(index);
  return isObjectValue(v) ? ZipEntry(valueObject(v)) : ZipEntry(nullptr);
}

void append(VectorBaseObject* list, ZipEntry entry) {
  const uint32_t at = list->getLength();
  list->setLength(at + 1);
  list->convertAndStore(at, objectToValue(entry.raw()));
}

// ---- times ---------------------------------------------------------------------------------------

// A Date from the MS-DOS fields as local-time components, as new Date(y, m, d, h, mi, s) makes it.
DateObject* dateOfDosTime(MethodEnv* env, uint16_t time, uint16_t date) {
  const double value = composeDateValue(false, (date >> 9) + 1980, ((date >> 5) & 15) - 1, date & 31, time >> 11,
                                        (time >> 5) & 63, (time & 31) * 2, 0);
  return newDateObject(env->toplevel(), value);
}

zip::DosTime dosTimeOf(DateObject* date) {
  if (!date || !std::isfinite(date->timeValue())) return {};
  const double local = localTimeFromUtc(date->timeValue());
  return zip::dosTimeOf(yearFromTime(local), monthFromTime(local), dateFromTime(local), int(hoursFromTime(local)),
                        int(minutesFromTime(local)), int(secondsFromTime(local)));
}

// ---- an entry's stored bytes ---------------------------------------------------------------------

// The central record of a loaded entry, with the entry's own local header offset; false for an entry of no
// loaded archive, or one whose record cannot be read.
bool recordOf(ZipEntry entry, ZipArchiveObject** archiveOut, zip::CentralRecord* record) {
  ZipArchive archive = entry._archive();
  ZipArchiveObject* native = archive;
  if (!native || !native->bytes || native->bytes->empty()) return false;
  const std::vector<uint8_t>& bytes = *native->bytes;
  if (zip::readCentralRecord(bytes.data(), bytes.size(), native->centralOffset, entry._centralOffset(), record) !=
      zip::ZipError::None)
    return false;
  record->localHeaderOffset = entry._localOffset();
  *archiveOut = native;
  return true;
}

}  // namespace

// ---- ZipEntry ------------------------------------------------------------------------------------

// public function ZipEntry(name:String, compress:Boolean = true) {
//   this.name = name; this.compress = compress;
//   this.flags = FILE | OWNER_READ | OWNER_WRITE | GROUP_READ | OTHER_READ;
// }
void ZipEntry_ctor(ZipEntry self, String* name_, bool compress_, MethodEnv*) {
  self.name(name_);
  self.compress(compress_);
  self.flags(ZipEntry::FILE | ZipEntry::OWNER_READ | ZipEntry::OWNER_WRITE | ZipEntry::GROUP_READ |
             ZipEntry::OTHER_READ);
}

String* ZipEntry_get_name(ZipEntry self, MethodEnv*) { return self._name(); }
void ZipEntry_set_name(ZipEntry self, String* value_, MethodEnv*) { self._name(value_); }
bool ZipEntry_get_compress(ZipEntry self, MethodEnv*) { return self._compress(); }
void ZipEntry_set_compress(ZipEntry self, bool value_, MethodEnv*) { self._compress(value_); }
uint32_t ZipEntry_get_flags(ZipEntry self, MethodEnv*) { return self._flags(); }
void ZipEntry_set_flags(ZipEntry self, uint32_t value_, MethodEnv*) { self._flags(value_); }
DateObject* ZipEntry_get_modified(ZipEntry self, MethodEnv*) { return self._modified(); }
void ZipEntry_set_modified(ZipEntry self, DateObject* value_, MethodEnv*) { self._modified(value_); }

// The data set or read before; else the entry's stored bytes in its loaded archive, inflated when `compress` is
// set. Bytes stored by their own method are checked against the entry's size and CRC-32; deflated bytes a script
// reads with `compress` cleared come as stored. An entry whose local header or bytes are damaged raises, naming
// itself and why (never an empty array in their place). Without bytes, a new empty array.
ByteArrayObject* ZipEntry_get_data(ZipEntry self, MethodEnv* env) {
  if (ByteArrayObject* data = self._data()) return data;
  ByteArrayObject* made = nullptr;
  ZipArchiveObject* archive = nullptr;
  zip::CentralRecord record;
  zip::StoredData stored;
  if (recordOf(self, &archive, &record)) {
    if (const zip::ZipError e = zip::locateData(archive->bytes->data(), archive->bytes->size(), record, &stored);
        e != zip::ZipError::None)
      raiseDamagedEntry(env, utf8String(self._name()), e);
  }
  if (archive && stored.compressedSize != 0 && stored.compressedSize <= 0x7FFFFFFF) {
    const bool compress = self._compress();
    std::vector<uint8_t> out;
    if (compress == (stored.method == zip::kMethodDeflated) || stored.method == zip::kMethodStored) {
      // The entry's own method: decoded and checked. (A stored entry read with `compress` set inflates nothing.)
      if (compress && stored.method == zip::kMethodStored) raise(env, BuiltinClass::IOError, kDecompression);
      if (const zip::ZipError e = zip::decodeData(stored, &out); e != zip::ZipError::None)
        raiseDamagedEntry(env, utf8String(self._name()), e);
      made = newBytes(env, out.data(), out.size());
    } else if (compress) {
      // Another method read as deflate, as asked: no size or CRC to hold it to, only the byte arrays' limit.
      if (!zip::inflateRaw(stored.bytes, stored.compressedSize, 0xFFFFFFFFu, &out))
        raise(env, BuiltinClass::IOError, kDecompression);
      made = newBytes(env, out.data(), out.size());
    } else {
      made = newBytes(env, stored.bytes, stored.compressedSize);
    }
  }
  if (!made) made = ByteArrayClass::newByteArray(env->toplevel());
  self._data(made);
  return made;
}

void ZipEntry_set_data(ZipEntry self, ByteArrayObject* value_, MethodEnv*) { self._data(value_); }

ZipEntry ZipEntry_clone(ZipEntry, MethodEnv*) { return nullptr; }

namespace {

// Reads the entry's source at `path` into it: its time when it has none, its bytes appended at the data's
// position (a link entry keeps only its link text, which the caller set). An unreadable file adds nothing.
void readSource(MethodEnv* env, ZipEntry entry, const std::string& path) {
  storage::FileSystem& fs = files(env);
  double ms = 0;
  if (!entry._modified() && zip::modificationTime(fs, path, &ms)) entry._modified(newDateObject(env->toplevel(), ms));
  if (!entry._data()) entry._data(ByteArrayClass::newByteArray(env->toplevel()));
  if ((entry._flags() & zip::kTypeMask) == zip::kTypeLink) return;
  std::vector<uint8_t> bytes;
  if (!zip::readWholeFile(fs, path, &bytes) || bytes.empty()) return;
  if (bytes.size() > 0xFFFFFFFFu) return;
  entry._data()->core().write(bytes.data(), uint32_t(bytes.size()));
}

}  // namespace

// public static function createFromFile(file:File, compress:Boolean):ZipEntry
ZipEntry ZipEntry_static_createFromFile(ClassClosure*, File file_, bool compress_, MethodEnv* env) {
  if (!file_.raw()) nullArgument(env, "file");
  AotBody cx(env);
  ZipEntry entry = ZipEntry::make(cx, file_.name(), compress_);
  String* path = file_.nativePath();
  if (path) readSource(env, entry, utf8String(path));
  return entry;
}

// ---- ZipArchive: loading -------------------------------------------------------------------------

namespace {

// A new archive from all of `bytes` (kept as its loaded bytes); IOError 3000 when they are no archive.
ZipArchive parseArchive(AotBody& cx, std::shared_ptr<std::vector<uint8_t>> bytes) {
  MethodEnv* env = cx.env();
  zip::Directory dir;
  if (zip::readDirectory(bytes->data(), bytes->size(), &dir) != zip::ZipError::None)
    raise(env, BuiltinClass::IOError, kIllegalPath);
  ZipArchive archive = ZipArchive::make(cx);
  archive->bytes = bytes;
  archive->centralOffset = dir.centralOffset;
  archive->centralSize = dir.centralSize;
  auto* element = static_cast<ClassClosure*>(ZipEntryClass::of(cx).raw());
  VectorBaseObject* list = VectorClass::createVector(env->toplevel(), element, uint32_t(dir.entries.size()));
  archive._entries(list);
  for (uint32_t i = 0; i < dir.entries.size(); ++i) {
    const zip::CentralRecord& r = dir.entries[i];
    ZipEntry entry = ZipEntry::make(cx, text(env, r.name), r.method == zip::kMethodDeflated);
    entry._archive(archive);
    entry._centralOffset(r.recordOffset);
    entry._localOffset(r.localHeaderOffset);
    entry._flags(zip::flagsFromAttributes(r.externalAttributes));
    if (zip::hasDosTime(r.time, r.date)) entry._modified(dateOfDosTime(env, r.time, r.date));
    list->convertAndStore(i, objectToValue(entry.raw()));
  }
  return archive;
}

}  // namespace

// Every failure (no file, an empty or unreadable one, no archive in it) is IOError 3000.
ZipArchive ZipArchive_static_load(storage::ZipArchiveClass*, File file_, MethodEnv* env) {
  if (!file_.raw()) nullArgument(env, "file");
  String* nativePath = file_.nativePath();
  if (!nativePath) raise(env, BuiltinClass::IOError, kIllegalPath);
  const std::string path = utf8String(nativePath);
  storage::FileSystem& fs = files(env);
  int64_t size = 0;
  // No archive of this format is 4 GiB or more.
  if (!fs.exists(path) || fs.isDirectory(path) || !fs.getFileSize(path, &size) || size <= 0 || size > 0xFFFFFFFE)
    raise(env, BuiltinClass::IOError, kIllegalPath);
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  if (!zip::readWholeFile(fs, path, bytes.get()) || bytes->size() != uint64_t(size))
    raise(env, BuiltinClass::IOError, kIllegalPath);
  AotBody cx(env);
  return parseArchive(cx, std::move(bytes));
}

// All bytes of the array from index 0; its position is neither used nor changed.
ZipArchive ZipArchive_static_loadFromByteArray(storage::ZipArchiveClass*, ByteArrayObject* bytes_, MethodEnv* env) {
  if (!bytes_) nullArgument(env, "bytes");
  const ByteArrayCore& core = bytes_->core();
  auto bytes = std::make_shared<std::vector<uint8_t>>(core.bytes(), core.bytes() + core.length());
  AotBody cx(env);
  return parseArchive(cx, std::move(bytes));
}

// public function ZipArchive() { super(); }
void ZipArchive_ctor(ZipArchive self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// ---- ZipArchive: entries -------------------------------------------------------------------------

ScriptObject* ZipArchive_get_entries(ZipArchive self, MethodEnv* env) {
  checkIdle(self, env);
  AotBody cx(env);
  return entriesOf(cx, self);
}

namespace {

int64_t indexOfName(ZipArchive self, String* name) {
  auto* list = static_cast<VectorBaseObject*>(self._entries());
  if (!list) return -1;
  for (uint32_t i = 0, n = list->getLength(); i < n; ++i) {
    ZipEntry entry = entryAt(list, i);
    if (entry.raw() && String::equalsAllowingNull(entry._name(), name)) return i;
  }
  return -1;
}

}  // namespace

ZipEntry ZipArchive_findEntry(ZipArchive self, String* name_, MethodEnv* env) {
  checkIdle(self, env);
  const int64_t at = indexOfName(self, name_);
  return at < 0 ? ZipEntry(nullptr) : entryAt(static_cast<VectorBaseObject*>(self._entries()), uint32_t(at));
}

bool ZipArchive_removeEntry(ZipArchive self, String* name_, MethodEnv* env) {
  checkIdle(self, env);
  const int64_t at = indexOfName(self, name_);
  if (at < 0) return false;
  auto* list = static_cast<VectorBaseObject*>(self._entries());
  const uint32_t n = list->getLength();
  for (uint32_t i = uint32_t(at); i + 1 < n; ++i) list->convertAndStore(i, list->getByIndex(i + 1));
  list->setLength(n - 1);
  return true;
}

// ---- ZipArchive: writing -------------------------------------------------------------------------

namespace {

// The archive's bytes at the end of `out` (each entry's data through its getter, which may read and inflate);
// the archive's length.
uint32_t writeArchive(ZipArchive self, MethodEnv* env, std::vector<uint8_t>* out) {
  AotBody cx(env);
  VectorBaseObject* list = entriesOf(cx, self);
  // 1. Every entry's data through its getter first (it may read and inflate, and so allocate), then the archive.
  std::vector<ByteArrayObject*> datas;
  std::vector<std::string> names;
  std::vector<ZipEntry> entries;
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    ZipEntry entry = entryAt(list, i);
    if (!entry.raw()) continue;
    entries.push_back(entry);
    datas.push_back(entry.data());
    names.push_back(utf8String(entry._name()));
  }
  // 2. The entries as the writer takes them; their arrays stay reachable through the entries and unchanged, as no
  // script runs until the writer is done.
  std::vector<zip::WriteEntry> items(entries.size());
  size_t known = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    zip::WriteEntry& w = items[i];
    w.name = names[i];
    w.compress = entries[i]._compress();
    w.flags = entries[i]._flags();
    w.modified = dosTimeOf(entries[i]._modified());
    w.data = datas[i] ? datas[i]->core().bytes() : nullptr;
    w.size = datas[i] ? datas[i]->core().length() : 0;
    known += w.size;
  }
  zip::Writer writer(out);
  writer.reserve(known, items.size());
  // Big entries deflate on a few threads at once (the archive is the same byte for byte).
  const unsigned threads = std::max(1u, std::min(4u, unsigned(cpuCount())));
  if (writer.addAll(items, threads) != zip::ZipError::None) raise(env, BuiltinClass::IOError, kIoError);
  uint32_t written = 0;
  if (writer.finish(&written) != zip::ZipError::None) raise(env, BuiltinClass::IOError, kIoError);
  return written;
}

}  // namespace

// Written whole into the file, opened and closed as FileStream's "write" mode does; the file layer's errors pass
// through.
uint32_t ZipArchive_save(ZipArchive self, File file_, MethodEnv* env) {
  if (!file_.raw()) nullArgument(env, "file");
  checkIdle(self, env);
  std::vector<uint8_t> out;
  const uint32_t written = writeArchive(self, env, &out);
  String* path = file_.nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, 2037);
  // As a FileStream opened in "write" mode writes: the folder made first, the file emptied, the bytes behind the
  // free-space guard, the file layer's error numbers (2038 for a refused write).
  storage::FileSystem& fs = files(env);
  const std::string target = utf8String(path);
  (void)fs.createParentDirectory(target);
  std::unique_ptr<storage::PlatformFile> stream(fs.openFile(target, storage::fileModeFlags("write")));
  if (!stream) raise(env, BuiltinClass::IOError, fs.getLastError() ? fs.getLastError() : kIoError);
  if (!out.empty() && !stream->writeChecked(out.data(), out.size())) {
    const int32_t error = stream->refusedForSpace() || !stream->getLastError() ? kIoError : stream->getLastError();
    raise(env, BuiltinClass::IOError, error);
  }
  // The stream's close: bytes that cannot be made to reach storage fail the save as a failed write does.
  if (!stream->flush()) raise(env, BuiltinClass::IOError, stream->getLastError() ? stream->getLastError() : kIoError);
  return written;
}

// Written at the array's position (offsets count from there); the array's position moves past it.
uint32_t ZipArchive_saveToByteArray(ZipArchive self, ByteArrayObject* bytes_, MethodEnv* env) {
  if (!bytes_) nullArgument(env, "bytes");
  checkIdle(self, env);
  std::vector<uint8_t> out;
  const uint32_t written = writeArchive(self, env, &out);
  if (!out.empty()) bytes_->core().write(out.data(), uint32_t(out.size()));
  return written;
}

// ---- ZipArchive: extracting ----------------------------------------------------------------------

namespace {

std::string destinationOf(File folder, MethodEnv* env) {
  String* path = folder.nativePath();
  storage::FileSystem& fs = files(env);
  if (!path || !fs.exists(utf8String(path)) || !fs.isDirectory(utf8String(path)))
    raise(env, BuiltinClass::IllegalOperationError, kUnavailable);
  return utf8String(path);
}

}  // namespace

// What the asynchronous operations share with the synchronous ones (named: the operation's class holds them).
namespace zipwork {

// One entry as the extractor takes it.
struct ExtractItem {
  std::string name;
  uint32_t flags = 0;
  bool hasModified = false;
  double modifiedMs = 0;
  // The bytes to write, or (when `fromArchive`) the record whose stored bytes the worker decodes.
  std::vector<uint8_t> data;
  bool fromArchive = false;
  zip::CentralRecord record;
  std::shared_ptr<const std::vector<uint8_t>> archiveBytes;  ///< the loaded archive the record belongs to
};

// What of `entry` extraction needs, taken on the player's thread: names, flags and time, and its data or the
// place of its stored bytes (decoded later, on the thread that writes).
bool takeExtractItem(ZipEntry entry, ExtractItem* item) {
  if (!entry.raw()) return false;
  item->name = utf8String(entry._name());
  item->flags = entry._flags();
  if (DateObject* modified = entry._modified()) {
    item->hasModified = true;
    item->modifiedMs = modified->timeValue();
  }
  if (ByteArrayObject* data = entry._data()) {
    const ByteArrayCore& core = data->core();
    if (core.length()) item->data.assign(core.bytes(), core.bytes() + core.length());
    return true;
  }
  ZipArchiveObject* archive = nullptr;
  if (recordOf(entry, &archive, &item->record)) {
    item->fromArchive = true;
    item->archiveBytes = archive->bytes;
  }
  return true;
}

// Writes one entry below the extractor's folder; whether it counts. A refusal is told in `*why`; an entry whose
// local header or bytes are damaged also in `*damage` (when given), nothing of it written.
bool extractItem(zip::Extractor& extractor, ExtractItem& item, std::string* why, zip::ZipError* damage = nullptr) {
  if (item.name.empty()) return false;
  if (item.fromArchive && item.archiveBytes) {
    const std::vector<uint8_t>* archiveBytes = item.archiveBytes.get();
    zip::StoredData stored;
    zip::ZipError e = zip::locateData(archiveBytes->data(), archiveBytes->size(), item.record, &stored);
    if (e == zip::ZipError::None && stored.compressedSize != 0 && stored.uncompressedSize != 0)
      e = zip::decodeData(stored, &item.data);
    if (e != zip::ZipError::None) {
      *why = refusal(item.name, e);
      if (damage) *damage = e;
      return false;
    }
  }
  zip::ExtractEntry e;
  e.name = item.name;
  e.flags = item.flags;
  e.data = item.data.data();
  e.size = item.data.size();
  e.hasModified = item.hasModified;
  e.modifiedMs = item.modifiedMs;
  const zip::ExtractResult result = extractor.extract(e);
  if (result.error != zip::ZipError::None) *why = refusal(item.name, result.error);
  std::vector<uint8_t>().swap(item.data);
  return result.counted;
}

}  // namespace zipwork

// Every entry in order below the folder; the number of files and folders written whole. An entry refused (its
// name or link would leave the folder, its write failed) is not counted, and the player's trace output says why.
// An entry whose local header or bytes are damaged is not written either; once every other entry is, the first
// such entry raises, naming itself and why.
uint32_t ZipArchive_extractFiles(ZipArchive self, File folder_, MethodEnv* env) {
  checkIdle(self, env);
  if (!folder_.raw()) nullArgument(env, "folder");
  const std::string destination = destinationOf(folder_, env);
  AotBody cx(env);
  VectorBaseObject* list = entriesOf(cx, self);
  zip::Extractor extractor(destination);
  uint32_t count = 0;
  std::string damagedName;
  zip::ZipError damage = zip::ZipError::None;
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    zipwork::ExtractItem item;
    if (!zipwork::takeExtractItem(entryAt(list, i), &item)) continue;
    std::string why;
    zip::ZipError damaged = zip::ZipError::None;
    if (zipwork::extractItem(extractor, item, &why, &damaged)) ++count;
    if (!why.empty()) report(env, why);
    if (damaged != zip::ZipError::None && damage == zip::ZipError::None) {
      damage = damaged;
      damagedName = item.name;
    }
  }
  if (damage != zip::ZipError::None) raiseDamagedEntry(env, damagedName, damage);
  return count;
}

// ---- ZipArchive: from a folder -------------------------------------------------------------------

namespace zipwork {
constexpr uint32_t kAddRecursive = 8, kAddCompress = 4, kAddDirectories = 2, kAddFollowLinks = 1;
}  // namespace zipwork

namespace {

std::string folderPathOf(File folder, MethodEnv* env) {
  String* path = folder.nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, 2037);
  return utf8String(path);
}

}  // namespace

// One entry per file below the folder (Files' listing order, a folder's files after it), each read at once.
ZipArchive ZipArchive_static_createFromFolder(storage::ZipArchiveClass*, File folder_, bool recursive_, bool compress_,
                                              bool includeDirectories_, bool followLinks_, MethodEnv* env) {
  if (!folder_.raw()) nullArgument(env, "folder");
  const std::string base = folderPathOf(folder_, env);
  storage::FileSystem& fs = files(env);
  if (!fs.exists(base)) raise(env, BuiltinClass::IOError, kMissing);
  if (!fs.isDirectory(base)) raise(env, BuiltinClass::IOError, kNotADirectory);
  std::vector<zip::FolderItem> items;
  zip::listFolder(fs, base, {recursive_, includeDirectories_, followLinks_}, &items);
  AotBody cx(env);
  ZipArchive archive = ZipArchive::make(cx);
  VectorBaseObject* list = entriesOf(cx, archive);
  for (const zip::FolderItem& item : items) {
    ZipEntry entry = ZipEntry::make(cx, text(env, item.name), compress_);
    entry._flags(item.flags);
    if (item.flags == zip::kLinkFlags)
      entry._data(newBytes(env, reinterpret_cast<const uint8_t*>(item.linkTarget.data()), item.linkTarget.size()));
    if (!item.directory) readSource(env, entry, item.path);
    else if (double ms = 0; zip::modificationTime(fs, item.path, &ms))
      entry._modified(newDateObject(env->toplevel(), ms));
    append(list, entry);
  }
  return archive;
}

}  // namespace qz::abc_apilib

// ---- asynchronous add and extract ----------------------------------------------------------------

namespace qz::storage {

namespace {
// Read by workers while a test may replace it: each call holds its own reference.
struct StepObserver {
  std::mutex lock;
  std::shared_ptr<const std::function<void()>> observer;
};
StepObserver& stepObserver() {
  static StepObserver* kept = new StepObserver();  // never destroyed: workers may read it at exit
  return *kept;
}
std::shared_ptr<const std::function<void()>> currentStepObserver() {
  StepObserver& s = stepObserver();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.observer;
}
}  // namespace

void setZipStepObserver(std::function<void()> observer) {
  auto made = observer ? std::make_shared<const std::function<void()>>(std::move(observer))
                       : std::shared_ptr<const std::function<void()>>();
  StepObserver& s = stepObserver();
  std::lock_guard<std::mutex> hold(s.lock);
  s.observer = std::move(made);
}

/// What the worker of one operation and the player's thread share. The worker writes the items, the found
/// entries and the refusals, then publishes them by raising `processed` (release); once `processed` reaches
/// `total`, or `finished` is set, it touches nothing here any more.
struct ZipWork {
  enum class Kind : uint8_t { Add, Extract };
  Kind kind = Kind::Extract;
  std::string path;  ///< the folder added, or the destination
  std::vector<abc_apilib::zipwork::ExtractItem> extractItems;
  uint32_t options = 0;
  uint32_t existing = 0;
  struct Added {
    zip::FolderItem item;
    std::vector<uint8_t> data;
    bool hasModified = false;
    double modifiedMs = 0;
  };
  std::vector<Added> added;
  std::vector<std::string> refusals;  ///< lines for the trace output
  std::atomic<uint32_t> total{0};
  std::atomic<uint32_t> processed{0};
  std::atomic<bool> finished{false};
  std::atomic<bool> cancelled{false};

  void count() {
    processed.fetch_add(1, std::memory_order_acq_rel);
    if (const std::shared_ptr<const std::function<void()>> observer = currentStepObserver()) (*observer)();
  }
};

/// The worker's side: a job of the player's background worker that reads or extracts the entries in order,
/// counting each. It reports nothing itself; the player's tick reads the count.
class ZipJob final : public BackgroundJob {
 public:
  explicit ZipJob(std::shared_ptr<ZipWork> work) : work_(std::move(work)) {}
  void run(BackgroundWorkContext& context) override;
  void complete(BackgroundWorkerHost&) override {}
  void cancel() override { work_->cancelled.store(true); }

 private:
  std::shared_ptr<ZipWork> work_;
};

void ZipJob::run(BackgroundWorkContext& context) {
  ZipWork& w = *work_;
  if (w.kind == ZipWork::Kind::Extract) {
    zip::Extractor extractor(w.path);
    w.total.store(uint32_t(w.extractItems.size()), std::memory_order_release);
    for (abc_apilib::zipwork::ExtractItem& item : w.extractItems) {
      if (w.cancelled.load()) break;
      std::string why;
      (void)abc_apilib::zipwork::extractItem(extractor, item, &why);
      if (!why.empty()) w.refusals.push_back(std::move(why));
      w.count();
    }
    w.finished.store(true, std::memory_order_release);
    return;
  }
  // Add: every item below the folder listed before any is read, then each read in order.
  FileSystem* fs = context.fileSystem();
  std::vector<zip::FolderItem> items;
  if (fs)
    zip::listFolder(*fs, w.path, {(w.options & abc_apilib::zipwork::kAddRecursive) != 0,
                                  (w.options & abc_apilib::zipwork::kAddDirectories) != 0,
                                  (w.options & abc_apilib::zipwork::kAddFollowLinks) != 0},
                    &items);
  w.added.reserve(items.size());
  w.total.store(w.existing + uint32_t(items.size()), std::memory_order_release);
  // The entries there before have no source file to read: they count first.
  if (w.existing) w.processed.fetch_add(w.existing, std::memory_order_acq_rel);
  for (zip::FolderItem& item : items) {
    if (w.cancelled.load()) break;
    ZipWork::Added a;
    a.hasModified = zip::modificationTime(*fs, item.path, &a.modifiedMs);
    if (item.flags == zip::kLinkFlags)
      a.data.assign(item.linkTarget.begin(), item.linkTarget.end());
    else if (!item.directory)
      (void)zip::readWholeFile(*fs, item.path, &a.data);
    a.item = std::move(item);
    w.added.push_back(std::move(a));
    w.count();
  }
  w.finished.store(true, std::memory_order_release);
}

/// One asynchronous add or extract of an archive, on the player's side: the player's zip tick service while
/// it runs. Each tick with a new count dispatches one "progress" (steps that fall into one tick are reported
/// once), and the tick that finds every entry done dispatches "complete" instead. The archive is busy, and
/// the player's current operation, from the start to that tick. Made with new; the asynchronous-object
/// registry deletes it once it completed or its player ended.
class ZipOperation final : public PlayerTickService, public PlayerAsyncObject {
 public:
  ZipOperation(Player* player, MethodEnv* env, ZipArchiveObject* archive, ZipWork::Kind kind, std::string path)
      : PlayerAsyncObject(player), player_(player), env_(env), archive_(archive) {
    root_ = std::make_unique<CollectorRoot>(archive->core()->gc(), &archive_, sizeof(archive_));
    work_ = std::make_shared<ZipWork>();
    work_->kind = kind;
    work_->path = std::move(path);
  }

  /// Player's thread, before start.
  ZipWork& work() { return *work_; }
  /// Becomes the player's zip service and queues the worker's job.
  void start(BackgroundWorker* worker) {
    player_->setTickService(TickService::ZipArchives, this);
    worker->enqueue(new ZipJob(work_));
  }

  void serviceTick(Player& player) override;

 protected:
  // The player's end: nothing more is reported.
  void onCancel() override { stop(); }

 private:
  void stop() {
    if (player_ && player_->tickService(TickService::ZipArchives) == this)
      player_->setTickService(TickService::ZipArchives, nullptr);
    player_ = nullptr;
    archive_ = nullptr;
    root_.reset();
  }
  void finishAdd(AotBody& cx);
  void reportProgress(uint32_t processed, uint32_t total);
  void completeOperation();

  Player* player_;
  MethodEnv* env_;  ///< of the starting call; the archive's class keeps it
  // Marked through root_; the class's current operation counts the archive until completion.
  ZipArchiveObject* archive_;
  std::unique_ptr<CollectorRoot> root_;
  std::shared_ptr<ZipWork> work_;
  uint32_t lastReported_ = 0;
};

void ZipOperation::serviceTick(Player&) {
  if (!archive_) return;
  const bool finished = work_->finished.load(std::memory_order_acquire);
  const uint32_t processed = work_->processed.load(std::memory_order_acquire);
  if (processed == lastReported_ && !finished) return;
  lastReported_ = processed;
  const uint32_t total = work_->total.load(std::memory_order_acquire);
  if (!finished && processed < total) {
    reportProgress(processed, total);
    return;
  }
  // Every entry counted (so the worker is done with the shared state) or the worker ended.
  completeOperation();
}

void ZipOperation::reportProgress(uint32_t processed, uint32_t total) {
  ScriptObject* archive = archive_;
  guardScript(
      archive->core(), kTryFrameNative,
      [&] {
        (void)archive_->dispatchProgressEvent(archive->core()->internLatin1Chars("progress"), false, false, processed,
                                              total);
      },
      [&](ThrownValue* thrown) {
        playerTop(env_)->playerCore()->handleUncaughtExceptionInContext(thrown, archive, env_->toplevel());
      });
}

// The entries the worker read, appended in order: the added ones take the add's compress flag.
void ZipOperation::finishAdd(AotBody& cx) {
  using namespace abc_apilib::as;
  MethodEnv* env = cx.env();
  ZipArchive archive(archive_);
  VectorBaseObject* list = abc_apilib::entriesOf(cx, archive);
  const bool compress = (work_->options & abc_apilib::zipwork::kAddCompress) != 0;
  for (ZipWork::Added& a : work_->added) {
    ZipEntry entry = ZipEntry::make(cx, abc_apilib::text(env, a.item.name), compress);
    entry._flags(a.item.flags);
    if (a.hasModified) entry._modified(newDateObject(env->toplevel(), a.modifiedMs));
    if (!a.item.directory) entry._data(abc_apilib::newBytes(env, a.data.data(), a.data.size()));
    std::vector<uint8_t>().swap(a.data);
    abc_apilib::append(list, entry);
  }
  work_->added.clear();
}

void ZipOperation::completeOperation() {
  using namespace abc_apilib::as;
  ZipArchiveObject* archive = archive_;
  MethodEnv* env = env_;
  // Keeps the archive through its "complete" once this operation let it go.
  CollectorRoot keep(archive->core()->gc(), &archive, sizeof(archive), CollectorRoot::kStackLike);
  for (const std::string& line : work_->refusals) abc_apilib::report(env, line);
  const bool add = work_->kind == ZipWork::Kind::Add;
  guardScript(
      archive->core(), kTryFrameNative,
      [&] {
        AotBody cx(env);
        if (add) finishAdd(cx);
        // Idle again before "complete", so a listener may start the next operation.
        archive->operation = nullptr;
        stop();
        abc_apilib::as::ZipArchiveClass::of(cx)._current(nullptr);
        (void)archive->dispatchSimpleEvent(archive->core()->internLatin1Chars("complete"), false, false);
      },
      [&](ThrownValue* thrown) {
        archive->operation = nullptr;
        stop();
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, archive, env->toplevel());
      });
  // Done: the registry deletes it (no member is touched after this).
  cancel();
}

}  // namespace qz::storage

namespace qz::abc_apilib {

namespace {

using storage::ZipOperation;

// The checks both operations make, in order, then the operation made current and the archive busy.
ZipOperation* startOperation(ZipArchive self, File folder, MethodEnv* env, storage::ZipWork::Kind kind) {
  if (!folder.raw()) nullArgument(env, "folder");
  String* path = folder.nativePath();
  storage::FileSystem& fs = files(env);
  if (!path || !fs.exists(utf8String(path)) || !fs.isDirectory(utf8String(path)))
    raise(env, BuiltinClass::IllegalOperationError, kUnavailable);
  checkIdle(self, env);
  AotBody cx(env);
  ZipArchiveClass cls = ZipArchiveClass::of(cx);
  // One operation at a time in a player, whatever archive it belongs to.
  if (cls._current().raw()) raise(env, BuiltinClass::IllegalOperationError, kUnavailable);
  PlayerVmCore* core = playerTop(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  BackgroundWorker* worker = player ? player->backgroundWorker() : nullptr;
  if (!worker) raise(env, BuiltinClass::IllegalOperationError, kUnavailable);
  auto* operation = new ZipOperation(player, env, self, kind, utf8String(path));
  self->operation = operation;
  cls._current(self);
  return operation;
}

BackgroundWorker* workerOf(MethodEnv* env) { return playerTop(env)->playerCore()->player()->backgroundWorker(); }

}  // namespace

void ZipArchive_addFilesAsync(ZipArchive self, File folder_, bool recursive_, bool compress_, bool includeDirectories_,
                              bool followLinks_, MethodEnv* env) {
  ZipOperation* operation = startOperation(self, folder_, env, storage::ZipWork::Kind::Add);
  self->addOptions = (recursive_ ? zipwork::kAddRecursive : 0) | (compress_ ? zipwork::kAddCompress : 0) |
                     (includeDirectories_ ? zipwork::kAddDirectories : 0) |
                     (followLinks_ ? zipwork::kAddFollowLinks : 0);
  AotBody cx(env);
  operation->work().options = self->addOptions;
  operation->work().existing = entriesOf(cx, self)->getLength();
  operation->start(workerOf(env));
}

void ZipArchive_extractFilesAsync(ZipArchive self, File folder_, MethodEnv* env) {
  ZipOperation* operation = startOperation(self, folder_, env, storage::ZipWork::Kind::Extract);
  AotBody cx(env);
  VectorBaseObject* list = entriesOf(cx, self);
  for (uint32_t i = 0; i < list->getLength(); ++i) {
    zipwork::ExtractItem item;
    if (zipwork::takeExtractItem(entryAt(list, i), &item)) operation->work().extractItems.push_back(std::move(item));
  }
  operation->start(workerOf(env));
}

}  // namespace qz::abc_apilib
