#include "player/PlayerToplevel.h"

#include "memory/heap/PlatformServices.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/MethodEnv.h"

namespace qz {

// ---- MovieScriptContext ---------------------------------------------------------------------

MovieScriptContext* MovieScriptContext::create(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env,
                                               BehaviorFlags* flags) {
  return new (core->gc(), 16 /*ExactTrace*/ | 1 /*ZeroFill*/) MovieScriptContext(core, movie, env, flags);
}

MovieScriptContext::MovieScriptContext(PlayerVmCore* core, ScriptMovie* movie, DomainEnvironment* env,
                                       BehaviorFlags* flags)
    : core_(core), movie_(movie), env_(env) {
  behaviorFlags = flags;
}

bool MovieScriptContext::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(env_);
  gc->shadeObject(behaviorFlags);
  return false;
}

int32_t MovieScriptContext::apiVersion() const { return core_->apiVersion(); }

// ---- PlayerToplevel -------------------------------------------------------------------------

PlayerToplevel* PlayerToplevel::create(PlayerVmCore* core, LoadedAbc* builtinAbc) {
  return new (core->gc(), 16 /*ExactTrace*/ | 1 /*ZeroFill*/) PlayerToplevel(core, builtinAbc);
}

PlayerToplevel::PlayerToplevel(PlayerVmCore* core, LoadedAbc* builtinAbc)
    : Toplevel(core, builtinAbc, nullptr, nullptr), creationTime_(wallClockMillis()) {}

bool PlayerToplevel::trace(GC* gc, size_t cursor) {
  Toplevel::trace(gc, cursor);
  gc->shadeObject(apiPool_);
  gc->shadeObject(apiClasses_);
  gc->shadeObject(scriptContext_);
  for (ClassClosure* cls : apiClassCache_) gc->shadeObject(cls);
  return false;
}

PlayerVmCore* PlayerToplevel::playerCore() const { return static_cast<PlayerVmCore*>(core()); }

PlatformFactory& PlayerToplevel::platformFactory() const {
  return platformFactory_ ? *platformFactory_ : playerCore()->player()->platformFactory();
}

void PlayerToplevel::setApiPool(AbcPool* pool) { GC::storePointer(gc(), this, &apiPool_, pool); }

void PlayerToplevel::setApiClasses(ClassTable* table) { GC::storePointer(gc(), this, &apiClasses_, table); }

void PlayerToplevel::setScriptContext(MovieScriptContext* context) {
  GC::storePointer(gc(), this, &scriptContext_, context);
}

ClassClosure* PlayerToplevel::apiClass(int32_t number) {
  if (number < 0 || number >= kApiClassCount) return nullptr;
  if (ClassClosure* cls = apiClassCache_[number]) return cls;
  int32_t index = apiClassBlockIndex(number);
  if (index < 0 || !apiClasses_ || static_cast<uint32_t>(index) >= apiClasses_->count()) return nullptr;
  ClassClosure* cls = apiClasses_->get(static_cast<uint32_t>(index));
  GC::storePointer(gc(), this, &apiClassCache_[number], cls);
  return cls;
}

PlayerToplevel* playerTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

}  // namespace qz
