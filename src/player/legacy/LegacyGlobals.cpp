// The global objects and registered classes of the legacy layer, one set
// per security domain (kept by the domain's record), and one of the layer's
// own for code that runs without a context.
#include "player/legacy/LegacyGlobals.h"

#include <algorithm>
#include <vector>

#include "player/Player.h"
#include "security/SecurityContext.h"

namespace qz::legacy {

LegacyObject* LegacyClassRegistry::find(const std::string& name) const {
  auto found = classes_.find(name);
  return found == classes_.end() ? nullptr : found->second.get();
}

std::string LegacyClassRegistry::nameOf(const LegacyObject* cls) const {
  if (!cls) return std::string();
  for (const auto& [name, registered] : classes_) {
    if (registered.get() == cls) return name;
  }
  return std::string();
}

void LegacyClassRegistry::set(const std::string& name, LegacyObject* cls) {
  classes_.erase(name);
  if (cls) classes_.emplace(name, LegacyObjectRef(cls));
}

void legacyRegisterClass(LegacyNativeCall* call) {
  LegacyRuntime& rt = *call->runtime;
  call->result = kLegacyFalse;
  if (call->argc < 2) return;
  const std::optional<std::string> name = rt.toCStringCopy(rt.toStringValue(call->args[0]));
  if (!name || name->empty()) return;
  call->result = rt.registerClass(*name, legacyObjectOf(legacyHeld(call->args[1]))) ? kLegacyTrue : kLegacyFalse;
}

SecurityContext* LegacyRuntime::globalsContext() const {
  if (currentContext_) return currentContext_;
  return player_ ? player_->currentSecurityContext() : nullptr;
}

LegacyObject* LegacyRuntime::currentGlobalObject() { return globalOf(globalsContext()); }

LegacyObject* LegacyRuntime::globalOf(SecurityContext* context) {
  PlayerDomainRecord* record = context ? context->effectiveRecord() : nullptr;
  if (!record) return global_.get();
  if (LegacyObject* global = record->legacyGlobal()) return global;
  // The global's own objects belong to a clone of the context, which backs
  // this separate global object (its identity stays the content's).
  SecurityContext* owner = context->registry ? context->registry->cloneContext(context) : context;
  ContextScope scope(*this, owner);
  LegacyObject* global = newObject(16);
  // Kept by the record before its classes are made: what they link to is
  // looked up in this global.
  record->setLegacyGlobal(global);
  buildGlobal(global);
  for (GlobalInstaller install : installers_) install(*this);
  return global;
}

void LegacyRuntime::addGlobalInstaller(GlobalInstaller install) {
  if (!install || std::find(installers_.begin(), installers_.end(), install) != installers_.end()) return;
  installers_.push_back(install);
  LegacyObject* current = currentGlobalObject();
  install(*this);
  std::vector<LegacyObject*> made;
  if (player_) player_->securityRegistry().collectLegacyGlobals(&made);
  for (LegacyObject* global : made) {
    if (global == current) continue;
    ContextScope scope(*this, global->owningContext());
    install(*this);
  }
}

LegacyClassRegistry* LegacyRuntime::registeredClassTable(bool create) {
  SecurityContext* context = globalsContext();
  if (PlayerDomainRecord* record = context ? context->effectiveRecord() : nullptr)
    return record->legacyClassRegistry(create);
  if (!classes_ && create) classes_ = std::make_unique<LegacyClassRegistry>();
  return classes_.get();
}

bool LegacyRuntime::registerClass(const std::string& name, LegacyObject* cls) {
  if (name.empty()) return false;
  if (LegacyClassRegistry* table = registeredClassTable(cls != nullptr)) table->set(name, cls);
  return true;
}

}  // namespace qz::legacy
