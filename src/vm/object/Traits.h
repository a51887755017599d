#pragma once
// Traits: the VM's description of one type. The instance and class types of
// every class, each interface, each script's global object, each method's
// activation object, each catch scope, the builtin null and void types and the
// element-typed Vector types made at run time all have one.
//
// A Traits gives the shape of the objects of its type (native part, declared
// slots, dynamic table, total size), its place in the type hierarchy (base,
// primary supertypes, interfaces) with the allocation-free subtype test that
// every coercion uses, and the weakly held binding and metadata tables, which
// are rebuilt on demand (TraitsBindings.h, TraitsMetadata.h).
//
// Lifecycle: created (kind, sizes, supertypes, interfaces set; nothing laid
// out) -> resolved (resolve(): slot layout, instance size, dynamic table
// position, slot-reference bitmap, initialiser and signatures fixed).
//
// Invariant: for a type at depth d <= 7 of its base chain, primary entry d is
// the type itself and entries 0..d-1 are its ancestors; deeper types and
// interfaces are "secondary" and are found through the interface array.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/gc/GC.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

struct SlotEntry;

/// Builtin type numbers. 0 stands for no type (the any type, a null Traits
/// pointer) wherever a number is derived from an optional Traits.
enum class BuiltinType : uint8_t {
  None = 0,
  Array = 1,
  Boolean = 2,
  Class = 3,
  Date = 4,
  Error = 5,
  Float = 6,
  Function = 7,
  Int = 8,
  Math = 9,
  MethodClosure = 10,
  Namespace = 11,
  Null = 12,
  Number = 13,
  Object = 14,
  QName = 15,
  RegExp = 16,
  String = 17,
  Uint = 18,
  Vector = 19,
  VectorDouble = 20,
  VectorFloat = 21,
  VectorInt = 22,
  VectorObject = 23,
  VectorUint = 24,
  Void = 25,
  XMLList = 26,
  XML = 27,
  Other = 28,
};

/// What a Traits describes.
enum class TraitsKind : uint8_t {
  Instance = 0,
  Class = 1,
  Script = 2,
  Catch = 3,
  Activation = 4,
  Singleton = 5,   ///< the builtin null and void types
  RunTime = 6,     ///< element-typed Vector types made at run time
  Interface = 7,
};

/// Bits of Traits::flags().
enum TraitsFlag : uint16_t {
  kTraitsDynamic = 1u << 0,           ///< instances have a dynamic-property table
  kTraitsResolved = 1u << 1,          ///< resolve() has run
  kTraitsFinal = 1u << 2,             ///< final; also set on null, void and catch-scope types
  kTraitsTableByPointer = 1u << 4,    ///< the dynamic table is held by pointer
  kTraitsNativeFlag5 = 1u << 5,       ///< copied from the native class description
  kTraitsOwnInterfaces = 1u << 6,     ///< the interface array was built for this type
  kTraitsNoForeignSubclass = 1u << 7, ///< a subclass from another pool cannot be instantiated
  kTraitsNativeFlag8 = 1u << 8,       ///< copied from the native class description
};

/// Native part of a plain script object: virtual table, count word,
/// dispatch table, delegate.
constexpr uint16_t kScriptObjectNativeSize = 32;

/// Bytes of the dynamic-property table record held inline in an instance
/// (entries word, count, size); a table held by pointer takes one word.
constexpr uint32_t kDynamicTableInlineSize = 16;

/// The shape of a method as far as override checks need it. Pointers stay
/// valid while the method lives.
struct MethodShape {
  Traits* returnType = nullptr;        ///< null: the any type
  Traits* receiverType = nullptr;      ///< parameter 0
  uint32_t paramCount = 0;             ///< declared parameters, receiver excluded
  uint32_t optionalCount = 0;
  Traits* const* paramTypes = nullptr; ///< paramCount entries (1-based parameters)
};

/// MethodInfo flag bits the traits code reads or sets.
enum TraitsMethodFlag : uint32_t {
  kMethodUnboxThis = 1u << 12,  ///< the receiver may be passed unboxed
  kMethodFinal = 1u << 18,
};

/// What a Traits needs from the parsed block that declared it: names, types,
/// methods and constants by index, and the error raiser. The ABC pool
/// implements it; tests implement it over a few hand-written records.
/// Every call is made on the core's thread.
class TraitsSource {
 public:
  virtual ~TraitsSource() = default;

  /// The owning core (may be null only in tests that need no core).
  virtual VmCore* core() const = 0;
  /// The domain the types were loaded into (null where there is none).
  virtual DomainManager* domain() const { return nullptr; }
  /// One past the last byte of the ABC data that positions point into.
  virtual const uint8_t* abcEnd() const = 0;

  /// Name and binding namespace of the QName at `multinameIndex`; the
  /// namespace is already the API-versioned form to bind under. False when
  /// the index does not name a QName.
  virtual bool traitName(uint32_t multinameIndex, String** name, Namespace** ns) = 0;
  /// The type named at `multinameIndex`; null for 0 (the any type). With a
  /// toplevel an unknown name raises; without one it gives null.
  virtual Traits* resolveTypeName(uint32_t multinameIndex, Toplevel* toplevel) = 0;
  /// Class Traits of class `classIndex` (null when absent).
  virtual Traits* classTraitsAt(uint32_t classIndex) = 0;
  /// Method `methodIndex` (null when absent).
  virtual MethodInfo* methodAt(uint32_t methodIndex) = 0;
  /// The public namespace of the pool's API version.
  virtual Namespace* publicNamespace() = 0;
  /// An interned name (for builtin types and their display names).
  virtual String* internName(const char* utf8) = 0;
  /// The constant of a slot's initial value; kUndefinedValue when none.
  virtual ScriptValue constantValue(uint32_t valueIndex, uint8_t valueKind) = 0;
  /// Instance Traits of this pool named `name` (whatever its namespace).
  virtual Traits* findInstanceTraits(const char* name) = 0;
  /// Class Traits of this pool whose name is `name` (e.g. "Object$").
  virtual Traits* findClassTraits(const char* name) = 0;

  // ---- methods ----
  virtual uint32_t methodFlags(MethodInfo* method) = 0;
  virtual void addMethodFlags(MethodInfo* method, uint32_t bits) = 0;
  /// Resolves the signature if needed and gives its shape. May raise.
  virtual MethodShape methodShape(MethodInfo* method, Toplevel* toplevel) = 0;
  /// Whether the type that declared `method` is named in namespace `uri`.
  virtual bool methodOwnerInNamespace(MethodInfo* method, const char* uri) = 0;
  /// The method's display name for diagnostic lines; "" when the source has none.
  virtual std::string methodText(MethodInfo* /*method*/) { return {}; }
  /// A synthetic initialiser for `traits` (body: returnvoid).
  virtual MethodInfo* createSyntheticInitializer(Traits* traits) = 0;
  virtual bool isSyntheticInitializer(MethodInfo* method) = 0;

  /// Index (from 1) of `ns` among the pool's namespaces; all ones when absent.
  virtual uint32_t namespaceIndex(const Namespace* /*ns*/) { return 0xFFFFFFFFu; }

  /// Raises VerifyError `errorId` (IllegalOverride, OnlyMethodsAllowed,
  /// CorruptAbc) with the name and the type as its arguments, for failures
  /// without a toplevel (builtin set-up; with one the toplevel raises). Must
  /// not return.
  [[noreturn]] virtual void raiseVerifyError(Toplevel* toplevel, ErrorId errorId, String* name, const Traits* type) = 0;
};

/// Creates the class object of a class Traits (a native class's own, or the
/// generic creator).
using ClassObjectCreator = ClassClosure* (*)(VmCore* core, Traits* classTraits, void* context);

class Traits : public FinalizableObject {
 public:
  /// Allocates a Traits and sets up its supertypes and interfaces. Call while
  /// the GC is entered. `abcPosition` is the type's record in the ABC data
  /// (instance, class or script record; an activation's trait list; a catch
  /// scope's exception-type index), or null for singleton and run-time types.
  static Traits* create(TraitsSource* pool, Traits* base, uint16_t nativePartSize, uint16_t ownSlotsStart,
                        const uint8_t* abcPosition, TraitsKind kind);
  ~Traits() override;
  bool trace(GC* gc, size_t cursor) override;

  // ---- identity ----
  VmCore* core() const { return core_; }
  TraitsSource* pool() const { return pool_; }
  Traits* base() const { return base_; }
  TraitsKind kind() const { return kind_; }
  bool isInterface() const { return kind_ == TraitsKind::Interface; }
  BuiltinType builtinType() const { return builtinType_; }
  void setBuiltinType(BuiltinType t) { builtinType_ = t; }
  String* name() const { return name_.get(); }
  Namespace* ns() const { return ns_.get(); }
  Namespace* protectedNamespace() const { return protectedNs_.get(); }
  /// Counted stores; call before the type is shared.
  void setName(Namespace* ns, String* name);
  void setProtectedNamespace(Namespace* ns);
  Traits* typeParameter() const { return typeParameter_; }
  Traits* instanceTraits() const { return instanceTraits_; }
  void setInstanceTraits(Traits* t);
  MethodInfo* initializer() const { return init_; }
  void setInitializer(MethodInfo* m);
  ClassObjectCreator classCreator() const { return creator_; }
  void setClassCreator(ClassObjectCreator c) { creator_ = c; }
  const uint8_t* abcPosition() const { return abcPosition_; }
  const uint8_t* metadataPosition() const { return metadataPosition_; }
  void setMetadataPosition(const uint8_t* p) { metadataPosition_ = p; }
  ScopeTypeChain* scopeTypes() const { return scopeTypes_; }
  /// Display name: the qualified name with one trailing "$" removed (a class
  /// type shows its instance name). Made once and cached; null without a
  /// name or a core. May allocate.
  String* nameString();
  /// The name ("uri::name" when `qualified` and not public), or "Traits@"
  /// and the address in hexadecimal when the type has no name.
  void print(TextWriter& writer, bool qualified = true) const;
  /// Verbose description: namespace, "::", name, ", type:", the kind word,
  /// ",domain:" and the declaring domain.
  void describe(TextWriter& writer) const;
  /// Index (from 1) of the protected namespace among the pool's namespaces;
  /// all ones when there is none.
  uint32_t namespaceIndexInPool() const;
  void setScopeTypes(ScopeTypeChain* chain);

  // ---- flags ----
  uint16_t flags() const { return flags_; }
  bool hasFlag(uint16_t f) const { return (flags_ & f) != 0; }
  void setFlag(uint16_t f, bool on) { flags_ = static_cast<uint16_t>(on ? (flags_ | f) : (flags_ & ~f)); }
  bool isDynamic() const { return hasFlag(kTraitsDynamic); }
  bool isResolved() const { return hasFlag(kTraitsResolved); }
  bool isFinal() const { return hasFlag(kTraitsFinal); }

  // ---- shape (fixed by resolve()) ----
  uint16_t nativePartSize() const { return nativePartSize_; }
  uint16_t ownSlotsStart() const { return ownSlotsStart_; }
  /// Byte offset of the dynamic table in an instance; 0 when none.
  uint32_t dynamicTablePosition() const { return dynamicTablePosition_; }
  uint32_t instanceSize() const { return instanceSize_; }
  /// Raw slot-reference bitmap word (bit 0 set: inline bitmap).
  uint64_t slotBitmapWord() const { return slotBitmap_; }
  /// Whether instances hold counted or traced references in declared slots.
  bool hasReferenceSlots() const {
    if (slotBitmap_ & 1) return (slotBitmap_ & 2) != 0;
    return (reinterpret_cast<const uint64_t*>(slotBitmap_)[0] & 2) != 0;
  }

  /// True when a reaped instance lets go of all it holds in its destructor in line: its slots' references are
  /// named by a one-word bitmap (or there are none) and its table, if any, lies in the object (the pointer
  /// flag is set when the type's dispatch table is linked, after resolve).
  bool releasesInLine() const { return (slotBitmap_ & 1) != 0 && !hasFlag(kTraitsTableByPointer); }

  // ---- subtype test ----
  /// True when this type is `s` or derives from or implements it. Allocates
  /// nothing; may update this type's positive or negative cache.
  bool isSubtypeOf(Traits* s) {
    assert(s && "the any type is handled by the caller");
    if (superWords_[s->primaryPosition_] == s) return true;
    return isSubtypeSlow(s);
  }
  /// Slow path: walks the interface array, recording the hit or the miss.
  bool searchInterfaces(Traits* s);
  /// Same base, and this type's parameter is a subtype of s's.
  bool isParameterizedSubtype(Traits* s);
  /// Secondary types (interfaces, types deeper than 7) live in the positive cache.
  bool isPrimary() const { return primaryPosition_ != 0; }
  /// Depth in the primary chain (0 root); only for primary types.
  uint32_t primaryDepth() const { return primaryPosition_ - 1u; }
  Traits* primarySupertype(uint32_t depth) const { return depth < kPrimaryDepth ? superWords_[depth + 1] : nullptr; }
  /// Null-terminated array of every interface (and secondary base) implemented.
  Traits* const* interfaces() const { return interfaces_; }
  /// Compatibility of receivers: same type, or both non-concrete, or both
  /// concrete non-primitive types.
  static bool isPointerCompatible(const Traits* a, const Traits* b);
  /// `base` is null or on this type's base chain.
  bool isSubclassOf(const Traits* base) const;

  // ---- bindings and metadata ----
  /// The bindings (weakly cached; rebuilt with slot and method arrays when
  /// the type is resolved). May allocate and may raise a VerifyError.
  TraitsBindings* getBindings(Toplevel* toplevel = nullptr);
  /// Same as getBindings().
  TraitsBindings* getTraitsBindings(Toplevel* toplevel = nullptr) { return getBindings(toplevel); }
  TraitsMetadata* getMetadata();
  /// The bindings if still cached, without rebuilding.
  TraitsBindings* cachedBindings() const;
  TraitsMetadata* cachedMetadata() const;
  /// Declared type of a slot binding, the getter's return type of an
  /// accessor binding with a getter; null otherwise.
  Traits* bindingType(uint32_t binding, Toplevel* toplevel = nullptr);
  /// The slots' declared types and layout words, as the bindings give them.
  /// A resolved type keeps a strongly held copy once read, so that slot
  /// access reads no weak reference; before that, the bindings' own array.
  const SlotEntry* slotEntries(Toplevel* toplevel = nullptr) {
    return slotEntries_ ? slotEntries_ : copySlotEntries(toplevel);
  }
  /// The strong copy once made, else null (never builds): the inline slot paths.
  const SlotEntry* copiedSlotEntries() const { return slotEntries_; }
  uint32_t copiedSlotEntryCount() const { return slotEntryCount_; }
  /// The binding that a recent lookup of `name` in `space` (its Namespace,
  /// or its NamespaceSet) found in this resolved type, else 0: lookups of
  /// declared members by name read no weak reference either.
  uint32_t recentBinding(const String* name, const void* space) const {
    const NameHit* hit = recentHit(name, space);
    return hit ? hit->binding : 0;
  }
  /// A binding found by name (see recentBinding), by the name's address.
  struct NameHit {
    CountedBarrierPointer<String> name;
    CountedBarrierPointer<Namespace> ns;
    NamespaceSet* set = nullptr;  ///< traced
    /// set, else ns: what a lookup compares, kept as one word so that the probe reads one.
    const void* spaceKey = nullptr;
    uint32_t binding = 0;
    /// A getter binding's field reader, once a read found it through a table of this type (see rememberFieldReader).
    ScriptValue (*reader)(ScriptObject*) = nullptr;
  };
  /// The entry recentBinding reads, or null.
  NameHit* recentHit(const String* name, const void* space) const {
    // No test of a null name: no entry holds one but an empty entry, whose binding word is 0 (a miss).
    NameHit* ways = const_cast<NameHit*>(&nameHits_[nameHitSet(name)]);
    for (uint32_t w = 0; w < kNameHitWays; ++w)
      if (ways[w].name.get() == name && ways[w].spaceKey == space) return &ways[w];
    return nullptr;
  }
  /// Keeps `reader`, the field reader of the getter that a table of this type holds at `hit`'s binding, next to
  /// it. Sound while every table of this type holds one method at each id: a table's environment set again
  /// (forgetFieldReaders) or the entry written again drops it.
  void rememberFieldReader(NameHit* hit, ScriptValue (*reader)(ScriptObject*)) {
    hit->reader = reader;
    fieldReadersKept_ = true;
  }
  /// Drops them, and with them every site's memo of this type (kept readers are copied there): the type
  /// takes a new memo serial.
  void forgetFieldReaders() {
    if (fieldReadersKept_) forgetFieldReadersSlow();
  }
  /// Remembers that `name` in `ns` or `set` has binding `binding`; 0 (no
  /// binding: a dynamic name) is remembered as kNoBindingHit.
  void rememberBinding(String* name, Namespace* ns, NamespaceSet* set, uint32_t binding);
  /// What recentBinding gives for a name remembered without a binding (a
  /// word of kind None, which no declared member has).
  static constexpr uint32_t kNoBindingHit = 8;
  /// What recentBinding gives for a name without a binding that reads and stores a dynamic object's own
  /// table under an interned, non-index public name: the name itself is the table's key (also of kind None).
  static constexpr uint32_t kPublicDynamicHit = 16;
  /// Whether a remembered word says "no binding" (either of the two above).
  static constexpr bool isNoBindingHit(uint32_t binding) { return binding != 0 && (binding & 7) == 0; }
  /// This type's key in a site's memo of the cache's answer (Multiname::memoBinding): from one process-wide
  /// 64-bit count, never reused (nor 0), so a type made later at a collected one's address has another; drawn
  /// again when the kept field readers go.
  uint64_t memoSerial() const { return memoSerial_; }
  /// Where the trait list (count, then records) starts; null for catch,
  /// singleton and run-time types or when the record is malformed.
  const uint8_t* traitsRecords() const;

  // ---- resolution ----
  /// Resolves every unresolved supertype, supertypes first, then this type.
  void resolveBases(Toplevel* toplevel);
  /// Lays out the type (see the class comment). No effect once resolved.
  void resolve(Toplevel* toplevel);
  /// Calls `fn(ctx, slotIndex, value)` for every slot, const or class trait
  /// whose initial value is not the zero of the slot's type.
  void forEachNonDefaultSlot(void (*fn)(void* ctx, uint32_t slot, ScriptValue value), void* ctx);
  /// Activation scope (and compiled activation initialiser) for the
  /// initialiser and every method, getter and setter of this type that needs
  /// an activation; each activation type is resolved. Call once the type has
  /// its scope types.
  void ensureActivationScopes(Toplevel* toplevel);

  // ---- special types ----
  /// A resolved catch-scope type: one slot of the exception type named at
  /// `exceptionTypePosition` (the type index of the exception record).
  static Traits* makeCatchScopeTraits(Toplevel* toplevel, TraitsSource* pool, const uint8_t* exceptionTypePosition,
                                      String* name, Namespace* ns);
  /// A run-time element-typed type with this type's pool, sizes and dynamic flag.
  Traits* makeParameterizedTraits(String* name, Namespace* ns, Traits* base, Traits* typeParameter);

  // ---- instances ----
  /// Shades the references held in the declared slots of `object`.
  void traceInstanceSlots(GC* gc, const void* object) const;
  /// Releases the counted references of the declared slots and zeroes the
  /// instance from the dispatch table word up to the dynamic table. The
  /// dynamic table itself is torn down by the object, which knows its type.
  /// Without `zero` the words are left as they are (memory freed and
  /// zeroed right after).
  void destroyInstance(void* object, bool zero = true) const;

  static constexpr uint32_t kPrimaryDepth = 8;

 private:
  friend class TraitsBindings;
  friend class TraitsMetadata;
  friend struct BuiltinTraits;
  Traits(TraitsSource* pool, Traits* base, uint16_t nativePartSize, uint16_t ownSlotsStart,
         const uint8_t* abcPosition, TraitsKind kind);
  bool isSubtypeSlow(Traits* s);
  void forgetFieldReadersSlow();
  std::string describeText() const;
  void setupPrimarySupertypes();
  void setupInterfaces();
  void setPositiveCache(Traits* s);
  void computeInstanceSize(TraitsBindings* tb);
  void buildSlotBitmap(TraitsBindings* tb);
  template <class Fn>
  void forEachReferenceUnit(uint32_t units, Fn&& fn) const;
  uint32_t slotBitmapUnits() const;
  bool checkOverrides(TraitsBindings* tb, Toplevel* toplevel);
  void ensureInitializer(TraitsBindings* tb);

  static constexpr uint64_t kNegativeEmpty = uint64_t{1} << 63;
  const SlotEntry* copySlotEntries(Toplevel* toplevel);

  // NOTE: two sets of two ways, the newer first, rather than four direct-mapped entries: two names a loop
  // uses in turn (a store to one plain object, a read of another) whose addresses fell on one entry
  // evicted each other at every access, and each miss searched the bindings and wrote the entry again.
  static constexpr uint32_t kNameHits = 4;
  static constexpr uint32_t kNameHitWays = 2;
  static uint32_t nameHitSet(const String* name) {
    return (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name) >> 4) & (kNameHits / kNameHitWays - 1)) *
           kNameHitWays;
  }

  VmCore* core_;                 ///< owning core; outlives every Traits
  Traits* base_;                 ///< traced
  Traits* typeParameter_ = nullptr;  ///< traced; element type of a Vector type
  /// [0] the positive cache (last secondary supertype found), [1..8] the
  /// primary supertypes by depth. A type's primary position indexes this
  /// array, so the subtype test is one load and one compare. Written with
  /// the barrier; traced.
  Traits* superWords_[kPrimaryDepth + 1] = {};
  uint64_t negativeCache_ = kNegativeEmpty;  ///< last failed secondary test, with bit 63
  Traits* const* interfaces_;    ///< null-terminated; collected leaf-free array or the shared empty one
  TraitsSource* pool_;           ///< the declaring pool; outlives its types
  Traits* instanceTraits_ = nullptr;  ///< traced; class Traits only
  CountedBarrierPointer<Namespace> ns_;
  CountedBarrierPointer<String> name_;
  CountedBarrierPointer<Namespace> protectedNs_;
  MethodInfo* init_ = nullptr;   ///< traced
  ClassObjectCreator creator_ = nullptr;
  const uint8_t* abcPosition_;   ///< into the pool's ABC data
  const uint8_t* metadataPosition_ = nullptr;
  uint64_t slotBitmap_ = 1;      ///< bit 0 set: inline; else a collected word array (traced)
  uint64_t memoSerial_;
  GCWeakRef* bindingsRef_ = nullptr;  ///< traced (the cell, not the referent)
  GCWeakRef* metadataRef_ = nullptr;  ///< traced (the cell, not the referent)
  ScopeTypeChain* scopeTypes_ = nullptr;  ///< traced
  SlotEntry* slotEntries_ = nullptr;      ///< strong copy of the bindings' slot array (malloc); types traced
  uint32_t slotEntryCount_ = 0;
  NameHit nameHits_[kNameHits];
  bool fieldReadersKept_ = false;
  CountedBarrierPointer<String> nameString_;  ///< cache of the display name
  uint16_t nativePartSize_;
  uint16_t ownSlotsStart_;
  uint32_t dynamicTablePosition_ = 0;
  uint32_t instanceSize_;
  BuiltinType builtinType_ = BuiltinType::Other;
  TraitsKind kind_;
  uint8_t bindingsSizeBits_ = 0; ///< log2 of the binding map capacity for rebuilds
  uint8_t primaryPosition_ = 0;  ///< index into superWords_; 0 = secondary
  uint16_t flags_ = 0;
};

/// Builtin type number of an optional type (0 for the any type).
inline BuiltinType builtinTypeOf(const Traits* t) { return t ? t->builtinType() : BuiltinType::None; }

}  // namespace qz
