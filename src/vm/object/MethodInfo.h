#pragma once
// MethodInfo: one method of a parsed block (or a native method, or the
// synthetic initialiser of a type). It knows where its ABC record and body
// lie, which type declares it (or which scope a function closes over), its
// flags, the entries the execution layer installs, its activation type and
// its display name. The MethodSignature is derived on demand and held weakly,
// and strongly as well while the core's signature cache holds it: the boxed
// call asks for the signature on every call, and a strong word is one load
// where the weak one is two and a test. The cache letting go of it drops the
// strong word, so the signature lives exactly as long as it did when only
// the cache held it.
//
// Invariant: the declarer word is a Traits pointer, or a ScopeTypeChain
// pointer with bit 0 set (a function closure); likewise the activation word.
// Both are set once (bindToTraits/bindToScope, setActivation*).
//
// Every operation runs on the thread that has entered the core's GC.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/Traits.h"

namespace qz {

class MethodDebugRecord;
class ExceptionTable;
struct NativeBoxedCall;

/// The generic entry and invoker form: (environment, argc, argv) with
/// argv[0] the receiver.
using MethodInvoker = ScriptValue (*)(MethodEnv* env, int32_t argc, ScriptValue* argv);

/// Reads a field of `self` as a boxed value (a getter that only returns a field, read without a call).
using FieldReader = ScriptValue (*)(ScriptObject* self);

/// A native-form entry: a member-function pointer's two words.
struct NativeFormEntry {
  void* function = nullptr;
  intptr_t adjustment = 0;
};

/// Flag bits of MethodInfo::flags(). The low byte is the ABC method flags.
enum MethodFlag : uint32_t {
  kMethodNeedArguments = 0x01,
  kMethodNeedActivation = 0x02,
  kMethodNeedRest = 0x04,
  kMethodHasOptional = 0x08,
  kMethodIgnoreRest = 0x10,
  kMethodNative = 0x20,
  // The one flag for "this method's frames carry their own default XML
  // namespace": the ABC bit, kept in the low byte. The word's 0x4000 is not
  // used for it, as it lies inside the native-description bits 0x6000.
  kMethodSetsDxns = 0x40,
  kMethodHasParamNames = 0x80,
  kMethodGetter = 0x100,
  kMethodSetter = 0x200,
  kMethodOverride = 0x400,
  kMethodReceiverConversion = 0x1000,
  kMethodNativeDescription = 0x6000,
  kMethodHasExceptions = 0x8000,
  kMethodIsFinal = 0x40000,
  kMethodBoundToTraits = 0x80000,
  kMethodAbcNonNative = 0x100000,
  kMethodResolved = 0x200000,
  kMethodInitializer = 0x400000,
  kMethodUnboxedFrame = 0x800000,
  kMethodAllParamsUntyped = 0x40000000,
  kMethodFunctionClosure = 0x80000000u,
};

/// Bits of MethodInfo::extraFlags().
enum MethodExtraFlag : uint8_t {
  kMethodLenient = 1,        ///< all parameters optional
  kMethodBound = 2,          ///< bound as method or function
  kMethodNativeRecord = 4,   ///< made from a native method record
  // ---- compiled-code bits (set at parse and bind time) ----
  kMethodNativeFormPreset = 8,   ///< compiled: nativeEntry holds the compiled code; binding keeps it
  kMethodNativeBound = 16,       ///< bound with a native method record
  kMethodOsrEnabled = 32,        ///< has an OSR threshold
  kMethodAotMarked = 64,         ///< marked by the block's record; bridges treat it like NEED_ARGUMENTS
};

/// A compiled activation initialiser the block's compiled-code record holds.
struct ActivationInitializerEntry {
  MethodInvoker genericEntry = nullptr;  ///< the compiled-code invocation bridge
  NativeFormEntry entry;     ///< the compiled initialiser
  int32_t methodIndex = -1;  ///< its index in the compiled record
};

/// What a MethodInfo reads of the parsed block that declared it, beyond
/// what its Traits read. The ABC pool implements it; tests implement it over
/// a few hand-written records. The defaults here serve the TraitsSource
/// method operations from the MethodInfo itself.
class MethodSource : public TraitsSource {
 public:
  /// The name the block gives method `methodIndex` (null when none).
  virtual String* methodName(uint32_t /*methodIndex*/) { return nullptr; }
  /// The debugger's record of method `methodIndex`; null outside the list.
  virtual MethodDebugRecord* debugRecord(uint32_t /*methodIndex*/) { return nullptr; }
  /// The compiled activation initialiser of method `methodIndex`, if any.
  virtual bool activationInitializer(uint32_t /*methodIndex*/, ActivationInitializerEntry* /*out*/) { return false; }
  /// The Object instance type (receiver of unbound methods).
  virtual Traits* objectType() { return findInstanceTraits("Object"); }
  /// The void type (return type of synthetic initialisers).
  virtual Traits* voidType() { return findInstanceTraits("void"); }
  /// The default of an optional parameter: the pool constant converted to
  /// the parameter's type. May raise.
  virtual ScriptValue parameterDefault(uint32_t valueIndex, uint8_t valueKind, Traits* /*paramType*/,
                                       Toplevel* /*toplevel*/) {
    return constantValue(valueIndex, valueKind);
  }

  // TraitsSource method operations, served by MethodInfo.
  uint32_t methodFlags(MethodInfo* method) override;
  void addMethodFlags(MethodInfo* method, uint32_t bits) override;
  MethodShape methodShape(MethodInfo* method, Toplevel* toplevel) override;
  bool methodOwnerInNamespace(MethodInfo* method, const char* uri) override;
  std::string methodText(MethodInfo* method) override;
  MethodInfo* createSyntheticInitializer(Traits* traits) override;
  bool isSyntheticInitializer(MethodInfo* method) override;
};

/// The execution layer's method set-up, as the object model calls it. The
/// per-core execution manager implements it next to ExecutionManager; the
/// object model finds it with methodSetupServiceOf.
class MethodSetupService {
 public:
  virtual ~MethodSetupService() = default;
  /// A new method: install entries and invoker, apply the execution policy.
  /// `nativeRecord` is the native description or record, or null.
  virtual void setupMethod(MethodInfo* method, const void* nativeRecord) = 0;
  /// A new environment: install its first-call entry.
  virtual void setupEnvironment(MethodEnv* env) = 0;
  /// The signature of `method` has been resolved.
  virtual void signatureResolved(MethodInfo* method, MethodSignature* signature) = 0;
};

/// The core's set-up service: its execution manager when that implements
/// MethodSetupService, else null.
MethodSetupService* methodSetupServiceOf(VmCore* core);

/// Per-method debugger record: line range, size, and one name per register.
class MethodDebugRecord : public FinalizableObject {
 public:
  ~MethodDebugRecord() override;
  bool trace(GC* gc, size_t cursor) override;

  int32_t firstLine = 0;    ///< 0: unset
  int32_t lastLine = 0;
  int32_t lowestStart = 0;  ///< 0: unset
  int32_t size = 0;
  void* file = nullptr;     ///< the debugger's source file record; owned by the debugger

  uint32_t localCount() const { return localCount_; }
  String* localName(uint32_t reg) const { return names()[reg]; }

 private:
  friend class MethodInfo;
  explicit MethodDebugRecord(uint32_t localCount) : localCount_(localCount) {}
  String** names() const { return reinterpret_cast<String**>(const_cast<MethodDebugRecord*>(this) + 1); }
  uint32_t localCount_;
  // followed by localCount_ counted String pointers
};

class MethodInfo : public FinalizableObject {
 public:
  /// An ABC method `methodIndex` whose record starts at `record` (null for a
  /// hand-made method). `abcFlags` are the record's flags byte;
  /// `nativeDescription` the native description of a native method, or null.
  /// Then the execution layer's set-up runs.
  static MethodInfo* create(GC* gc, int32_t methodIndex, MethodSource* pool, const uint8_t* record,
                            uint8_t abcFlags, const void* nativeDescription = nullptr);
  /// A method from a native record: bound to `declaringTraits`, entries given.
  static MethodInfo* createNative(GC* gc, Traits* declaringTraits, MethodInvoker genericEntry,
                                  NativeFormEntry nativeEntry, int32_t methodIndex);
  /// The synthetic initialiser of `traits` (method index -1; its body
  /// returns nothing; `body` is the position of that fixed body, if any).
  static MethodInfo* createSyntheticInitializer(GC* gc, Traits* traits, const uint8_t* body = nullptr);

  ~MethodInfo() override;
  bool trace(GC* gc, size_t cursor) override;

  // ---- identity ----
  /// The pool's core, kept at creation: every call asks for it, and the
  /// pool answers through a virtual call.
  VmCore* core() const { return core_ ? core_ : coreOfDeclarer(); }
  /// The core kept at creation, or null (then `core` asks the declarer).
  VmCore* knownCore() const { return core_; }
  /// Calls counted by the method's call-stack node while a debugger is
  /// attached (its block reads them as its invocation counts).
  void countInvocation() { ++invocations_; }
  uint64_t* invocationCounter() { return &invocations_; }
  MethodSource* pool() const { return pool_; }
  int32_t methodIndex() const { return methodIndex_; }
  const uint8_t* abcRecord() const { return record_; }
  /// The method body (after the method index), set by the parser.
  const uint8_t* abcBody() const { return body_; }
  void setAbcBody(const uint8_t* body) { body_ = body; }

  uint32_t flags() const { return flags_; }
  bool hasFlag(uint32_t f) const { return (flags_ & f) != 0; }
  void setFlags(uint32_t bits) { flags_ |= bits; }
  void clearFlags(uint32_t bits) { flags_ &= ~bits; }
  uint8_t extraFlags() const { return extraFlags_; }
  // ---- compiled-code bits (set at parse and bind time) ----
  bool hasExtraFlag(uint8_t f) const { return (extraFlags_ & f) != 0; }
  void setExtraFlags(uint8_t bits) { extraFlags_ = static_cast<uint8_t>(extraFlags_ | bits); }
  void clearExtraFlags(uint8_t bits) { extraFlags_ = static_cast<uint8_t>(extraFlags_ & ~bits); }
  bool needsActivation() const { return hasFlag(kMethodNeedActivation); }
  bool isNative() const { return hasFlag(kMethodNative); }
  bool isResolved() const { return hasFlag(kMethodResolved); }
  bool isFunctionClosure() const { return hasFlag(kMethodFunctionClosure); }
  bool isLenient() const { return (extraFlags_ & kMethodLenient) != 0; }

  // ---- entries (the execution layer's) ----
  void* implementationEntry() const { return impl_; }
  void setImplementationEntry(void* entry) { impl_ = entry; }
  MethodInvoker invoker() const { return invoker_; }
  /// Where the invoker is kept (environments read it from there).
  const MethodInvoker* invokerWord() const { return &invoker_; }
  void setInvoker(MethodInvoker invoker) { invoker_ = invoker; }
  MethodInvoker genericEntry() const { return genericEntry_; }
  void setGenericEntry(MethodInvoker entry) { genericEntry_ = entry; }
  NativeFormEntry nativeEntry() const { return nativeEntry_; }
  void setNativeEntry(NativeFormEntry entry) { nativeEntry_ = entry; }
  /// unboxedEntry: called as (env, argc, area of unboxed words) -> word.
  void* unboxedEntry() const { return impl_; }
  void setUnboxedEntry(void* entry) { impl_ = entry; }
  /// boxedEntry: called as (env, argc, argv with the receiver first).
  MethodInvoker boxedEntry() const { return invoker_; }
  void setBoxedEntry(MethodInvoker entry) { invoker_ = entry; }
  /// nativeThunk: the unboxed entry a native-method record supplied.
  MethodInvoker nativeThunk() const { return genericEntry_; }
  void setNativeThunk(MethodInvoker entry) { genericEntry_ = entry; }
  /// The record's boxed call straight to the native form (NativeBoxedCall), or null; the execution layer
  /// installs its entry as the boxed entry where the signature's kinds agree.
  const NativeBoxedCall* boxedCall() const { return boxedCall_; }
  void setBoxedCall(const NativeBoxedCall* call) { boxedCall_ = call; }
  /// nativeForm: the typed C++ function compiled code calls directly.
  NativeFormEntry nativeForm() const { return nativeEntry_; }
  void setNativeForm(NativeFormEntry entry) { nativeEntry_ = entry; }
  /// Position of the synthetic initialiser's fixed body (null otherwise).
  const uint8_t* syntheticBody() const { return syntheticBody_; }

  // ---- declarer and activation ----
  /// Marks the method bound. False (and a verbose "parse" warning) when it
  /// already has a declarer; otherwise stores `traits` and answers true.
  bool bindToTraits(Traits* traits);
  /// Binds a function to its declaring scope. VerifyError 1107 when already
  /// bound as a method. Resolves the signature. May raise.
  void bindToScope(Toplevel* toplevel, ScopeTypeChain* scope);
  /// The declarer's Traits (through the scope for a function); may be null.
  Traits* declaringTraits() const;
  /// The declaring scope of a function, or null.
  ScopeTypeChain* declaringScope() const;
  uintptr_t declarerWord() const { return declarer_; }
  /// The activation Traits, or null when the method needs none.
  Traits* frameObjectTraits() const;
  /// The activation's scope chain when one was stored, else null.
  ScopeTypeChain* activationScope() const;
  void setActivationTraits(Traits* traits);
  void setActivationScope(ScopeTypeChain* scope);
  /// True when the method is its declaring type's initialiser.
  bool isInitializerOf() const;

  // ---- exception handlers ----
  /// The handlers the verifier read from the body; null when it has none
  /// or it was never verified.
  ExceptionTable* exceptionTable() const { return exceptionTable_; }
  void setExceptionTable(ExceptionTable* table);
  /// The reader of the field this getter only returns, as its block's record gives it; null for any other
  /// method. A property read through the getter's binding may call it in place of the getter.
  FieldReader fieldReader() const { return fieldReader_; }
  void setFieldReader(FieldReader reader) { fieldReader_ = reader; }

  // ---- signature ----
  /// Builds and registers the signature (checks, flags, hook). No effect
  /// once resolved. May raise VerifyError 1107 and type-resolution errors.
  void resolveSignature(Toplevel* toplevel);
  /// Builds and registers the signature without checks or hook.
  MethodSignature* buildSignature();
  /// The held signature, else buildSignature().
  MethodSignature* getSignature() { return signature_ ? signature_ : weakOrBuiltSignature(); }
  /// The signature if still held, without building.
  MethodSignature* cachedSignature() const;
  /// The signature held in the method's own word, else null (no weak read, no building).
  MethodSignature* heldSignature() const { return signature_; }

  /// 112 + 16 per parameter + the debugger record's size.
  size_t memorySize();

  /// For a method with NEED_ACTIVATION: gives the activation type its
  /// compiled initialiser and its scope chain (see the .cpp).
  static void ensureActivationScope(VmCore* core, MethodInfo* method);

  // ---- frame values ----
  /// The value at an unboxed frame address by slot storage kind.
  static ScriptValue boxFrameValue(VmCore* core, const void* address, uint8_t kind);
  /// Frame value `position`: undefined without frame; the word unless the
  /// method stores frames unboxed; else converted by `kinds[position]`.
  ScriptValue frameValue(const uint64_t* values, uint32_t position, const uint8_t* kinds) const;
  void frameValues(ScriptValue* out, const uint64_t* values, uint32_t first, uint32_t count,
                   const uint8_t* kinds) const;
  /// The reverse of frameValue.
  void setFrameValue(ScriptValue value, uint64_t* values, uint32_t position, const uint8_t* kinds) const;
  void setFrameValues(const ScriptValue* in, uint64_t* values, uint32_t first, uint32_t count,
                      const uint8_t* kinds) const;

  // ---- debugger record ----
  static MethodDebugRecord* newDebugRecord(VmCore* core, uint32_t localCount, int32_t size, void* file);
  MethodDebugRecord* debugRecord() const;
  /// The name of register `reg`; the core's "undefined" for registers out of range.
  String* localName(uint32_t reg) const;
  String* localNameAfterParams(uint32_t i);
  /// Stores the interned `name` while the register still has its first name.
  void setLocalName(uint32_t reg, String* name);
  void extendLineRange(int32_t line, int32_t start);

  // ---- names ----
  /// The display name (see the .cpp for the rules). Allocates.
  String* formatName(Traits* declaringTraits);
  /// The cached name, else formatName with the declaring Traits.
  String* cachedName();
  /// The name and "()", or "?()" without one.
  void printName(TextWriter& writer);

 private:
  MethodInfo(int32_t methodIndex, MethodSource* pool, const uint8_t* record, uint32_t flags);
  friend class MethodSignature;
  MethodSignature* makeSignature(Toplevel* toplevel, bool check);
  void keepSignature(MethodSignature* sig);
  MethodSignature* weakOrBuiltSignature();
  /// Puts `sig`, found through the weak reference, back in the core's cache and the method's own word.
  void holdAgain(MethodSignature* sig);
  /// Lets go of the strong word when it still holds `sig`.
  void dropSignature(MethodSignature* sig);
  [[noreturn]] void raiseCorrupt(Toplevel* toplevel);
  VmCore* coreOfDeclarer() const;

  void* impl_ = nullptr;                   ///< implementation entry (execution layer)
  MethodInvoker invoker_ = nullptr;        ///< invoker (execution layer)
  MethodSignature* signature_ = nullptr;   ///< the signature while the core's cache holds it (traced), else null
  GCWeakRef* signatureRef_ = nullptr;      ///< the signature's weak reference cell (traced)
  uintptr_t declarer_ = 0;                 ///< Traits, or ScopeTypeChain | 1 (traced)
  uintptr_t activation_ = 0;               ///< Traits, or ScopeTypeChain | 1 (traced)
  MethodSource* pool_;                     ///< declaring pool; outlives its methods
  VmCore* core_;                           ///< the pool's core, or null (then asked of the declarer)
  const uint8_t* record_;                  ///< ABC method record; null for synthetic and native methods
  const uint8_t* body_ = nullptr;          ///< ABC method body, when it has one
  int32_t methodIndex_;
  MethodInvoker genericEntry_ = nullptr;   ///< native thunk or compiled invocation bridge
  const uint8_t* syntheticBody_ = nullptr; ///< synthetic initialiser's fixed body
  NativeFormEntry nativeEntry_;
  CountedBarrierPointer<String> name_;     ///< cached display name
  ExceptionTable* exceptionTable_ = nullptr;  ///< traced
  uint32_t flags_;
  uint8_t extraFlags_ = 0;
  uint8_t weakHits_ = 0;                   ///< finds through the weak reference since the cache let go
  FieldReader fieldReader_ = nullptr;      ///< set by the block's record for a getter that only returns a field
  const NativeBoxedCall* boxedCall_ = nullptr;  ///< static data of the native's record
  uint64_t invocations_ = 0;               ///< last: the words every call reads keep their places
};

}  // namespace qz
