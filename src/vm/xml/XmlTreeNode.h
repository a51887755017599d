#pragma once
// The node tree behind every E4X value. XML objects are thin script objects
// over one node; all structure (parent links, children, attributes,
// namespace declarations, names, text) lives here, so many script objects
// can share one tree and a node can exist without any script object.
//
// Nodes are collected objects (not counted): a node lives while a parent
// link, a child or attribute array, a list or a script object reaches it.
// The strings, namespaces and notification functions a node holds are
// counted references.
//
// Invariants:
// - Children are never attributes and attributes are never children.
// - A name is stored bare (a counted String) when its namespace is null or
//   the unversioned public one (XmlNameRecord::namespaceNeedsRecord false);
//   any other namespace, and any element with a notification function,
//   uses an XmlNameRecord. A bare name reads in the reader's default
//   namespace.
// - A child's parent field names the element whose child array holds it.
//   Inserting a node that already has a parent does not remove it from the
//   former parent's array; its parent field then names the newer parent.
//
// Everything runs on the thread that has entered the tree's GC. Operations
// that raise script errors say so; they unwind with a C++ exception.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

class XmlNameRecord;
class XmlTreeNode;
class XmlElementNode;

/// Node kinds; bit values so that sets of kinds are masks.
enum class XmlNodeKind : uint32_t {
  Attribute = 2,
  Text = 4,
  CData = 8,
  Comment = 16,
  ProcessingInstruction = 32,
  Element = 64,
};

/// Kind masks used across the subsystem.
namespace xml_kinds {
inline constexpr uint32_t kAllButElement = 0x3e;
inline constexpr uint32_t kLeafValues = 0x3c;      ///< text, CDATA, comment, PI
inline constexpr uint32_t kTextOrCData = 0x0c;
inline constexpr uint32_t kAttributeOrText = 0x06;
inline constexpr uint32_t kCommentOrPI = 0x30;
inline constexpr uint32_t kChildKinds = 0x7c;      ///< everything but attribute
}  // namespace xml_kinds

/// A growable array of node pointers owned by one node; stores go through
/// the owner's write barrier. Its storage is system memory that the owner's
/// trace walks and its destructor frees.
class XmlNodeArray {
 public:
  XmlNodeArray() = default;
  XmlNodeArray(const XmlNodeArray&) = delete;
  XmlNodeArray& operator=(const XmlNodeArray&) = delete;
  ~XmlNodeArray();

  uint32_t size() const { return size_; }
  XmlTreeNode* at(uint32_t i) const { return items_[i]; }
  /// Makes room for `capacity` entries.
  void reserve(uint32_t capacity);
  void set(const void* owner, uint32_t i, XmlTreeNode* node);
  void insert(const void* owner, uint32_t i, XmlTreeNode* node);
  void append(const void* owner, XmlTreeNode* node) { insert(owner, size_, node); }
  XmlTreeNode* removeAt(uint32_t i);
  /// Length n; new entries are null.
  void resize(const void* owner, uint32_t n);
  void clear() { size_ = 0; }
  void trace(GC* gc) const;

 private:
  XmlTreeNode** items_ = nullptr;  ///< owned (runtimeAlloc)
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

/// A growable array of counted Namespace references owned by one element.
class XmlNamespaceArray {
 public:
  XmlNamespaceArray() = default;
  XmlNamespaceArray(const XmlNamespaceArray&) = delete;
  XmlNamespaceArray& operator=(const XmlNamespaceArray&) = delete;
  ~XmlNamespaceArray();

  uint32_t size() const { return size_; }
  Namespace* at(uint32_t i) const { return items_[i]; }
  void append(const void* owner, Namespace* ns);
  void removeAt(uint32_t i);
  /// Releases every entry.
  void clear();
  void trace(GC* gc) const;

 private:
  Namespace** items_ = nullptr;  ///< owned (runtimeAlloc); each entry counted
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

class XmlTreeNode : public FinalizableObject {
 public:
  ~XmlTreeNode() override;
  bool trace(GC* gc, size_t cursor) override;

  /// A new value node (attribute, text, CDATA, comment or PI) with `value`.
  static XmlTreeNode* createValue(GC* gc, XmlNodeKind kind, XmlElementNode* parent, String* value);

  XmlNodeKind kind() const { return static_cast<XmlNodeKind>(kind_); }
  uint32_t kindBit() const { return kind_; }
  bool isKind(uint32_t mask) const { return (kind_ & mask) != 0; }
  bool isElement() const { return kind_ == static_cast<uint32_t>(XmlNodeKind::Element); }
  bool isAttribute() const { return kind_ == static_cast<uint32_t>(XmlNodeKind::Attribute); }
  XmlElementNode* asElement() { return isElement() ? reinterpret_cast<XmlElementNode*>(this) : nullptr; }
  const XmlElementNode* asElement() const {
    return isElement() ? reinterpret_cast<const XmlElementNode*>(this) : nullptr;
  }

  XmlElementNode* parent() const { return parent_.get(); }
  void setParent(XmlElementNode* parent) { parent_.set(gc(), this, parent); }

  // ---- value (null for elements) ----
  String* value() const { return value_.get(); }
  /// No effect on elements.
  void setValue(String* value);

  // ---- name ----
  bool hasName() const;
  /// The local name, or null.
  String* localName() const;
  /// The namespace stored with the name: the record's, or null for a bare
  /// name (read in the reader's default namespace).
  Namespace* storedNamespace() const;
  XmlNameRecord* nameRecord() const { return record_.get(); }
  /// The name as an E4X name: {name, ns or defaultNamespace} with the QName
  /// flag, the attribute flag for attributes. False without a name.
  bool getQName(Multiname& out, Namespace* defaultNamespace) const;
  /// The namespace the name reads in (see getQName); null without a name.
  Namespace* nameNamespace(Namespace* defaultNamespace) const;
  /// Interns `localName`, then stores the bare or record form (an existing
  /// record is reused, keeping its notification). Null name and null
  /// namespace clear the name.
  void setQName(VmCore* core, String* localName, Namespace* ns);
  /// The multiname's name and first namespace; null clears the name.
  void setQNameFromMultiname(VmCore* core, const Multiname* name);

  // ---- element operations (no effect or empty on other kinds) ----
  uint32_t childCount() const;
  XmlTreeNode* childAt(uint32_t index) const;
  uint32_t attributeCount() const;
  XmlTreeNode* attributeAt(uint32_t index) const;
  uint32_t namespaceCount() const;
  Namespace* namespaceAt(uint32_t index) const;
  /// The notification function of an element's name record, or null.
  ScriptObject* notification() const;

  // ---- queries ----
  /// "attribute", "text" (text and CDATA), "comment",
  /// "processing-instruction" or "element" (the core's constant strings).
  String* nodeKindName(VmCore* core) const;
  /// Position among the parent's children by identity; -1 for attributes,
  /// parentless nodes and when not found.
  int32_t childIndex() const;
  bool hasSimpleContent() const;
  bool hasComplexContent() const;
  /// The root reached through parent links.
  XmlTreeNode* root();
  /// Breaks the tree below an element apart at once instead of waiting for
  /// the collector: every node below it is left without parent and without
  /// children (attributes stay). The node keeps its own lists. Walked
  /// without recursion; no effect on other kinds.
  void dispose();

  // ---- sizes ----
  /// Own allocated size plus the name's size.
  size_t baseMemorySize() const;
  /// Base size plus the value's; for elements the whole subtree's
  /// (declarations, attributes, children), walked without recursion.
  uint64_t memorySize() const;

 protected:
  XmlTreeNode(XmlNodeKind kind, XmlElementNode* parent);

 private:
  BarrierPointer<XmlElementNode> parent_;     ///< owning element or null
  CountedBarrierPointer<String> bareName_;    ///< bare local name (then record_ is null)
  BarrierPointer<XmlNameRecord> record_;      ///< name record (then bareName_ is null)
  CountedBarrierPointer<String> value_;       ///< value kinds only
  uint32_t kind_;

  friend class XmlElementNode;
};

class XmlElementNode final : public XmlTreeNode {
 public:
  static XmlElementNode* create(GC* gc, XmlElementNode* parent);
  bool trace(GC* gc, size_t cursor) override;

  uint32_t childCount() const { return children_.size(); }
  XmlTreeNode* childAt(uint32_t index) const { return index < children_.size() ? children_.at(index) : nullptr; }
  uint32_t attributeCount() const { return attributes_.size(); }
  XmlTreeNode* attributeAt(uint32_t index) const {
    return index < attributes_.size() ? attributes_.at(index) : nullptr;
  }
  uint32_t namespaceCount() const { return namespaces_.size(); }
  Namespace* namespaceAt(uint32_t index) const { return namespaces_.at(index); }

  /// Makes room for `count` children.
  void reserveChildren(uint32_t count) { children_.reserve(count); }
  void reserveAttributes(uint32_t count) { attributes_.reserve(count); }
  /// Sets the child's parent to this element and appends it.
  void appendChild(XmlTreeNode* child);
  /// Replaces entry `index`; past the end the array grows with null entries.
  void setChildAt(uint32_t index, XmlTreeNode* node);
  /// Inserts an entry (later entries shift); the parent field is untouched.
  void insertChildAt(uint32_t index, XmlTreeNode* node);
  /// Removes an entry; the parent field is untouched.
  void removeChildAt(uint32_t index);
  /// When `index` is below the count: clears the child's parent and removes it.
  void removeChild(uint32_t index);
  void clearChildren() { children_.clear(); }
  /// Appends an attribute node (its parent is set by the caller).
  void addAttribute(XmlTreeNode* attribute);
  void removeAttributeAt(uint32_t index);
  void clearAttributes() { attributes_.clear(); }
  void addNamespaceDeclaration(Namespace* ns) { namespaces_.append(this, ns); }
  void removeNamespaceAt(uint32_t index) { namespaces_.removeAt(index); }
  void clearNamespaces() { namespaces_.clear(); }

  /// Stores `f` in the name record (made from the current name, read in
  /// `defaultNamespace`, when the name is bare); null removes it.
  void setNotification(VmCore* core, ScriptObject* f, Namespace* defaultNamespace);

  /// Declares `ns` in scope: see the .cpp for the steps (prefix clashes move
  /// the element's and attributes' names to a prefix-less namespace).
  void addInScopeNamespace(VmCore* core, Namespace* ns);

 private:
  explicit XmlElementNode(XmlElementNode* parent);
  XmlNodeArray attributes_;
  XmlNamespaceArray namespaces_;
  XmlNodeArray children_;
};

// ---- tree operations ----------------------------------------------------------

/// Index of the declaration removeNamespace drops for `ns`, or -1.
int32_t findNamespaceDeclaration(const XmlElementNode* element, const Namespace* ns);

/// Appends to `out` (counted, capacity grows) the in-scope namespaces of
/// `node`: its own and its ancestors' declarations, nearest first, skipping
/// a prefix already present (an undefined prefix: the same URI).
class XmlNamespaceList;
void collectInScopeNamespaces(const XmlTreeNode* node, XmlNamespaceList& out);

/// A scratch list of namespaces on the C++ stack: an exact collector root
/// holding a counted reference to each entry.
class XmlNamespaceList : public CollectorRoot {
 public:
  explicit XmlNamespaceList(GC* gc);
  ~XmlNamespaceList() override;
  bool trace(GC* gc, size_t cursor) override;
  uint32_t count() const { return size_; }
  Namespace* at(uint32_t i) const { return items_[i]; }
  void append(Namespace* ns);
  /// Drops entries from `n` on.
  void truncate(uint32_t n);

 private:
  Namespace** items_ = nullptr;  ///< owned; each entry counted
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

/// Elements waiting to be walked, on the C++ stack: an exact collector
/// root, so that a walk that runs script (change notifications) keeps the
/// elements a handler cuts out of the tree.
class XmlElementStack : public CollectorRoot {
 public:
  explicit XmlElementStack(GC* gc);
  ~XmlElementStack() override;
  bool trace(GC* gc, size_t cursor) override;
  bool empty() const { return size_ == 0; }
  void push(XmlElementNode* e);
  XmlElementNode* pop() { return items_[--size_]; }

 private:
  XmlElementNode** items_ = nullptr;  ///< owned
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

/// Resolves the prefix of `*name` against the declarations of `node` and its
/// ancestors, nearest first; strips the prefix from `*name`. Null for an
/// unprefixed attribute and for an undeclared empty prefix; "xml" is always
/// bound. TypeError 1083 (unbound prefix) and 1084 (leading colon).
enum class XmlNameMode { Element, Attribute };
Namespace* resolvePrefix(const XmlTreeNode* node, Toplevel* toplevel, String** name, XmlNameMode mode);
/// The same over the elements `scopes[0..count)`, the last the nearest (the
/// parser's stack of open elements that declare namespaces).
Namespace* resolvePrefixInScopes(Toplevel* toplevel, String** name, XmlNameMode mode,
                                 const XmlElementNode* const* scopes, uint32_t count);

/// A copy of `node` without parent (see the .cpp); comments and PIs are
/// skipped as the settings say. Checks the stack limit; may raise 1023.
struct XmlCopyOptions {
  bool ignoreComments = true;
  bool ignoreProcessingInstructions = true;
};
XmlTreeNode* deepCopyNode(VmCore* core, const XmlTreeNode* node, Namespace* defaultNamespace,
                          const XmlCopyOptions& options);

/// Structural equality: kinds, names, values, attributes in any order,
/// children in order; namespace declarations are ignored.
bool deepEqualsNodes(VmCore* core, const XmlTreeNode* a, const XmlTreeNode* b);

/// True when `candidate` is `element` or one of its ancestors.
bool isSelfOrAncestor(const XmlTreeNode* candidate, const XmlTreeNode* element);

}  // namespace qz
