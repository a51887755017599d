// pryle.net:FileReference and pryle.filesystem:File (file_reference.as, file.as): the native path a File names,
// its URL forms, relative resolution, the application's folders and the queries and changes on the named item,
// all through the player's file system. Failures raise the file error numbers of the file layer.
#include <langinfo.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "apilib/File.h"
#include "apilib/FileMode.h"
#include "apilib/FileReference.h"
#include "apilib_block.h"
#include "display/events/EventMethods.h"
#include "player/PlayerCharsets.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "storage/api/FileOperationJob.h"
#include "vm/runtime/TryFrame.h"
#include "security/AppUrls.h"
#include "storage/api/ScriptFiles.h"
#include "storage/filesystem/FilePaths.h"
#include "storage/filesystem/FileSystem.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/date/DateClass.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::abc_apilib {
using namespace as;

namespace {

constexpr int32_t kInvalidParam = 2004;
constexpr int32_t kInvalidCall = 2037;
constexpr int32_t kNotADirectory = 3007;
constexpr int32_t kMissing = 3003;
constexpr int32_t kIoError = 2038;
constexpr int32_t kUnsupported = 2014;
constexpr int32_t kContainingDestination = 3014;

std::string utf8(String* s) {
  if (!s) return std::string();
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

String* text(MethodEnv* env, const std::string& s) { return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size())); }

[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t number) {
  playerTop(env)->throwPlayerError(cls, number);
}

storage::FileSystem& files(MethodEnv* env) {
  storage::FileSystem* fs = storage::scriptFileSystem(env->toplevel());
  if (!fs) raise(env, BuiltinClass::IOError, kIoError);
  return *fs;
}

// The last error of a failed operation, 2038 when the file layer recorded none.
[[noreturn]] void raiseLast(MethodEnv* env) {
  const int32_t number = files(env).getLastError();
  raise(env, BuiltinClass::IOError, number ? number : kIoError);
}

// "." and ".." folded, doubled and trailing "/" dropped; "/" stays itself. ".." at the root stays at the root.
std::string foldPath(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    const size_t end = path.find('/', i) == std::string::npos ? path.size() : path.find('/', i);
    const std::string part = path.substr(i, end - i);
    i = end;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
      continue;
    }
    out += "/" + part;
  }
  return out.empty() ? "/" : out;
}

bool isUrlText(const std::string& s) {
  const size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = s.substr(0, colon);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "file" || scheme == "app" || scheme == "app-storage" || scheme == "content";
}

// The native path a URL names; ArgumentError 2004 for one that names none.
std::string pathOfUrl(MethodEnv* env, const std::string& url) {
  std::string path;
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (appSchemeOf(url.c_str()) != AppScheme::None) {
    if (!folders || !appUrlToPath(*folders, url.c_str(), &path)) raise(env, BuiltinClass::ArgumentError, kInvalidParam);
    return foldPath(path);
  }
  if (!files(env).urlToPath(url, &path) || path.empty()) raise(env, BuiltinClass::ArgumentError, kInvalidParam);
  return foldPath(path);
}

std::string pathOf(File self, MethodEnv* env) {
  String* path = self._nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return utf8(path);
}

// The text after `folder` when `path` is the folder or lies inside it.
bool below(const std::string& folder, const std::string& path, std::string* rest) {
  if (folder.empty() || path.compare(0, folder.size(), folder) != 0) return false;
  if (path.size() != folder.size() && path[folder.size()] != '/' && folder != "/") return false;
  *rest = path.substr(folder.size());
  return true;
}

// Access bits of a File's identity.
constexpr uint32_t kBitsAlways = 15;
constexpr uint32_t kProgrammatic = 8;
constexpr uint32_t kLocalStore = 16;
constexpr uint32_t kTemp = 32;
constexpr uint32_t kAppResource = 64;

// The identity: the path, its bits (always with the first four and the programmatic one) and the redline, the
// length of the root folder resolving may not leave; a storage, temporary or application File without one takes
// its own path's length.
void setFileInfo(File self, MethodEnv* env, const std::string& path, uint32_t bits, int32_t redline) {
  if (redline == 0 && (bits & (kLocalStore | kTemp | kAppResource)) != 0) redline = int32_t(path.size());
  self._nativePath(text(env, path));
  self._bits(bits | kProgrammatic | kBitsAlways);
  self._redline(redline);
}

File makeFile(AotBody& cx, const std::string& path, uint32_t bits, int32_t redline) {
  File file = File::make(cx, nullptr);
  setFileInfo(file, cx.env(), path, bits, redline);
  return file;
}

// `path` with every link it passes through replaced by what it names: the longest part that exists resolved by
// the platform, the rest (folded, so without "..") kept after it.
std::string pathThroughLinks(const std::string& path) {
  std::string head = path, tail;
  for (;;) {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string out = real;
      std::free(real);
      return tail.empty() ? out : (out == "/" ? "" : out) + tail;
    }
    const size_t cut = head.rfind('/');
    if (cut == std::string::npos || head == "/") return path;
    tail = head.substr(cut) + tail;
    head = cut == 0 ? "/" : head.substr(0, cut);
  }
}

// Whether `path` stays in the folder `root`: by its text on component boundaries, and then with the links both
// pass through resolved, so a link inside the folder that names something outside it does not count as inside.
bool staysInside(const std::string& root, const std::string& path) {
  std::string rest;
  if (!below(root, path, &rest)) return false;
  return below(pathThroughLinks(root), pathThroughLinks(path), &rest);
}

// Whether `destination` is `source`, a folder holding it, or lies inside it: a copy or move there would overwrite
// what it copies, or (inside) copy into itself without end. One canonical step on each first, so a link is seen
// through.
bool isSameOrInside(storage::FileSystem& fs, std::string destination, std::string source) {
  (void)fs.canonicalStep(&destination);
  (void)fs.canonicalStep(&source);
  std::string rest;
  return below(source, destination, &rest) || below(destination, source, &rest);
}

std::string destinationOf(FileReference location, MethodEnv* env) {
  AotBody cx(env);
  if (!location.raw()) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("destination"_str)});
  String* path = location._nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return utf8(path);
}

}  // namespace

// ---- FileReference ------------------------------------------------------------------------------

// public function FileReference() { super(); }
void FileReference_ctor(FileReference self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// The last component of the path; null without one.
String* FileReference_get_name(FileReference self, MethodEnv* env) {
  String* path = self._nativePath();
  if (!path) return nullptr;
  const std::string p = utf8(path);
  if (p == "/") return text(env, "");
  return text(env, p.substr(p.rfind('/') + 1));
}

// The name's text after its last "."; null when it has none.
String* FileReference_get_extension(FileReference self, MethodEnv* env) {
  String* name = FileReference_get_name(self, env);
  if (!name) return nullptr;
  const std::string n = utf8(name);
  const size_t dot = n.rfind('.');
  return dot == std::string::npos ? nullptr : text(env, n.substr(dot + 1));
}

namespace {

// The path of a FileReference; IllegalOperationError 2037 without one.
std::string referencePath(FileReference self, MethodEnv* env) {
  String* path = self._nativePath();
  if (!path) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return utf8(path);
}

// The creation (or modification) time of the named item as a Date; IOError 3003 when it is missing.
DateObject* itemDate(FileReference self, MethodEnv* env, bool creation) {
  const std::string path = referencePath(self, env);
  double created = 0, modified = 0;
  if (!files(env).exists(path)) raise(env, BuiltinClass::IOError, kMissing);
  if (!files(env).getFileTimes(path, &created, &modified)) raiseLast(env);
  return newDateObject(env->toplevel(), creation ? created : modified);
}

}  // namespace

double FileReference_get_size(FileReference self, MethodEnv* env) {
  const std::string path = referencePath(self, env);
  if (!files(env).exists(path)) raise(env, BuiltinClass::IOError, kMissing);
  int64_t size = 0;
  if (!files(env).getItemSize(path, &size)) raiseLast(env);
  return double(size);
}

DateObject* FileReference_get_creationDate(FileReference self, MethodEnv* env) { return itemDate(self, env, true); }
DateObject* FileReference_get_modificationDate(FileReference self, MethodEnv* env) { return itemDate(self, env, false); }

// ---- File ---------------------------------------------------------------------------------------

// public function File(path:String = null) { super(); if (path != null) { if (pathIsURL.test(path)) url = path;
//   else nativePath = path; } }
void File_ctor(File self, String* path_, MethodEnv* env) {
  FileReference::constructSuper(env, self.raw());
  if (!path_) return;
  if (isUrlText(utf8(path_))) {
    self.url(path_);
  } else {
    self.nativePath(path_);
  }
}

String* File_get_nativePath(File self, MethodEnv*) { return self._nativePath(); }

// Only an absolute path names a file here; it is kept folded.
void File_set_nativePath(File self, String* value_, MethodEnv* env) {
  if (!value_) raise(env, BuiltinClass::TypeError, 2007);
  const std::string path = utf8(value_);
  if (path.empty() || path.front() != '/') raise(env, BuiltinClass::ArgumentError, kInvalidParam);
  setFileInfo(self, env, foldPath(path), kProgrammatic, 0);
}

// A storage or application File answers in its folder's scheme, every other one as a "file:" URL.
String* File_get_url(File self, MethodEnv* env) {
  String* native = self._nativePath();
  if (!native) return nullptr;
  const std::string path = utf8(native);
  std::string rest, url;
  if (const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel())) {
    const uint32_t bits = self._bits();
    const char* scheme = (bits & kLocalStore) && below(folders->storage, path, &rest)    ? "app-storage:"
                         : (bits & kAppResource) && below(folders->bundle, path, &rest) ? "app:"
                                                                                         : nullptr;
    if (scheme) {
      if (rest.empty()) rest = "/";
      if (canonicalAppUrl((scheme + rest).c_str(), &url)) return text(env, url);
    }
  }
  if (!files(env).pathToUrl(path, &url)) return nullptr;
  return text(env, url);
}

void File_set_url(File self, String* value_, MethodEnv* env) {
  if (!value_) raise(env, BuiltinClass::TypeError, 2007);
  const std::string url = utf8(value_);
  const std::string path = pathOfUrl(env, url);
  // An app-storage or app URL names a File of that folder, which resolving does not leave.
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  switch (appSchemeOf(url.c_str())) {
    case AppScheme::AppStorage:
      setFileInfo(self, env, path, kLocalStore, int32_t(foldPath(folders->storage).size()));
      break;
    case AppScheme::App:
      setFileInfo(self, env, path, kAppResource, int32_t(foldPath(folders->bundle).size()));
      break;
    default:
      setFileInfo(self, env, path, kProgrammatic, 0);
  }
}

bool File_get_exists(File self, MethodEnv* env) { return files(env).exists(pathOf(self, env)); }
bool File_get_isDirectory(File self, MethodEnv* env) { return files(env).isDirectory(pathOf(self, env)); }
bool File_get_isHidden(File self, MethodEnv* env) {
  const std::string path = pathOf(self, env);
  return files(env).exists(path) && files(env).isHidden(path);
}
bool File_get_isSymbolicLink(File self, MethodEnv* env) { return files(env).isSymbolicLink(pathOf(self, env)); }


namespace {

// `pieces` (a relative path) resolved from this File: folded into its path, then kept inside its root folder when
// it has one. A storage or application File that would leave it answers the root itself; any other drops its
// special status.
File resolveComponents(File self, MethodEnv* env, const std::string& pieces) {
  AotBody cx(env);
  const std::string base = pathOf(self, env);
  std::string result = foldPath(base + "/" + pieces);
  uint32_t bits = self._bits();
  int32_t redline = self._redline();
  if (redline != 0) {
    const std::string root = base.substr(0, size_t(redline));
    if (!staysInside(root, result)) {
      if ((bits & (kLocalStore | kAppResource)) != 0) {
        result = root;
      } else {
        bits = kProgrammatic;
        redline = 0;
      }
    }
  }
  return makeFile(cx, result, bits, redline);
}

}  // namespace

// The folder holding this item; null at the root, at the root folder of a storage or application File, and
// without a path.
File File_get_parent(File self, MethodEnv* env) {
  String* native = self._nativePath();
  if (!native) return nullptr;
  File up = resolveComponents(self, env, "..");
  return utf8(up._nativePath()) == utf8(native) ? nullptr : up;
}

bool File_get_isPackage(File self, MethodEnv* env) { return files(env).isPackage(pathOf(self, env)); }

// The same identity in a new File.
File File_clone(File self, MethodEnv* env) {
  AotBody cx(env);
  String* path = self._nativePath();
  if (!path) return File::make(cx, nullptr);
  return makeFile(cx, utf8(path), self._bits(), self._redline());
}

// The path as it is on disk, links replaced; a File whose canonical path leaves its root loses its special status.
void File_canonicalize(File self, MethodEnv* env) {
  const std::string path = pathOf(self, env);
  std::string canonical = path;
  if (!files(env).canonicalizePath(&canonical)) canonical = path;
  // Links in the middle of the path too.
  const std::string folded = foldPath(pathThroughLinks(canonical));
  uint32_t bits = self._bits();
  int32_t redline = self._redline();
  if (redline != 0) {
    std::string rest;
    if (!below(path.substr(0, size_t(redline)), folded, &rest)) {
      bits = kProgrammatic;
      redline = 0;
    }
  }
  self._nativePath(text(env, folded));
  self._bits(bits | kBitsAlways | kProgrammatic);
  self._redline(redline);
}

namespace {

std::vector<std::string> pieces(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (out.size() == 1 && out[0].empty()) out.clear();
  return out;
}

}  // namespace

// The path from this File to `ref`, through ".." when asked; null when there is none (other folders of the
// application, another mounted volume, or `ref` outside this File without "..").
String* File_getRelativePath(File self, FileReference ref_, bool useDotDot_, MethodEnv* env) {
  AotBody cx(env);
  if (!ref_.raw()) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("ref"_str)});
  const std::string here = pathOf(self, env);
  const std::string there = referencePath(ref_, env);
  uint32_t refBits = 0;
  if (static_cast<events::EventDispatcherObject*>(ref_.raw())->isOfClass("pryle.filesystem", "File"))
    refBits = File(ref_.raw(), HandleUnchecked{})._bits();
  const uint32_t special = kLocalStore | kAppResource;
  if ((self._bits() & special) != (refBits & special)) return nullptr;
  std::vector<std::string> mine = pieces(here), theirs = pieces(there);
  if (!useDotDot_ && theirs.size() < mine.size()) return nullptr;
  size_t i = 0;
  while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i]) ++i;
  std::string out;
  auto join = [&](size_t from) {
    for (size_t k = from; k < theirs.size(); ++k) out += (out.empty() ? "" : "/") + theirs[k];
  };
  if (useDotDot_) {
    if (i == 0) return nullptr;
    if (i <= 2 && mine.size() > 1 && mine[0].empty() && (mine[1] == "mnt" || mine[1] == "Volumes")) return nullptr;
    for (size_t k = i; k < mine.size(); ++k) out += (out.empty() ? "" : "/") + std::string("..");
    join(i);
    return text(env, out);
  }
  if (!mine.empty() && mine.back().empty()) mine.pop_back();
  if (i < mine.size()) return nullptr;
  join(i);
  return text(env, out);
}

// A URL or an absolute path names its own File; a relative one continues this File's path.
File File_resolvePath(File self, String* path_, MethodEnv* env) {
  AotBody cx(env);
  if (!path_) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("path"_str)});
  const std::string rel = utf8(path_);
  if (isUrlText(rel) || (!rel.empty() && rel.front() == '/')) return File::make(cx, path_);
  return resolveComponents(self, env, rel);
}

void File_createDirectory(File self, MethodEnv* env) {
  const std::string path = pathOf(self, env);
  if (!files(env).createDirectory(path)) raiseLast(env);
  if (self._preventBackupWish() != files(env).isExcludedFromBackup(path))
    (void)files(env).setExcludedFromBackup(path, self._preventBackupWish());
}

void File_deleteFile(File self, MethodEnv* env) {
  if (!files(env).deleteFile(pathOf(self, env))) raiseLast(env);
}

void File_deleteDirectory(File self, bool deleteDirectoryContents_, MethodEnv* env) {
  const std::string path = pathOf(self, env);
  const bool done = deleteDirectoryContents_ ? files(env).deleteDirectoryTree(path)
                                             : files(env).deleteEmptyDirectory(path);
  if (!done) raiseLast(env);
}

// One new File per entry, in the order the folder gives them; hidden entries too.
ArrayObject* File_getDirectoryListing(File self, MethodEnv* env) {
  AotBody cx(env);
  const std::string path = pathOf(self, env);
  storage::FileSystem& fs = files(env);
  if (!fs.exists(path)) raise(env, BuiltinClass::IOError, kMissing);
  if (!fs.isDirectory(path)) raise(env, BuiltinClass::IOError, kNotADirectory);
  auto* list = static_cast<ArrayObject*>(valueObject(cx.newArray()));
  storage::DirectoryEntry entry;
  storage::DirectoryEnumerator* folder = fs.openDirectory(path, &entry);
  if (!folder) return list;
  const std::string prefix = path == "/" ? "" : path;
  do {
    if (entry.kind == 2 || entry.kind == 3) continue;
    File entryFile = makeFile(cx, prefix + "/" + entry.name, self._bits(), self._redline());
    ScriptValue item = cx.box(static_cast<ScriptObject*>(entryFile.raw()));
    list->push(&item, 1);
  } while (fs.nextDirectoryEntry(folder, &entry));
  fs.closeDirectory(folder);
  return list;
}

void File_copyTo(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = pathOf(self, env);
  storage::FileSystem& fs = files(env);
  if (isSameOrInside(fs, to, from)) raise(env, BuiltinClass::IOError, kContainingDestination);
  if (!fs.copyItem(from, to, overwrite_)) raiseLast(env);
}

void File_moveTo(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = pathOf(self, env);
  storage::FileSystem& fs = files(env);
  if (isSameOrInside(fs, to, from)) raise(env, BuiltinClass::IOError, kContainingDestination);
  if (!fs.moveItem(from, to, overwrite_)) raiseLast(env);
}

// There is no trash here: the item is removed.
void File_moveToTrash(File self, MethodEnv* env) {
  if (!files(env).moveToTrash(pathOf(self, env))) raiseLast(env);
}

// 0 when the platform cannot tell.
double File_get_spaceAvailable(File self, MethodEnv* env) {
  double free = 0;
  if (!files(env).getSpaceAvailable(pathOf(self, env), &free)) return 0;
  return free;
}

// The mark of the item when it exists, else the wish kept for it.
bool File_get_preventBackup(File self, MethodEnv* env) {
  String* path = self._nativePath();
  if (path && files(env).exists(utf8(path))) return files(env).isExcludedFromBackup(utf8(path));
  return self._preventBackupWish();
}

void File_set_preventBackup(File self, bool value_, MethodEnv* env) {
  self._preventBackupWish(value_);
  String* path = self._nativePath();
  if (path && files(env).exists(utf8(path))) (void)files(env).setExcludedFromBackup(utf8(path), value_);
}

File File_static_createTempFile(ClassClosure*, MethodEnv* env) {
  std::string path;
  if (!files(env).createTempFile(&path)) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  AotBody cx(env);
  return makeFile(cx, path, kProgrammatic, 0);
}

File File_static_createTempDirectory(ClassClosure*, MethodEnv* env) {
  std::string path;
  if (!files(env).createTempDirectory(&path)) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  AotBody cx(env);
  return makeFile(cx, path, kProgrammatic, 0);
}

// The system's text encoding by the name the charset table gives its code page; "macintosh" (10000) when the
// encoding has no code page or the page no name.
String* File_static_get_systemCharset(ClassClosure*, MethodEnv* env) {
  std::string codeset = nl_langinfo(CODESET);
  for (char& c : codeset) c = char(std::tolower(static_cast<unsigned char>(c)));
  int32_t page = charsetCodePageFor(codeset.c_str());
  if (page <= 0 || !charsetNameFor(page)) page = 10000;
  const char* name = charsetNameFor(page);
  if (!name) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  return text(env, name);
}

// ---- asynchronous operations --------------------------------------------------------------------

namespace {

using Job = storage::FileOperationJob;

// The last check of every asynchronous start, then the job handed to the player's worker.
void startOperation(File self, MethodEnv* env, Job::Kind kind, const std::string& path,
                    const std::string& destination = {}, bool flag = false) {
  ScriptObject* file = self.raw();
  if (Job::pendingOf(file)) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  // The player's file layer exists before the worker asks it for an instance of its own.
  (void)files(env);
  PlayerVmCore* core = playerTop(env)->playerCore();
  Player* player = core ? core->player() : nullptr;
  BackgroundWorker* worker = player ? player->backgroundWorker() : nullptr;
  if (!worker) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  worker->enqueue(new Job(env, file, kind, path, destination, flag));
}

}  // namespace

void File_deleteFileAsync(File self, MethodEnv* env) { startOperation(self, env, Job::Kind::DeleteFile, pathOf(self, env)); }

void File_deleteDirectoryAsync(File self, bool deleteDirectoryContents_, MethodEnv* env) {
  startOperation(self, env, Job::Kind::DeleteDirectory, pathOf(self, env), {}, deleteDirectoryContents_);
}

void File_moveToTrashAsync(File self, MethodEnv* env) { startOperation(self, env, Job::Kind::MoveToTrash, pathOf(self, env)); }

void File_copyToAsync(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  startOperation(self, env, Job::Kind::Copy, pathOf(self, env), to, overwrite_);
}

void File_moveToAsync(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  startOperation(self, env, Job::Kind::Move, pathOf(self, env), to, overwrite_);
}

void File_getDirectoryListingAsync(File self, MethodEnv* env) {
  startOperation(self, env, Job::Kind::Listing, pathOf(self, env));
}

// No event follows; work that already ran keeps its effect.
void File_cancel(File self, MethodEnv*) { Job::detachFrom(self.raw()); }

void dispatchDirectoryListing(MethodEnv* env, ScriptObject* file, const std::string& path,
                              const std::vector<std::string>& names) {
  VmCore* core = env->core();
  guardScript(
      core, kTryFrameNative,
      [&] {
        AotBody cx(env);
        auto* list = static_cast<ArrayObject*>(valueObject(cx.newArray()));
        const std::string prefix = path == "/" ? "" : path;
        for (const std::string& name : names) {
          File entry = File::make(cx, nullptr);
          setFileInfo(entry, env, prefix + "/" + name, kProgrammatic, 0);
          ScriptValue item = cx.box(static_cast<ScriptObject*>(entry.raw()));
          list->push(&item, 1);
        }
        ScriptValue event = cx.construct(cx.lex("pryle.events::FileListEvent"_name), "directoryListing"_str, false,
                                         false, cx.box(static_cast<ScriptObject*>(list)));
        (void)static_cast<events::EventDispatcherObject*>(file)->dispatchEvent(event);
      },
      [&](ThrownValue* thrown) {
        playerTop(env)->playerCore()->handleUncaughtExceptionInContext(thrown, file, env->toplevel());
      });
}

// The storage folder; the first call makes it (its errors raised; a failed one is tried again next time).
File File_static_get_applicationStorageDirectory(ClassClosure* cls, MethodEnv* env) {
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (!folders || folders->storage.empty()) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  AotBody cx(env);
  File folder = makeFile(cx, foldPath(folders->storage), kLocalStore, 0);
  FileClass statics(cls);
  if (statics.ensureappStorageDir()) {
    folder.createDirectory();
    statics.ensureappStorageDir(false);
  }
  return folder;
}

File File_static_get_applicationDirectory(ClassClosure*, MethodEnv* env) {
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (!folders || folders->bundle.empty()) return nullptr;
  AotBody cx(env);
  return makeFile(cx, foldPath(folders->bundle), kAppResource, 0);
}

namespace {

// A folder of the user's from the file layer; 2014 when the platform has none.
File userFolder(MethodEnv* env, bool (storage::FileSystem::*locate)(std::string*)) {
  std::string path;
  if (!(files(env).*locate)(&path) || path.empty()) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  AotBody cx(env);
  return makeFile(cx, foldPath(path), 0, 0);
}

}  // namespace

File File_static_get_userDirectory(ClassClosure*, MethodEnv* env) {
  return userFolder(env, &storage::FileSystem::getUserDirectory);
}
File File_static_get_documentsDirectory(ClassClosure*, MethodEnv* env) {
  return userFolder(env, &storage::FileSystem::getDocumentsDirectory);
}
File File_static_get_desktopDirectory(ClassClosure*, MethodEnv* env) {
  return userFolder(env, &storage::FileSystem::getDesktopDirectory);
}
File File_static_get_cacheDirectory(ClassClosure*, MethodEnv* env) {
  return userFolder(env, &storage::FileSystem::getCachesDirectory);
}
// Neither exists on this platform.
File File_static_get_workingDirectory(ClassClosure*, MethodEnv*) { return nullptr; }
File File_static_get_applicationRemovableStorageDirectory(ClassClosure*, MethodEnv*) { return nullptr; }

// One File per root folder of the machine: "/".
ArrayObject* File_static_getRootDirectories(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  storage::FileSystem& fs = files(env);
  auto* list = static_cast<ArrayObject*>(valueObject(cx.newArray()));
  storage::DirectoryEntry entry;
  storage::DirectoryEnumerator* roots = fs.openRootDirectories(&entry);
  if (!roots) return list;
  do {
    if (entry.kind == 2 || entry.kind == 3) continue;
    ScriptValue item = cx.box(static_cast<ScriptObject*>(makeFile(cx, foldPath(entry.name), 0, 0).raw()));
    list->push(&item, 1);
  } while (fs.nextDirectoryEntry(roots, &entry));
  fs.closeDirectory(roots);
  return list;
}

String* File_static_get_separator(ClassClosure*, MethodEnv* env) { return AotBody(env).str("/"_str); }
String* File_static_get_lineEnding(ClassClosure*, MethodEnv* env) { return AotBody(env).str("\n"_str); }

// ---- FileMode -----------------------------------------------------------------------------------

void FileMode_ctor(FileMode, MethodEnv*) {}

}  // namespace qz::abc_apilib
