/*
 * Creates VM method objects, decodes their ABC records into signatures, and converts values
 * between script form and typed frame slots. A factory sets the flags and informs the setup
 * service; binding then records an owner, and resolution parses the record with frame checks.
 * Signatures go into a cache shared through the core, while the method also keeps a weak
 * reference, so a signature that leaves the cache can be found again while it lives or rebuilt
 * from the record when it is gone. The flag words carry state between these steps: binding sets
 * bits that signature parsing reads, and parsing adds bits that later calls depend on. Debug
 * records and formatted names are looked up through the pool by method index, so methods with a
 * negative index get neither.
 */
#include "vm/object/MethodInfo.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/ExecutionServices.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/TraitsBindings.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

/// Bounds-checked reader of ABC u30 values and bytes.
struct AbcReader {
  const uint8_t* pos;
  const uint8_t* end;
  // Failure is sticky: a failed read leaves `pos` at `end`, so later reads fail too and return 0.
  // Callers can therefore read a whole group of fields and test `ok` once, before relying on the
  // values.
  bool ok = true;

  // Decodes seven bits per byte, lowest group first, with the high bit meaning that another byte
  // follows. The bytes AC 02 give 0x2C + (2 << 7) = 300. At most five bytes are consumed; the last
  // is shifted by 28, so only its low four bits fit in the result.
  uint32_t u30() {
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      if (pos >= end) {
        ok = false;
        return 0;
      }
      uint8_t b = *pos++;
      result |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return result;
    }
    return result;
  }
  uint8_t u8() {
    if (pos >= end) {
      ok = false;
      return 0;
    }
    return *pos++;
  }
};

}  // namespace

// Returns null for a missing core, and also when the execution manager is null or does not
// implement the setup interface. The factories and `resolveSignature` rely on that to skip the
// notification.
MethodSetupService* methodSetupServiceOf(VmCore* core) {
  if (!core) return nullptr;
  return dynamic_cast<MethodSetupService*>(core->executionManager());
}

// ---- MethodSource defaults ---------------------------------------------------------

uint32_t MethodSource::methodFlags(MethodInfo* method) { return method->flags(); }

void MethodSource::addMethodFlags(MethodInfo* method, uint32_t bits) { method->setFlags(bits); }

// Resolution, with its checks and possible errors, happens only when a toplevel is given. Without
// one the shape comes from whatever `getSignature` supplies.
MethodShape MethodSource::methodShape(MethodInfo* method, Toplevel* toplevel) {
  MethodSignature* sig;
  if (toplevel) {
    method->resolveSignature(toplevel);
    sig = method->getSignature();
  } else {
    sig = method->getSignature();
  }
  MethodShape shape;
  shape.returnType = sig->returnType();
  shape.receiverType = sig->receiverType();
  shape.paramCount = sig->paramCount();
  shape.optionalCount = sig->optionalCount();
  shape.paramTypes = sig->paramTypes();
  return shape;
}

// A missing owner, namespace, URI or core answers false rather than raising. The argument is
// turned into an interned string first so that it can be compared as a `String`.
bool MethodSource::methodOwnerInNamespace(MethodInfo* method, const char* uri) {
  Traits* t = method->declaringTraits();
  if (!t || !t->ns() || !t->ns()->uri() || !uri) return false;
  VmCore* c = core();
  if (!c) return false;
  String* u = c->internLatin1Chars(uri);
  return String::equals(t->ns()->uri(), u);
}

std::string MethodSource::methodText(MethodInfo* method) {
  StringBuilder sb(core());
  method->printName(sb);
  return sb.text();
}

MethodInfo* MethodSource::createSyntheticInitializer(Traits* traits) {
  return MethodInfo::createSyntheticInitializer(traits->core() ? traits->core()->gc() : GC::current(), traits);
}

// Matches what `createSyntheticInitializer` builds: index -1 and no record. The native test is
// needed because `createNative` also passes a null record and accepts any index from its caller.
bool MethodSource::isSyntheticInitializer(MethodInfo* method) {
  return method->methodIndex() == -1 && method->abcRecord() == nullptr && !method->isNative();
}

// ---- MethodDebugRecord ----------------------------------------------------------------

MethodDebugRecord::~MethodDebugRecord() {
  // The names are counted pointers, so each one has to be cleared here to give its count back.
  for (uint32_t i = 0; i < localCount_; ++i) clearCountedPointer(&names()[i]);
}

bool MethodDebugRecord::trace(GC* gc, size_t /*cursor*/) {
  for (uint32_t i = 0; i < localCount_; ++i) {
    if (names()[i]) gc->shadeObject(names()[i]);
  }
  return false;
}

// ---- construction ----------------------------------------------------------------------

MethodInfo::MethodInfo(int32_t methodIndex, MethodSource* pool, const uint8_t* record, uint32_t flags)
    : pool_(pool), core_(pool ? pool->core() : nullptr), record_(record), methodIndex_(methodIndex), flags_(flags) {}

MethodInfo::~MethodInfo() {
  // A signature still held is still cached, so alive: it forgets its owner.
  if (signature_) signature_->owner_ = nullptr;
  name_.clear();
}

// The method starts unresolved, so its signature is parsed later. A native description selects the
// flag that replaces `kMethodAbcNonNative`; the two are never set together here. The setup service
// runs last because it receives the constructed method.
MethodInfo* MethodInfo::create(GC* gc, int32_t methodIndex, MethodSource* pool, const uint8_t* record,
                               uint8_t abcFlags, const void* nativeDescription) {
  uint32_t flags = abcFlags | (nativeDescription ? kMethodNativeDescription : kMethodAbcNonNative);
  auto* m = new (gc, ExactTrace) MethodInfo(methodIndex, pool, record, flags);
  if (MethodSetupService* s = methodSetupServiceOf(m->core())) s->setupMethod(m, nativeDescription);
  return m;
}

MethodInfo* MethodInfo::createNative(GC* gc, Traits* declaringTraits, MethodInvoker genericEntry,
                                     NativeFormEntry nativeEntry, int32_t methodIndex) {
  MethodSource* pool = declaringTraits ? dynamic_cast<MethodSource*>(declaringTraits->pool()) : nullptr;
  // Starting out resolved makes `resolveSignature` return at once. There is no record to parse, so
  // a signature requested later comes from the fixed branch of `makeSignature`.
  uint32_t flags = (kMethodResolved | kMethodAbcNonNative | kMethodNative) & ~kMethodAbcNonNative;
  auto* m = new (gc, ExactTrace) MethodInfo(methodIndex, pool, nullptr, flags);
  m->extraFlags_ |= kMethodNativeRecord;
  if (declaringTraits) GC::storePointer(gc, m, &m->declarer_, declaringTraits);
  m->genericEntry_ = genericEntry;
  m->nativeEntry_ = nativeEntry;
  if (MethodSetupService* s = methodSetupServiceOf(m->core())) s->setupMethod(m, nullptr);
  return m;
}

// Marked as resolved and given index -1, which keeps it out of the pool's name and debug lookups.
// With `traits` present it is bound straight away, so a later `bindToTraits` returns false and
// `bindToScope` raises. The body pointer is stored as passed, without a copy.
MethodInfo* MethodInfo::createSyntheticInitializer(GC* gc, Traits* traits, const uint8_t* body) {
  MethodSource* pool = traits ? dynamic_cast<MethodSource*>(traits->pool()) : nullptr;
  auto* m = new (gc, ExactTrace) MethodInfo(-1, pool, nullptr, kMethodResolved | kMethodAbcNonNative);
  if (traits) {
    GC::storePointer(gc, m, &m->declarer_, traits);
    m->flags_ |= kMethodBoundToTraits;
  }
  m->syntheticBody_ = body;
  if (MethodSetupService* s = methodSetupServiceOf(m->core())) s->setupMethod(m, nullptr);
  return m;
}

bool MethodInfo::trace(GC* gc, size_t /*cursor*/) {
  if (signature_) gc->shadeObject(signature_);
  if (signatureRef_) gc->shadeObject(signatureRef_);
  // The low bit of `declarer_` and `activation_` is a tag, not part of the address. It must be
  // masked off before the collector sees the pointer.
  if (void* d = reinterpret_cast<void*>(declarer_ & ~uintptr_t{1})) gc->shadeObject(d);
  if (void* a = reinterpret_cast<void*>(activation_ & ~uintptr_t{1})) gc->shadeObject(a);
  if (name_) gc->shadeObject(name_.get());
  if (exceptionTable_) gc->shadeObject(exceptionTable_);
  return false;
}

void MethodInfo::setExceptionTable(ExceptionTable* table) {
  GC::storePointer(gc(), this, &exceptionTable_, table);
}

// Tries the pool first, then the declaring traits, and finally the current core, so a method
// created without a pool can still find one.
VmCore* MethodInfo::coreOfDeclarer() const {
  if (pool_ && pool_->core()) return pool_->core();
  if (Traits* t = declaringTraits()) return t->core();
  return VmCore::currentCore();
}

// The pool gets the first chance to raise, since it can report through the toplevel. Without a
// pool the error goes through the core, and with no core either the process aborts, because
// callers go on to use values that this call has rejected.
void MethodInfo::raiseCorrupt(Toplevel* toplevel) {
  if (pool_) pool_->raiseVerifyError(toplevel, ErrorId::CorruptAbc, nullptr, nullptr);
  VmCore* c = core();
  assert(c && "a method without core cannot raise");
  if (!c) abort();
  throwError(c, ErrorId::CorruptAbc);
}

// ---- declarer and activation ------------------------------------------------------------

bool MethodInfo::bindToTraits(Traits* traits) {
  extraFlags_ |= kMethodBound;
  if (declarer_) {
    VmCore* c = core();
    if (c && c->isVerbose(kVerboseParse, this)) {
      StringBuilder sb(c);
      sb.write("WARNING: method ");
      printName(sb);
      sb.write(" was already bound to ");
      Traits* t = declaringTraits();
      if (t && t->name()) Multiname::printNamespaceAndName(sb, t->ns(), t->name());
      sb.write("\n");
      c->console(sb.text());
    }
    return false;
  }
  GC::storePointer(gc(), this, &declarer_, traits);
  flags_ |= kMethodBoundToTraits;
  return true;
}

// Order matters. The closure flag must be set before `resolveSignature`, because `makeSignature`
// reads it to decide whether missing arguments are tolerated. A method already bound to traits is
// rejected, since `declarer_` can hold only one owner.
void MethodInfo::bindToScope(Toplevel* toplevel, ScopeTypeChain* scope) {
  if (flags_ & kMethodBoundToTraits) raiseCorrupt(toplevel);
  flags_ |= kMethodFunctionClosure;
  extraFlags_ |= kMethodBound;
  resolveSignature(toplevel);
  // Bit 0 set means a `ScopeTypeChain`, clear means a `Traits`. This works only while both kinds
  // of object sit at even addresses, and every reader must test and strip the bit as the accessors
  // below do.
  GC::storePointer(gc(), this, &declarer_, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(scope) | 1));
}

Traits* MethodInfo::declaringTraits() const {
  if (declarer_ & 1) {
    auto* scope = reinterpret_cast<ScopeTypeChain*>(declarer_ & ~uintptr_t{1});
    return scope ? scope->traits() : nullptr;
  }
  return reinterpret_cast<Traits*>(declarer_);
}

ScopeTypeChain* MethodInfo::declaringScope() const {
  return (declarer_ & 1) ? reinterpret_cast<ScopeTypeChain*>(declarer_ & ~uintptr_t{1}) : nullptr;
}

// Works both before and after `ensureActivationScope`: the field first holds the plain traits, and
// later a tagged chain from which the traits are read.
Traits* MethodInfo::frameObjectTraits() const {
  if (activation_ & 1) {
    auto* scope = reinterpret_cast<ScopeTypeChain*>(activation_ & ~uintptr_t{1});
    return scope ? scope->traits() : nullptr;
  }
  return reinterpret_cast<Traits*>(activation_);
}

ScopeTypeChain* MethodInfo::activationScope() const {
  return (activation_ & 1) ? reinterpret_cast<ScopeTypeChain*>(activation_ & ~uintptr_t{1}) : nullptr;
}

void MethodInfo::setActivationTraits(Traits* traits) { GC::storePointer(gc(), this, &activation_, traits); }

void MethodInfo::setActivationScope(ScopeTypeChain* scope) {
  GC::storePointer(gc(), this, &activation_, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(scope) | 1));
}

bool MethodInfo::isInitializerOf() const {
  Traits* t = declaringTraits();
  return t && t->initializer() == this;
}

// ---- signature -------------------------------------------------------------------------

MethodSignature* MethodInfo::makeSignature(Toplevel* toplevel, bool check) {
  GC* g = gc();
  // Counts here are no optionals, a stack of 2, one local and no scope depth. The single local
  // matches parameter 0, the receiver.
  if (!record_ || !pool_) {
    // A method without record: the synthetic initialiser's fixed frame.
    MethodSignature* sig = MethodSignature::create(g, 0, 0);
    sig->setReturnType(pool_ ? pool_->voidType() : nullptr);
    sig->setParamType(0, declaringTraits());
    sig->setCounts(0, 2, 1, 0);
    sig->setNative(isNative());
    sig->setAcceptsExtraArguments((flags_ & (kMethodNeedArguments | kMethodNeedRest | kMethodIgnoreRest)) != 0);
    return sig;
  }

  // 1. Parameter count, return type and parameter types.
  AbcReader r{record_, pool_->abcEnd()};
  uint32_t paramCount = r.u30();
  // Each type index takes at least one byte, so a count above the bytes left cannot be valid.
  // Testing it before the vectors are sized keeps a corrupt count, say 200 million with 10 bytes
  // left, from causing a huge allocation.
  if (!r.ok || paramCount > static_cast<size_t>(r.end - r.pos)) raiseCorrupt(toplevel);
  uint32_t returnIndex = r.u30();
  std::vector<uint32_t> typeIndexes(paramCount);
  for (uint32_t i = 0; i < paramCount; ++i) typeIndexes[i] = r.u30();
  // The name and flags are read only to move past them, because the optional parameters follow
  // directly in the record.
  r.u30();  // name
  r.u8();   // flags (already known)
  if (!r.ok) raiseCorrupt(toplevel);

  // 2. Resolve the types; count the untyped parameters.
  Traits* returnType = pool_->resolveTypeName(returnIndex, toplevel);
  // A method bound to traits takes them as its receiver type; otherwise, closures included, the
  // receiver is typed as the pool's object type.
  Traits* receiver = (flags_ & kMethodBoundToTraits) ? declaringTraits() : pool_->objectType();
  std::vector<Traits*> types(paramCount);
  uint32_t untyped = 0;
  for (uint32_t i = 0; i < paramCount; ++i) {
    types[i] = pool_->resolveTypeName(typeIndexes[i], toplevel);
    if (!types[i]) ++untyped;
  }
  // With no parameters both counts are 0, so the flag is set in that case as well.
  if (untyped == paramCount) flags_ |= kMethodAllParamsUntyped;

  // 3. Function closures made at run time are lenient about their arguments.
  if (toplevel && (flags_ & kMethodFunctionClosure)) {
    if (paramCount == 0) {
      flags_ |= kMethodIgnoreRest;
    } else if (untyped == paramCount && !(flags_ & kMethodHasOptional) && returnIndex == 0) {
      flags_ |= kMethodIgnoreRest | kMethodHasOptional;
      extraFlags_ |= kMethodLenient;
    }
  }

  // 4. Optional parameters and their defaults.
  uint32_t optionalCount = 0;
  std::vector<std::pair<uint32_t, uint8_t>> optionals;
  // Leniency must be tested before `kMethodHasOptional`. Step 3 sets that flag without the record
  // holding any defaults, so reading them here would consume unrelated bytes.
  if (isLenient()) {
    optionalCount = paramCount;
  } else if (flags_ & kMethodHasOptional) {
    optionalCount = r.u30();
    if (!r.ok || optionalCount > paramCount) raiseCorrupt(toplevel);
    for (uint32_t i = 0; i < optionalCount; ++i) {
      uint32_t valueIndex = r.u30();
      uint8_t kind = r.u8();
      optionals.emplace_back(valueIndex, kind);
    }
    if (!r.ok) raiseCorrupt(toplevel);
  }

  MethodSignature* sig = MethodSignature::create(g, paramCount, optionalCount);
  sig->setReturnType(returnType);
  sig->setParamType(0, receiver);
  // Slot 0 belongs to the receiver, so declared parameter `i` is stored at `i + 1`.
  for (uint32_t i = 0; i < paramCount; ++i) sig->setParamType(i + 1, types[i]);
  for (uint32_t i = 0; i < optionalCount; ++i) {
    ScriptValue v = kUndefinedValue;
    if (!isLenient()) {
      // Optional parameters are the last ones. With 5 parameters and 2 optionals, defaults 0 and 1
      // belong to `types[3]` and `types[4]`. Lenient methods have no entries in `optionals` and
      // keep undefined.
      Traits* paramType = types[paramCount - optionalCount + i];
      v = pool_->parameterDefault(optionals[i].first, optionals[i].second, paramType, toplevel);
    }
    sig->setOptionalDefault(i, v);
  }

  // 5. Frame sizes from the body.
  uint32_t maxStack = 0, localCount = 0, scopeDepth = 0;
  if (!isNative() && body_) {
    AbcReader b{body_, pool_->abcEnd()};
    maxStack = b.u30();
    localCount = b.u30();
    uint32_t initScope = b.u30();
    uint32_t maxScope = b.u30();
    uint32_t codeLength = b.u30();
    if (!b.ok) raiseCorrupt(toplevel);
    // The subtraction is unsigned and may wrap: an initial depth of 3 with a maximum of 2 gives
    // 0xFFFFFFFF. The signed cast below turns that into -1, which the checked path rejects.
    scopeDepth = maxScope - initScope;
    bool negative = static_cast<int32_t>(maxStack) < 0 || static_cast<int32_t>(localCount) < 0 ||
                    static_cast<int32_t>(scopeDepth) < 0;
    // NOTE: the frame-size checks belong to resolution; building alone
    // (no checks) keeps the raw counts.
    if (check && negative) raiseCorrupt(toplevel);
    if (check && codeLength > static_cast<size_t>(b.end - b.pos)) raiseCorrupt(toplevel);
    // After the five header values the reader stands on the first code byte.
    sig->setCodePosition(b.pos);
  }
  sig->setCounts(optionalCount, maxStack, localCount, scopeDepth);
  sig->setNative(isNative());
  // Must come after step 3, which may have added `kMethodIgnoreRest`.
  sig->setAcceptsExtraArguments((flags_ & (kMethodNeedArguments | kMethodNeedRest | kMethodIgnoreRest)) != 0);
  return sig;
}

// The weak reference is replaced first, so lookups find the newest signature even when no core is
// there to cache it. The old signature is detached before the new one is linked, so that it no
// longer names this method as its owner.
void MethodInfo::keepSignature(MethodSignature* sig) {
  GC* g = gc();
  weakHits_ = 0;
  GC::storePointer(g, this, &signatureRef_, g->weakRefFor(sig));
  // A signature built again (resolution after a plain build) takes the
  // place of the one held.
  if (MethodSignature* old = signature_) {
    old->owner_ = nullptr;
    signature_ = nullptr;
  }
  VmCore* c = core();
  if (!c) return;
  c->methodSignatureCache().add(sig);
  sig->owner_ = this;
  GC::storePointer(g, this, &signature_, sig);
}

// The comparison keeps a late drop of an older signature from clearing a newer one.
// `signatureRef_` stays, so the dropped signature can still be found while it is alive.
void MethodInfo::dropSignature(MethodSignature* sig) {
  if (signature_ == sig) signature_ = nullptr;
}

// Runs its work once. `kMethodResolved` is set only after `makeSignature` has succeeded, so a
// method whose record raised an error stays unresolved. The service is told last, when the flags
// and the held signature are already in place.
void MethodInfo::resolveSignature(Toplevel* toplevel) {
  if (flags_ & kMethodResolved) return;
  MethodSignature* sig = makeSignature(toplevel, true);
  Traits* receiver = sig->receiverType();
  if (receiver && receiver->isInterface()) flags_ &= ~kMethodAbcNonNative;
  flags_ |= kMethodResolved;
  keepSignature(sig);
  if (MethodSetupService* s = methodSetupServiceOf(core())) s->signatureResolved(this, sig);
}

// Parses without a toplevel and without frame-size checks, and does not mark the method as
// resolved. A later `resolveSignature` therefore parses again and replaces this result.
MethodSignature* MethodInfo::buildSignature() {
  MethodSignature* sig = makeSignature(nullptr, false);
  keepSignature(sig);
  return sig;
}

MethodSignature* MethodInfo::cachedSignature() const {
  if (signature_) return signature_;
  return signatureRef_ ? static_cast<MethodSignature*>(signatureRef_->get()) : nullptr;
}

MethodSignature* MethodInfo::weakOrBuiltSignature() {
  if (MethodSignature* sig = cachedSignature()) {
    // A method called again after the cache let its signature go (something else kept it alive) is held again,
    // so that its later calls read their own word; a method called once after is not, so that one pass over
    // more methods than the cache's bound does not turn every call into an eviction.
    if (!signature_ && ++weakHits_ >= 2) holdAgain(sig);
    return sig;
  }
  return buildSignature();
}

void MethodInfo::holdAgain(MethodSignature* sig) {
  weakHits_ = 0;
  VmCore* c = core();
  // Only the method's newest signature is found weakly, and it is linked only while held: adding is safe.
  if (!c || sig->owner_) return;
  c->methodSignatureCache().add(sig);
  sig->owner_ = this;
  GC::storePointer(gc(), this, &signature_, sig);
}

size_t MethodInfo::memorySize() {
  // Three parameters give 112 + 48 = 160 before the debug record is added. Asking for the size may
  // itself build a signature.
  size_t size = 112 + 16 * static_cast<size_t>(getSignature()->paramCount());
  if (MethodDebugRecord* d = debugRecord()) size += static_cast<size_t>(d->size > 0 ? d->size : 0);
  return size;
}

// Can be repeated: an existing initializer or activation scope is left as it is. The native
// initializer is created only when the pool supplies an entry for this method index.
void MethodInfo::ensureActivationScope(VmCore* core, MethodInfo* method) {
  if (!method || !method->needsActivation()) return;
  Traits* act = method->frameObjectTraits();
  if (!act) return;
  GC* g = core->gc();
  ActivationInitializerEntry entry;
  if (!act->initializer() && method->pool_ && method->methodIndex_ >= 0 &&
      method->pool_->activationInitializer(static_cast<uint32_t>(method->methodIndex_), &entry)) {
    MethodInfo* init = createNative(g, act, entry.genericEntry, entry.entry, entry.methodIndex);
    act->setInitializer(init);
  }
  if (!method->activationScope()) {
    const ScopeTypeChain* outer = method->declaringScope();
    // Closures carry their own outer scope. A method bound to traits has none, so the scope types
    // of its owner are used instead.
    if (!outer && method->declaringTraits()) outer = method->declaringTraits()->scopeTypes();
    ScopeTypeEntry self{act, false};
    ScopeTypeChain* chain = ScopeTypeChain::create(g, act, outer, 1, &self, nullptr, nullptr);
    act->setScopeTypes(chain);
    method->setActivationScope(chain);
  }
}

// ---- frame values ---------------------------------------------------------------------

ScriptValue MethodInfo::boxFrameValue(VmCore* core, const void* address, uint8_t kind) {
  switch (static_cast<SlotStorageKind>(kind)) {
    case SlotStorageKind::Value: {
      ScriptValue v;
      std::memcpy(&v, address, sizeof v);
      return v;
    }
    case SlotStorageKind::String: {
      String* s;
      std::memcpy(&s, address, sizeof s);
      return s ? stringToValue(s) : kNullStringValue;
    }
    case SlotStorageKind::Namespace: {
      Namespace* ns;
      std::memcpy(&ns, address, sizeof ns);
      return ns ? namespaceToValue(ns) : kNullNamespaceValue;
    }
    case SlotStorageKind::Object: {
      ScriptObject* o;
      std::memcpy(&o, address, sizeof o);
      return o ? objectToValue(o) : kNullObjectValue;
    }
    case SlotStorageKind::Int: {
      int32_t i;
      std::memcpy(&i, address, sizeof i);
      return intToValue(i);
    }
    case SlotStorageKind::Uint: {
      uint32_t u;
      std::memcpy(&u, address, sizeof u);
      return uintToValue(u);
    }
    case SlotStorageKind::Boolean: {
      uint64_t w;
      // Reads the full 64-bit word, so whoever writes a boolean slot must fill all of it, as
      // `setFrameValue` does.
      std::memcpy(&w, address, sizeof w);
      return booleanToValue(w != 0);
    }
    case SlotStorageKind::Double: {
      double d;
      std::memcpy(&d, address, sizeof d);
      return doubleToValue(core, d);
    }
    case SlotStorageKind::Float: {
      float f;
      std::memcpy(&f, address, sizeof f);
      return newFloatValue(core->gc(), f);
    }
  }
  // Other kinds hold an object pointer.
  ScriptObject* o;
  std::memcpy(&o, address, sizeof o);
  return o ? objectToValue(o) : kNullObjectValue;
}

ScriptValue MethodInfo::frameValue(const uint64_t* values, uint32_t position, const uint8_t* kinds) const {
  if (!values) return kUndefinedValue;
  // In a boxed frame, or without kinds, each word is already a `ScriptValue` and is returned
  // unchanged.
  if (!(flags_ & kMethodUnboxedFrame) || !kinds) return values[position];
  return boxFrameValue(core(), &values[position], kinds[position]);
}

void MethodInfo::frameValues(ScriptValue* out, const uint64_t* values, uint32_t first, uint32_t count,
                             const uint8_t* kinds) const {
  for (uint32_t i = 0; i < count; ++i) out[i] = frameValue(values, first + i, kinds);
}

// The inverse of `boxFrameValue`. In an unboxed frame the value must already have the slot's type:
// nothing is coerced, and a string sent to a numeric slot would have its payload misread as a
// double.
void MethodInfo::setFrameValue(ScriptValue value, uint64_t* values, uint32_t position, const uint8_t* kinds) const {
  if (!values) return;
  uint64_t& slot = values[position];
  if (!(flags_ & kMethodUnboxedFrame) || !kinds) {
    slot = value;
    return;
  }
  switch (static_cast<SlotStorageKind>(kinds[position])) {
    case SlotStorageKind::Value:
      slot = value;
      return;
    case SlotStorageKind::Int: {
      // Numbers arrive either as tagged integers or as boxed doubles, so both forms are handled.
      // Going through `uint32_t` clears the upper half of the slot: -1 is stored as
      // 0x00000000FFFFFFFF.
      int32_t i = isIntValue(value) ? static_cast<int32_t>(valueIntPayload(value)) : doubleToInt32(valueDouble(value));
      slot = static_cast<uint32_t>(i);
      return;
    }
    case SlotStorageKind::Uint: {
      uint32_t u = isIntValue(value) ? static_cast<uint32_t>(valueIntPayload(value)) : doubleToUint32(valueDouble(value));
      slot = u;
      return;
    }
    case SlotStorageKind::Boolean:
      slot = value > 7 ? 1 : 0;
      return;
    case SlotStorageKind::Double: {
      double d = isIntValue(value) ? static_cast<double>(valueIntPayload(value)) : valueDouble(value);
      std::memcpy(&slot, &d, sizeof d);
      return;
    }
    case SlotStorageKind::Float: {
      uint32_t bits;
      std::memcpy(&bits, valuePointer(value), sizeof bits);
      slot = bits;
      return;
    }
    default:
      // Pointer kinds store the bare address, so the tag is removed; `boxFrameValue` puts it back
      // according to the kind.
      slot = value & ~kTagMask;
      return;
  }
}

void MethodInfo::setFrameValues(const ScriptValue* in, uint64_t* values, uint32_t first, uint32_t count,
                                const uint8_t* kinds) const {
  for (uint32_t i = 0; i < count; ++i) setFrameValue(in[i], values, first + i, kinds);
}

// ---- debugger record -------------------------------------------------------------------

MethodDebugRecord* MethodInfo::newDebugRecord(VmCore* core, uint32_t localCount, int32_t size, void* file) {
  GC* g = core->gc();
  // The name array lies directly behind the record in the same allocation, hence the extra size.
  auto* rec = new (g, ExactTrace, sizeof(String*) * localCount) MethodDebugRecord(localCount);
  rec->size = size;
  rec->file = file;
  // `undefinedStr` marks a name as not yet set, and `setLocalName` compares against that same
  // pointer.
  for (uint32_t i = 0; i < localCount; ++i) GC::storeCountedPointer(g, rec, &rec->names()[i], core->undefinedStr);
  return rec;
}

MethodDebugRecord* MethodInfo::debugRecord() const {
  if (!pool_ || methodIndex_ < 0) return nullptr;
  return pool_->debugRecord(static_cast<uint32_t>(methodIndex_));
}

String* MethodInfo::localName(uint32_t reg) const {
  MethodDebugRecord* d = debugRecord();
  if (!d || reg >= d->localCount()) return core()->undefinedStr;
  return d->localName(reg);
}

String* MethodInfo::localNameAfterParams(uint32_t i) { return localName(i + getSignature()->paramCount()); }

void MethodInfo::setLocalName(uint32_t reg, String* name) {
  MethodDebugRecord* d = debugRecord();
  if (!d || reg >= d->localCount()) return;
  VmCore* c = core();
  // The first name given to a register stays; later ones are ignored. Records that are missing and
  // registers out of range are ignored too.
  if (d->names()[reg] != c->undefinedStr) return;
  GC::storeCountedPointer(c->gc(), d, &d->names()[reg], c->internString(name));
}

void MethodInfo::extendLineRange(int32_t line, int32_t start) {
  MethodDebugRecord* d = debugRecord();
  if (!d) return;
  if (d->firstLine == 0 || line < d->firstLine) d->firstLine = line;
  if (d->lowestStart == 0 || start < d->lowestStart) d->lowestStart = start;
  if (line > d->lastLine) d->lastLine = line;
}

// ---- names -----------------------------------------------------------------------------

String* MethodInfo::formatName(Traits* traits) {
  VmCore* c = core();
  auto fallback = [&]() {
    StringBuilder sb(c);
    sb.write("MethodInfo-").writeInt32(methodIndex_);
    return sb.toString();
  };
  if (!c->methodNames()) return fallback();

  String* name = (pool_ && methodIndex_ >= 0) ? pool_->methodName(static_cast<uint32_t>(methodIndex_)) : nullptr;
  bool isInit = traits && traits->initializer() == this;
  if (!name && !isInit) return fallback();
  if (name && name->isEmpty()) name = c->anonymousStr;
  if (!traits) return name;

  StringBuilder sb(c);
  if (traits->name()) {
    StringBuilder typeName(c);
    Multiname::printNamespaceAndName(typeName, traits->ns(), traits->name());
    // `text` points into the buffer of `typeName`, so that builder must stay alive and unchanged
    // until `text` has been written.
    const char* text = typeName.text();
    if (c->internalVectorNames()) {
      static const char* const kVectorNames[][2] = {{"Vector.<Number>", "Vector$double"},
                                                    {"Vector.<int>", "Vector$int"},
                                                    {"Vector.<uint>", "Vector$uint"},
                                                    {"Vector.<*>", "Vector$object"}};
      for (const auto& pair : kVectorNames) {
        // No replacement equals a left-hand entry, so at most one substitution happens. A method
        // `push` on "Vector.<int>" is then named "Vector$int/push".
        if (std::strcmp(text, pair[0]) == 0) text = pair[1];
      }
    }
    sb.write(text);
  } else {
    sb.write("Traits@").writeHexLower(reinterpret_cast<uintptr_t>(traits));
  }
  // This branch never uses `name`, which may be null for an initializer. The suffix follows the
  // type text with no slash, and kinds other than class and script get no suffix.
  if (isInit) {
    if (traits->kind() == TraitsKind::Class) sb.write("cinit");
    else if (traits->kind() == TraitsKind::Script) sb.write("$init");
  } else {
    sb.write((flags_ & kMethodGetter) ? "/get " : (flags_ & kMethodSetter) ? "/set " : "/");
    sb.write(name);
  }
  return sb.toString();
}

String* MethodInfo::cachedName() {
  if (name_) return name_.get();
  // FIXME: the name is kept only while a sampler with its name-caching flag
  // is attached; the sampler's interface does not expose that flag yet, so
  // the name is formatted on every call.
  return formatName(declaringTraits());
}

void MethodInfo::printName(TextWriter& writer) {
  String* name = cachedName();
  if (name) writer.write(name).write("()");
  else writer.write("?()");
}

}  // namespace qz
