#pragma once
// The name record passed by pointer to every property operation: a local
// name, one namespace or a namespace set, and flags for attributes and
// run-time parts. A plain record, usually on the stack or inside a pool
// array; StoredMultiname is the form kept inside a collected object.
//
// Invariant: with kNamespaceSet, nsOrSet_ holds a NamespaceSet (or null);
// otherwise a Namespace or null (any namespace). A null name means any name
// unless kRuntimeName is set.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

/// The two text forms of a multiname: the full form of diagnostic output and
/// the message form of error messages (a set prints as the bare name).
enum class MultinameForm { Full, Message };

class Multiname {
 public:
  static constexpr int32_t kAttribute = 0x01;         ///< printed with "@"
  static constexpr int32_t kQualified = 0x02;         ///< exactly one namespace
  static constexpr int32_t kRuntimeNamespace = 0x04;  ///< namespace from the operand stack
  static constexpr int32_t kRuntimeName = 0x08;       ///< local name from the operand stack
  static constexpr int32_t kNamespaceSet = 0x10;      ///< nsOrSet_ holds a NamespaceSet
  static constexpr int32_t kTypeParameter = 0x20;     ///< a type application; typeParameterIndex valid

  /// Any name in any namespace.
  Multiname() = default;
  /// A qualified name in `ns`.
  Multiname(Namespace* ns, String* name, int32_t extraFlags = 0)
      : name_(name), nsOrSet_(ns), flags_(kQualified | extraFlags) {}
  /// A name looked up in the namespaces of `set`.
  Multiname(NamespaceSet* set, String* name, int32_t extraFlags = 0)
      : name_(name), nsOrSet_(set), flags_(kNamespaceSet | extraFlags) {}

  String* name() const { return name_; }
  int32_t flags() const { return flags_; }
  uint32_t typeParameterIndex() const { return typeParameterIndex_; }

  bool isAttribute() const { return (flags_ & kAttribute) != 0; }
  bool isQualified() const { return (flags_ & kQualified) != 0; }
  bool isRuntimeNamespace() const { return (flags_ & kRuntimeNamespace) != 0; }
  bool isRuntimeName() const { return (flags_ & kRuntimeName) != 0; }
  bool isNamespaceSet() const { return (flags_ & kNamespaceSet) != 0; }
  bool isTypeParameter() const { return (flags_ & kTypeParameter) != 0; }
  /// True when the local name is "*": no name and not a run-time name.
  bool isAnyName() const { return !isRuntimeName() && name_ == nullptr; }
  /// True when any namespace matches: no namespace, no set, not run-time.
  bool isAnyNamespace() const {
    return !isRuntimeNamespace() && !isNamespaceSet() && nsOrSet_ == nullptr;
  }

  /// The single namespace, or null (with kNamespaceSet: null).
  Namespace* singleNamespace() const { return isNamespaceSet() ? nullptr : static_cast<Namespace*>(nsOrSet_); }
  /// The set, or null without kNamespaceSet.
  NamespaceSet* namespaceSet() const { return isNamespaceSet() ? static_cast<NamespaceSet*>(nsOrSet_) : nullptr; }
  /// With a set present, its entry `index`; otherwise the single namespace
  /// field, whatever the index.
  Namespace* namespaceAt(uint32_t index) const;
  /// With a set present, its count; otherwise 1.
  uint32_t namespaceCount() const;

  // Setters for records on the stack or in FixedMalloc memory (no barrier).
  // A StoredMultiname is written only through assign and clear. Each drops the memo: it was this name's.
  void setName(String* name) { name_ = name; memoSerial_ = 0; }
  /// Makes the record hold the single namespace `ns` (clears kNamespaceSet).
  void setNamespace(Namespace* ns) { nsOrSet_ = ns; flags_ &= ~kNamespaceSet; memoSerial_ = 0; }
  /// Makes the record hold `set` (sets kNamespaceSet).
  void setNamespaceSet(NamespaceSet* set) { nsOrSet_ = set; flags_ |= kNamespaceSet; memoSerial_ = 0; }
  void setFlags(int32_t flags) { flags_ = flags; memoSerial_ = 0; }
  void setQualified(bool on) { setFlags(on ? (flags_ | kQualified) : (flags_ & ~kQualified)); }
  void setAttribute(bool on) { setFlags(on ? (flags_ | kAttribute) : (flags_ & ~kAttribute)); }
  void setTypeParameterIndex(uint32_t index) { typeParameterIndex_ = index; setFlags(flags_ | kTypeParameter); }

  /// A getter's field reader, as ScriptObject's field readers are typed (ScriptValue is a word).
  using MemoReader = uint64_t (*)(ScriptObject* self);
  /// Whether the memo holds the answer a property access through this record last took from the binding cache
  /// of the type whose memo serial is `serial` (Traits::memoSerial). A serial is never reused, so the answer
  /// cannot be another type's; a resolved type's answer for one name never changes, so it cannot be stale.
  bool memoIsFor(uint64_t serial) const { return memoSerial_ == serial; }
  /// That answer (never 0) and the field reader kept with it (a getter's; null for none), once memoIsFor.
  uint32_t memoBinding() const { return memoBinding_; }
  MemoReader memoReader() const { return memoReader_; }
  /// Keeps `binding` (not 0) and a getter's `reader`, which the type's cache kept, as the answer for the type of
  /// `serial`. Records are read by one isolate's thread only: no pool or name record is shared between isolates.
  void memoize(uint64_t serial, uint32_t binding, MemoReader reader = nullptr) const {
    memoSerial_ = serial;
    memoBinding_ = binding;
    memoReader_ = reader;
  }

  /// Does this name select `target` (a qualified name)? `target` null stands
  /// for a node without a name, which only the unqualified "*" matches.
  bool matches(const Multiname* target) const;

  /// Writes the full or message form.
  void print(TextWriter& writer, MultinameForm form) const;

  /// (namespace, name) for pool output: the URI and "::" only for a
  /// non-public namespace of kind public.
  static void printNamespaceAndName(TextWriter& writer, const Namespace* ns, const String* name);
  /// (namespace, name, attribute, hide non-public) for traits output.
  static void printQualifiedName(TextWriter& writer, const Namespace* ns, const String* name, bool attribute,
                                 bool hideNonPublic);

 protected:
  friend class StoredMultiname;
  String* name_ = nullptr;          ///< interned local name; null means any name
  void* nsOrSet_ = nullptr;         ///< Namespace, or NamespaceSet with kNamespaceSet
  int32_t flags_ = 0;               ///< the k... bits
  uint32_t typeParameterIndex_ = 0; ///< pool multiname index of the type parameter
  // The last answer of the binding cache at a site that reads this record: the type's serial (0: none, which
  // no type has), its binding and a getter's kept reader. A copy keeps it, as it holds the same name.
  mutable uint64_t memoSerial_ = 0;
  mutable uint32_t memoBinding_ = 0;
  mutable MemoReader memoReader_ = nullptr;
};

/// Writes "{" members "}" with each member "public" or its URI.
void printNamespaceSet(TextWriter& writer, const NamespaceSet* set);

/// A Multiname inside a collected object (pool arrays, XML names). The name
/// and a single namespace are counted references, a set a barrier pointer;
/// the containing object is found from the record's address.
class StoredMultiname : public Multiname {
 public:
  StoredMultiname() = default;
  StoredMultiname(const StoredMultiname&) = delete;
  StoredMultiname& operator=(const StoredMultiname&) = delete;

  /// Copies `source` through the barriers. Call only on a record that lies
  /// inside a collected object.
  void assign(const Multiname& source);
  /// Releases the name and a single namespace, then zeroes every field.
  void clear();
};

}  // namespace qz
