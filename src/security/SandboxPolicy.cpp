/*
 * Answers a sandbox's security questions through one virtual interface. The base class gives fixed
 * default answers, and the local, runtime and application policies override those where their
 * sandbox differs. A domain record asks create for the policy of its kind when it is built, and
 * again when it is turned into a runtime domain; a remote record gets none. Several application
 * answers first check that the asking context is itself in the application sandbox, then find the
 * player or core through that context or through the core given at creation.
 */
#include "security/SandboxPolicy.h"

#include "memory/gc/AllocFlags.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "player/PlayerSettingsStore.h"
#include "player/PlayerVmCore.h"
#include "security/AppUrls.h"
#include "security/SandboxKinds.h"
#include "security/SecurityContext.h"

namespace qz {

namespace {
constexpr uint32_t kPolicyFlags = ZeroFill | HoldsPointers;
constexpr int32_t kLocalSandboxesCannotLoadEachOther = 2140;

// A null context, or one without an effective record, yields -1. That equals none of the kinds 0
// to 5, so the comparisons made with the result treat such a context as belonging to no sandbox.
int32_t sandboxOf(SecurityContext* context) {
  return context && context->effectiveRecord() ? context->sandboxType() : -1;
}
// The context's registry knows its player even before a VM core exists.
Player* playerOf(SecurityContext* context, PlayerVmCore* core) {
  // The result is null when neither the registry nor the core leads to a player, so callers test
  // it before use.
  Player* player = context && context->registry ? context->registry->player() : nullptr;
  return player ? player : core ? core->player() : nullptr;
}
}  // namespace

// Null comes back for a missing collector and for the remote kind, so a record must be able to
// live without a policy. The three local kinds share one class that isn't told which of them it
// serves; its checks read the kind from the contexts instead.
SandboxPolicy* SandboxPolicy::create(GC* gc, SandboxKind kind, PlayerVmCore* core) {
  if (!gc) return nullptr;
  switch (kind) {
    case SandboxKind::LocalWithFile:
    case SandboxKind::LocalWithNetwork:
    case SandboxKind::LocalTrusted:
      return new (gc, kPolicyFlags) LocalSandboxPolicy();
    case SandboxKind::Runtime:
      return new (gc, kPolicyFlags) RuntimeSandboxPolicy(core);
    case SandboxKind::Application:
      return new (gc, kPolicyFlags) ApplicationSandboxPolicy(core);
    case SandboxKind::Remote:
      break;
  }
  return nullptr;
}

SandboxPolicy::~SandboxPolicy() = default;

int32_t SandboxPolicy::checkNavigation(const UrlRecord&, SecurityContext*, Player*, int32_t) { return 0; }
int32_t SandboxPolicy::checkRequest(NetworkRequest*) { return 0; }
int32_t SandboxPolicy::loaderLoadCheck(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::loadedContentCheck(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::requesterAccess(SecurityDomainRecord*, SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::targetAccess(SecurityDomainRecord*, SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::reservedQuery() { return 0; }
int32_t SandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 0; }
// The default here is 2 rather than 0, because in the application override 0 stands for a URL that
// does not match and 1 for one that does.
int32_t SandboxPolicy::urlMatch(SecurityDomainRecord*, const char*, int32_t) { return 2; }
std::optional<std::string> SandboxPolicy::storageDomainName(SecurityContext*) { return std::nullopt; }
std::optional<std::string> SandboxPolicy::storageRoot(SecurityContext*, const std::string&) {
  return std::nullopt;
}
std::optional<std::string> SandboxPolicy::storageFolderName(SecurityContext*, const std::string&) {
  return std::nullopt;
}
std::optional<std::string> SandboxPolicy::storageNamePrefix(SecurityContext*, const std::string&) {
  return std::nullopt;
}
int32_t SandboxPolicy::settingQuery(SecurityContext*, const std::string&, SettingValue*) { return 0; }
int32_t SandboxPolicy::settingWriteHandled(SecurityContext*, const std::string&, const SettingValue&, int32_t) {
  return 0;
}
bool SandboxPolicy::legacyGetProperty(legacy::LegacyObject*, const char*, uint64_t*) { return false; }
bool SandboxPolicy::legacySetProperty(legacy::LegacyObject*, const char*, const uint64_t*, int32_t) {
  return false;
}

int32_t LocalSandboxPolicy::sendsReferrer() { return 0; }
int32_t LocalSandboxPolicy::reservedQuery() { return 5; }
// Refuses just the mixed pair, in either order: localWithFile (1) loading localWithNetwork (2)
// gives 2140, while 1 with 1, or localTrusted (3) with 1, gives 0.
int32_t LocalSandboxPolicy::loadedContentCheck(SecurityContext* loader, SecurityContext* loaded) {
  const int32_t a = sandboxOf(loader), b = sandboxOf(loaded);
  const auto withFileOrNetwork = [](int32_t k) { return k == kSandboxLocalWithFile || k == kSandboxLocalWithNetwork; };
  return withFileOrNetwork(a) && withFileOrNetwork(b) && a != b ? kLocalSandboxesCannotLoadEachOther : 0;
}

int32_t RuntimeSandboxPolicy::checkRequest(NetworkRequest*) { return 1; }
int32_t RuntimeSandboxPolicy::sendsReferrer() { return 1; }
int32_t RuntimeSandboxPolicy::reservedQuery() { return 1; }

int32_t RuntimeSandboxPolicy::checkNavigation(const UrlRecord&, SecurityContext*, Player*, int32_t) { return 1; }
int32_t RuntimeSandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 1; }

int32_t ApplicationSandboxPolicy::checkRequest(NetworkRequest*) { return 1; }
int32_t ApplicationSandboxPolicy::checkNavigation(const UrlRecord&, SecurityContext*, Player*, int32_t) { return 1; }
int32_t ApplicationSandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 1; }
// Compares the first four characters with "app:", ignoring ASCII case, so "APP:/x" gives 1. The
// loop returns at the first difference, which keeps it inside short text: for "ap" the terminating
// zero differs from the second 'p' and the answer is 0.
int32_t ApplicationSandboxPolicy::urlMatch(SecurityDomainRecord* record, const char* url, int32_t) {
  if (!record || record->sandboxKind() != SandboxKind::Application) return 2;
  if (!url) return 0;
  const char* app = "app:";
  for (int i = 0; i < 4; ++i) {
    const char c = url[i] >= 'A' && url[i] <= 'Z' ? char(url[i] - 'A' + 'a') : url[i];
    if (c != app[i]) return 0;
  }
  return 1;
}
int32_t ApplicationSandboxPolicy::sendsReferrer() { return 1; }
int32_t ApplicationSandboxPolicy::reservedQuery() { return 1; }

std::optional<std::string> ApplicationSandboxPolicy::storageDomainName(SecurityContext* context) {
  if (sandboxOf(context) != kSandboxApplication) return std::nullopt;
  // A record made before the core existed reaches it through its player.
  Player* player = playerOf(context, core_);
  PlayerVmCore* core = core_ ? core_ : player ? player->vmCore() : nullptr;
  // An empty name is turned into no answer, so a caller that receives a name can rely on it having
  // text.
  if (!core || !core->nativeApplication() || core->applicationStorageName().empty()) return std::nullopt;
  return core->applicationStorageName();
}

// The loader alone decides. An unknown loader, whose kind reads as -1, is refused with 2140 like a
// remote or local one.
int32_t ApplicationSandboxPolicy::loadedContentCheck(SecurityContext* loader, SecurityContext*) {
  const int32_t kind = sandboxOf(loader);
  return kind == kSandboxRuntime || kind == kSandboxApplication ? 0 : kLocalSandboxesCannotLoadEachOther;
}

std::optional<std::string> ApplicationSandboxPolicy::storageRoot(SecurityContext* context, const std::string&) {
  // The player is looked up just for an application context, so the single null test below covers
  // both a wrong sandbox and a missing player.
  Player* player = sandboxOf(context) == kSandboxApplication ? playerOf(context, core_) : nullptr;
  if (!player || player->applicationFolders().storage.empty()) return std::nullopt;
  return player->applicationFolders().storage;
}

std::optional<std::string> ApplicationSandboxPolicy::storageFolderName(SecurityContext* context, const std::string&) {
  if (sandboxOf(context) != kSandboxApplication) return std::nullopt;
  return std::string("#SharedObjects");
}

std::optional<std::string> ApplicationSandboxPolicy::storageNamePrefix(SecurityContext* context,
                                                                           const std::string&) {
  if (sandboxOf(context) != kSandboxApplication) return std::nullopt;
  // Before the host published the identity to the core, the player's own
  // application id names the same application.
  Player* player = playerOf(context, core_);
  PlayerVmCore* core = core_ ? core_ : player ? player->vmCore() : nullptr;
  std::string id = core ? core->applicationId() : std::string();
  if (id.empty() && player && player->globals()) id = player->globals()->applicationId;
  // An id of "demo" gives "#appid/demo".
  return "#appid/" + id;
}

// A result of 1 means that the output was written; 0 leaves it untouched.
int32_t ApplicationSandboxPolicy::settingQuery(SecurityContext* context, const std::string& name, SettingValue* out) {
  if (!out || sandboxOf(context) != kSandboxApplication) return 0;
  // A player closing or aborting its content answers nothing of its own.
  Player* player = playerOf(context, core_);
  if (!player || !player->userSettingsAnswer()) return 0;
  static const char* const kAllowed[] = {"allow", "always", "defaultalways", "p2pallow", "p2palways"};
  for (const char* allowed : kAllowed) {
    // Names are compared exactly, including case.
    if (name == allowed) {
      *out = SettingValue::ofBoolean(true);
      return 1;
    }
  }
  if (name == "klimit" || name == "defaultklimit") {
    *out = SettingValue::ofNumber(-2);  // no storage limit
  } else if (name == "windowlessDisable") {
    *out = SettingValue::ofBoolean(false);
  } else {
    *out = SettingValue::null();
  }
  // Names not listed above also end here, answered with null, so 1 does not mean that the name was
  // recognised.
  return 1;
}

// Reports each write as handled without reading the name or value; nothing is stored here.
int32_t ApplicationSandboxPolicy::settingWriteHandled(SecurityContext*, const std::string&, const SettingValue&,
                                                      int32_t) {
  return 1;
}

SecurityDomainRecord::SecurityDomainRecord(SecurityRegistryServices* registry, SandboxKind kind)
    : sandboxKind_(kind), registry_(registry) {
  // Without a registry there is no collector to allocate a policy from. The core passed on below
  // may still be null at this point, which is why the application policy can look it up later
  // through the context's player.
  if (kind == SandboxKind::Remote || !registry) return;
  setPolicy(SandboxPolicy::create(registry->collector(), kind, registry->vmCore()));
}

// Construction and makeRuntimeDomain both store through here. The argument may be null, since
// create returns null without a collector.
void SecurityDomainRecord::setPolicy(SandboxPolicy* policy) {
  policy_.setAt(policy);
}

int32_t RuntimeSandboxPolicy::requesterAccess(SecurityDomainRecord*, SecurityDomainRecord*) { return 1; }
// The two directions differ: a runtime record gets 1 as requester but answers 5 as target, whoever
// is on the other side.
int32_t RuntimeSandboxPolicy::targetAccess(SecurityDomainRecord*, SecurityDomainRecord*) { return 5; }

std::optional<std::string> RuntimeSandboxPolicy::storageDomainName(SecurityContext*) {
  // A named local, so that both references below stay valid while the name is built.
  const std::string none;
  const std::string& id = core_ ? core_->applicationId() : none;
  const std::string& publisher = core_ ? core_->publisherId() : none;
  if (id.empty() && publisher.empty()) return std::string("runtime##runtime");
  // Id "demo" with publisher "acme" gives "runtime#demo.acme", and a publisher alone gives
  // "runtime#.acme".
  std::string name = "runtime#" + id;
  if (!publisher.empty()) name += "." + publisher;
  return name;
}

int32_t ApplicationSandboxPolicy::requesterAccess(SecurityDomainRecord* requester, SecurityDomainRecord*) {
  return requester && requester->sandboxKind() == SandboxKind::Application ? 1 : 0;
}
int32_t ApplicationSandboxPolicy::targetAccess(SecurityDomainRecord* requester, SecurityDomainRecord*) {
  // Tested first because the requester's kind is read next.
  if (!requester) return 5;
  const SandboxKind kind = requester->sandboxKind();
  // The application content flag is enough by itself, so a flagged requester gets 1 even when its
  // kind is neither runtime nor application.
  return requester->isApplicationContent() || kind == SandboxKind::Runtime || kind == SandboxKind::Application ? 1
                                                                                                               : 5;
}

// Converts an existing record in place, replacing the policy chosen for its earlier kind. Kind and
// policy have to change together, or the record would report one sandbox and answer by the rules
// of another. Without a registry the collector is null, so the record becomes a runtime one with
// no policy.
void SecurityDomainRecord::makeRuntimeDomain() {
  sandboxKind_ = SandboxKind::Runtime;
  applicationContent_ = 1;
  GC* gc = registry_ ? registry_->collector() : nullptr;
  PlayerVmCore* core = registry_ ? registry_->vmCore() : nullptr;
  setPolicy(SandboxPolicy::create(gc, SandboxKind::Runtime, core));
}

}  // namespace qz
