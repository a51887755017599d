// pryle.net:FileReference and pryle.filesystem:File (file_reference.as, file.as): the native path a File names,
// its URL forms, relative resolution, the application's folders and the queries and changes on the named item,
// all through the player's file system. Failures raise the file error numbers of the file layer.
#include <langinfo.h>

#include <cctype>
#include <cstdlib>
#include <functional>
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
#include "storage/api/FileReferenceObject.h"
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

String* text(MethodEnv* env, const std::string& s) { return env->core()->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size())); }

[[noreturn]] void raise(MethodEnv* env, BuiltinClass cls, int32_t number) {
  playerTop(env)->throwPlayerError(cls, number);
}

storage::FileSystem& files(MethodEnv* env) {
  storage::FileSystem* fs = storage::scriptFileSystem(env->toplevel());
  if (!fs) raise(env, BuiltinClass::IOError, kIoError);
  return *fs;
}

// File's class object: its statics.
FileClass fileClass(MethodEnv* env) {
  AotBody cx(env);
  return FileClass::of(cx);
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

// The record of a FileReference (or File).
storage::PlayerFileReference& recordOf(FileReference self) { return self->record(); }

// The native path as a String; null without one.
String* nativePathString(FileReference self, MethodEnv* env) {
  storage::PlayerFileReference& record = recordOf(self);
  return record.hasPath() ? text(env, record.path()) : nullptr;
}

std::string pathOf(File self, MethodEnv* env) {
  if (!recordOf(self).hasPath()) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return recordOf(self).path();
}

uint32_t bitsOf(FileReference self) { return recordOf(self).accessBits(); }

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
// The identity goes into the record, which joins the manager's active list.
void setIdentity(File self, const std::string& path, uint32_t bits, int32_t redline) {
  storage::FileReferenceObject* object = self.operator->();
  object->record().setIdentity(path, bits | kBitsAlways);
  object->redline = redline;
  if (storage::FileReferenceManager* manager =
          storage::FileReferenceManager::of(storage::scriptPlayer(object->toplevel())))
    manager->activate(&object->record());
}

void setFileInfo(File self, MethodEnv*, const std::string& path, uint32_t bits, int32_t redline) {
  if (redline == 0 && (bits & (kLocalStore | kTemp | kAppResource)) != 0) redline = int32_t(path.size());
  setIdentity(self, path, bits | kProgrammatic, redline);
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

// The destination's path, after its own write check.
std::string destinationOf(FileReference location, MethodEnv* env) {
  AotBody cx(env);
  if (!location.raw()) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("destination"_str)});
  if (!recordOf(location).hasPath()) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return recordOf(location).path();
}

}  // namespace

// ---- FileReference ------------------------------------------------------------------------------

namespace {

storage::FileReferenceObject* objectOf(FileReference self) { return self.operator->(); }

// The read check of a FileReference: 2037 without a path, then the privilege its bits ask for.
void readCheck(FileReference self) { objectOf(self)->readCheck(); }
void writeCheck(FileReference self) { objectOf(self)->writeCheck(); }
void pathCheck(FileReference self) { objectOf(self)->pathCheck(); }

int32_t swfVersionOf(MethodEnv* env) {
  Player* player = storage::scriptPlayer(env->toplevel());
  return player ? player->effectiveSwfVersion() : 0;
}

// The path of a FileReference after its read check.
std::string referencePath(FileReference self, MethodEnv*) {
  readCheck(self);
  return recordOf(self).path();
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

// public function FileReference() { super(); }
void FileReference_ctor(FileReference self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// The last component of the path; 2037 before there is one.
String* FileReference_get_name(storage::FileReferenceObject* self, MethodEnv* env) {
  if (!self->record().hasPath()) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return text(env, self->record().name());
}

// public function get extension():String {
//   var n:String = name; if (n == null || n.length == 0) return null;
//   var dot:int = n.lastIndexOf(".", 2147483647); return dot < 0 ? null : n.substr(dot + 1);
// }
String* FileReference_get_extension(FileReference self, MethodEnv* env) {
  String* name = self.name();
  if (!name || name->length() == 0) return nullptr;
  const std::string n = utf8String(name);
  const size_t dot = n.rfind('.');
  return dot == std::string::npos ? nullptr : text(env, n.substr(dot + 1));
}

// Sizes from 2^53 on have no exact Number: 2038.
double FileReference_get_size(storage::FileReferenceObject* self, MethodEnv* env) {
  const std::string path = referencePath(FileReference(self), env);
  if (!files(env).exists(path)) raise(env, BuiltinClass::IOError, kMissing);
  int64_t size = 0;
  if (!files(env).getItemSize(path, &size)) raiseLast(env);
  if (size >= (int64_t(1) << 53)) raise(env, BuiltinClass::IOError, kIoError);
  return double(size);
}

// The name from its last "." on, dot included; null without one.
String* FileReference_get_type(storage::FileReferenceObject* self, MethodEnv* env) {
  readCheck(FileReference(self));
  const char* type = self->record().typeOf();
  return type ? text(env, type) : nullptr;
}

// Files here carry no creator codes.
String* FileReference_get_creator(storage::FileReferenceObject* self, MethodEnv*) {
  readCheck(FileReference(self));
  return nullptr;
}

DateObject* FileReference_get_creationDate(storage::FileReferenceObject* self, MethodEnv* env) {
  return itemDate(FileReference(self), env, true);
}
DateObject* FileReference_get_modificationDate(storage::FileReferenceObject* self, MethodEnv* env) {
  return itemDate(FileReference(self), env, false);
}

// The storage permission is always granted here.
String* FileReference_static_get_permissionStatus(storage::FileReferenceClass*, MethodEnv* env) { return text(env, "granted"); }

// The answer is known at once: "permissionStatus" with "granted" before the call returns, the object held meanwhile.
void FileReference_requestPermission(storage::FileReferenceObject* self, MethodEnv* env) {
  storage::PlayerFileReference& record = self->record();
  record.holdOwner();
  struct Drop {
    storage::PlayerFileReference& record;
    ~Drop() { record.dropOwner(); }
  } drop{record};
  (void)self->dispatchPermissionEvent(env->core()->internLatin1Chars("permissionStatus"), false, false,
                                      text(env, "granted"));
}

// What runs on the record ends without an event; a new operation is accepted at once.
void FileReference_cancel(storage::FileReferenceObject* self, MethodEnv* env) {
  self->record().cancel(swfVersionOf(env));
}

void FileReference_static__ensureIsRootPlayer(storage::FileReferenceClass*, MethodEnv* env) {
  Player* player = storage::scriptPlayer(env->toplevel());
  if (!player || !player->isRootPlayer()) raise(env, BuiltinClass::IllegalOperationError, 3731);
}

// ---- File ---------------------------------------------------------------------------------------

// public function File(path:String = null) { super(); if (path != null) { if (pathIsURL.test(path)) url = path;
//   else nativePath = path; } }
// Making one is a file access: the "file" privilege.
void File_ctor(File self, String* path_, MethodEnv* env) {
  FileReference::constructSuper(env, self.raw());
  storage::FileReferenceObject::fileCheck(env->toplevel());
  if (!path_) return;
  if (isUrlText(utf8String(path_))) {
    self.url(path_);
  } else {
    self.nativePath(path_);
  }
}

// public override function toString():String { return super.toString(); }
String* File_toString(File self, MethodEnv* env) { return self.super_toString(env); }

// public function get nativePath():String { _checkPathAccessFor(this); return _getNativePath(this); }
String* File_get_nativePath(File self, MethodEnv* env) {
  pathCheck(self);
  return nativePathString(self, env);
}

// Only an absolute path names a file here; it is kept folded. Setting one drops any special status.
void File_set_nativePath(File self, String* value_, MethodEnv* env) {
  storage::FileReferenceObject::demand(env->toplevel(), "fileRead");
  if (!value_) raise(env, BuiltinClass::ArgumentError, 2007);
  const std::string path = utf8String(value_);
  if (path.empty() || path.front() != '/') raise(env, BuiltinClass::ArgumentError, kInvalidParam);
  setIdentity(self, foldPath(path), kProgrammatic, 0);
}

// A storage or application File answers in its folder's scheme, every other one as a "file:" URL.
String* File_get_url(File self, MethodEnv* env) {
  readCheck(self);
  const std::string path = recordOf(self).path();
  std::string rest, url;
  if (const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel())) {
    const uint32_t bits = bitsOf(self);
    const char* scheme = (bits & kLocalStore) && below(folders->storage, path, &rest)    ? "app-storage:"
                         : (bits & kAppResource) && below(folders->bundle, path, &rest) ? "app:"
                                                                                         : nullptr;
    if (scheme) {
      if (rest.empty()) rest = "/";
      if (canonicalAppUrl((scheme + rest).c_str(), &url)) return text(env, url);
    }
  }
  if (!files(env).pathToUrl(path, &url)) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  return text(env, url);
}

void File_set_url(File self, String* value_, MethodEnv* env) {
  if (!value_) raise(env, BuiltinClass::TypeError, 2007);
  const std::string url = utf8String(value_);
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

namespace {

// The path after the read check.
std::string readPath(File self, MethodEnv* env) {
  readCheck(self);
  return pathOf(self, env);
}

// The path after the write check.
std::string writePath(File self, MethodEnv* env) {
  writeCheck(self);
  return pathOf(self, env);
}

}  // namespace

bool File_get_exists(File self, MethodEnv* env) { return files(env).exists(readPath(self, env)); }
bool File_get_isDirectory(File self, MethodEnv* env) { return files(env).isDirectory(readPath(self, env)); }
bool File_get_isHidden(File self, MethodEnv* env) {
  const std::string path = readPath(self, env);
  return files(env).exists(path) && files(env).isHidden(path);
}
bool File_get_isSymbolicLink(File self, MethodEnv* env) { return files(env).isSymbolicLink(readPath(self, env)); }

namespace {

// The pieces of `path` at "/".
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

// The elements of an Array as texts (null for a null Array).
std::vector<std::string> textsOf(MethodEnv* env, ArrayObject* array) {
  std::vector<std::string> out;
  if (!array) return out;
  AotBody cx(env);
  for (uint32_t i = 0, n = array->getLength(); i < n; ++i) out.push_back(utf8String(cx.toStr(array->getByIndex(i))));
  return out;
}

// 1. Fold the path's pieces: empty ones and "." go, ".." takes the last piece kept (none at the root).
// 2. Fold the components the same way, except that with `stayInside` ".." does not go below the path's own depth.
// 3. Join with "/" in front: the answer is always absolute, "/" when nothing is left.
std::string normalizedPath(const std::string& path, const std::vector<std::string>* components, bool stayInside) {
  std::vector<std::string> kept;
  auto fold = [&kept](const std::string& piece, size_t depth) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (kept.size() > depth) kept.pop_back();
      return;
    }
    kept.push_back(piece);
  };
  for (const std::string& piece : pieces(path)) fold(piece, 0);
  const size_t depth = stayInside ? kept.size() : 0;
  if (components)
    for (const std::string& piece : *components) fold(piece, depth);
  std::string out;
  for (const std::string& piece : kept) out += "/" + piece;
  return out.empty() ? "/" : out;
}

// Whether `path` has `prefix` on a component boundary (by its text).
bool hasPrefix(const std::string& path, const std::string& prefix) {
  if (path.size() < prefix.size()) return false;
  if (path.size() == prefix.size()) return path == prefix;
  if (path.compare(0, prefix.size(), prefix) != 0) return false;
  return (!prefix.empty() && prefix.back() == '/') || path[prefix.size()] == '/';
}

// 1. The components folded into this File's path (a new File unless `target` is given).
// 2. A File with a root folder stays in it: a storage or application File that would leave it answers the root
//    itself, any other drops its special status. Inside means on component boundaries and with the links of both
//    paths resolved, so a link in the folder that names something outside it does not keep the answer inside.
File resolveInto(File self, MethodEnv* env, const std::vector<std::string>& components, File target, bool stayInside) {
  AotBody cx(env);
  if (!target.raw()) target = File::make(cx, nullptr);
  if (!recordOf(self).hasPath()) raise(env, BuiltinClass::IllegalOperationError, kInvalidCall);
  const std::string base = recordOf(self).path();
  std::string result = normalizedPath(base, &components, stayInside);
  uint32_t bits = bitsOf(self);
  int32_t redline = objectOf(self)->redline;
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
  setFileInfo(target, env, result, bits, redline);
  return target;
}

}  // namespace

File File_resolveComponents(File self, ArrayObject* components_, File target_, bool stayInside_, MethodEnv* env) {
  return resolveInto(self, env, textsOf(env, components_), target_, stayInside_);
}

// public function setFileInfo(path:String, bits:uint = 0, redline:int = 0):void
void File_setFileInfo(File self, String* path_, uint32_t bits_, int32_t redline_, MethodEnv* env) {
  AotBody cx(env);
  if (!path_) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("path"_str)});
  setFileInfo(self, env, utf8String(path_), bits_, redline_);
}

String* File_static_normalizePath(ClassClosure*, String* path_, ArrayObject* components_, bool stayInside_,
                                  MethodEnv* env) {
  AotBody cx(env);
  if (!path_) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("path"_str)});
  const std::vector<std::string> components = textsOf(env, components_);
  return text(env, normalizedPath(utf8String(path_), components_ ? &components : nullptr, stayInside_));
}

// public static function getFile(path:String, bits:uint = 0, redline:int = 0):File
File File_static_getFile(ClassClosure*, String* path_, uint32_t bits_, int32_t redline_, MethodEnv* env) {
  AotBody cx(env);
  File file = File::make(cx, nullptr);
  file.setFileInfo(path_, bits_, redline_);
  return file;
}

// The empty text is relative; an absolute path begins with "/".
bool File_static_pathIsRelative(ClassClosure*, String* path_, MethodEnv*) {
  const std::string path = utf8String(path_);
  return path.empty() || path.front() != '/';
}

bool File_static_pathHasPrefix(ClassClosure*, String* path_, String* prefix_, MethodEnv*) {
  return hasPrefix(utf8String(path_), utf8String(prefix_));
}

// The folder holding this item; null at the root, at the root folder of a storage or application File, and
// without a path.
File File_get_parent(File self, MethodEnv* env) {
  if (!recordOf(self).hasPath()) return nullptr;
  File up = resolveInto(self, env, {".."}, nullptr, false);
  return recordOf(up).path() == recordOf(self).path() ? nullptr : up;
}

bool File_get_isPackage(File self, MethodEnv* env) { return files(env).isPackage(readPath(self, env)); }

// The same identity in a new File.
File File_clone(File self, MethodEnv* env) {
  AotBody cx(env);
  if (!recordOf(self).hasPath()) return File::make(cx, nullptr);
  return makeFile(cx, recordOf(self).path(), bitsOf(self), objectOf(self)->redline);
}

// The path as it is on disk, links replaced; a File whose canonical path leaves its root loses its special status.
void File_canonicalize(File self, MethodEnv* env) {
  pathCheck(self);
  const std::string path = pathOf(self, env);
  std::string canonical = path;
  if (!files(env).canonicalizePath(&canonical)) canonical = path;
  // Links in the middle of the path too.
  const std::string folded = foldPath(pathThroughLinks(canonical));
  uint32_t bits = bitsOf(self);
  int32_t redline = objectOf(self)->redline;
  // The root is compared resolved too; a path still inside it keeps it, as the root's own canonical path.
  if (redline != 0) {
    const std::string root = foldPath(pathThroughLinks(path.substr(0, size_t(redline))));
    std::string rest;
    if (below(root, folded, &rest)) {
      redline = int32_t(root.size());
    } else {
      bits = kProgrammatic;
      redline = 0;
    }
  }
  setIdentity(self, folded, bits | kProgrammatic, redline);
}

// The path from this File to `ref`, through ".." when asked; null when there is none (other folders of the
// application, another mounted volume, or `ref` outside this File without "..").
String* File_getRelativePath(File self, FileReference ref_, bool useDotDot_, MethodEnv* env) {
  AotBody cx(env);
  if (!ref_.raw()) playerTop(env)->throwPlayerError(ErrorId::NullParameter, {cx.str("ref"_str)});
  const std::string here = readPath(self, env);
  const std::string there = referencePath(ref_, env);
  const uint32_t special = kLocalStore | kAppResource;
  if ((bitsOf(self) & special) != (bitsOf(ref_) & special)) return nullptr;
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
  const std::string rel = utf8String(path_);
  if (isUrlText(rel) || (!rel.empty() && rel.front() == '/')) return File::make(cx, path_);
  return resolveInto(self, env, pieces(rel), nullptr, false);
}

void File_createDirectory(File self, MethodEnv* env) {
  const std::string path = writePath(self, env);
  if (!files(env).createDirectory(path)) raiseLast(env);
  if (self._preventBackupWish() != files(env).isExcludedFromBackup(path))
    (void)files(env).setExcludedFromBackup(path, self._preventBackupWish());
}

void File_deleteFile(File self, MethodEnv* env) {
  if (!files(env).deleteFile(writePath(self, env))) raiseLast(env);
}

void File_deleteDirectory(File self, bool deleteDirectoryContents_, MethodEnv* env) {
  const std::string path = writePath(self, env);
  const bool done = deleteDirectoryContents_ ? files(env).deleteDirectoryTree(path)
                                             : files(env).deleteEmptyDirectory(path);
  if (!done) raiseLast(env);
}

// One new File per entry, in the order the folder gives them; hidden entries too.
ArrayObject* File_getDirectoryListing(File self, MethodEnv* env) {
  AotBody cx(env);
  const std::string path = readPath(self, env);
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
    File entryFile = makeFile(cx, prefix + "/" + entry.name, bitsOf(self), objectOf(self)->redline);
    ScriptValue item = cx.box(static_cast<ScriptObject*>(entryFile.raw()));
    list->push(&item, 1);
  } while (fs.nextDirectoryEntry(folder, &entry));
  fs.closeDirectory(folder);
  return list;
}

void File_copyTo(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = readPath(self, env);
  writeCheck(newLocation_);
  storage::FileSystem& fs = files(env);
  if (isSameOrInside(fs, to, from)) raise(env, BuiltinClass::IOError, kContainingDestination);
  if (!fs.copyItem(from, to, overwrite_)) raiseLast(env);
}

void File_moveTo(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = writePath(self, env);
  writeCheck(newLocation_);
  storage::FileSystem& fs = files(env);
  if (isSameOrInside(fs, to, from)) raise(env, BuiltinClass::IOError, kContainingDestination);
  if (!fs.moveItem(from, to, overwrite_)) raiseLast(env);
}

// There is no trash here: the item is removed.
void File_moveToTrash(File self, MethodEnv* env) {
  if (!files(env).moveToTrash(writePath(self, env))) raiseLast(env);
}

// 0 when the platform cannot tell.
double File_get_spaceAvailable(File self, MethodEnv* env) {
  double free = 0;
  if (!files(env).getSpaceAvailable(readPath(self, env), &free)) return 0;
  return free;
}

// The mark of the item when it exists, else the wish kept for it.
bool File_get_preventBackup(File self, MethodEnv* env) {
  storage::PlayerFileReference& record = recordOf(self);
  if (record.hasPath() && files(env).exists(record.path())) return files(env).isExcludedFromBackup(record.path());
  return self._preventBackupWish();
}

void File_set_preventBackup(File self, bool value_, MethodEnv* env) {
  self._preventBackupWish(value_);
  storage::PlayerFileReference& record = recordOf(self);
  if (record.hasPath() && files(env).exists(record.path())) (void)files(env).setExcludedFromBackup(record.path(), value_);
}

// public function get downloaded():Boolean { _checkAccessFor(this); return _getDownloadedStatus(); }
// No download marks here: false.
bool File_get_downloaded(File self, MethodEnv* env) {
  return files(env).getDownloadedStatus(readPath(self, env));
}

// public function set downloaded(value:Boolean):void { _checkAccessFor(this); _setDownloadedStatus(value); }
void File_set_downloaded(File self, bool value_, MethodEnv* env) {
  const std::string path = readPath(self, env);
  if (!files(env).setDownloadedStatus(path, std::string(), std::string(), value_)) raiseLast(env);
}

// public function openWithDefaultApplication():void {
//   if (_isInApplicationStorageDirectory()) throw new IllegalOperationError(3000);
//   _checkAccessFor(this);
//   if (_isBlackListed()) throw new IllegalOperationError(3001);
//   if (!exists) throw new IOError(3003);
//   _openWithDefaultApplication();
// }
// Nothing here opens files with another application: the file layer's refusal is the IOError.
void File_openWithDefaultApplication(File self, MethodEnv* env) {
  const std::string path = pathOf(self, env);
  if (hasPrefix(path, utf8String(fileClass(env).appResourceDirectoryPath()))) raise(env, BuiltinClass::IllegalOperationError, 3000);
  readCheck(self);
  if (files(env).isBlackListed(path)) raise(env, BuiltinClass::IllegalOperationError, 3001);
  if (!files(env).exists(path)) raise(env, BuiltinClass::IOError, kMissing);
  files(env).setLastError(0);
  if (!files(env).openWithDefaultApplication(path)) {
    const int32_t number = files(env).getLastError();
    raise(env, BuiltinClass::IOError, number ? number : 3016);  // no application can open it
  }
}

// Files have no icons here.
ScriptValue File_get_icon(File self, MethodEnv* env) {
  (void)readPath(self, env);
  return kNullObjectValue;
}

namespace {

// The browse methods: nothing in a worker's player; in the root player an "ioError" 3230 at once, as no dialog
// can be shown here.
void browseUnsupported(File self, MethodEnv* env) {
  Player* player = storage::scriptPlayer(env->toplevel());
  if (!player || !player->isRootPlayer()) return;
  storage::FileReferenceObject* object = objectOf(self);
  String* path = nativePathString(self, env);
  (void)object->dispatchFileIOErrorEvent(env->core()->internLatin1Chars("ioError"), false, false, 3230, path);
}

}  // namespace

void File_browseForOpen(File self, String*, ArrayObject*, MethodEnv* env) { browseUnsupported(self, env); }
void File_browseForOpenMultiple(File self, String*, ArrayObject*, MethodEnv* env) { browseUnsupported(self, env); }
void File_browseForSave(File self, String*, MethodEnv* env) { browseUnsupported(self, env); }
void File_browseForDirectory(File self, String*, MethodEnv* env) { browseUnsupported(self, env); }

File File_static_createTempFile(ClassClosure*, MethodEnv* env) {
  storage::FileReferenceObject::demand(env->toplevel(), "fileWrite");
  std::string path;
  if (!files(env).createTempFile(&path)) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  AotBody cx(env);
  return makeFile(cx, path, kProgrammatic, 0);
}

File File_static_createTempDirectory(ClassClosure*, MethodEnv* env) {
  storage::FileReferenceObject::demand(env->toplevel(), "fileWrite");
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

void File_deleteFileAsync(File self, MethodEnv* env) {
  startOperation(self, env, Job::Kind::DeleteFile, writePath(self, env));
}

void File_deleteDirectoryAsync(File self, bool deleteDirectoryContents_, MethodEnv* env) {
  startOperation(self, env, Job::Kind::DeleteDirectory, writePath(self, env), {}, deleteDirectoryContents_);
}

void File_moveToTrashAsync(File self, MethodEnv* env) {
  startOperation(self, env, Job::Kind::MoveToTrash, writePath(self, env));
}

void File_copyToAsync(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = readPath(self, env);
  writeCheck(newLocation_);
  startOperation(self, env, Job::Kind::Copy, from, to, overwrite_);
}

void File_moveToAsync(File self, FileReference newLocation_, bool overwrite_, MethodEnv* env) {
  const std::string to = destinationOf(newLocation_, env);
  const std::string from = writePath(self, env);
  writeCheck(newLocation_);
  startOperation(self, env, Job::Kind::Move, from, to, overwrite_);
}

void File_getDirectoryListingAsync(File self, MethodEnv* env) {
  startOperation(self, env, Job::Kind::Listing, readPath(self, env));
}

// public override function cancel():void { super.cancel(); <the pending operation detached> }
// No event follows; work that already ran keeps its effect.
void File_cancel(File self, MethodEnv* env) {
  self.super_cancel(env);
  Job::detachFrom(self.raw());
}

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

// ---- the application's folders --------------------------------------------------------------------

namespace {

// A folder of the file layer, normalized; 2014 when the platform has none.
std::string layerFolder(MethodEnv* env, bool (storage::FileSystem::*locate)(std::string*)) {
  std::string path;
  if (!(files(env).*locate)(&path) || path.empty()) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  return normalizedPath(path, nullptr, false);
}

// The static slot's path, computed once per class object.
String* cachedPath(MethodEnv* env, String* kept, String* (FileClass::*store)(String*) const, FileClass statics,
                   const std::function<std::string()>& compute) {
  if (kept) return kept;
  return (statics.*store)(text(env, compute()));
}

// The application's own folder ("app:"), after the file privilege.
std::string bundleFolder(MethodEnv* env) {
  storage::FileReferenceObject::fileCheck(env->toplevel());
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (!folders || folders->bundle.empty()) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  return normalizedPath(folders->bundle, nullptr, false);
}

// The data root named after the application: the storage folder's parent ("app-storage:" is "<root>/Local Store").
std::string dataFolder(MethodEnv* env) {
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (!folders || folders->storage.empty()) raise(env, BuiltinClass::IllegalOperationError, kUnsupported);
  const std::string storage = normalizedPath(folders->storage, nullptr, false);
  const size_t cut = storage.rfind('/');
  return cut == 0 ? "/" : storage.substr(0, cut);
}

}  // namespace

String* File_static_get_userDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_userDirectoryPath(), &FileClass::m_userDirectoryPath, statics,
                    [&] { return layerFolder(env, &storage::FileSystem::getUserDirectory); });
}
String* File_static_get_documentsDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_documentsDirectoryPath(), &FileClass::m_documentsDirectoryPath, statics,
                    [&] { return layerFolder(env, &storage::FileSystem::getDocumentsDirectory); });
}
String* File_static_get_desktopDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_desktopDirectoryPath(), &FileClass::m_desktopDirectoryPath, statics,
                    [&] { return layerFolder(env, &storage::FileSystem::getDesktopDirectory); });
}
String* File_static_get_cacheDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_cacheDirectoryPath(), &FileClass::m_cacheDirectoryPath, statics,
                    [&] { return layerFolder(env, &storage::FileSystem::getCachesDirectory); });
}
String* File_static_get_appDataDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_appDataDirectoryPath(), &FileClass::m_appDataDirectoryPath, statics,
                    [&] { return dataFolder(env); });
}
// public static function get appStorageDirectoryPath():String {
//   if (m_appStorageDirectoryPath == null)
//     m_appStorageDirectoryPath = normalizePath(appDataDirectoryPath + separator + "Local Store", null, false);
//   return m_appStorageDirectoryPath;
// }
String* File_static_get_appStorageDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_appStorageDirectoryPath(), &FileClass::m_appStorageDirectoryPath, statics, [&] {
    return normalizedPath(utf8String(fileClass(env).appDataDirectoryPath()) + "/Local Store", nullptr, false);
  });
}
String* File_static_get_appResourceDirectoryPath(ClassClosure*, MethodEnv* env) {
  FileClass statics = fileClass(env);
  return cachedPath(env, statics.m_appResourceDirectoryPath(), &FileClass::m_appResourceDirectoryPath, statics,
                    [&] { return bundleFolder(env); });
}

// public static function get applicationStorageDirectory():File {
//   var folder:File = getFile(appStorageDirectoryPath, kFilePermissionLocalStore, 0);
//   if (ensureappStorageDir) { folder.createDirectory(); ensureappStorageDir = false; }
//   return folder;
// }
// A failed creation raises and is tried again at the next call.
File File_static_get_applicationStorageDirectory(ClassClosure* cls, MethodEnv* env) {
  AotBody cx(env);
  File folder = makeFile(cx, utf8String(fileClass(env).appStorageDirectoryPath()), kLocalStore, 0);
  FileClass statics(cls);
  if (statics.ensureappStorageDir()) {
    folder.createDirectory();
    statics.ensureappStorageDir(false);
  }
  return folder;
}

// public static function get applicationDirectory():File {
//   return getFile(appResourceDirectoryPath, kFilePermissionAppResource, 0);
// }
// Null without an application folder.
File File_static_get_applicationDirectory(ClassClosure*, MethodEnv* env) {
  const AppUrlFolders* folders = storage::scriptAppFolders(env->toplevel());
  if (!folders || folders->bundle.empty()) return nullptr;
  AotBody cx(env);
  return makeFile(cx, utf8String(fileClass(env).appResourceDirectoryPath()), kAppResource, 0);
}

File File_static_get_userDirectory(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  return makeFile(cx, utf8String(fileClass(env).userDirectoryPath()), 0, 0);
}
File File_static_get_documentsDirectory(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  return makeFile(cx, utf8String(fileClass(env).documentsDirectoryPath()), 0, 0);
}
File File_static_get_desktopDirectory(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  return makeFile(cx, utf8String(fileClass(env).desktopDirectoryPath()), 0, 0);
}
File File_static_get_cacheDirectory(ClassClosure*, MethodEnv* env) {
  AotBody cx(env);
  return makeFile(cx, utf8String(fileClass(env).cacheDirectoryPath()), 0, 0);
}
// Neither exists on this platform.
File File_static_get_workingDirectory(ClassClosure*, MethodEnv*) { return nullptr; }
File File_static_get_applicationRemovableStorageDirectory(ClassClosure*, MethodEnv*) { return nullptr; }

// One File per root folder of the machine: "/".
ArrayObject* File_static_getRootDirectories(ClassClosure*, MethodEnv* env) {
  storage::FileReferenceObject::demand(env->toplevel(), "fileRead");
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
