/*
 * Chooses a policy object for a sandbox kind and gives the policies' answers to access questions.
 * The base class supplies default answers, and the runtime and application policies override some
 * of them with fixed codes or a test of the other domain. A domain record gets its policy at
 * construction from its kind and registry, and can later be turned into a runtime domain, which
 * replaces that policy. A record may have no policy at all, so its users must allow for null.
 */
#include "memory/base/SandboxPolicy.h"

#include "memory/gc/AllocFlags.h"

namespace qz {

namespace {
constexpr uint32_t kPolicyFlags = ZeroFill | HoldsPointers;
}

SandboxPolicy* SandboxPolicy::create(GC* gc, SandboxKind kind, PlayerVmCore* core) {
  if (!gc) return nullptr;
  // The three local kinds share one policy class, which takes no core; a caller that must tell
  // them apart has to look at the record's kind.
  switch (kind) {
    case SandboxKind::LocalWithFile:
    case SandboxKind::LocalWithNetwork:
    case SandboxKind::LocalTrusted:
      return new (gc, kPolicyFlags) LocalSandboxPolicy();
    case SandboxKind::Runtime:
      return new (gc, kPolicyFlags) RuntimeSandboxPolicy(core);
    case SandboxKind::Application:
      return new (gc, kPolicyFlags) ApplicationSandboxPolicy(core);
    // Remote has no policy object; it leaves the switch and gets null, as does a value outside the
    // enumeration.
    case SandboxKind::Remote:
      break;
  }
  return nullptr;
}

SandboxPolicy::~SandboxPolicy() = default;

int32_t SandboxPolicy::navigationDecision(SecurityContext*, const char*) { return 0; }
int32_t SandboxPolicy::urlAccessDecision(NetworkRequest*) { return 0; }
int32_t SandboxPolicy::loaderAccess(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::loadedContentAccess(SecurityContext*, SecurityContext*) { return 0; }
int32_t SandboxPolicy::domainAccessFrom(SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::domainAccessTo(SecurityDomainRecord*) { return 0; }
int32_t SandboxPolicy::displayObjectAccess(SecurityContext*, DisplayObject*) { return 0; }
// The default here is 2, not the 0 of the other integer answers, so a subclass that doesn't
// override it passes 2 on.
int32_t SandboxPolicy::domainMatch(SecurityDomainRecord*, const char*, int32_t) { return 2; }
const char* SandboxPolicy::domainName(SecurityContext*) { return nullptr; }
String* SandboxPolicy::sharedObjectRoot(SecurityContext*, String*) { return nullptr; }
String* SandboxPolicy::sharedObjectDomain(SecurityContext*, String*) { return nullptr; }
String* SandboxPolicy::sharedObjectPath(SecurityContext*, String*) { return nullptr; }
// False comes back with the output value untouched, so a caller must not read it then.
bool SandboxPolicy::legacyGetProperty(LegacyObject*, const char*, LegacyValue*) { return false; }
bool SandboxPolicy::legacySetProperty(LegacyObject*, const char*, const LegacyValue*, int32_t) {
  return false;
}

int32_t LocalSandboxPolicy::allowsCustomReferer() { return 0; }

int32_t RuntimeSandboxPolicy::urlAccessDecision(NetworkRequest*) { return 1; }
int32_t RuntimeSandboxPolicy::allowsCustomReferer() { return 1; }
// These repeat the base answers, so a change to the base defaults would not reach runtime domains.
String* RuntimeSandboxPolicy::sharedObjectRoot(SecurityContext*, String*) { return nullptr; }
String* RuntimeSandboxPolicy::sharedObjectDomain(SecurityContext*, String*) { return nullptr; }
String* RuntimeSandboxPolicy::sharedObjectPath(SecurityContext*, String*) { return nullptr; }

int32_t ApplicationSandboxPolicy::urlAccessDecision(NetworkRequest*) { return 1; }
int32_t ApplicationSandboxPolicy::allowsCustomReferer() { return 1; }

SecurityDomainRecord::SecurityDomainRecord(SecurityRegistryServices* registry, SandboxKind kind)
    : sandboxKind_(kind), registry_(registry) {
  // The kind and registry are already stored when this returns early; only the policy is left
  // unset.
  if (kind == SandboxKind::Remote || !registry) return;
  setPolicy(SandboxPolicy::create(registry->collector(), kind, registry->vmCore()));
}

void SecurityDomainRecord::setPolicy(SandboxPolicy* policy) {
  policy_.setAt(policy);
}

int32_t RuntimeSandboxPolicy::domainAccessFrom(SecurityDomainRecord*) { return 1; }
// Answers 5 for every record, another runtime domain included, unlike the application policy,
// which looks at the other side.
int32_t RuntimeSandboxPolicy::domainAccessTo(SecurityDomainRecord*) { return 5; }

int32_t ApplicationSandboxPolicy::domainAccessFrom(SecurityDomainRecord*) { return 1; }
int32_t ApplicationSandboxPolicy::domainAccessTo(SecurityDomainRecord* other) {
  if (!other) return 5;
  const SandboxKind kind = other->sandboxKind();
  // The whole chain of || is the condition of the ?:, so one match is enough for 1. A LocalTrusted
  // record without the application mark gives 5; one that went through makeRuntimeDomain gives 1
  // by its mark and by its kind.
  return other->isApplicationContent() || kind == SandboxKind::Runtime || kind == SandboxKind::Application ? 1 : 5;
}

void SecurityDomainRecord::makeRuntimeDomain() {
  sandboxKind_ = SandboxKind::Runtime;
  applicationContent_ = 1;
  // Without a registry the collector is null and create answers null: the record is then marked as
  // a runtime domain but has no policy.
  GC* gc = registry_ ? registry_->collector() : nullptr;
  PlayerVmCore* core = registry_ ? registry_->vmCore() : nullptr;
  setPolicy(SandboxPolicy::create(gc, SandboxKind::Runtime, core));
}

}  // namespace qz
