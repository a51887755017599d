#include "security/SandboxPolicy.h"

#include "memory/gc/AllocFlags.h"

namespace qz {

namespace {
constexpr uint32_t kPolicyFlags = ZeroFill | HoldsPointers;
}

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

int32_t SandboxPolicy::checkNavigation(SecurityContext*, const char*) { return 0; }
int32_t SandboxPolicy::checkRequest(NetworkRequest*) { return 0; }
int32_t SandboxPolicy::loaderLoadCheck(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::loadedContentCheck(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::requesterAccess(SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::targetAccess(SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 0; }
int32_t SandboxPolicy::urlMatch(SecurityDomainRecord*, const char*, int32_t) { return 2; }
const char* SandboxPolicy::localStorageName(SecurityContext*) { return nullptr; }
String* SandboxPolicy::sharedObjectRoot(SecurityContext*, String*) { return nullptr; }
String* SandboxPolicy::sharedObjectFolder(SecurityContext*, String*) { return nullptr; }
String* SandboxPolicy::sharedObjectSubfolder(SecurityContext*, String*) { return nullptr; }
bool SandboxPolicy::legacyGetProperty(LegacyObject*, const char*, LegacyValue*) { return false; }
bool SandboxPolicy::legacySetProperty(LegacyObject*, const char*, const LegacyValue*, int32_t) {
  return false;
}

int32_t LocalSandboxPolicy::sendsReferrer() { return 0; }

int32_t RuntimeSandboxPolicy::checkRequest(NetworkRequest*) { return 1; }
int32_t RuntimeSandboxPolicy::sendsReferrer() { return 1; }
String* RuntimeSandboxPolicy::sharedObjectRoot(SecurityContext*, String*) { return nullptr; }
String* RuntimeSandboxPolicy::sharedObjectFolder(SecurityContext*, String*) { return nullptr; }
String* RuntimeSandboxPolicy::sharedObjectSubfolder(SecurityContext*, String*) { return nullptr; }

int32_t RuntimeSandboxPolicy::checkNavigation(SecurityContext*, const char*) { return 1; }
int32_t RuntimeSandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 1; }

int32_t ApplicationSandboxPolicy::checkRequest(NetworkRequest*) { return 1; }
int32_t ApplicationSandboxPolicy::checkNavigation(SecurityContext*, const char*) { return 1; }
int32_t ApplicationSandboxPolicy::displayContentAccess(SecurityContext*, DisplayObject*) { return 1; }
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

SecurityDomainRecord::SecurityDomainRecord(SecurityRegistryServices* registry, SandboxKind kind)
    : sandboxKind_(kind), registry_(registry) {
  if (kind == SandboxKind::Remote || !registry) return;
  setPolicy(SandboxPolicy::create(registry->collector(), kind, registry->vmCore()));
}

void SecurityDomainRecord::setPolicy(SandboxPolicy* policy) {
  policy_.setAt(policy);
}

int32_t RuntimeSandboxPolicy::requesterAccess(SecurityDomainRecord*) { return 1; }
int32_t RuntimeSandboxPolicy::targetAccess(SecurityDomainRecord*) { return 5; }

int32_t ApplicationSandboxPolicy::requesterAccess(SecurityDomainRecord*) { return 1; }
int32_t ApplicationSandboxPolicy::targetAccess(SecurityDomainRecord* other) {
  if (!other) return 5;
  const SandboxKind kind = other->sandboxKind();
  return other->isApplicationContent() || kind == SandboxKind::Runtime || kind == SandboxKind::Application ? 1 : 5;
}

void SecurityDomainRecord::makeRuntimeDomain() {
  sandboxKind_ = SandboxKind::Runtime;
  applicationContent_ = 1;
  GC* gc = registry_ ? registry_->collector() : nullptr;
  PlayerVmCore* core = registry_ ? registry_->vmCore() : nullptr;
  setPolicy(SandboxPolicy::create(gc, SandboxKind::Runtime, core));
}

}  // namespace qz
