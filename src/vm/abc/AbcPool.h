#pragma once
// AbcPool: one parsed ABC block. It holds the block's constant pools, its
// methods, classes and scripts, its own definition tables, and turns
// constant-pool indices into values, names and types for the rest of the VM
// (the Traits and MethodInfo of the block read it through TraitsSource and
// MethodSource; compiled code reads the prebuilt multinames by index).
//
// Made only by the block parser (AbcParser.h); immutable once parsed, except
// for the lazily created strings and multiname array and the lookup caches.
// Every index the accessors take was validated against its count at parse
// time unless the accessor says otherwise.
//
// The block's bytes are not owned: they are the static data of a compiled
// block's record (or, in tests, a buffer that outlives the pool).
//
// Everything runs on the thread that has entered the core's GC.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/abc/AotAbcInfo.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"

namespace qz {

class AbcPool;
class MultinameHashtable;
class NamespaceSet;
class PoolPrintView;
class StoredMultiname;
/// Creates the class object of a native class (NativeLinkage.h).
using NativeClassCreator = ClassClosure* (*)(DispatchTable* classTable);

/// Constant kinds of default values and slot values.
enum AbcConstantKind : uint8_t {
  kConstUtf8 = 0x01,
  kConstFloat = 0x02,
  kConstInt = 0x03,
  kConstUint = 0x04,
  kConstPrivateNs = 0x05,
  kConstDouble = 0x06,
  kConstNamespace = 0x08,
  kConstFalse = 0x0A,
  kConstTrue = 0x0B,
  kConstNull = 0x0C,
  kConstPackageNamespace = 0x16,
  kConstPackageInternalNs = 0x17,
  kConstProtectedNamespace = 0x18,
  kConstExplicitNamespace = 0x19,
  kConstStaticProtectedNs = 0x1A,
};

/// Version words (minor in the low half, major in the high half).
inline constexpr uint32_t kAbcVersion46_16 = 0x002E0010u;
inline constexpr uint32_t kAbcVersion47_12 = 0x002F000Cu;
inline constexpr uint32_t kAbcVersion47_16 = 0x002F0010u;  ///< adds the float pool

/// What the parser needs of the core that the core does not keep itself.
/// The core set-up installs them; without them the root class is the first
/// base-less class of each pool and no builtin types are known.
struct AbcCoreServices {
  /// The core's builtin types, or null before the builtin pool exists.
  BuiltinTraits* (*builtinTraits)(VmCore* core) = nullptr;
  /// The core's root class (Object), or null; and its setter (the first
  /// class of the core without a base).
  Traits* (*rootTraits)(VmCore* core) = nullptr;
  void (*setRootTraits)(VmCore* core, Traits* traits) = nullptr;
};
void setAbcCoreServices(const AbcCoreServices* services);
const AbcCoreServices* abcCoreServices();

class AbcPool : public FinalizableObject, public MethodSource {
 public:
  ~AbcPool() override;
  bool trace(GC* gc, size_t cursor) override;

  // ---- identity -------------------------------------------------------------
  VmCore* core() const override { return core_; }
  const uint8_t* abcStart() const { return abcStart_; }
  const uint8_t* abcEnd() const override { return abcEnd_; }
  /// The byte after the version word (multiname offsets count from it).
  const uint8_t* dataOrigin() const { return abcStart_ + 4; }
  uint32_t versionWord() const { return versionWord_; }
  int32_t apiVersion() const { return apiVersion_; }
  DomainManager* domain() const override { return domain_; }
  /// The record the block came from, or null.
  AotAbcInfo* aotInfo() const { return aotInfo_; }
  /// True when the pool has native methods or classes, or was allowed to
  /// declare natives.
  bool isLibraryPool() const { return libraryPool_; }
  /// Where the pool's method indices start in the core's numbering of all
  /// methods; -1 until parsed.
  int32_t methodNumberBase() const { return methodNumberBase_; }
  void setMethodNumberBase(int32_t base) { methodNumberBase_ = base; }
  uint32_t verboseBits() const { return verboseBits_; }

  // ---- constants ------------------------------------------------------------
  // Counts include the fixed entry 0.
  uint32_t intCount() const { return intCount_; }
  uint32_t uintCount() const { return uintCount_; }
  uint32_t doubleCount() const { return doubleCount_; }
  uint32_t floatCount() const { return floatCount_; }
  uint32_t stringCount() const { return stringCount_; }
  uint32_t namespaceCount() const { return namespaceCount_; }
  uint32_t namespaceSetCount() const { return namespaceSetCount_; }
  uint32_t multinameCount() const { return multinameCount_; }
  uint32_t metadataCount() const { return metadataCount_; }

  int32_t intAt(uint32_t i) const { return ints_[i]; }
  uint32_t uintAt(uint32_t i) const { return uints_[i]; }
  double doubleAt(uint32_t i) const;
  /// The boxed double (a number value).
  ScriptValue doubleValueAt(uint32_t i) const { return doubles_[i]; }
  float floatAt(uint32_t i) const;
  /// The boxed float.
  ScriptValue floatValueAt(uint32_t i) const { return floats_[i]; }
  /// The interned String of string `i`, created and pinned on first use.
  /// May allocate (the first time).
  String* stringAt(uint32_t i);
  /// Namespace `i` (null for 0).
  Namespace* namespaceAt(uint32_t i) const { return namespaces_[i]; }
  /// Namespace set `i` (null for 0).
  NamespaceSet* namespaceSetAt(uint32_t i) const { return namespaceSets_[i]; }

  // ---- multinames -----------------------------------------------------------
  /// The position of multiname `i`'s kind byte.
  const uint8_t* multinamePosition(uint32_t i) const { return dataOrigin() + multinameOffsets_[i]; }
  /// Builds the multiname of the entry at `entry` (a kind byte position).
  /// An unknown kind leaves `out` as it was. May allocate (strings).
  void decodeMultiname(const uint8_t* entry, Multiname& out);
  /// decodeMultiname of entry `i` (0 < i < multinameCount()).
  void multinameAt(uint32_t i, Multiname& out) { decodeMultiname(multinamePosition(i), out); }
  /// Creates the array of decoded multinames once. May allocate.
  void prebuildMultinames();
  /// Entry `i` of the prebuilt array (prebuildMultinames() first).
  const Multiname* precomputedMultiname(uint32_t i) const;
  /// Multiname `index` as a QName: VerifyError 1032 when out of range, 1033
  /// when it is not one (a library pool may use a one-namespace set).
  void resolveQName(uint32_t index, Multiname& out, Toplevel* toplevel);
  /// The Traits a type name stands for; index 0 gives null (the any type).
  /// Raises 1032, 1008, 1014, 1022 (void where not allowed).
  Traits* resolveTypeName(uint32_t index, Toplevel* toplevel, bool voidAllowed);
  /// The Traits of the Vector `base` applied to `element` (null: the any
  /// type); null when `base` is not the builtin Vector type.
  Traits* vectorTypeFor(Toplevel* toplevel, Traits* base, Traits* element);
  /// The default of an optional parameter or slot. Raises 1032, 1102, 1107.
  ScriptValue defaultValue(Toplevel* toplevel, uint32_t index, uint8_t kind, Traits* type);
  /// Whether a trait's metadata list (at `position`) names an entry `name`.
  bool hasMetadataNamed(const uint8_t* position, String* name);

  // ---- definitions ----------------------------------------------------------
  uint32_t methodCount() const { return methodCount_; }
  /// Bytes of the side arrays, told to the collector as outside memory
  /// while the pool lives.
  size_t sideBytes() const { return sideBytes_; }
  void addSideBytes(size_t bytes);
  uint32_t classCount() const { return classCount_; }
  uint32_t scriptCount() const { return scriptCount_; }
  MethodInfo* methodAt(uint32_t i) override { return i < methodCount_ ? methods_[i] : nullptr; }
  Traits* classTraitsAt(uint32_t i) override { return i < classCount_ ? classTraits_[i] : nullptr; }
  /// The instance Traits of class `i`, or null.
  Traits* instanceTraitsAt(uint32_t i) const;
  /// The script Traits of script `i` (its initialiser is the script's init).
  Traits* scriptTraitsAt(uint32_t i) const { return i < scriptCount_ ? scripts_[i] : nullptr; }
  /// The position of metadata entry `i` (its name index).
  const uint8_t* metadataPosition(uint32_t i) const { return metadataPositions_[i]; }
  /// The definition tables of this pool (the domain code reads and fills them).
  MultinameHashtable* namedTraits() const { return namedTraits_; }
  MultinameHashtable* traitsCache() const { return traitsCache_; }
  MultinameHashtable* namedScripts() const { return namedScripts_; }
  MultinameHashtable* scriptsCache() const { return scriptsCache_; }
  /// The class Traits of this pool registered under (name, ns), or null.
  Traits* poolTraits(String* name, Namespace* ns) const;


  /// The interned texts of the pool for the instruction printer.
  const PoolPrintView& printView();

  /// Before the pool may be collected: hands every created string the
  /// block's string range so borrowed characters get copied.
  void releaseBlockStrings();

  // ---- TraitsSource / MethodSource ------------------------------------------
  bool traitName(uint32_t multinameIndex, String** name, Namespace** ns) override;
  /// Without a toplevel an unknown or ambiguous name gives null.
  Traits* resolveTypeName(uint32_t multinameIndex, Toplevel* toplevel) override;
  Namespace* publicNamespace() override;
  String* internName(const char* utf8) override;
  ScriptValue constantValue(uint32_t valueIndex, uint8_t valueKind) override;
  Traits* findInstanceTraits(const char* name) override;
  Traits* findClassTraits(const char* name) override;
  uint32_t namespaceIndex(const Namespace* ns) override;
  [[noreturn]] void raiseVerifyError(Toplevel* toplevel, ErrorId errorId, String* name, const Traits* type) override;
  String* methodName(uint32_t methodIndex) override;
  /// The debugger's record of a method with a body; null without a debugger.
  MethodDebugRecord* debugRecord(uint32_t methodIndex) override;
  bool activationInitializer(uint32_t methodIndex, ActivationInitializerEntry* out) override;
  Traits* objectType() override;
  Traits* voidType() override;
  ScriptValue parameterDefault(uint32_t valueIndex, uint8_t valueKind, Traits* paramType,
                               Toplevel* toplevel) override;

 private:
  friend class AbcParser;
  class PrintView;
  AbcPool(VmCore* core, const uint8_t* bytes, uint32_t length, int32_t apiVersion);

  /// Raises VerifyError `id` through `toplevel`; without one (library blocks
  /// are part of the executable) the failure ends the process.
  [[noreturn]] void fail(Toplevel* toplevel, ErrorId id, String* a1 = nullptr, String* a2 = nullptr);
  /// The type lookup; `quiet` answers null instead of raising.
  Traits* lookupTypeName(uint32_t index, Toplevel* toplevel, bool voidAllowed, bool quiet);
  /// The class-object creator of native classes: calls the record's creator.
  static ClassClosure* createNativeClass(VmCore* core, Traits* classTraits, void* classTable);
  String* decimal(uint32_t v);
  bool isLazyString(uintptr_t slot) const {
    return slot >= reinterpret_cast<uintptr_t>(stringsBegin_) && slot < reinterpret_cast<uintptr_t>(stringsEnd_);
  }
  /// Stores a pointer in one of the pool's side arrays through the barrier.
  /// Test builds: stops the process when `value` is no object of the
  /// pool's collector (naming the entry), before the store or a trace
  /// could write mark bits through it.
  void checkStored(const void* field, const void* value) const;
  void storeRef(void* field, const void* value);
  void storeCounted(void* field, const void* value);

  VmCore* core_;
  const uint8_t* abcStart_;   ///< not owned
  const uint8_t* abcEnd_;
  uint32_t versionWord_;
  int32_t apiVersion_;
  int32_t methodNumberBase_ = -1;
  uint32_t verboseBits_ = 0;
  bool libraryPool_ = false;
  DomainManager* domain_ = nullptr;  ///< traced
  AotAbcInfo* aotInfo_ = nullptr;    ///< static record; not owned
  GCWeakRef* holderRef_ = nullptr;   ///< the core's weak reference to this pool
  size_t sideBytes_ = 0;

  // Counts (with entry 0).
  uint32_t intCount_ = 0, uintCount_ = 0, doubleCount_ = 0, floatCount_ = 0, stringCount_ = 0;
  uint32_t namespaceCount_ = 0, namespaceSetCount_ = 0, multinameCount_ = 0, metadataCount_ = 0;
  uint32_t methodCount_ = 0, classCount_ = 0, scriptCount_ = 0;

  // Side arrays in runtimeAlloc memory, owned. Collected references in them
  // are stored through the barrier with the pool as container and traced
  // by the pool; counted ones (namespaces) hold counts.
  int32_t* ints_ = nullptr;
  uint32_t* uints_ = nullptr;
  ScriptValue* doubles_ = nullptr;       ///< boxed doubles (traced)
  ScriptValue* floats_ = nullptr;        ///< boxed floats (traced)
  uintptr_t* strings_ = nullptr;         ///< String*, or a lazy address inside [stringsBegin_, stringsEnd_)
  const uint8_t* stringsBegin_ = nullptr;
  const uint8_t* stringsEnd_ = nullptr;
  Namespace** namespaces_ = nullptr;     ///< counted
  NamespaceSet** namespaceSets_ = nullptr;  ///< traced
  uint32_t* multinameOffsets_ = nullptr;
  const uint8_t** metadataPositions_ = nullptr;
  MethodInfo** methods_ = nullptr;       ///< traced
  Traits** classTraits_ = nullptr;       ///< traced
  Traits** instanceTraits_ = nullptr;    ///< traced; per class index, filled before the class Traits
  Traits** scripts_ = nullptr;           ///< traced
  int32_t* methodNames_ = nullptr;       ///< 0, a string index, or minus a trait's multiname index
  MethodDebugRecord** debugRecords_ = nullptr;  ///< traced; per method, only with a debugger attached
  CollectedObject* multinames_ = nullptr;  ///< the prebuilt array (traced)
  MultinameHashtable* namedTraits_ = nullptr;  ///< traced
  MultinameHashtable* traitsCache_ = nullptr;
  MultinameHashtable* namedScripts_ = nullptr;
  MultinameHashtable* scriptsCache_ = nullptr;
  PrintView* printView_ = nullptr;       ///< owned (plain heap)
  Traits* localRoot_ = nullptr;          ///< first base-less class of this pool (without core services)
  NativeClassCreator* nativeCreators_ = nullptr;  ///< per class index, the native class's creator (owned)
};

/// Accepted version words: 0 (a stub), 46.16, 47.12 to 47.16. Gives 0 when
/// accepted, 1042 when not, 1107 when shorter than 4 bytes; the word goes
/// to `*version` when there are 4 bytes.
int32_t checkAbcVersion(const uint8_t* bytes, uint32_t length, uint32_t* version);

/// Parses one block (the loading rules, then the parse with binding at
/// parse time). `toplevel` raises the errors (null: library blocks, whose
/// failures end the process); `domain` receives the definitions; `linkage`
/// is null for content; `apiVersion` the caller's API version. Gives the
/// new pool, or the pool this core already parsed from the same record.
/// Raises VerifyError 1042, 1107, 1079 and the parse errors.
AbcPool* parseAbcBlock(VmCore* core, const uint8_t* bytes, uint32_t length, Toplevel* toplevel, DomainManager* domain,
                       NativeLinkage* linkage, int32_t apiVersion);

}  // namespace qz
