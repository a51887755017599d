// The legacy native class 2106: the shared-object methods that both script
// layers reach through a core whose native data is the shared object.
#include <mutex>

#include "net/sharedobject/LegacyLocalSharedObject.h"
#include "net/sharedobject/SharedObjectFolders.h"
#include "net/sharedobject/SharedObjectObject.h"
#include "net/sharedobject/LocalSharedObject.h"
#include "net/sharedobject/SharedObjectPaths.h"
#include "net/sharedobject/SharedObjectRegistry.h"
#include "player/Player.h"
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
  // The methods from here on work without a shared object as this; the dispatcher handles them
  // before it checks for one.
  kCreateLocal = 204,
  kDeleteAll = 206,
  kGetDiskUsage = 207,
};

// Only A to Z are folded, so bytes outside ASCII, such as UTF-8 letters, must match exactly.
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
  const SharedObjectOrigin own = sharedObjectOriginOf(rt.currentContext(), player);
  // The right to do this depends on the calling content's own origin, not on the URL it passes. On
  // false, usageOut stays unwritten.
  if (!registry || !own.applicationContent) return false;
  std::string url = rt.toText(call->args[0]);
  if (url.rfind("http://a.", 0) == 0) url.erase(7, 2);
  std::string protectedFolder;
  // Stays empty when the application has no storage folder, and is handed to each delete and usage
  // call below.
  if (!own.applicationStorage.empty()) protectedFolder = own.applicationStorage + "/" + own.sharedObjectFolder;
  const SharedObjectRoots* roots = registry->nonApplicationRoots();
  if (!roots) return false;
  // "file:///" stands for both kinds of local content.
  std::vector<std::string> urls;
  if (url == "file:///") urls = {"file:///local", "file:///localWithNet"};
  else urls = {url};
  // Summed over all the URLs in 64 bits and narrowed once at the end.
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
      // A URL without usable paths adds nothing to the usage and does not fail the call.
      continue;
    }
    // Deleting comes before measuring, so deleteAll answers what is left while getDiskUsage only
    // measures.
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

// Method 204: (new bare object, name, [local path], [secure]).
bool createLegacyLocal(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  if (call->argc < 2) return false;
  rt.objectToStringInPlace(&call->args[1]);
  lg::LegacyObject* target = lg::legacyObjectOf(call->args[0]);
  Player* player = rt.player();
  SharedObjectRegistry* registry = SharedObjectRegistry::of(player);
  // The first argument must be an object, since the new shared object is built into it.
  if (!target || !registry) return false;
  const SharedObjectOrigin origin = sharedObjectOriginOf(rt.currentContext(), player);
  const std::string name = rt.toText(call->args[1]);
  // An argument of kind 2 or 10 counts as left out. Path building then gets a null pointer, which
  // keeps "no local path" apart from an empty one.
  const bool hasLocal = call->argc > 2 && lg::legacyValueKind(call->args[2]) != 2 && lg::legacyValueKind(call->args[2]) != 10;
  const std::string localPath = hasLocal ? rt.toText(call->args[2]) : std::string();
  const bool secure = call->argc > 3 && rt.toBoolean(call->args[3]);
  // The networking mode holds back only content from outside the application.
  if (!origin.applicationContent && player->allowNetworkingMode() == 2) return false;
  // A secure shared object can be made only by content whose own URL is https.
  if (secure && !startsWithHttps(origin.contentUrl)) return false;
  SharedObjectRoots appRoots;
  const SharedObjectRoots* roots = registry->rootsFor(origin, &appRoots);
  SharedObjectPaths paths;
  if (!roots || !buildSharedObjectPaths(origin, roots, name, hasLocal ? &localPath : nullptr,
                                        secure ? SharedObjectSecurity::Secure : SharedObjectSecurity::Plain,
                                        SharedObjectUse::Create, &paths)) {
    return false;
  }
  return makeLegacyLocalSharedObject(registry, target, name, paths, origin.applicationContent);
}

}  // namespace

void ensureSharedObjectNatives() {
  // call_once lets each install call come through here while the dispatcher is registered a single
  // time.
  static std::once_flag once;
  std::call_once(once, [] { lg::registerLegacyNativeDispatcher(2106, &legacySharedObjectNatives); });
}

void installSharedObjectClassMethods(lg::LegacyRuntime& rt) {
  ensureSharedObjectNatives();
  lg::LegacyValue cls = lg::kLegacyUndefined;
  // Without a global SharedObject that is an object there is nothing to extend, so this must run
  // after that class exists.
  if (!rt.getMemberByCString(rt.global(), "SharedObject", &cls) || !lg::legacyObjectOf(cls)) return;
  lg::LegacyObject* c = lg::legacyObjectOf(cls);
  // deleteAll serves as the mark of an earlier install: if it is there, neither method is added,
  // and a member that script put under that name is kept.
  if (c->findMemberByCString("deleteAll")) return;
  const struct {
    const char* name;
    uint32_t index;
  } methods[] = {{"deleteAll", kDeleteAll}, {"getDiskUsage", kGetDiskUsage}};
  for (const auto& m : methods) {
    lg::LegacyValue f = lg::kLegacyUndefined;
    lg::makeLegacyNativeFunction(rt, 2106, m.index, false, &f);
    // kDontEnum keeps the added methods out of for-in loops over the class.
    c->setMemberByCString(m.name, f, lg::LegacyAttribute::kDontEnum);
  }
}

void legacySharedObjectNatives(lg::LegacyNativeCall* call) {
  lg::LegacyRuntime& rt = *call->runtime;
  // Arguments read as strings or numbers are converted first.
  if ((call->index == kConnect) && call->argc > 1) rt.objectToStringInPlace(&call->args[1]);
  // The conversion replaces the argument in place and happens even though kSetFps does nothing
  // further on.
  if (call->index == kSetFps && call->argc > 0) rt.objectToNumberInPlace(&call->args[0]);
  if (call->index == kCreateLocal) {
    // Each failure inside becomes a plain false, so script gets a boolean whatever went wrong.
    call->result = lg::legacyBooleanWord(createLegacyLocal(call));
    return;
  }
  if (call->index == kDeleteAll || call->index == kGetDiskUsage) {
    int32_t usage = 0;
    // When the operation is refused, the result keeps the value it had on entry instead of reading
    // as a usage of 0.
    if (legacyFolderOperation(call, call->index == kDeleteAll, &usage)) call->result = rt.integer(usage);
    return;
  }
  lg::LegacyObject* self = lg::legacyObjectOf(call->thisValue);
  // The kind must be checked before the cast below, because the native data of another kind of
  // object is not a LocalSharedObject.
  if (!self || self->kind() != lg::LegacyKind::kSharedObject) return;
  auto* so = static_cast<LocalSharedObject*>(self->nativeData());
  // The object can have the right kind and still carry no native data; the call then ends with its
  // result unchanged.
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
    // These leave the result unchanged, as a number not listed here does.
    case kSend:
    case kSetFps:
    default:
      break;
  }
}

}  // namespace qz
