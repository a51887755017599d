// The legacy native class 2106: the shared-object methods that both script
// layers reach through a core whose native data is the shared object.
#include <mutex>

#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/SharedObjectFolders.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "storage/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "storage/filesystem/FileSystem.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {

namespace lg = legacy;

namespace {

// The method numbers of the class (the ActionScript 3 constants are the same).
enum SharedObjectMethod : uint64_t {
  kConnect = 0,
  kSend = 1,
  kFlush = 2,
  kClose = 3,
  kGetSize = 4,
  kSetFps = 5,
  kClear = 6,
  kFindLocal = 202,
  kCreateLocal = 204,
  kDeleteAll = 206,
  kGetDiskUsage = 207,
  kCreateScriptLocal = 302,
};

bool sameKeyNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Methods 206 and 207, for application content only: the paths of the name
// "dummy" under the URL's domain give the folders; the application's own
// "#SharedObjects" folder is never touched. Answers the disk usage left.
bool legacyFolderOperation(lg::LegacyNativeCall* call, bool deleteAll, int32_t* usageOut) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 1 || (lg::legacyValueKind(call->args[0]) != lg::LegacyTag::kString &&
                         lg::legacyValueKind(call->args[0]) != lg::LegacyTag::kName)) {
    return false;
  }
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  const SharedObjectOrigin own = sharedObjectOriginOf(rt.currentContext(), "dummy");
  if (!registry || !own.applicationContent) return false;
  std::string url = rt.toText(call->args[0]);
  if (url.rfind("http://a.", 0) == 0) url.erase(7, 2);
  std::string protectedFolder;
  if (!own.storageRoot.empty()) protectedFolder = own.storageRoot + "/" + own.storageFolderName;
  const SharedObjectRoots* roots = registry->nonApplicationRoots();
  if (!roots) return false;
  // "file:///" stands for both kinds of local content.
  std::vector<std::string> urls;
  if (url == "file:///") urls = {"file:///local", "file:///localWithNet"};
  else urls = {url};
  uint64_t usage = 0;
  for (const std::string& each : urls) {
    SharedObjectOrigin origin;
    origin.contentUrl = each;
    if (each.rfind("file://", 0) == 0) {
      origin.contentUrl = "file:///";
      origin.localKind = each == "file:///local" ? 1 : each == "file:///localWithNet" ? 2 : 0;
    }
    SharedObjectPaths paths;
    if (!buildSharedObjectPaths(origin, roots, "dummy", nullptr, SharedObjectSecurity::Plain, SharedObjectUse::LookUp,
                                &paths)) {
      continue;
    }
    if (deleteAll) {
      deleteSharedObjectFolderTree(paths.fallbackDomainFolder, protectedFolder, true);
      deleteSharedObjectFolderTree(paths.domainFolder, protectedFolder, true);
      // Open shared objects of that domain write themselves again at their next flush.
      for (SharedObjectObject* open : registry->entries()) {
        if (sameKeyNoCase(open->paths().domainFolder, paths.domainFolder)) open->markNeedsWrite();
      }
    }
    usage += sharedObjectFolderDiskUsage(paths.domainFolder, protectedFolder, "", true);
  }
  *usageOut = clampDiskUsage(usage);
  return true;
}

bool startsWithHttps(std::string url) {
  while (!url.empty() && url.front() == ' ') url.erase(0, 1);
  if (url.size() < 6) return false;
  for (size_t i = 0; i < 6; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != "https:"[i]) return false;
  }
  return true;
}

// What a find or a creation of a local shared object asks: the name, the
// local path (absent when undefined or null) and the secure flag, from
// argument `first` on. The name is an object's string value.
struct LocalRequest {
  std::string name;
  bool hasLocal = false;
  std::string localPath;
  bool secure = false;
};

LocalRequest readLocalRequest(lg::LegacyNativeCall* call, int32_t first) {
  lg::LegacyRuntime& rt = *call->runtime;
  LocalRequest r;
  rt.objectToStringInPlace(&call->args[first]);
  r.name = rt.toText(call->args[first]);
  if (call->argc > first + 1) {
    const uint32_t kind = lg::legacyValueKind(call->args[first + 1]);
    r.hasLocal = kind != lg::legacyWordKind(lg::kLegacyUndefined) && kind != lg::legacyWordKind(lg::kLegacyNull);
    if (r.hasLocal) r.localPath = rt.toText(call->args[first + 1]);
  }
  r.secure = call->argc > first + 2 && rt.toBoolean(call->args[first + 2]);
  return r;
}

// Whether content of `context` may keep local shared objects: never without
// networking (application content aside), content of another domain than
// the root's only as the player's storage permission allows, secure ones
// only for content loaded over https.
bool mayKeepLocal(Player* player, SecurityContext* context, const SharedObjectOrigin& origin, bool secure) {
  if (!context) return false;
  if (!origin.applicationContent && player->allowNetworkingMode() == 2) return false;
  SecurityContext* root = player->rootSecurityContext();
  if (!origin.applicationContent && root && root->exactRecord() != context->exactRecord() &&
      !player->allowsForeignSharedObjects()) {
    return false;
  }
  return !secure || startsWithHttps(origin.contentUrl);
}

// Method 202: (name, [local path], [secure]); the open shared object's core, else null.
lg::LegacyValue findLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (call->argc < 1 || !registry) return lg::kLegacyNull;
  const LocalRequest r = readLocalRequest(call, 0);
  SecurityContext* context = rt.currentContext();
  const SharedObjectOrigin origin = sharedObjectOriginOf(context, r.name);
  SharedObjectPaths paths;
  if (!mayKeepLocal(player, context, origin, r.secure) ||
      !buildSharedObjectPaths(origin, nullptr, r.name, r.hasLocal ? &r.localPath : nullptr,
                              r.secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                              SharedObjectUse::LookUp, &paths)) {
    return lg::kLegacyNull;
  }
  // The registry holds its entries' cores, so a found one is alive: no reap is needed.
  if (SharedObjectObject* open = registry->find(paths.registryKey, paths.secure)) return rt.fromObject(open->legacyCore());
  if (LegacyLocalSharedObject* open = registry->findLegacy(paths.registryKey, paths.secure)) return rt.fromObject(open->core());
  return lg::kLegacyNull;
}

// The paths a creation of `r` by content of `context` writes to; false when
// the content may not keep it or the paths cannot be derived.
bool creationPaths(Player* player, SharedObjectRegistry* registry, SecurityContext* context, const LocalRequest& r,
                   SharedObjectOrigin* origin, SharedObjectPaths* paths) {
  *origin = sharedObjectOriginOf(context, r.name);
  if (!mayKeepLocal(player, context, *origin, r.secure)) return false;
  SharedObjectRoots appRoots;
  const SharedObjectRoots* roots = registry->rootsFor(*origin, &appRoots);
  return roots && buildSharedObjectPaths(*origin, roots, r.name, r.hasLocal ? &r.localPath : nullptr,
                                         r.secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                                         SharedObjectUse::Create, paths);
}

std::string storedName(std::string name) {
  if (!name.empty() && name.front() == '/') name.erase(0, 1);
  return name;
}

// Method 204: (new bare object, name, [local path], [secure]).
bool createLegacyLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (call->argc < 2 || !registry) return false;
  lg::LegacyObject* target = lg::legacyObjectOf(call->args[0]);
  const LocalRequest r = readLocalRequest(call, 1);
  if (!target) return false;
  SharedObjectOrigin origin;
  SharedObjectPaths paths;
  if (!creationPaths(player, registry, target->securityContext(), r, &origin, &paths)) return false;
  return makeLegacyLocalSharedObject(registry, target, r.name, paths, origin.applicationContent);
}

// Method 302: (core of a new ActionScript 3 SharedObject, name, [local path],
// [secure]). The call's script object is that SharedObject; anything else
// is not a call the player makes, and stops the content.
bool createScriptLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (!registry) return false;
  auto* made = dynamic_cast<SharedObjectObject*>(static_cast<ScriptObject*>(call->scriptObject));
  lg::LegacyObject* core = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  if (!made || !core || made->legacyCore() != core || made->isAttached() || call->argc < 2) {
    player->abortContent();
    rt.setContentAborted();
    return false;
  }
  const LocalRequest r = readLocalRequest(call, 1);
  SharedObjectOrigin origin;
  SharedObjectPaths paths;
  if (!creationPaths(player, registry, core->securityContext(), r, &origin, &paths)) return false;
  // The application's store of an earlier content file name stays its own.
  if (origin.applicationContent) (void)registry->fileSystemFor(true).linkLegacyContentFolder(paths.fallbackPath.c_str());
  if (!made->attach(registry, storedName(r.name), std::move(paths), origin.applicationContent)) return false;
  made->resetData();
  registry->add(made);
  made->readFile();
  return true;
}

}  // namespace

void reportSharedObjectFailure(lg::LegacyRuntime& rt) {
  lg::LegacyObject* info = rt.newObject();
  rt.linkToGlobalClass(info, "Object");
  info->setMemberByCString("code", rt.string("SharedObject.Failed"));
  info->setMemberByCString("level", rt.string("error"));
  info->setMemberByCString("description", rt.string("Could not create shared object."));
  lg::LegacyObject* receiver = rt.global();
  lg::LegacyValue system = lg::kLegacyUndefined;
  if (rt.getMemberByCString(receiver, "System", &system) && lg::legacyObjectOf(system)) {
    receiver = lg::legacyObjectOf(system);
  }
  const lg::LegacyValue arg = rt.fromObject(info);
  (void)rt.callMethod(rt.fromObject(receiver), "onStatus", &arg, 1);
}

void ensureSharedObjectNatives() {
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(2106, &legacySharedObjectNatives); });
}

void installSharedObjectClassMethods(lg::LegacyRuntime& rt) {
  ensureSharedObjectNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(rt.global(), "SharedObject", &cls) || !lg::legacyObjectOf(cls)) return;
  lg::LegacyObject* c = lg::legacyObjectOf(cls);
  if (c->findMemberByCString("deleteAll")) return;
  const struct {
    const char* name;
    uint32_t index;
  } methods[] = {{"deleteAll", kDeleteAll}, {"getDiskUsage", kGetDiskUsage}};
  for (const auto& m : methods) {
    lg::LegacyValue f = lg::kLegacyUndefined;
    lg::makeLegacyNativeFunction(rt, 2106, m.index, false, &f);
    c->setMemberByCString(m.name, f, lg::LegacyAttribute::kDontEnum);
  }
}

void legacySharedObjectNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Arguments read as strings or numbers are converted first.
  if ((call->index == kConnect) && call->argc > 1) rt.objectToStringInPlace(&call->args[1]);
  if (call->index == kSetFps && call->argc > 0) rt.objectToNumberInPlace(&call->args[0]);
  if (call->index == kFindLocal) {
    call->result = findLocal(call);
    return;
  }
  if (call->index == kCreateLocal || call->index == kCreateScriptLocal) {
    const bool made = call->index == kCreateLocal ? createLegacyLocal(call) : createScriptLocal(call);
    if (!made && !rt.contentAborted()) reportSharedObjectFailure(rt);
    call->result = lg::legacyBooleanWord(made);
    return;
  }
  if (call->index == kDeleteAll || call->index == kGetDiskUsage) {
    int32_t usage = 0;
    if (legacyFolderOperation(call, call->index == kDeleteAll, &usage)) call->result = rt.integer(usage);
    return;
  }
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  if (!self || self->kind() != lg::LegacyKind::kSharedObject) return;
  auto* so = static_cast<LocalSharedObject*>(self->nativeData());
  if (!so) return;
  switch (call->index) {
    case kConnect:
      call->result = lg::kLegacyFalse;  // a local shared object connects to nothing
      break;
    case kFlush:
      // The minimum disk space is not checked: the storage allowance is unlimited.
      if (so->isPersistent()) call->result = lg::legacyBooleanWord(so->flush());
      break;
    case kClose:
      so->close();
      break;
    case kGetSize:
      call->result = rt.integer(so->imageSize());
      break;
    case kClear:
      so->clear();
      break;
    case kSend:
    case kSetFps:
    default:
      break;
  }
}

}  // namespace qz
