// The legacy native class 2106: the shared-object methods that both script
// layers reach through a core whose native data is the shared object.
#include <mutex>
#include <vector>

#include "storage/sharedobject/LegacyLocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "player/legacy/LegacyBridge.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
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
  kFindRemote = 203,
  kCreateLocal = 204,
  kCreateRemote = 205,
  kDeleteAll = 206,
  kGetDiskUsage = 207,
  kCreateScriptLocal = 302,
  kCreateScriptRemote = 303,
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

// The new ActionScript 3 SharedObject a call of method 302 or 303 is made
// for: its script object, whose fresh core is the first argument. Anything
// else is not a call the player makes, and stops the content (null).
SharedObjectObject* newScriptSharedObject(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  auto* made = dynamic_cast<SharedObjectObject*>(static_cast<ScriptObject*>(call->scriptObject));
  lg::LegacyObject* core = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  if (!made || !core || made->legacyCore() != core || made->isAttached() || call->argc < 2) {
    rt.player()->abortContent();
    rt.setContentAborted();
    return nullptr;
  }
  return made;
}

// Method 302: (core of a new ActionScript 3 SharedObject, name, [local path],
// [secure]).
bool createScriptLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (!registry) return false;
  SharedObjectObject* made = newScriptSharedObject(call);
  if (!made) return false;
  lg::LegacyObject* core = made->legacyCore();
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

// What a find or a creation of a remote shared object asks: the name, the
// server's URI (trimmed), the persistence (true: on the server; a local
// path: on the device as well) and the secure flag, from argument `first` on.
struct RemoteRequest {
  std::string name;
  std::string uri;
  bool serverPersistence = false;
  bool hasLocal = false;
  std::string localPath;
  bool secure = false;
};

RemoteRequest readRemoteRequest(lg::LegacyNativeCall* call, int32_t first) {
  lg::LegacyRuntime& rt = *call->runtime;
  RemoteRequest r;
  rt.objectToStringInPlace(&call->args[first]);
  r.name = rt.toText(call->args[first]);
  if (call->argc > first + 1) {
    const uint32_t kind = lg::legacyValueKind(call->args[first + 1]);
    if (kind != lg::legacyWordKind(lg::kLegacyUndefined) && kind != lg::legacyWordKind(lg::kLegacyNull)) {
      r.uri = trimConnectionUri(rt.toText(call->args[first + 1]));
    }
  }
  if (call->argc > first + 2) {
    const lg::LegacyValue persistence = call->args[first + 2];
    const uint32_t kind = lg::legacyValueKind(persistence);
    if (kind == lg::LegacyTag::kString || kind == lg::LegacyTag::kName) {
      r.hasLocal = true;
      r.localPath = rt.toText(persistence);
      r.serverPersistence = true;
    } else {
      r.serverPersistence = persistence == lg::kLegacyTrue;
    }
  }
  r.secure = call->argc > first + 3 && rt.toBoolean(call->args[first + 3]);
  return r;
}

// Whether content of `context` may mirror a server's shared object: never
// without networking; one kept on the device as a local one is.
bool mayKeepRemote(Player* player, SecurityContext* context, const SharedObjectOrigin& origin, const RemoteRequest& r) {
  if (!context || player->allowNetworkingMode() == 2) return false;
  if (r.hasLocal) return mayKeepLocal(player, context, origin, r.secure);
  return !r.secure || startsWithHttps(origin.contentUrl);
}

// The paths of a remote shared object; files only for one kept on the device.
bool remotePaths(SharedObjectRegistry* registry, const SharedObjectOrigin& origin, const RemoteRequest& r,
                 SharedObjectPaths* paths) {
  SharedObjectRoots appRoots;
  const SharedObjectRoots* roots = r.hasLocal ? registry->rootsFor(origin, &appRoots) : nullptr;
  if (r.hasLocal && !roots) return false;
  if (!buildSharedObjectPaths(origin, roots, r.name, r.hasLocal ? &r.localPath : nullptr,
                              r.secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                              r.hasLocal ? SharedObjectUse::Create : SharedObjectUse::LookUp, paths, &r.uri)) {
    return false;
  }
  return true;
}

uint16_t remoteFlags(const RemoteRequest& r) {
  uint16_t flags = r.secure ? SharedObjectObject::kFlagSecure : 0;
  if (r.hasLocal) flags |= SharedObjectObject::kFlagClientPersistence | SharedObjectObject::kFlagServerPersistence;
  else if (r.serverPersistence) flags |= SharedObjectObject::kFlagServerPersistence;
  return flags;
}

// Method 203: (name, URI, [persistence], [secure]); the open shared object's core, else null.
lg::LegacyValue findRemote(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (call->argc < 1 || !registry) return lg::kLegacyNull;
  const RemoteRequest r = readRemoteRequest(call, 0);
  SecurityContext* context = rt.currentContext();
  const SharedObjectOrigin origin = sharedObjectOriginOf(context, r.name);
  SharedObjectPaths paths;
  if (!mayKeepRemote(player, context, origin, r) ||
      !buildSharedObjectPaths(origin, nullptr, r.name, r.hasLocal ? &r.localPath : nullptr,
                              r.secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                              SharedObjectUse::LookUp, &paths, &r.uri)) {
    return lg::kLegacyNull;
  }
  SharedObjectObject* open = registry->findRemote(paths.registryKey, r.uri, r.serverPersistence, r.secure);
  if (!open) {
    LegacyLocalSharedObject* legacy = registry->findRemoteLegacy(paths.registryKey, r.uri, r.serverPersistence, r.secure);
    if (!legacy) return lg::kLegacyNull;
    if (legacy->isPersistent() != r.hasLocal) legacy->onStatus("SharedObject.BadPersistence", "error");
    return rt.fromObject(legacy->core());
  }
  // Asked to be kept on the device when it is not, or the other way round.
  if (open->isPersistent() != r.hasLocal) open->onStatus("SharedObject.BadPersistence", "error");
  return rt.fromObject(open->legacyCore());
}

// Method 205: (new bare object, name, URI, [persistence], [secure]): a
// legacy shared object of the server, kept on the device when the
// persistence is a local path.
bool createLegacyRemote(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (call->argc < 2 || !registry) return false;
  lg::LegacyObject* target = lg::legacyObjectOf(call->args[0]);
  if (!target || !target->isBareObject()) return false;
  const RemoteRequest r = readRemoteRequest(call, 1);
  SecurityContext* context = target->securityContext();
  const SharedObjectOrigin origin = sharedObjectOriginOf(context, r.name);
  if (!mayKeepRemote(player, context, origin, r)) return false;
  SharedObjectPaths paths;
  if (!remotePaths(registry, origin, r, &paths)) return false;
  auto* so = new LegacyLocalSharedObject(registry, target, storedName(r.name), std::move(paths),
                                         origin.applicationContent);
  so->makeRemote(r.uri, remoteFlags(r), player->frameInterval());
  if (so->isPersistent()) so->readFile();
  else so->resetData();
  return true;
}

// connect's arguments (the NetConnection, then parameters for the use
// request unless undefined or null) and its answer; the connection is made
// only where `mayBind`.
template <class RemoteObject>
void connectFromCall(lg::LegacyNativeCall* call, RemoteObject* so, bool mayBind) {
  lg::LegacyRuntime& rt = *call->runtime;
  lg::LegacyObject* connection = call->argc > 0 ? lg::legacyObjectOf(call->args[0]) : nullptr;
  RemoteSharedObjectConnector connector = remoteSharedObjectConnector();
  std::unique_ptr<RemoteSharedObjectConnection> bound =
      connection && connector && mayBind ? connector(connection) : nullptr;
  std::string parameters;
  bool hasParameters = false;
  if (call->argc > 1) {
    const uint32_t kind = lg::legacyValueKind(call->args[1]);
    hasParameters = kind != lg::legacyWordKind(lg::kLegacyUndefined) && kind != lg::legacyWordKind(lg::kLegacyNull);
    if (hasParameters) parameters = rt.toText(call->args[1]);
  }
  call->result = lg::legacyBooleanWord(so->connectRemote(std::move(bound), hasParameters ? &parameters : nullptr));
}

// The instance methods only a remote shared object of the legacy layer has.
void legacyRemoteMethod(lg::LegacyNativeCall* call, LegacyLocalSharedObject* so) {
  lg::LegacyRuntime& rt = *call->runtime;
  switch (call->index) {
    case kConnect:
      connectFromCall(call, so, true);
      break;
    case kSend:
      so->sendMessage(call->args, call->argc);
      break;
    case kSetFps:
      so->setSendRate(call->argc > 0 ? rt.toNumber(call->args[0]) : 0);
      break;
    case kClose:
      so->requestClose();
      break;
    default:
      break;
  }
}

// Method 303: (core of a new ActionScript 3 SharedObject, name, URI,
// [persistence], [secure]), as method 302.
bool createScriptRemote(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  if (!registry) return false;
  SharedObjectObject* made = newScriptSharedObject(call);
  if (!made) return false;
  lg::LegacyObject* core = made->legacyCore();
  const RemoteRequest r = readRemoteRequest(call, 1);
  SecurityContext* context = core->securityContext();
  const SharedObjectOrigin origin = sharedObjectOriginOf(context, r.name);
  if (!mayKeepRemote(player, context, origin, r)) return false;
  SharedObjectPaths paths;
  if (!remotePaths(registry, origin, r, &paths)) return false;
  if (!made->attach(registry, storedName(r.name), std::move(paths), origin.applicationContent)) return false;
  made->makeRemote(r.uri, remoteFlags(r), player->frameInterval());
  made->resetData();
  registry->add(made);
  if (made->isPersistent()) made->readFile();
  return true;
}

// The instance methods only a remote shared object of ActionScript 3 has.
void remoteMethod(lg::LegacyNativeCall* call, SharedObjectObject* so) {
  lg::LegacyRuntime& rt = *call->runtime;
  switch (call->index) {
    case kConnect:
      connectFromCall(call, so, so->isRemote());
      break;
    case kSend: {
      Toplevel* top = so->toplevel();
      std::vector<ScriptValue> values(size_t(call->argc > 0 ? call->argc : 0) + 1, kUndefinedValue);
      CollectorRoot root(top->core()->gc(), values.data(), values.size() * sizeof(ScriptValue), CollectorRoot::kStackLike);
      for (int32_t i = 0; i < call->argc; ++i) values[size_t(i)] = lg::legacyValueToScriptValue(top, call->args[i]);
      so->sendMessage(values.data(), call->argc);
      break;
    }
    case kSetFps:
      so->setSendRate(call->argc > 0 ? rt.toNumber(call->args[0]) : 0);
      break;
    case kClose:
      so->requestClose();
      break;
    default:
      break;
  }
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
  std::call_once(once, [] {
    lg::registerLegacyNativeDispatcher(2106, &legacySharedObjectNatives);
    // The connection cores reach the shared objects, and these the cores, only through these.
    installNetConnectionLink();
  });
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

namespace {

// getLocal / getRemote: the look-up method, then a new instance of the
// global SharedObject made by the creation method; null when refused.
void findOrCreate(lg::LegacyNativeCall* call, uint32_t findIndex, uint32_t createIndex) {
  lg::LegacyRuntime& rt = *call->runtime;
  std::vector<lg::LegacyValue> args(call->args, call->args + (call->argc > 0 ? call->argc : 0));
  lg::LegacyNativeCall find;
  find.runtime = &rt;
  find.argc = int32_t(args.size());
  find.args = args.data();
  find.index = findIndex;
  legacySharedObjectNatives(&find);
  if (rt.objectOfValue(find.result)) {
    call->result = find.result;
    return;
  }
  lg::LegacyObject* made = rt.newObject();
  lg::LegacyObjectRef held(made);
  rt.linkToGlobalClass(made, "SharedObject");
  std::vector<lg::LegacyValue> createArgs(call->args, call->args + (call->argc > 0 ? call->argc : 0));
  createArgs.insert(createArgs.begin(), rt.fromObject(made));
  lg::LegacyNativeCall create;
  create.runtime = &rt;
  create.argc = int32_t(createArgs.size());
  create.args = createArgs.data();
  create.index = createIndex;
  legacySharedObjectNatives(&create);
  call->result = create.result == lg::kLegacyTrue ? rt.fromObject(made) : lg::kLegacyNull;
}

void legacyGetLocal(lg::LegacyNativeCall* call) { findOrCreate(call, kFindLocal, kCreateLocal); }
void legacyGetRemote(lg::LegacyNativeCall* call) { findOrCreate(call, kFindRemote, kCreateRemote); }

}  // namespace

void installLegacySharedObjectClass(lg::LegacyRuntime& rt) {
  installSharedObjectClassMethods(rt);
  lg::LegacyValue cls = lg::kLegacyUndefined;
  if (!rt.getMemberByCString(rt.global(), "SharedObject", &cls) || !lg::legacyObjectOf(cls)) return;
  lg::LegacyObject* c = lg::legacyObjectOf(cls);
  if (c->findMemberByCString("getRemote")) return;
  const struct {
    const char* name;
    lg::LegacyNativeDispatcher function;
  } statics[] = {{"getLocal", &legacyGetLocal}, {"getRemote", &legacyGetRemote}};
  for (const auto& m : statics) {
    lg::LegacyObject* f = rt.newObject();
    f->setNativeFunction(m.function);
    rt.linkToGlobalClass(f, "Function", true);
    c->setMemberByCString(m.name, rt.fromObject(f), lg::LegacyAttribute::kDontEnum);
  }
  lg::LegacyValue proto = lg::kLegacyUndefined;
  lg::LegacyObject* p = rt.getMemberByCString(c, "prototype", &proto) ? lg::legacyObjectOf(proto) : nullptr;
  if (!p) return;
  const struct {
    const char* name;
    uint32_t index;
  } methods[] = {{"connect", kConnect}, {"send", kSend},   {"flush", kFlush}, {"close", kClose},
                 {"getSize", kGetSize}, {"setFps", kSetFps}, {"clear", kClear}};
  for (const auto& m : methods) {
    lg::LegacyValue f = lg::kLegacyUndefined;
    lg::makeLegacyNativeFunction(rt, 2106, m.index, false, &f);
    p->setMemberByCString(m.name, f, lg::LegacyAttribute::kDontEnum);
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
  if (call->index == kFindRemote) {
    call->result = findRemote(call);
    return;
  }
  if (call->index == kCreateLocal || call->index == kCreateRemote || call->index == kCreateScriptLocal ||
      call->index == kCreateScriptRemote) {
    const bool made = call->index == kCreateLocal         ? createLegacyLocal(call)
                      : call->index == kCreateRemote      ? createLegacyRemote(call)
                      : call->index == kCreateScriptLocal ? createScriptLocal(call)
                                                          : createScriptRemote(call);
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
  auto* script = dynamic_cast<SharedObjectObject*>(so);
  if (script && script->isRemote() &&
      (call->index == kConnect || call->index == kSend || call->index == kSetFps || call->index == kClose)) {
    remoteMethod(call, script);
    return;
  }
  auto* legacyRemote = script ? nullptr : dynamic_cast<LegacyLocalSharedObject*>(so);
  if (legacyRemote && legacyRemote->isRemote() &&
      (call->index == kConnect || call->index == kSend || call->index == kSetFps || call->index == kClose)) {
    legacyRemoteMethod(call, legacyRemote);
    return;
  }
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
