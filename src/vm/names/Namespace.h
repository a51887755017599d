#pragma once
// A namespace: a URI with a kind, an API version and an optional prefix.
// Script-visible as instances of the class Namespace (value tag 3).
//
// Namespaces are interned by the core (VmCore::uniqueNamespace): two interned
// namespaces with the same URI, kind and API version are one object, so most
// comparisons are pointer comparisons. A namespace without a prefix (a null
// prefix word) is never interned; private namespaces stay unique that way.
//
// Invariant: the URI is an interned String held with a counted reference in
// the upper bits of uriAndKind_, the kind in its low 3 bits; the prefix is a
// String value, undefined or a null word, also counted.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/String.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Kinds of a namespace (low 3 bits of the URI word).
enum class NamespaceKind : uint32_t {
  Public = 0,
  Protected = 1,
  PackageInternal = 2,
  Private = 3,
  Explicit = 4,
  StaticProtected = 5,
};

// FIXME: derive from ScriptableObject (the base shared with String and
// ScriptObject) once that base lands; the allocation observer then learns the
// kind code 2 of a namespace.
class Namespace : public RefCountedObject {
 public:
  /// Allocates a namespace in `gc` (exactly traced). `prefix` is a String
  /// value, undefined or a null word; `uri` is an interned String (not null).
  /// Call only while `gc` is entered.
  static Namespace* create(GC* gc, ScriptValue prefix, String* uri, NamespaceKind kind, int32_t apiVersion);

  /// Releases the URI and the prefix.
  ~Namespace() override;
  /// Marks the prefix value and the URI string.
  bool trace(GC* gc, size_t cursor) override;

  /// The value form: the pointer with tag 3.
  ScriptValue toValue() const { return namespaceToValue(this); }
  /// Size of the namespace object itself.
  size_t memorySize() const { return sizeof(Namespace); }
  Namespace* identity() { return this; }

  String* uri() const { return reinterpret_cast<String*>(uriAndKind_ & ~uintptr_t{7}); }
  NamespaceKind kind() const { return static_cast<NamespaceKind>(uriAndKind_ & 7); }
  /// The URI pointer with the kind in the low 3 bits: equal words mean the
  /// same URI and kind.
  uintptr_t uriAndKind() const { return uriAndKind_; }
  int32_t apiVersion() const { return apiVersion_; }
  /// A String value, undefined, or a null word when there is none.
  ScriptValue prefix() const { return prefix_; }
  /// True when the prefix is a null word (the namespace is never interned).
  bool hasNullPrefix() const { return isNullValue(prefix_); }

  /// True for the unnamed public namespace of any API version: kind public
  /// and an empty URI.
  bool isPublic() const {
    if (kind() != NamespaceKind::Public) return false;
    const String* u = uri();
    return u && u->isEmpty();
  }
  /// True when the prefix is a non-empty interned String.
  bool hasUsablePrefix() const;
  /// Same object, or (when both have a prefix word) the same URI, kind and
  /// API version.
  bool equals(const Namespace* other) const;

  // Enumeration of a namespace value: index 1 is "uri", index 2 "prefix".
  /// The index after `index`: 0 -> 1, 1 -> 2, anything else -> 0 (end).
  static int32_t nextEnumerationIndex(int32_t index);
  /// The core's constant "uri" or "prefix" string; the null string otherwise.
  static String* enumerationNameAt(VmCore* core, int32_t index);
  /// The URI string value or the prefix value; undefined otherwise.
  ScriptValue enumerationValueAt(int32_t index) const;

  /// Own size plus the sizes of a String prefix and of the URI.
  size_t sampledSize() const;

 private:
  Namespace(ScriptValue prefix, String* uri, NamespaceKind kind, int32_t apiVersion);

  ScriptValue prefix_ = 0;   ///< counted String value, undefined or null word
  uintptr_t uriAndKind_ = 0; ///< counted URI String | kind
  int32_t apiVersion_ = 0;   ///< 0 for private namespaces
};

}  // namespace qz
