#pragma once
// Builds ABC block bytes programmatically: constant pools with shared
// entries, method signatures, metadata, classes, scripts and bodies.
// Used by the block generator and by tests that need hand-made blocks.
//
//   AbcWriter w;
//   uint32_t pub = w.ns(NsKind::Package, "");
//   uint32_t name = w.qname(pub, w.string("Point"));
//   uint32_t init = w.method({.name = w.string("Point")});
//   ...
//   std::vector<uint8_t> bytes = w.finish();
//
// Entry 0 of every pool is implicit; every pool adder gives the entry's
// index. Nothing is validated: tests write broken blocks on purpose.
// Every descriptor member has a default, so designated initialisers name
// only what differs.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace qz::abcgen {

/// Namespace kinds of the namespace pool.
enum class NsKind : uint8_t {
  Private = 0x05,
  Namespace = 0x08,
  Package = 0x16,
  PackageInternal = 0x17,
  Protected = 0x18,
  Explicit = 0x19,
  StaticProtected = 0x1A,
};

/// Kinds of a constant value (slot initial values and optional parameters).
enum class ConstKind : uint8_t {
  Undefined = 0x00,
  Utf8 = 0x01,
  Float = 0x02,
  Int = 0x03,
  UInt = 0x04,
  PrivateNs = 0x05,
  Double = 0x06,
  Namespace = 0x08,
  False = 0x0A,
  True = 0x0B,
  Null = 0x0C,
  PackageNamespace = 0x16,
  PackageInternalNs = 0x17,
  ProtectedNamespace = 0x18,
  ExplicitNamespace = 0x19,
  StaticProtectedNs = 0x1A,
};

/// Multiname kinds.
enum class MnKind : uint8_t {
  QName = 0x07,
  QNameA = 0x0D,
  RTQName = 0x0F,
  RTQNameA = 0x10,
  RTQNameL = 0x11,
  RTQNameLA = 0x12,
  Multiname = 0x09,
  MultinameA = 0x0E,
  MultinameL = 0x1B,
  MultinameLA = 0x1C,
  TypeName = 0x1D,
};

/// Method-info flag bits.
enum MethodFlag : uint8_t {
  kNeedArguments = 0x01,
  kNeedActivation = 0x02,
  kNeedRest = 0x04,
  kHasOptional = 0x08,
  kIgnoreRest = 0x10,
  kNative = 0x20,
  kSetDxns = 0x40,
  kHasParamNames = 0x80,
};

/// Instance-info flag bits.
enum InstanceFlag : uint8_t {
  kSealed = 0x01,
  kFinalClass = 0x02,
  kInterface = 0x04,
  kProtectedNs = 0x08,
};

/// Trait kinds (low four bits of the kind byte) and attributes (high four).
enum TraitKind : uint8_t { kSlot = 0, kMethod = 1, kGetter = 2, kSetter = 3, kClass = 4, kConst = 6 };
enum TraitAttr : uint8_t { kFinal = 0x10, kOverride = 0x20, kHasMetadata = 0x40 };

/// A constant reference: a pool index with its kind (index 0: the type's default).
struct Constant {
  uint32_t index = 0;
  ConstKind kind = ConstKind::Undefined;
};

struct Trait {
  uint32_t name = 0;           ///< multiname index (a QName)
  uint8_t kind = kSlot;        ///< TraitKind
  uint8_t attrs = 0;           ///< kFinal | kOverride; kHasMetadata is added when metadata is not empty
  uint32_t id = 0;             ///< slot id (slot, const, class) or disp id (method, getter, setter)
  uint32_t type = 0;           ///< slot type (multiname, 0 = any)
  Constant value{};            ///< slot initial value (index 0: none, no kind byte written)
  uint32_t index = 0;          ///< method index (method, getter, setter) or class index (class)
  std::vector<uint32_t> metadata{};

  static Trait slot(uint32_t name, uint32_t slotId, uint32_t type, Constant value = {});
  static Trait constant(uint32_t name, uint32_t slotId, uint32_t type, Constant value = {});
  static Trait method(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0, uint32_t dispId = 0);
  static Trait getter(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0, uint32_t dispId = 0);
  static Trait setter(uint32_t name, uint32_t methodIndex, uint8_t attrs = 0, uint32_t dispId = 0);
  static Trait classSlot(uint32_t name, uint32_t slotId, uint32_t classIndex);
};

struct MethodDesc {
  std::vector<uint32_t> paramTypes{};  ///< multiname indices, 0 = any
  uint32_t returnType = 0;             ///< multiname index, 0 = any
  uint32_t name = 0;                   ///< string index
  uint8_t flags = 0;                   ///< MethodFlag; kHasOptional / kHasParamNames are added when the lists are not empty
  std::vector<Constant> options{};     ///< defaults of the trailing parameters
  std::vector<uint32_t> paramNames{};  ///< string indices, one per parameter, or empty
};

struct MetadataDesc {
  uint32_t name = 0;                                  ///< string index
  std::vector<std::pair<uint32_t, uint32_t>> items{};  ///< {key, value} string indices; key 0 = none
};

struct InstanceDesc {
  uint32_t name = 0;         ///< multiname index (a QName)
  uint32_t base = 0;         ///< multiname index, 0 = none
  uint8_t flags = 0;         ///< InstanceFlag; kProtectedNs is added when protectedNs is not 0
  uint32_t protectedNs = 0;  ///< namespace index
  std::vector<uint32_t> interfaces{};
  uint32_t init = 0;         ///< instance initialiser method
  std::vector<Trait> traits{};
};

struct ClassDesc {
  uint32_t init = 0;  ///< class initialiser method
  std::vector<Trait> traits{};
};

struct ScriptDesc {
  uint32_t init = 0;
  std::vector<Trait> traits{};
};

struct ExceptionDesc {
  uint32_t from = 0, to = 0, target = 0;
  uint32_t type = 0;  ///< multiname, 0 = any
  uint32_t name = 0;  ///< multiname, 0 = none
};

struct BodyDesc {
  uint32_t method = 0;
  uint32_t maxStack = 0, localCount = 1, initScopeDepth = 0, maxScopeDepth = 1;
  std::vector<uint8_t> code{};  ///< empty for compiled methods
  std::vector<ExceptionDesc> exceptions{};
  std::vector<Trait> traits{};  ///< activation traits
};

class AbcWriter {
 public:
  static constexpr uint32_t kVersion46_16 = 0x002E0010;
  static constexpr uint32_t kVersion47_16 = 0x002F0010;

  explicit AbcWriter(uint32_t version = kVersion46_16) : version_(version) {}

  uint32_t version() const { return version_; }
  void setVersion(uint32_t v) { version_ = v; }

  // Constant pools; equal values share one entry (doubles and floats by bit pattern).
  uint32_t intConst(int32_t v);
  uint32_t uintConst(uint32_t v);
  uint32_t doubleConst(double v);
  uint32_t floatConst(float v);  ///< written only from version 47.16 on
  uint32_t string(std::string_view utf8);
  /// Namespace of `kind` and URI; equal pairs share one entry (private ones too).
  uint32_t ns(NsKind kind, std::string_view uri);
  /// A namespace entry that is never shared (a second private namespace of one URI).
  uint32_t uniqueNs(NsKind kind, std::string_view uri);
  /// Namespace entry with name index 0 ("undefined" URI at load).
  uint32_t nsWithoutName(NsKind kind);
  uint32_t nsSet(const std::vector<uint32_t>& namespaces);

  uint32_t qname(uint32_t ns, uint32_t name, bool attribute = false);
  /// QName of (kind, uri) and a name text, adding the entries it needs.
  uint32_t qname(NsKind kind, std::string_view uri, std::string_view name);
  uint32_t rtqname(uint32_t name, bool attribute = false);
  uint32_t rtqnameL(bool attribute = false);
  uint32_t multiname(uint32_t name, uint32_t nsSet, bool attribute = false);
  uint32_t multinameL(uint32_t nsSet, bool attribute = false);
  uint32_t typeName(uint32_t base, uint32_t param);
  /// Any multiname entry given by its raw bytes (kind byte first); never shared.
  uint32_t rawMultiname(std::vector<uint8_t> bytes);

  // Definitions, appended in order; each gives its index.
  uint32_t method(MethodDesc m);
  uint32_t metadata(MetadataDesc m);
  /// Adds a class (instance and class part); gives the class index.
  uint32_t addClass(InstanceDesc instance, ClassDesc cls);
  InstanceDesc& instance(uint32_t classIndex) { return classes_[classIndex].first; }
  ClassDesc& classInfo(uint32_t classIndex) { return classes_[classIndex].second; }
  uint32_t script(ScriptDesc s);
  ScriptDesc& scriptAt(uint32_t i) { return scripts_[i]; }
  uint32_t body(BodyDesc b);
  MethodDesc& methodAt(uint32_t i) { return methods_[i]; }
  BodyDesc& bodyAt(uint32_t i) { return bodies_[i]; }

  uint32_t methodCount() const { return static_cast<uint32_t>(methods_.size()); }
  uint32_t classCount() const { return static_cast<uint32_t>(classes_.size()); }
  uint32_t scriptCount() const { return static_cast<uint32_t>(scripts_.size()); }
  uint32_t metadataCount() const { return static_cast<uint32_t>(metadata_.size()); }
  /// Pool counts as written (entry 0 included).
  uint32_t stringCount() const { return static_cast<uint32_t>(strings_.size() + 1); }
  uint32_t namespaceCount() const { return static_cast<uint32_t>(namespaces_.size() + 1); }
  uint32_t multinameCount() const { return static_cast<uint32_t>(multinames_.size() + 1); }
  uint32_t intCount() const { return static_cast<uint32_t>(ints_.size() + 1); }
  uint32_t uintCount() const { return static_cast<uint32_t>(uints_.size() + 1); }
  uint32_t doubleCount() const { return static_cast<uint32_t>(doubles_.size() + 1); }
  uint32_t floatCount() const { return static_cast<uint32_t>(floats_.size() + 1); }
  /// Text of string entry `i` (the empty string for 0).
  const std::string& stringAt(uint32_t i) const;

  /// The whole block: version word, pools, definitions, bodies.
  std::vector<uint8_t> finish() const;

  // Primitive encoders.
  static void putU30(std::vector<uint8_t>& out, uint32_t v);  ///< also u32 and s32 (same bytes)
  static void putS32(std::vector<uint8_t>& out, int32_t v) { putU30(out, static_cast<uint32_t>(v)); }
  static void putU32Raw(std::vector<uint8_t>& out, uint32_t v);
  static void putD64(std::vector<uint8_t>& out, double v);
  static void putF32(std::vector<uint8_t>& out, float v);
  static void putTraits(std::vector<uint8_t>& out, const std::vector<Trait>& traits);

 private:
  template <class K>
  static uint32_t intern(std::map<K, uint32_t>& index, std::vector<K>& list, const K& key);

  uint32_t version_;
  std::vector<int32_t> ints_;
  std::map<int32_t, uint32_t> intIndex_;
  std::vector<uint32_t> uints_;
  std::map<uint32_t, uint32_t> uintIndex_;
  std::vector<uint64_t> doubles_;  ///< bit patterns
  std::map<uint64_t, uint32_t> doubleIndex_;
  std::vector<uint32_t> floats_;   ///< bit patterns
  std::map<uint32_t, uint32_t> floatIndex_;
  std::vector<std::string> strings_;
  std::map<std::string, uint32_t> stringIndex_;
  using NsEntry = std::pair<uint8_t, uint32_t>;  ///< kind, name string index
  std::vector<NsEntry> namespaces_;
  std::map<NsEntry, uint32_t> nsIndex_;
  std::vector<std::vector<uint32_t>> nsSets_;
  std::map<std::vector<uint32_t>, uint32_t> nsSetIndex_;
  std::vector<std::vector<uint8_t>> multinames_;  ///< encoded entries
  std::map<std::vector<uint8_t>, uint32_t> multinameIndex_;
  std::vector<MethodDesc> methods_;
  std::vector<MetadataDesc> metadata_;
  std::vector<std::pair<InstanceDesc, ClassDesc>> classes_;
  std::vector<ScriptDesc> scripts_;
  std::vector<BodyDesc> bodies_;
};

}  // namespace qz::abcgen
