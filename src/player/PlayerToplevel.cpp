/*
 * Creates the collected objects that tie a movie's code to its security domain and keeps their
 * references known to the garbage collector. A collected reference must be shaded in its holder's
 * trace, and one set after construction goes through GC::storePointer. MovieScriptState differs:
 * it is a root holding plain pointers, which can switch once, for good, to weak cells.
 * PlayerToplevel finds numbered API classes lazily through a table that has to be installed first,
 * and natives reach it from their MethodEnv.
 */
#include "player/PlayerToplevel.h"

#include "memory/heap/PlatformServices.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/platform/PlatformFactory.h"
#include "vm/abc/ClassTable.h"
#include "vm/abc/Domain.h"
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

// Everything is shaded in one call, so the cursor is ignored. The movie is left out because it is
// not collected through here: whoever destroys it has to call forgetMovie first, or movie() would
// dangle.
bool MovieScriptContext::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(env_);
  gc->shadeObject(behaviorFlags);
  gc->shadeObject(symbols_);
  return false;
}

void MovieScriptContext::keepSymbolClasses(SymbolClassMap* map) {
  GC::storePointer(gc(), this, &symbols_, map);
}

// ---- MovieScriptState -----------------------------------------------------------------------

namespace {
// The parameter type makes the compiler convert to the FinalizableObject part before the type is
// lost to void*. The getters cast back by the same route; casting straight from void* to a class
// with several bases, such as MovieScriptContext, could give a wrong address.
void* objectAddress(const FinalizableObject* object) { return const_cast<FinalizableObject*>(object); }
}  // namespace

DomainEnvironment* MovieScriptState::domainEnvironment() const {
  return static_cast<DomainEnvironment*>(static_cast<FinalizableObject*>(read(fields_.env, fields_.envCell)));
}
void MovieScriptState::setDomainEnvironment(DomainEnvironment* env) {
  store(fields_.env, fields_.envCell, objectAddress(env));
}
MovieScriptContext* MovieScriptState::context() const {
  return static_cast<MovieScriptContext*>(static_cast<FinalizableObject*>(read(fields_.context, fields_.contextCell)));
}
void MovieScriptState::setContext(MovieScriptContext* context) {
  store(fields_.context, fields_.contextCell, objectAddress(context));
}
SymbolClassMap* MovieScriptState::symbolClasses() const {
  return static_cast<SymbolClassMap*>(static_cast<FinalizableObject*>(read(fields_.symbols, fields_.symbolsCell)));
}
void MovieScriptState::setSymbolClasses(SymbolClassMap* map) {
  store(fields_.symbols, fields_.symbolsCell, objectAddress(map));
}
PlayerToplevel* MovieScriptState::symbolToplevel() const {
  // This reference is weak from the start, whatever weak_ says, so it bypasses read and store.
  void* top = fields_.toplevelCell ? fields_.toplevelCell->get() : nullptr;
  return static_cast<PlayerToplevel*>(static_cast<FinalizableObject*>(top));
}
void MovieScriptState::setSymbolToplevel(PlayerToplevel* toplevel) {
  fields_.toplevelCell = toplevel ? root_.gc()->weakRefFor(objectAddress(toplevel)) : nullptr;
}

// In strong mode the cell is left alone, as it stays null until holdWeakly. In weak mode the
// strong pointer must be null, because read prefers it over the cell.
void MovieScriptState::store(void*& strong, GCWeakRef*& cell, const void* value) {
  if (weak_) {
    // Held weakly: what is stored now lives only while something else holds it.
    strong = nullptr;
    cell = value ? root_.gc()->weakRefFor(value) : nullptr;
  } else {
    strong = const_cast<void*>(value);
  }
}

void MovieScriptState::holdWeakly() {
  // A second pass would find the strong pointers already null and overwrite the cells with null,
  // losing objects that are still alive.
  if (weak_) return;
  GC* gc = root_.gc();
  auto weaken = [gc](void*& strong, GCWeakRef*& cell) {
    cell = strong ? gc->weakRefFor(strong) : nullptr;
    strong = nullptr;
  };
  weaken(fields_.env, fields_.envCell);
  weaken(fields_.context, fields_.contextCell);
  weaken(fields_.symbols, fields_.symbolsCell);
  weak_ = true;
}

// Reads through the cells too, so a caller that shades the state keeps the three alive even while
// they are held weakly. The symbol toplevel is not shaded and stays weak.
void MovieScriptState::shade(GC* gc) const {
  gc->shadeObject(read(fields_.env, fields_.envCell));
  gc->shadeObject(read(fields_.context, fields_.contextCell));
  gc->shadeObject(read(fields_.symbols, fields_.symbolsCell));
}

int32_t MovieScriptContext::apiVersion() const { return core_->apiVersion(); }

// ---- PlayerToplevel -------------------------------------------------------------------------

PlayerToplevel* PlayerToplevel::create(PlayerVmCore* core, LoadedAbc* builtinAbc) {
  return new (core->gc(), 16 /*ExactTrace*/ | 1 /*ZeroFill*/) PlayerToplevel(core, builtinAbc);
}

PlayerToplevel::PlayerToplevel(PlayerVmCore* core, LoadedAbc* builtinAbc)
    : Toplevel(core, builtinAbc, nullptr, nullptr), creationTime_(wallClockMillis()) {}

// Walks the whole class cache, including slots not filled yet. A new collected field needs its own
// line here.
bool PlayerToplevel::trace(GC* gc, size_t cursor) {
  Toplevel::trace(gc, cursor);
  gc->shadeObject(apiPool_);
  gc->shadeObject(apiClasses_);
  gc->shadeObject(scriptContext_);
  for (ClassClosure* cls : apiClassCache_) gc->shadeObject(cls);
  return false;
}

// The cast holds because the constructor accepts only a PlayerVmCore.
PlayerVmCore* PlayerToplevel::playerCore() const { return static_cast<PlayerVmCore*>(core()); }

PlatformFactory& PlayerToplevel::platformFactory() const {
  return platformFactory_ ? *platformFactory_ : playerCore()->player()->platformFactory();
}

void PlayerToplevel::setApiPool(AbcPool* pool) { GC::storePointer(gc(), this, &apiPool_, pool); }

// Classes already in apiClassCache_ stay there, so the table belongs in place before the first
// apiClass call.
void PlayerToplevel::setApiClasses(ClassTable* table) { GC::storePointer(gc(), this, &apiClasses_, table); }

void PlayerToplevel::setScriptContext(MovieScriptContext* context) {
  GC::storePointer(gc(), this, &scriptContext_, context);
}

// Maps the API number to the block's own class index, then asks the table. A failed lookup is not
// cached, so a call made before the table is set returns null and a later one can still succeed.
ClassClosure* PlayerToplevel::apiClass(int32_t number) {
  if (number < 0 || number >= kApiClassCount) return nullptr;
  if (ClassClosure* cls = apiClassCache_[number]) return cls;
  int32_t index = apiClassBlockIndex(number);
  // The sign is tested before the cast to unsigned. An index equal to the count is already out of
  // range: with 40 classes, 39 is the last valid one.
  if (index < 0 || !apiClasses_ || static_cast<uint32_t>(index) >= apiClasses_->count()) return nullptr;
  ClassClosure* cls = apiClasses_->get(static_cast<uint32_t>(index));
  GC::storePointer(gc(), this, &apiClassCache_[number], cls);
  return cls;
}

// The cast is unchecked, so env must belong to a PlayerToplevel.
PlayerToplevel* playerTop(MethodEnv* env) { return static_cast<PlayerToplevel*>(env->toplevel()); }

}  // namespace qz
