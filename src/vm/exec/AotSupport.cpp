// Support routines of compiled code: frames and exceptions, error raisers,
// constants and definitions, creation, method environments.

#include "vm/exec/AotSupport.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {
const AotPoolServices kDefaultPoolServices = aot_internal::defaultAotPoolServices();
const AotPoolServices* gPoolServices = &kDefaultPoolServices;
}  // namespace

void setAotPoolServices(const AotPoolServices* services) {
  gPoolServices = services ? services : &kDefaultPoolServices;
}
const AotPoolServices& aotPoolServices() { return *gPoolServices; }

namespace aot_internal {

MethodEnv* frameEnv(CallFrame* frame) {
  // Host frames may sit between compiled ones; the nearest method decides.
  for (CallFrame* f = frame; f; f = f->previous) {
    if (f->isMethod()) return f->methodEnv();
  }
  std::fprintf(stderr, "compiled-code support routine called without a method frame\n");
  std::abort();
}

Toplevel* frameToplevel(CallFrame* frame) { return frameEnv(frame)->toplevel(); }

[[noreturn]] void raiseCorrupt(MethodEnv* env) { throwError(env, ErrorId::CorruptAbc); }

}  // namespace aot_internal

using namespace aot_internal;

// ==== Frames and exceptions ================================================================

int32_t aotFindExceptionHandler(MethodEnv* env, TryFrame* tryFrame, int32_t position, int32_t handlerCount,
                                const AotHandlerRecord* handlers, Traits* const* catchTypes, ScriptValue* out) {
  (void)env;
  VmCore* core = tryFrame->core;
  // 1. The catch entry: the chains and the scratch stack as they were when armed.
  ThrownValue* record = tryFrameCaughtRecord(*tryFrame);
  if (!record) core->throwValue(kUndefinedValue);
  ScriptValue value = record->value();
  // 2. The first handler in table order that covers the position and takes the value.
  if (!record->hasFlag(ThrownValue::kUncatchable)) {
    for (int32_t i = 0; i < handlerCount; ++i) {
      const AotHandlerRecord& h = handlers[i];
      if (position < h.from || position >= h.to) continue;
      Traits* type = catchTypes ? catchTypes[i] : nullptr;
      if (type && !valueIsType(value, type)) continue;
      // 3. Armed again: the handler's own code is guarded by the same frame.
      tryFrame->begin(core);
      *out = value;
      return i;
    }
  }
  // 4. Nobody here: on to the next frame outwards.
  core->raiseException(record);
}

namespace {

// Position of the exception-type field of the first handler of `method`'s
// body whose type and variable name are the given indexes; null when none.
const uint8_t* exceptionTypePosition(MethodInfo* method, uint32_t typeIndex, uint32_t nameIndex) {
  // Compiled methods keep no body position of their own: the pool finds it.
  const uint8_t* p = method->abcBody();
  const AotPoolServices& s = aotPoolServices();
  if (!p && s.methodBody) p = s.methodBody(method);
  MethodSource* pool = method->pool();
  if (!p || !pool) return nullptr;
  const uint8_t* end = pool->abcEnd();
  uint32_t v = 0;
  // max_stack, local_count, init_scope_depth, max_scope_depth, code_length
  for (int i = 0; i < 4; ++i) {
    if (!readAbcU30(p, end, &v)) return nullptr;
  }
  if (!readAbcU30(p, end, &v) || v > static_cast<uint32_t>(end - p)) return nullptr;
  p += v;
  uint32_t count = 0;
  if (!readAbcU30(p, end, &count)) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t from, to, target, type, name;
    if (!readAbcU30(p, end, &from) || !readAbcU30(p, end, &to) || !readAbcU30(p, end, &target)) return nullptr;
    const uint8_t* typePosition = p;
    if (!readAbcU30(p, end, &type) || !readAbcU30(p, end, &name)) return nullptr;
    if (type == typeIndex && name == nameIndex) return typePosition;
  }
  return nullptr;
}

}  // namespace

Traits* aotCatchTraits(MethodEnv* env, const AotHandlerRecord* catchScope) {
  Toplevel* top = env->toplevel();
  if (catchScope->catchNameIndex == 0) {
    const BuiltinTraits* b = top->builtinTraits();
    if (!b || !b->object_itraits) raiseCorrupt(env);
    return b->object_itraits;
  }
  // The builder reads the caught type from the block itself, so it needs
  // the handler's record in the method body.
  MethodInfo* method = env->method();
  MethodSource* pool = method->pool();
  String* name = nullptr;
  Namespace* ns = nullptr;
  const uint8_t* typePosition = exceptionTypePosition(method, static_cast<uint32_t>(catchScope->catchTypeIndex),
                                                      static_cast<uint32_t>(catchScope->catchNameIndex));
  if (catchScope->catchNameIndex < 0 || !typePosition ||
      !pool->traitName(static_cast<uint32_t>(catchScope->catchNameIndex), &name, &ns)) {
    raiseCorrupt(env);
  }
  return Traits::makeCatchScopeTraits(top, pool, typePosition, name, ns);
}

ScriptValue aotNewCatchObject(CallFrame* frame, Traits* traits) {
  return objectToValue(frameEnv(frame)->newCatchObject(traits));
}

void aotThrow(CallFrame* frame, ScriptValue value) { frameEnv(frame)->core()->throwValue(value); }

// ==== Error raisers =====================================================================

void aotThrowNullReference(MethodEnv* env) { throwError(env, ErrorId::NullObjectReference); }

void aotThrowNullOrUndefined(MethodEnv* env, ScriptValue value) {
  throwError(env, isUndefinedValue(value) ? ErrorId::UndefinedTerm : ErrorId::NullObjectReference);
}

void aotThrowNotAFunctionIn(Toplevel* toplevel) {
  throwError(toplevel, ErrorId::NotAFunction, toplevel->core()->valueStr);
}
void aotThrowNotAFunction(MethodEnv* env) { aotThrowNotAFunctionIn(env->toplevel()); }
void aotThrowNotAFunctionInFrame(CallFrame* frame) { aotThrowNotAFunctionIn(frameToplevel(frame)); }

ScriptValue aotMakeNullReferenceError(CallFrame* frame, ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  Toplevel* top = env->toplevel();
  ErrorId id = missingReceiverError(value);
  ClassClosure* typeError = top->builtinClass(builtinClassIndex(errorClassOf(id)));
  if (!typeError) throwError(top, id);  // no class to make it with: the raise says the same
  int32_t number = errorNumber(id);
  ScriptValue argv[3] = {typeError->toValue(), stringToValue(env->core()->buildErrorMessage(number)),
                         intToValue(number)};
  return typeError->construct(2, argv);
}

// ==== Constants, definitions, pools ===================================================

String* aotStringConstant(AbcPool* pool, int32_t index) {
  const AotPoolServices& s = aotPoolServices();
  VmCore* core = (pool && s.coreOf) ? s.coreOf(pool) : VmCore::currentCore();
  if (index == 0) return core->emptyString();
  String* text = (index > 0 && pool && s.stringConstant) ? s.stringConstant(pool, static_cast<uint32_t>(index)) : nullptr;
  if (!text) throwError(core, ErrorId::CorruptAbc);
  return text;
}

ScriptObject* aotResolveDefinition(ScriptObject** cell, CallFrame* frame) {
  MethodEnv* env = frameEnv(frame);
  const AotPoolServices& s = aotPoolServices();
  // 1. The multiname the cell stands for.
  uint32_t index = s.definitionIndex ? s.definitionIndex(env, cell) : 0;
  AbcPool* pool = s.poolOfEnv ? s.poolOfEnv(env) : nullptr;
  Multiname name;
  if (index == 0 || !pool || !s.multiname || !s.multiname(pool, index, &name)) raiseCorrupt(env);
  // 2. The global of the script defining it (runs that script the first time).
  ScriptObject* global = env->findDefiningGlobal(&name);
  // 3. Cached for the next read.
  if (s.storeDefinition) s.storeDefinition(env, cell, global);
  return global;
}

ScriptObject* aotResolveDefinitionCached(ScriptObject** cell, CallFrame* frame) {
  if (ScriptObject* global = *cell) return global;
  return aotResolveDefinition(cell, frame);
}

AbcPool* aotLookupPool(AbcPool* pool, AotAbcInfo* record) {
  const AotPoolServices& s = aotPoolServices();
  if (!pool || !record || !s.findLoadedPool) return nullptr;
  return s.findLoadedPool(record, pool);
}

// ==== Creation ===========================================================================

namespace {

// The Traits of each scope value, for a scope type chain. Machine stack for
// ordinary depths; deep chains go to the heap.
struct ScopeTypes {
  ScopeTypes(Toplevel* top, const ScriptValue* values, int32_t count) {
    Traits** out = count <= kInline ? inline_ : (heap_.resize(static_cast<size_t>(count)), heap_.data());
    for (int32_t i = 0; i < count; ++i) {
      ScriptValue v = values[i];
      out[i] = isNullOrUndefined(v) && !isFloatValue(v) ? nullptr : top->traitsOfValue(v);
    }
    types = out;
  }
  static constexpr int32_t kInline = 500;
  Traits* inline_[kInline];
  std::vector<Traits*> heap_;
  Traits* const* types = nullptr;
};

ScopeTypeChain* callerScopeTypes(MethodEnv* env) {
  ScopeChain* chain = env->scope();
  return chain ? chain->scopeTypes() : nullptr;
}

}  // namespace

ClassClosure* aotNewClass(MethodEnv* env, int32_t classIndex, const ScriptValue* typeScopeValues, ClassClosure* base,
                          int32_t withCount, int32_t scopeCount, const ScriptValue* scopeValues) {
  Toplevel* top = env->toplevel();
  MethodSource* pool = env->method()->pool();
  Traits* ctraits = (pool && classIndex >= 0) ? pool->classTraitsAt(static_cast<uint32_t>(classIndex)) : nullptr;
  Traits* itraits = ctraits ? ctraits->instanceTraits() : nullptr;
  if (!itraits || scopeCount < 0 || withCount < 0 || withCount > scopeCount) raiseCorrupt(env);
  // 1. The first creation gives both types their scope type chains: the
  //    caller's declaring chain plus the scope stack; instances see the
  //    class as one more scope.
  if (!ctraits->scopeTypes() || !itraits->scopeTypes()) {
    GC* gc = env->gc();
    ScopeTypes values(top, typeScopeValues, scopeCount);
    ScopeTypeChain* cchain = ScopeTypeChain::createFromTypes(gc, ctraits, callerScopeTypes(env),
                                                             static_cast<uint32_t>(scopeCount), values.types,
                                                             static_cast<uint32_t>(withCount), nullptr, ctraits);
    ScopeTypeChain* ichain = ScopeTypeChain::create(gc, itraits, cchain, 0, nullptr, ctraits, itraits);
    ctraits->resolveBases(top);
    itraits->resolveBases(top);
    if (!ctraits->scopeTypes()) ctraits->setScopeTypes(cchain);
    if (!itraits->scopeTypes()) itraits->setScopeTypes(ichain);
    // Methods of the class that need an activation get its scope over
    // the chains just made (statics and class initialiser, then instances).
    ctraits->ensureActivationScopes(top);
    itraits->ensureActivationScopes(top);
  }
  // 2. The class object (runs its initialiser).
  return env->newClass(ctraits, base, env->scope(), scopeValues, scopeCount);
}

FunctionObject* aotNewFunction(MethodEnv* env, int32_t methodIndex, const ScriptValue* typeScopeValues,
                               int32_t withCount, int32_t scopeCount, const ScriptValue* scopeValues) {
  Toplevel* top = env->toplevel();
  MethodSource* pool = env->method()->pool();
  MethodInfo* fn = (pool && methodIndex >= 0) ? pool->methodAt(static_cast<uint32_t>(methodIndex)) : nullptr;
  if (!fn || scopeCount < 0 || withCount < 0 || withCount > scopeCount) raiseCorrupt(env);
  GC* gc = env->gc();
  // 1. The first closure over the method fixes its declaring scope types.
  if (!fn->declaringScope() && !fn->declaringTraits()) {
    const BuiltinTraits* b = top->builtinTraits();
    ScopeTypes values(top, typeScopeValues, scopeCount);
    ScopeTypeChain* chain = ScopeTypeChain::createFromTypes(gc, b ? b->function_itraits : nullptr,
                                                            callerScopeTypes(env), static_cast<uint32_t>(scopeCount),
                                                            values.types, static_cast<uint32_t>(withCount), nullptr,
                                                            nullptr);
    fn->bindToScope(top, chain);
  }
  // 2. A compiled activation initialiser becomes the activation type's.
  if (Traits* act = fn->needsActivation() ? fn->frameObjectTraits() : nullptr) {
    ActivationInitializerEntry entry;
    if (!act->initializer() && pool->activationInitializer(static_cast<uint32_t>(methodIndex), &entry) &&
        entry.entry.function) {
      act->setInitializer(
          MethodInfo::createNative(gc, act, entry.genericEntry, entry.entry, entry.methodIndex));
    }
    if (!act->scopeTypes() && fn->declaringScope()) act->setScopeTypes(fn->declaringScope());
  }
  // 3. The function object over our chain and the scope stack.
  return env->newFunction(fn, scopeValues, scopeCount);
}

ScriptObject* aotNewActivation(MethodEnv* env) {
  ScriptObject* activation = env->newActivationObject();
  MethodEnv* init = activation->dispatchTable()->initEnv();
  if (init && init->method()->methodIndex() >= 0) {
    // The initialiser's environment is what compiled code of the block
    // finds in the per-method table at the entry's index.
    MethodSource* pool = env->method()->pool();
    ActivationInitializerEntry entry;
    const MethodEnvServices* s = env->core()->methodEnvServices();
    if (pool && env->method()->methodIndex() >= 0 &&
        pool->activationInitializer(static_cast<uint32_t>(env->method()->methodIndex()), &entry) &&
        entry.methodIndex >= 0 && s && s->setAbcMethodEnv && env->abc()) {
      s->setAbcMethodEnv(env->abc(), static_cast<uint32_t>(entry.methodIndex), init);
    }
    ScriptValue argv[1] = {objectToValue(activation)};
    init->call(0, argv);
  }
  return activation;
}

ScriptObject* aotNewArguments(MethodEnv* env, const ScriptValue* values, int32_t count) {
  if (count < 0) raiseCorrupt(env);
  return env->createArgumentsObject(const_cast<ScriptValue*>(values), count);
}

ScriptObject* aotNewArrayFromEnv(MethodEnv* env, const ScriptValue* values, int32_t count) {
  if (count < 0) raiseCorrupt(env);
  ClassClosure* arrayClass = env->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Array));
  if (!arrayClass) raiseCorrupt(env);
  return ArrayClass::createArrayFromValues(arrayClass, values, static_cast<uint32_t>(count));
}

ScriptObject* aotNewArray(CallFrame* frame, int32_t count, const ScriptValue* values) {
  return aotNewArrayFromEnv(frameEnv(frame), values, count);
}

ScriptObject* aotNewObject(CallFrame* frame, int32_t valueCount, const ScriptValue* values) {
  MethodEnv* env = frameEnv(frame);
  if (valueCount < 0 || (valueCount & 1)) raiseCorrupt(env);
  int32_t pairs = valueCount / 2;
  // newObject walks down from the last value: the last pair is stored
  // first, so the first of two equal names is the one that stays.
  ScriptValue* top = pairs ? const_cast<ScriptValue*>(values) + valueCount - 1 : nullptr;
  return env->newObject(top, pairs);
}

Traits* aotVectorTraitsFor(Traits* elementType, Toplevel* toplevel) {
  const AotPoolServices& s = aotPoolServices();
  Traits* t = s.vectorTraitsFor ? s.vectorTraitsFor(elementType, toplevel) : nullptr;
  // Only a VM without the builtin Vector classes answers null here.
  if (!t) throwError(toplevel, ErrorId::NullObjectReference);
  return t;
}

ScriptValue aotApplyTypeArguments(CallFrame* frame, int32_t count, ScriptValue* values) {
  Toplevel* top = frameToplevel(frame);
  if (count < 1 || !isObjectValue(values[0])) throwError(top, ErrorId::TypeApplicationOnNonGeneric);
  return valueObject(values[0])->applyTypeArgs(count - 1, values + 1);
}

// ==== Method environments for late-bound calls =========================================

namespace {
MethodEnv* builtinInstanceEnv(CallFrame* frame, int32_t classNumber, uint32_t dispatchId) {
  MethodEnv* env = frameEnv(frame);
  ClassClosure* cls = env->toplevel()->builtinClass(classNumber);
  DispatchTable* table = cls ? cls->instanceTable() : nullptr;
  MethodEnv* found = (table && dispatchId < table->methodCount()) ? table->methodEnv(dispatchId) : nullptr;
  if (!found) raiseCorrupt(env);
  return found;
}
}  // namespace

MethodEnv* aotMethodEnvOfValue(CallFrame* frame, uint32_t dispatchId, ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  DispatchTable* table = env->toplevel()->dispatchTableOf(value);
  MethodEnv* found = (table && dispatchId < table->methodCount()) ? table->methodEnv(dispatchId) : nullptr;
  if (!found) raiseCorrupt(env);
  return found;
}

MethodEnv* aotStringMethodEnv(CallFrame* frame, uint32_t dispatchId) {
  return builtinInstanceEnv(frame, builtinClassIndex(BuiltinClass::String), dispatchId);
}
MethodEnv* aotNumberMethodEnv(CallFrame* frame, uint32_t dispatchId) {
  return builtinInstanceEnv(frame, builtinClassIndex(BuiltinClass::Number), dispatchId);
}
MethodEnv* aotNamespaceMethodEnv(CallFrame* frame, uint32_t dispatchId) {
  return builtinInstanceEnv(frame, builtinClassIndex(BuiltinClass::Namespace), dispatchId);
}


void aotSetDefaultXmlNamespace(CallFrame* frame, VmCore* core, ScriptValue uri) {
  Namespace* ns = core->newNamespace(kUndefinedValue, stringToValue(valueToString(core, uri)), 0);
  frame->setDefaultXmlNamespace(ns);
}

}  // namespace qz
