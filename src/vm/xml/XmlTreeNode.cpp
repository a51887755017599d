// XML tree nodes: storage, names, namespaces, copy and comparison.
#include "vm/xml/XmlTreeNode.h"

#include <cstring>
#include <new>
#include <vector>

#include "memory/heap/FixedMalloc.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/xml/XmlClass.h"

namespace qz {

namespace {

// Nodes keep their arrays outside the collected heap: marking must call
// their trace rather than scan their words.
constexpr uint32_t kExactTrace = 16;

// Grows by doubling from a minimum of 4, or straight to `required` if that is larger: capacity 4
// asked for 5 gives 8, asked for 20 gives 20. The old array is freed, so slot addresses taken
// earlier are invalid. Slots past `size` are uninitialised, and callers must fill or null them
// before use.
template <class T>
T** growArray(T** items, uint32_t size, uint32_t* capacity, uint32_t required) {
  if (required <= *capacity) return items;
  uint64_t next = *capacity < 4 ? 4 : uint64_t{*capacity} * 2;
  if (next < required) next = required;
  auto** fresh = static_cast<T**>(runtimeAlloc(static_cast<size_t>(next) * sizeof(T*)));
  if (size) std::memcpy(fresh, items, size * sizeof(T*));
  runtimeFree(items);
  *capacity = static_cast<uint32_t>(next);
  return fresh;
}

// Tries pointer equality before comparing characters; two null URIs count as the same.
bool sameUri(const Namespace* a, const Namespace* b) {
  return a->uri() == b->uri() || String::equalsAllowingNull(a->uri(), b->uri());
}

// An undefined prefix equals only another undefined one; it is not the same as the empty string,
// which stands for a default namespace declaration.
bool samePrefix(const Namespace* a, const Namespace* b) {
  ScriptValue pa = a->prefix();
  ScriptValue pb = b->prefix();
  if (pa == pb) return true;
  if (isStringValue(pa) && isStringValue(pb)) return String::equals(valueString(pa), valueString(pb));
  return false;
}

bool prefixIsEmptyString(const Namespace* ns) {
  return isStringValue(ns->prefix()) && valueString(ns->prefix())->isEmpty();
}

bool prefixIsUndefined(const Namespace* ns) { return isUndefinedValue(ns->prefix()); }

}  // namespace

// ---------------------------------------------------------------------------
// Arrays

XmlNodeArray::~XmlNodeArray() {
  // Frees the array alone. The nodes belong to the collector and are merely traced from here.
  runtimeFree(items_);
  items_ = nullptr;
  size_ = capacity_ = 0;
}

void XmlNodeArray::reserve(uint32_t capacity) { items_ = growArray(items_, size_, &capacity_, capacity); }

// `owner` must be the collected object that holds this array, since the array itself lies outside
// the collected heap and the write barrier needs an object to work on. `i` must be below the size.
void XmlNodeArray::set(const void* owner, uint32_t i, XmlTreeNode* node) {
  GC::storePointer(GC::of(owner), owner, &items_[i], node);
}

void XmlNodeArray::insert(const void* owner, uint32_t i, XmlTreeNode* node) {
  // An index past the end becomes an append.
  if (i > size_) i = size_;
  // At this size the request for size_ + 1 would wrap to 0 and no room would be made.
  if (size_ == UINT32_MAX) std::abort();
  items_ = growArray(items_, size_, &capacity_, size_ + 1);
  if (i < size_) std::memmove(&items_[i + 1], &items_[i], (size_ - i) * sizeof(XmlTreeNode*));
  // After the shift this slot still holds a stale copy of the node now at i + 1, or raw memory on
  // an append. It is nulled before the barrier store: inserting n at 1 in [a, b] goes through [a,
  // b, b] and [a, null, b] to [a, n, b].
  items_[i] = nullptr;
  ++size_;
  set(owner, i, node);
}

// `i` must be below the size; the element methods check that first. The returned node keeps its
// parent link.
XmlTreeNode* XmlNodeArray::removeAt(uint32_t i) {
  XmlTreeNode* node = items_[i];
  std::memmove(&items_[i], &items_[i + 1], (size_ - i - 1) * sizeof(XmlTreeNode*));
  --size_;
  return node;
}

void XmlNodeArray::resize(const void* owner, uint32_t n) {
  items_ = growArray(items_, size_, &capacity_, n);
  // Added slots are null, so code walking children has to expect null entries.
  for (uint32_t i = size_; i < n; ++i) items_[i] = nullptr;
  size_ = n;
  (void)owner;
}

void XmlNodeArray::trace(GC* gc) const {
  for (uint32_t i = 0; i < size_; ++i) gc->shadeObject(items_[i]);
}

XmlNamespaceArray::~XmlNamespaceArray() {
  // Unlike the node array, these entries are reference counted, so each must be given up before
  // the memory goes.
  clear();
  runtimeFree(items_);
  items_ = nullptr;
  capacity_ = 0;
}

void XmlNamespaceArray::append(const void* owner, Namespace* ns) {
  items_ = growArray(items_, size_, &capacity_, size_ + 1);
  // The counted store replaces whatever the slot held, so raw memory there must not pass for an
  // old pointer. size_ rises only once the slot is valid.
  items_[size_] = nullptr;
  GC::storeCountedPointer(GC::of(owner), owner, &items_[size_], ns);
  ++size_;
}

void XmlNamespaceArray::removeAt(uint32_t i) {
  // The count is dropped first; the move then shifts plain bits, which leaves the other entries'
  // counts right. The leftover copy beyond the new size is never read.
  clearCountedPointer(&items_[i]);
  std::memmove(&items_[i], &items_[i + 1], (size_ - i - 1) * sizeof(Namespace*));
  --size_;
}

void XmlNamespaceArray::clear() {
  for (uint32_t i = 0; i < size_; ++i) clearCountedPointer(&items_[i]);
  size_ = 0;
}

void XmlNamespaceArray::trace(GC* gc) const {
  for (uint32_t i = 0; i < size_; ++i) gc->shadeObject(items_[i]);
}

XmlNamespaceList::XmlNamespaceList(GC* gc) : CollectorRoot(gc, Kind::Exact) {}

XmlNamespaceList::~XmlNamespaceList() {
  truncate(0);
  runtimeFree(items_);
}

// The list is not part of a collected object, so being a root is what lets the collector reach its
// entries.
bool XmlNamespaceList::trace(GC* gc, size_t) {
  for (uint32_t i = 0; i < size_; ++i) gc->shadeObject(items_[i]);
  return false;
}

// Null entries are accepted and kept in place; they are simply not counted, and truncate skips
// them likewise.
void XmlNamespaceList::append(Namespace* ns) {
  items_ = growArray(items_, size_, &capacity_, size_ + 1);
  // The list is a root; the count keeps the entry out of the reaper's hands
  // and the shade keeps a running mark from missing it.
  items_[size_] = ns;
  if (ns) {
    retainCountedRef(&items_[size_]);
    if (GC* g = gc(); g && g->isMarking()) g->shadeObject(ns);
  }
  ++size_;
}

// Drops entries from the end until `n` remain, so a caller can note the count, append, and return
// to it. An `n` at or above the size changes nothing.
void XmlNamespaceList::truncate(uint32_t n) {
  while (size_ > n) {
    --size_;
    if (items_[size_]) releaseCountedRef(&items_[size_]);
  }
}

XmlElementStack::XmlElementStack(GC* gc) : CollectorRoot(gc, Kind::Exact) {}

XmlElementStack::~XmlElementStack() { runtimeFree(items_); }

bool XmlElementStack::trace(GC* gc, size_t) {
  for (uint32_t i = 0; i < size_; ++i) gc->shadeObject(items_[i]);
  return false;
}

// Elements are held by tracing alone, with no reference count, which is why the destructor only
// frees the array.
void XmlElementStack::push(XmlElementNode* e) {
  items_ = growArray(items_, size_, &capacity_, size_ + 1);
  items_[size_++] = e;
  // A running mark may have traced this root already.
  if (GC* g = gc(); g && g->isMarking()) g->shadeObject(e);
}

// ---------------------------------------------------------------------------
// Nodes

XmlTreeNode::XmlTreeNode(XmlNodeKind kind, XmlElementNode* parent) : kind_(static_cast<uint32_t>(kind)) {
  if (parent) parent_.set(GC::of(this), this, parent);
}

XmlTreeNode::~XmlTreeNode() {
  bareName_.clear();
  value_.clear();
}

bool XmlTreeNode::trace(GC* gc, size_t) {
  gc->shadeObject(parent_.get());
  gc->shadeObject(bareName_.get());
  gc->shadeObject(record_.get());
  gc->shadeObject(value_.get());
  return false;
}

// Sets the parent link but does not add the node to the parent's children or attributes; the
// caller has to do that.
XmlTreeNode* XmlTreeNode::createValue(GC* gc, XmlNodeKind kind, XmlElementNode* parent, String* value) {
  auto* node = new (gc, kExactTrace) XmlTreeNode(kind, parent);
  if (value) node->value_.set(gc, node, value);
  return node;
}

void XmlTreeNode::setValue(String* value) {
  if (isElement()) return;
  value_.set(gc(), this, value);
}

// A name is stored in one of two places: bareName_ when no namespace has to be kept, otherwise the
// record. Once a record exists it alone is consulted, even when its local name is null.
bool XmlTreeNode::hasName() const {
  if (XmlNameRecord* r = record_.get()) return r->localName() != nullptr;
  return bareName_.get() != nullptr;
}

String* XmlTreeNode::localName() const {
  if (XmlNameRecord* r = record_.get()) return r->localName();
  return bareName_.get();
}

// Null for a bare name as well as for a record without a namespace; nameNamespace is the variant
// that puts in the default.
Namespace* XmlTreeNode::storedNamespace() const {
  XmlNameRecord* r = record_.get();
  return r ? r->ns() : nullptr;
}

Namespace* XmlTreeNode::nameNamespace(Namespace* defaultNamespace) const {
  if (XmlNameRecord* r = record_.get()) return r->localName() ? r->ns() : nullptr;
  return bareName_.get() ? defaultNamespace : nullptr;
}

bool XmlTreeNode::getQName(Multiname& out, Namespace* defaultNamespace) const {
  String* name = localName();
  if (!name) return false;
  out.setFlags(Multiname::kQualified | (isAttribute() ? Multiname::kAttribute : 0));
  out.setName(name);
  XmlNameRecord* r = record_.get();
  // The default stands in only for a bare name. A record's namespace is passed on as it is, even
  // when null.
  out.setNamespace(r ? r->ns() : defaultNamespace);
  return true;
}

void XmlTreeNode::setQName(VmCore* core, String* localName, Namespace* ns) {
  GC* g = gc();
  if (!localName && !ns) {
    bareName_.clear();
    if (XmlNameRecord* r = record_.get()) {
      // The record also carries the notification function, so it is emptied rather than dropped
      // while one is set.
      if (r->notification()) {
        r->setLocalName(nullptr);
        r->setNamespace(nullptr);
      } else {
        record_.set(g, this, nullptr);
      }
    }
    return;
  }
  if (localName && !localName->isInterned()) localName = core->internString(localName);
  XmlNameRecord* r = record_.get();
  // An existing record is reused even for a namespace that would not need one, which keeps its
  // notification. bareName_ is cleared on this path so that the name has a single home.
  if (r || XmlNameRecord::namespaceNeedsRecord(ns)) {
    if (r) {
      r->setLocalName(localName);
      r->setNamespace(ns);
    } else {
      record_.set(g, this, XmlNameRecord::create(g, localName, ns, nullptr));
    }
    bareName_.clear();
    return;
  }
  // The namespace is not stored here; later reads report the default namespace they are given
  // instead.
  bareName_.set(g, this, localName);
}

void XmlTreeNode::setQNameFromMultiname(VmCore* core, const Multiname* name) {
  if (!name) {
    setQName(core, nullptr, nullptr);
    return;
  }
  // Only the first namespace of the multiname is used.
  setQName(core, name->name(), name->namespaceAt(0));
}

// This and the following accessors let callers walk any node without testing its kind: a node that
// is not an element reports zero entries and null items.
uint32_t XmlTreeNode::childCount() const {
  const XmlElementNode* e = asElement();
  return e ? e->childCount() : 0;
}
XmlTreeNode* XmlTreeNode::childAt(uint32_t index) const {
  const XmlElementNode* e = asElement();
  return e ? e->childAt(index) : nullptr;
}
uint32_t XmlTreeNode::attributeCount() const {
  const XmlElementNode* e = asElement();
  return e ? e->attributeCount() : 0;
}
XmlTreeNode* XmlTreeNode::attributeAt(uint32_t index) const {
  const XmlElementNode* e = asElement();
  return e ? e->attributeAt(index) : nullptr;
}
uint32_t XmlTreeNode::namespaceCount() const {
  const XmlElementNode* e = asElement();
  return e ? e->namespaceCount() : 0;
}
Namespace* XmlTreeNode::namespaceAt(uint32_t index) const {
  const XmlElementNode* e = asElement();
  return e && index < e->namespaceCount() ? e->namespaceAt(index) : nullptr;
}

ScriptObject* XmlTreeNode::notification() const {
  if (!isElement()) return nullptr;
  XmlNameRecord* r = record_.get();
  return r ? r->notification() : nullptr;
}

String* XmlTreeNode::nodeKindName(VmCore* core) const {
  switch (kind()) {
    case XmlNodeKind::Attribute: return core->attributeStr;
    case XmlNodeKind::Text:
    // CDATA reports the same kind name as text, although the two remain distinct kinds elsewhere,
    // for example in deepEqualsNodes.
    case XmlNodeKind::CData: return core->textStr;
    case XmlNodeKind::Comment: return core->commentStr;
    case XmlNodeKind::ProcessingInstruction: return core->processingInstructionStr;
    case XmlNodeKind::Element: return core->elementStr;
  }
  return core->textStr;
}

int32_t XmlTreeNode::childIndex() const {
  XmlElementNode* p = parent();
  // Attributes have a parent but sit in a separate array, so they have no child index.
  if (!p || isAttribute()) return -1;
  for (uint32_t i = 0, n = p->childCount(); i < n; ++i) {
    if (p->childAt(i) == this) return static_cast<int32_t>(i);
  }
  return -1;
}

bool XmlTreeNode::hasSimpleContent() const {
  // Comments and processing instructions have neither simple nor complex content;
  // hasComplexContent returns false for them as well.
  if (isKind(xml_kinds::kCommentOrPI)) return false;
  const XmlElementNode* e = asElement();
  if (!e) return true;
  for (uint32_t i = 0, n = e->childCount(); i < n; ++i) {
    XmlTreeNode* c = e->childAt(i);
    // Only a direct element child makes content complex. An element with no children, or with text
    // and comments alone, is simple.
    if (c && c->isElement()) return false;
  }
  return true;
}

bool XmlTreeNode::hasComplexContent() const {
  const XmlElementNode* e = asElement();
  if (!e) return false;
  for (uint32_t i = 0, n = e->childCount(); i < n; ++i) {
    XmlTreeNode* c = e->childAt(i);
    if (c && c->isElement()) return true;
  }
  return false;
}

XmlTreeNode* XmlTreeNode::root() {
  XmlTreeNode* n = this;
  while (XmlElementNode* p = n->parent()) n = p;
  return n;
}

void XmlTreeNode::dispose() {
  XmlElementNode* top = asElement();
  if (!top) return;
  // 1. Every node below, before any link is cut.
  std::vector<XmlTreeNode*> below;
  for (uint32_t i = 0; i < top->childCount(); ++i) below.push_back(top->childAt(i));
  // The list grows while it is walked, so it is indexed and its size read again each time;
  // iterators would not survive push_back. For a root with children a and c, where a contains b,
  // it goes from [a, c] to [a, c, b].
  for (size_t k = 0; k < below.size(); ++k) {
    if (XmlElementNode* e = below[k] ? below[k]->asElement() : nullptr) {
      for (uint32_t i = 0; i < e->childCount(); ++i) below.push_back(e->childAt(i));
    }
  }
  // 2. Cut them loose.
  for (XmlTreeNode* n : below) {
    if (!n) continue;
    n->setParent(nullptr);
    // Clearing is left until the list is complete, because the first pass finds deeper nodes
    // through these child arrays.
    if (XmlElementNode* e = n->asElement()) e->clearChildren();
  }
}

size_t XmlTreeNode::baseMemorySize() const {
  size_t size = GC::sizeOf(this);
  if (XmlNameRecord* r = record_.get()) size += r->memorySize();
  else if (String* s = bareName_.get()) size += s->memorySize();
  return size;
}

// Adds up the whole subtree, attributes included. Nothing is remembered between nodes, so a string
// or namespace used by several nodes is counted once for each use.
uint64_t XmlTreeNode::memorySize() const {
  // An explicit work list: a deep tree must not exhaust the machine stack.
  uint64_t total = 0;
  std::vector<const XmlTreeNode*> work{this};
  while (!work.empty()) {
    const XmlTreeNode* n = work.back();
    work.pop_back();
    if (!n) continue;
    total += n->baseMemorySize();
    if (String* v = n->value()) total += v->memorySize();
    const XmlElementNode* e = n->asElement();
    if (!e) continue;
    for (uint32_t i = 0; i < e->namespaceCount(); ++i) total += e->namespaceAt(i)->sampledSize();
    for (uint32_t i = 0; i < e->attributeCount(); ++i) work.push_back(e->attributeAt(i));
    for (uint32_t i = 0; i < e->childCount(); ++i) work.push_back(e->childAt(i));
  }
  return total;
}

// ---------------------------------------------------------------------------
// Elements

XmlElementNode::XmlElementNode(XmlElementNode* parent) : XmlTreeNode(XmlNodeKind::Element, parent) {}

XmlElementNode* XmlElementNode::create(GC* gc, XmlElementNode* parent) {
  return new (gc, kExactTrace) XmlElementNode(parent);
}

bool XmlElementNode::trace(GC* gc, size_t cursor) {
  XmlTreeNode::trace(gc, cursor);
  attributes_.trace(gc);
  namespaces_.trace(gc);
  children_.trace(gc);
  return false;
}

// Sets the parent link as well as the slot, unlike setChildAt, insertChildAt and addAttribute,
// whose callers must set it themselves. It does not take the child out of a previous parent's
// list.
void XmlElementNode::appendChild(XmlTreeNode* child) {
  child->setParent(this);
  children_.append(this, child);
}

void XmlElementNode::setChildAt(uint32_t index, XmlTreeNode* node) {
  // Writing past the end fills the gap with nulls: with two children, index 4 resizes to 5 and
  // leaves slots 2 and 3 null.
  if (index >= children_.size()) children_.resize(this, index + 1);
  children_.set(this, index, node);
}

void XmlElementNode::insertChildAt(uint32_t index, XmlTreeNode* node) { children_.insert(this, index, node); }

// Leaves the node's parent link as it was, whereas removeChild below also clears it. An index past
// the end is ignored in both.
void XmlElementNode::removeChildAt(uint32_t index) {
  if (index < children_.size()) children_.removeAt(index);
}

void XmlElementNode::removeChild(uint32_t index) {
  if (index >= children_.size()) return;
  if (XmlTreeNode* c = children_.at(index)) c->setParent(nullptr);
  children_.removeAt(index);
}

void XmlElementNode::addAttribute(XmlTreeNode* attribute) { attributes_.append(this, attribute); }

void XmlElementNode::removeAttributeAt(uint32_t index) {
  if (index < attributes_.size()) attributes_.removeAt(index);
}

void XmlElementNode::setNotification(VmCore* core, ScriptObject* f, Namespace* defaultNamespace) {
  XmlNameRecord* r = nameRecord();
  if (!r) {
    if (!f) return;
    String* name = localName();
    // A record's namespace no longer falls back to the default when read, so the default is
    // written into it now. The element's qualified name thus stays the same as it moves from a
    // bare name to a record.
    Namespace* ns = name ? defaultNamespace : nullptr;
    r = XmlNameRecord::create(gc(), name, ns, nullptr);
    bareName_.clear();
    record_.set(gc(), this, r);
  }
  // A null `f` clears the function but keeps the record, which by now holds the name.
  r->setNotification(f);
  (void)core;
}

void XmlElementNode::addInScopeNamespace(VmCore* core, Namespace* ns) {
  // 1. Nothing to declare.
  if (!ns || prefixIsUndefined(ns)) return;
  // 2. The empty prefix on an element whose own name has the empty URI.
  if (prefixIsEmptyString(ns)) {
    Namespace* own = storedNamespace();
    // Such an element is written without a prefix, so a default namespace declared on it would
    // pull its name into that namespace.
    if (hasName() && (!own || !own->uri() || own->uri()->isEmpty())) return;
  }
  // 3. A declaration of the same prefix: replaced unless the URI is the same.
  for (uint32_t i = namespaceCount(); i-- > 0;) {
    Namespace* d = namespaceAt(i);
    if (!samePrefix(d, ns)) continue;
    // The same prefix and URI are already declared, so neither the declarations nor the names
    // change.
    if (sameUri(d, ns)) return;
    removeNamespaceAt(i);
    break;
  }
  // 4.
  addNamespaceDeclaration(ns);
  // 5. Names that used the prefix move to a prefix-less namespace of their URI.
  auto moveOff = [&](XmlTreeNode* node) {
    // Only the prefix is given up; the URI, and so the name's meaning, stays. If p stood for "u1"
    // in the name p:a and p is now declared as "u2", the name keeps "u1" with an undefined prefix.
    // Children are not visited.
    Namespace* cur = node->storedNamespace();
    if (!cur || !samePrefix(cur, ns) || !node->hasName()) return;
    Namespace* fresh = Namespace::create(core->gc(), kUndefinedValue, cur->uri(), cur->kind(), cur->apiVersion());
    node->setQName(core, node->localName(), fresh);
  };
  moveOff(this);
  for (uint32_t i = 0; i < attributeCount(); ++i) moveOff(attributeAt(i));
}

// ---------------------------------------------------------------------------
// Tree operations

int32_t findNamespaceDeclaration(const XmlElementNode* element, const Namespace* ns) {
  for (uint32_t i = 0; i < element->namespaceCount(); ++i) {
    const Namespace* d = element->namespaceAt(i);
    if (!sameUri(d, ns)) continue;
    // Without a prefix in `ns`, any declaration of the same URI will do, and the first one wins.
    if (prefixIsUndefined(ns)) return static_cast<int32_t>(i);
    if (prefixIsEmptyString(d)) return -1;
    if (samePrefix(d, ns)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Walks outwards from the node, so an inner declaration is taken before an outer one of the same
// prefix. Entries already in `out` count as well, so the caller decides whether to start from an
// empty list.
void collectInScopeNamespaces(const XmlTreeNode* node, XmlNamespaceList& out) {
  for (const XmlTreeNode* n = node; n; n = n->parent()) {
    const XmlElementNode* e = n->asElement();
    if (!e) continue;
    for (uint32_t i = 0; i < e->namespaceCount(); ++i) {
      Namespace* d = e->namespaceAt(i);
      bool present = false;
      for (uint32_t j = 0; j < out.count() && !present; ++j) {
        // If a child declares p as "u1" and its parent declares p as "u2", only the first is
        // collected. A declaration with an undefined prefix has nothing to shadow by and is
        // compared by URI.
        present = prefixIsUndefined(d) ? sameUri(out.at(j), d) : samePrefix(out.at(j), d);
      }
      if (!present) out.append(d);
    }
  }
}

namespace {

// The prefix resolution shared by the tree walk and the parser's scope
// stack: `scopeAt(i)` gives the i-th element to search, innermost first,
// null past the last.
template <class ScopeAt>
Namespace* resolveWith(Toplevel* toplevel, String** name, XmlNameMode mode, ScopeAt&& scopeAt) {
  VmCore* core = toplevel->core();
  String* full = *name;
  // 1. A leading colon is not a QName.
  int32_t colon = full->indexOfUnit(u':');
  if (colon == 0) throwError(toplevel, ErrorId::InvalidXmlQName, full);
  // 2.
  String* prefix = core->emptyStr;
  // Splits at the first colon: "p:a" gives prefix "p" and rewrites the caller's name to "a", while
  // "a:b:c" leaves "b:c". An unprefixed name is not touched.
  if (colon > 0) {
    prefix = core->internSubstring(full, 0, colon);
    *name = core->internSubstring(full, colon + 1, full->length());
  }
  // 3. Unprefixed attributes are in no namespace.
  if (mode == XmlNameMode::Attribute && prefix->isEmpty()) return nullptr;
  // 4. The nearest declaration.
  for (uint32_t k = 0;; ++k) {
    const XmlElementNode* e = scopeAt(k);
    if (!e) break;
    for (uint32_t i = 0; i < e->namespaceCount(); ++i) {
      Namespace* d = e->namespaceAt(i);
      ScriptValue p = d->prefix();
      if (prefix->isEmpty()) {
        // For an unprefixed name, a declaration with either an empty or an undefined prefix serves
        // as the default namespace.
        if (!(isStringValue(p) && !valueString(p)->isEmpty())) return d;
      } else if (isStringValue(p) && String::equals(valueString(p), prefix)) {
        return d;
      }
    }
  }
  // 5. Not declared.
  if (prefix->isEmpty()) return nullptr;
  // The prefix xml is bound without a declaration, as the XML namespace rules have it. It is
  // tested after the walk, so an explicit declaration is found first.
  if (prefix->equalsCString("xml")) {
    return Namespace::create(core->gc(), stringToValue(core->emptyStr), core->xmlNamespaceUriStr,
                             NamespaceKind::Public, 0);
  }
  // Must not return: no value follows it. The name reported is already the local part.
  throwError(toplevel, ErrorId::UnboundXmlPrefix, prefix, *name);
}

}  // namespace

Namespace* resolvePrefix(const XmlTreeNode* node, Toplevel* toplevel, String** name, XmlNameMode mode) {
  const XmlTreeNode* cursor = node;
  // Ignores the index and moves `cursor` up on each call, which works because resolveWith asks for
  // 0, 1, 2 and so on, once each. A start node that is not an element is passed over to its
  // nearest element.
  return resolveWith(toplevel, name, mode, [&](uint32_t) -> const XmlElementNode* {
    while (cursor && !cursor->isElement()) cursor = cursor->parent();
    const XmlElementNode* e = cursor ? cursor->asElement() : nullptr;
    if (cursor) cursor = cursor->parent();
    return e;
  });
}

Namespace* resolvePrefixInScopes(Toplevel* toplevel, String** name, XmlNameMode mode,
                                 const XmlElementNode* const* scopes, uint32_t count) {
  // The scopes are stored outermost first, so they are read from the back: with three, k = 0 gives
  // scopes[2], and k = 3 gives null to end the search.
  return resolveWith(toplevel, name, mode,
                     [&](uint32_t k) -> const XmlElementNode* { return k < count ? scopes[count - 1 - k] : nullptr; });
}

// Builds a detached copy by recursion, one call level for each tree level, hence the stack check.
// Name, value, declarations, attributes and children are carried over; an element's notification
// is not.
XmlTreeNode* deepCopyNode(VmCore* core, const XmlTreeNode* node, Namespace* defaultNamespace,
                          const XmlCopyOptions& options) {
  // 1.
  core->checkStackLimit(nullptr);
  GC* gc = core->gc();
  // 2-3.
  XmlTreeNode* copy;
  XmlElementNode* element = nullptr;
  if (const XmlElementNode* src = node->asElement()) {
    element = XmlElementNode::create(gc, nullptr);
    copy = element;
    (void)src;
  } else {
    copy = XmlTreeNode::createValue(gc, node->kind(), nullptr, node->value());
  }
  Multiname name;
  // getQName resolves a bare name to `defaultNamespace`, so setQName sees that namespace and may
  // store it in a record. The copy's name can therefore be fixed to a namespace the source left
  // open.
  if (node->getQName(name, defaultNamespace)) copy->setQName(core, name.name(), name.singleNamespace());
  // 4. Declarations, attributes, children.
  const XmlElementNode* src = node->asElement();
  if (!src) return copy;
  // Declarations are shared with the source by pointer, not cloned.
  for (uint32_t i = 0; i < src->namespaceCount(); ++i) element->addNamespaceDeclaration(src->namespaceAt(i));
  element->reserveAttributes(src->attributeCount());
  for (uint32_t i = 0; i < src->attributeCount(); ++i) {
    XmlTreeNode* a = deepCopyNode(core, src->attributeAt(i), defaultNamespace, options);
    a->setParent(element);
    element->addAttribute(a);
  }
  if (src->childCount()) element->reserveChildren(src->childCount());
  for (uint32_t i = 0; i < src->childCount(); ++i) {
    const XmlTreeNode* c = src->childAt(i);
    // Null slots are dropped, so child indexes in the copy can be lower than in the source.
    if (!c) continue;
    // The options filter children only; a comment passed in as the top node is still copied.
    if (options.ignoreComments && c->kind() == XmlNodeKind::Comment) continue;
    if (options.ignoreProcessingInstructions && c->kind() == XmlNodeKind::ProcessingInstruction) continue;
    element->appendChild(deepCopyNode(core, c, defaultNamespace, options));
  }
  return copy;
}

bool deepEqualsNodes(VmCore* core, const XmlTreeNode* a, const XmlTreeNode* b) {
  // 1.
  if (a == b) return true;
  // Kinds must match exactly, so a CDATA node never equals a text node with the same characters.
  if (!a || !b || a->kind() != b->kind()) return false;
  core->checkStackLimit(nullptr);
  // 2. Names.
  Namespace* dns = core->publicNamespaceForCurrentApi();
  Multiname na, nb;
  // Both sides resolve bare names against the same namespace, so two bare names differ only by
  // their local part.
  bool ha = a->getQName(na, dns);
  bool hb = b->getQName(nb, dns);
  if (ha != hb) return false;
  if (ha && !na.matches(&nb)) return false;
  // 3. Counts.
  if (a->attributeCount() != b->attributeCount() || a->childCount() != b->childCount()) return false;
  // 4. Values.
  String* va = a->value();
  String* vb = b->value();
  // A missing value and an empty string are different.
  if ((va == nullptr) != (vb == nullptr)) return false;
  if (va && !String::equals(va, vb)) return false;
  // 5. Attributes in any order.
  for (uint32_t i = 0; i < a->attributeCount(); ++i) {
    bool found = false;
    // With equal counts, finding each attribute of `a` in `b` is enough as long as names do not
    // repeat within an element. The cost is the product of the two counts.
    for (uint32_t j = 0; j < b->attributeCount() && !found; ++j) {
      found = deepEqualsNodes(core, a->attributeAt(i), b->attributeAt(j));
    }
    if (!found) return false;
  }
  // 6. Children in order.
  for (uint32_t i = 0; i < a->childCount(); ++i) {
    // Position matters, and comments and processing instructions take part. Two null slots are
    // equal; a null against a node is not. Namespace declarations themselves are never compared.
    if (!deepEqualsNodes(core, a->childAt(i), b->childAt(i))) return false;
  }
  return true;
}

// Climbs from `element` to its root. A true result means that placing `candidate` under `element`
// would close a loop of parent links, and walks such as root() would then never end. A null
// `element` gives false.
bool isSelfOrAncestor(const XmlTreeNode* candidate, const XmlTreeNode* element) {
  for (const XmlTreeNode* n = element; n; n = n->parent()) {
    if (n == candidate) return true;
  }
  return false;
}

}  // namespace qz
