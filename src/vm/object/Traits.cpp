/*
 * Builds the run-time description of a type and answers subtype, layout and binding questions from
 * it. Creation fills the supertype words first and then the interface array, which together serve
 * the subtype test. Resolution comes later and once: resolveBases puts unresolved supertypes in
 * order, and resolve builds the bindings, sizes the instance, checks overrides and writes the
 * slot-reference bitmap. That bitmap is computed from the sizes, and the instance tracing and
 * destruction code then walks it, so the three must agree on one layout. Binding tables can be
 * rebuilt on demand, while a small per-type cache keeps recent name lookups.
 */
#include "vm/object/Traits.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/text/TextWriter.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/TraitsBindings.h"
#include "vm/object/TraitsMetadata.h"
#include "vm/object/internal/TraitsErrors.h"
#include "vm/object/internal/TraitsRecordReader.h"
#include "vm/object/internal/TraitsText.h"

namespace qz {

// One shared static list stands for "no interfaces", so walks over interfaces_ need no null check.
// It is not collector memory, which is why trace compares against its address before shading.
Traits* const kEmptyInterfaceList[1] = {nullptr};

// Instance sizes leave this much room for the inline dynamic table.
static_assert(sizeof(ValueHashTable) <= kDynamicTableInlineSize, "the inline dynamic table must fit its room");

namespace {

// Allocates a null-terminated interface array of `count` entries (plus the
// terminator). The size is checked so a huge count cannot wrap.
Traits** allocInterfaceArray(GC* gc, size_t count) {
  // With 8-byte pointers the limit is 4294967295 / 8 - 1 = 536870910 entries.
  if (count >= (std::numeric_limits<uint32_t>::max() / sizeof(Traits*)) - 1) {
    // Too large to represent: the allocator's too-large abort.
    return static_cast<Traits**>(gc->alloc(std::numeric_limits<size_t>::max() / 2, HoldsPointers | ZeroFill));
  }
  // ZeroFill supplies the terminator: callers store exactly `count` entries and never write the
  // last one.
  return static_cast<Traits**>(gc->alloc((count + 1) * sizeof(Traits*), HoldsPointers | ZeroFill));
}

size_t interfaceCount(Traits* const* list) {
  size_t n = 0;
  while (list[n]) ++n;
  return n;
}

bool listContains(const std::vector<Traits*>& v, Traits* t) {
  for (Traits* x : v)
    if (x == t) return true;
  return false;
}

}  // namespace

// ---- construction -----------------------------------------------------------

namespace {
// Types are made by every isolate's thread: the count is shared and atomic. 64 bits: it never wraps.
std::atomic<uint64_t> gMemoSerials{0};
// fetch_add returns the old value, so the first serial is 1 and 0 is never handed out. Relaxed
// order is enough because only uniqueness matters, not the order of other memory writes.
uint64_t nextMemoSerial() { return gMemoSerials.fetch_add(1, std::memory_order_relaxed) + 1; }
}  // namespace

// instanceSize_ starts as the bare native size and is only right for instances once
// computeInstanceSize has run.
Traits::Traits(TraitsSource* pool, Traits* base, uint16_t nativePartSize, uint16_t ownSlotsStart,
               const uint8_t* abcPosition, TraitsKind kind)
    : core_(pool ? pool->core() : nullptr),
      base_(base),
      interfaces_(kEmptyInterfaceList),
      pool_(pool),
      abcPosition_(abcPosition),
      memoSerial_(nextMemoSerial()),
      nativePartSize_(nativePartSize),
      ownSlotsStart_(ownSlotsStart),
      instanceSize_(nativePartSize),
      kind_(kind) {}

Traits* Traits::create(TraitsSource* pool, Traits* base, uint16_t nativePartSize, uint16_t ownSlotsStart,
                       const uint8_t* abcPosition, TraitsKind kind) {
  GC* gc = GC::current();
  // A derived type is allocated from its base's collector, whichever one is current on this
  // thread.
  if (base) gc = GC::of(base);
  auto* t = new (gc, HoldsPointers | ExactTrace) Traits(pool, base, nativePartSize, ownSlotsStart, abcPosition, kind);
  t->setupPrimarySupertypes();
  t->setupInterfaces();
  return t;
}

// The name references are dropped by hand, and slotEntries_ is freed here because it comes from
// plain new[], not from the collector. The cached namespace set in each hit is a bare pointer that
// trace shades, so it has nothing to release.
Traits::~Traits() {
  name_.clear();
  ns_.clear();
  protectedNs_.clear();
  nameString_.clear();
  for (NameHit& h : nameHits_) {
    h.name.clear();
    h.ns.clear();
  }
  delete[] slotEntries_;
  slotEntries_ = nullptr;
}

// Reports each collector pointer field by hand, so a new field of that sort needs a line here.
// negativeCache_ is not shaded: it is a number used only for comparison and keeps no type alive.
bool Traits::trace(GC* gc, size_t) {
  gc->shadeObject(base_);
  gc->shadeObject(typeParameter_);
  for (Traits* t : superWords_) gc->shadeObject(t);
  if (interfaces_ != kEmptyInterfaceList) gc->shadeObject(interfaces_);
  gc->shadeObject(instanceTraits_);
  gc->shadeObject(ns_.get());
  gc->shadeObject(name_.get());
  gc->shadeObject(protectedNs_.get());
  gc->shadeObject(init_);
  // An even word is a pointer to a separate bitmap, an odd one holds the bits itself and must not
  // be shaded as an address.
  if ((slotBitmap_ & 1) == 0) gc->shadeObject(reinterpret_cast<void*>(slotBitmap_));
  gc->shadeObject(bindingsRef_);
  gc->shadeObject(metadataRef_);
  gc->shadeObject(scopeTypes_);
  gc->shadeObject(nameString_.get());
  // The copied slot entries live outside collector memory, so the types they name are reached only
  // through this loop.
  for (uint32_t i = 0; i < slotEntryCount_; ++i) gc->shadeObject(slotEntries_[i].type);
  for (const NameHit& h : nameHits_) {
    gc->shadeObject(h.name.get());
    gc->shadeObject(h.ns.get());
    gc->shadeObject(h.set);
  }
  return false;
}

void Traits::setName(Namespace* ns, String* name) {
  GC* gc = GC::of(this);
  ns_.set(gc, this, ns);
  name_.set(gc, this, name);
  // The cached string is derived from the name, so it has to go when the name changes;
  // nameString() makes it again.
  nameString_.clear();
}

void Traits::setProtectedNamespace(Namespace* ns) { protectedNs_.set(GC::of(this), this, ns); }

void Traits::setInstanceTraits(Traits* t) { GC::storePointer(GC::of(this), this, &instanceTraits_, t); }

void Traits::setInitializer(MethodInfo* m) { GC::storePointer(GC::of(this), this, &init_, m); }

void Traits::setScopeTypes(ScopeTypeChain* chain) { GC::storePointer(GC::of(this), this, &scopeTypes_, chain); }

// Makes the string on first use and keeps it until setName. One trailing '$' is cut, so "Foo$"
// gives "Foo" and "Foo$$" gives "Foo$". Returns null for an unnamed type or one without a core.
String* Traits::nameString() {
  if (nameString_) return nameString_.get();
  if (!name() || !core_) return nullptr;
  std::string text = traitsNameText(this);
  if (!text.empty() && text.back() == '$') text.pop_back();
  String* s = String::fromUtf8(core_, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  nameString_.set(GC::of(this), this, s);
  return s;
}

void Traits::print(TextWriter& writer, bool qualified) const {
  // An unnamed type prints the same substitute text whether or not a qualified name was asked for.
  if (!name()) {
    writer.write(traitsNameText(this).c_str());
    return;
  }
  if (qualified) {
    Multiname::printQualifiedName(writer, ns(), name(), false, false);
  } else {
    writer.write(traitsStringText(name()).c_str());
  }
}

void Traits::describe(TextWriter& writer) const { writer.write(describeText().c_str()); }

uint32_t Traits::namespaceIndexInPool() const {
  // All bits set means there is no index, either for want of a protected namespace or of a pool.
  if (!protectedNamespace() || !pool_) return 0xFFFFFFFFu;
  return pool_->namespaceIndex(protectedNamespace());
}

// Gives text such as "ns::Foo, type:class,domain:main", or "domain:@" and a hex address when the
// domain has no name. The words stand in the order of the TraitsKind values, and the mask with 7
// keeps the index within the eight of them.
std::string Traits::describeText() const {
  static const char* const kKindWords[] = {"instance", "class", "script", "catch",
                                           "activation", "singleton", "rt", "interface"};
  std::string text = (ns() ? traitsStringText(ns()->uri()) : std::string("null")) + "::" + traitsStringText(name());
  text += ", type:";
  text += kKindWords[static_cast<uint32_t>(kind_) & 7];
  // The domain's name from the core, else its address.
  text += ",domain:";
  DomainManager* domain = pool_ ? pool_->domain() : nullptr;
  VmCore* core = pool_ ? pool_->core() : nullptr;
  if (const char* name = core ? core->domainName(domain) : nullptr) return text + name;
  char buf[24];
  std::snprintf(buf, sizeof buf, "@%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(domain)));
  return text + buf;
}

// ---- supertypes -------------------------------------------------------------

void Traits::setPositiveCache(Traits* s) { GC::storePointer(GC::of(this), this, &superWords_[0], s); }

// Words 1 to kPrimaryDepth hold the primary ancestors, each at its own position, so one word
// answers whether a primary type is a supertype. With root R and child A, R has position 1 and A
// has position 2, and A's words read R, A. Word 0 is the cache for types that have no such
// position.
void Traits::setupPrimarySupertypes() {
  GC* gc = GC::of(this);
  if (base_) {
    // Starts at 1 because word 0 is the base's own cache of its last hit and not part of the
    // chain.
    for (uint32_t i = 1; i <= kPrimaryDepth; ++i) GC::storePointer(gc, this, &superWords_[i], base_->superWords_[i]);
    // Once the chain is full, or the base already lies beyond it, the type gets position 0 and
    // becomes secondary. Its own cache word is seeded with itself, so the first test against
    // itself hits.
    if (!base_->isPrimary() || base_->primaryDepth() == kPrimaryDepth - 1) {
      primaryPosition_ = 0;
      setPositiveCache(this);
    } else {
      primaryPosition_ = static_cast<uint8_t>(base_->primaryPosition_ + 1);
      GC::storePointer(gc, this, &superWords_[primaryPosition_], this);
    }
    return;
  }
  // Interfaces are secondary from the start, since a type can have several of them and they fit no
  // single chain.
  if (kind_ == TraitsKind::Interface) {
    primaryPosition_ = 0;
    setPositiveCache(this);
  } else {
    primaryPosition_ = 1;
    GC::storePointer(gc, this, &superWords_[1], this);
  }
}

namespace {
struct InterfaceScan {
  Traits* owner;
  Traits* current;
  std::vector<Traits*>* work;
  std::vector<Traits*>* found;
};

// Called for each interface index in a type's header. It drops names that do not resolve, the
// owner itself, whatever the base already implements and whatever was found before. The last check
// also ends the scan: an interface enters the work stack at most once, even if interfaces name
// each other in a circle.
void noteInterface(void* ctx, uint32_t nameIndex) {
  auto* scan = static_cast<InterfaceScan*>(ctx);
  Traits* iface = scan->current->pool()->resolveTypeName(nameIndex, nullptr);
  if (!iface || iface == scan->owner) return;
  Traits* base = scan->owner->base();
  if (base && base->isSubtypeOf(iface)) return;
  if (listContains(*scan->found, iface)) return;
  scan->found->push_back(iface);
  // Work stack: room for 128 at first, then growth by a quarter.
  if (scan->work->size() == scan->work->capacity()) scan->work->reserve(scan->work->capacity() + scan->work->capacity() / 4);
  scan->work->push_back(iface);
}
}  // namespace

void Traits::setupInterfaces() {
  GC* gc = GC::of(this);
  std::vector<Traits*> found;
  if ((kind_ == TraitsKind::Instance || kind_ == TraitsKind::Interface) && abcPosition_ && pool_) {
    std::vector<Traits*> work;
    work.reserve(128);
    work.push_back(this);
    while (!work.empty()) {
      Traits* t = work.back();
      work.pop_back();
      if (!t->abcPosition_ || !t->pool_ ||
          (t->kind_ != TraitsKind::Instance && t->kind_ != TraitsKind::Interface))
        continue;
      InterfaceScan scan{this, t, &work, &found};
      TraitsRecordReader reader(t->abcPosition_, t->pool_->abcEnd());
      reader.skipInstanceHeader(&noteInterface, &scan);
    }
  }
  // A secondary base is found by its subtypes through their interface arrays.
  bool baseNeedsEntry = base_ && !base_->isPrimary() && base_->interfaces_[0] != base_;
  // The new array holds the inherited entries, then the found ones, then the base if it needs an
  // entry. Two inherited and one found make three entries plus the terminator.
  if (!found.empty()) {
    setFlag(kTraitsOwnInterfaces, true);
    Traits* const* inherited = base_ ? base_->interfaces_ : kEmptyInterfaceList;
    size_t n = interfaceCount(inherited);
    size_t total = n + found.size() + (baseNeedsEntry ? 1 : 0);
    Traits** list = allocInterfaceArray(gc, total);
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) GC::storePointer(gc, list, &list[k++], inherited[i]);
    for (Traits* f : found) GC::storePointer(gc, list, &list[k++], f);
    if (baseNeedsEntry) GC::storePointer(gc, list, &list[k++], base_);
    GC::storePointer(gc, this, &interfaces_, list);
    return;
  }
  if (!base_) {
    interfaces_ = kEmptyInterfaceList;
    return;
  }
  // With nothing of its own this type shares the base's array. If the base needs an entry, the
  // base gets a new array with itself in front, and later subtypes see it in first place and share
  // that array without another copy.
  if (baseNeedsEntry) {
    size_t n = interfaceCount(base_->interfaces_);
    Traits** list = allocInterfaceArray(gc, n + 1);
    GC::storePointer(gc, list, &list[0], base_);
    for (size_t i = 0; i < n; ++i) GC::storePointer(gc, list, &list[i + 1], base_->interfaces_[i]);
    GC::storePointer(gc, base_, &base_->interfaces_, list);
  }
  GC::storePointer(gc, this, &interfaces_, base_->interfaces_);
}

// ---- subtype test -----------------------------------------------------------

bool Traits::isSubtypeSlow(Traits* s) {
  // 1. (inline) the word named by s's primary position.
  // 2. Element-typed types compare their parameters.
  if (s->typeParameter_ && typeParameter_ && isParameterizedSubtype(s)) return true;
  // 3. A primary s was answered by the word.
  if (s->isPrimary()) return false;
  // 4. The miss seen last time.
  if (negativeCache_ == (reinterpret_cast<uint64_t>(s) | kNegativeEmpty)) return false;
  // 5. Itself.
  if (this == s) return true;
  // 6. The interface array.
  return searchInterfaces(s);
}

// Walks the null-terminated array and records the outcome either way. A hit goes into word 0,
// which the inline test reads for a secondary s.
bool Traits::searchInterfaces(Traits* s) {
  for (Traits* const* p = interfaces_; *p; ++p) {
    if (*p == s) {
      setPositiveCache(s);
      return true;
    }
  }
  // Must be composed as in isSubtypeSlow, or the miss is not recognised. A recorded miss stays
  // true: the only later change setupInterfaces makes to an array adds the type itself, and that
  // case is answered before the search.
  negativeCache_ = reinterpret_cast<uint64_t>(s) | kNegativeEmpty;
  return false;
}

// Element types vary with their parameters: over the same base, a type of Derived elements is a
// subtype of one of Base elements, but not the other way round.
bool Traits::isParameterizedSubtype(Traits* s) {
  if (base_ != s->base_ || !typeParameter_ || !s->typeParameter_) return false;
  return typeParameter_->isSubtypeOf(s->typeParameter_);
}

// Tells whether two types can share a representation without conversion. Object and Void pass
// because both are non-concrete; Int and Number fail although both are numeric; Object and an
// ordinary class fail because only Object is in the primitive list.
bool Traits::isPointerCompatible(const Traits* a, const Traits* b) {
  if (a == b) return true;
  auto nonConcrete = [](const Traits* t) {
    BuiltinType bt = builtinTypeOf(t);
    return bt == BuiltinType::None || bt == BuiltinType::Object || bt == BuiltinType::Void;
  };
  if (nonConcrete(a) && nonConcrete(b)) return true;
  if (!a || !b) return false;
  auto primitiveLike = [](const Traits* t) {
    switch (t->builtinType()) {
      case BuiltinType::Boolean:
      case BuiltinType::Float:
      case BuiltinType::Int:
      case BuiltinType::Number:
      case BuiltinType::Object:
      case BuiltinType::Uint:
      case BuiltinType::Void:
        return true;
      default:
        return false;
    }
  };
  return !primitiveLike(a) && !primitiveLike(b);
}

// Follows the base chain alone, so an interface a type implements does not count here. A null base
// accepts every type.
bool Traits::isSubclassOf(const Traits* base) const {
  if (!base) return true;
  for (const Traits* t = this; t; t = t->base_)
    if (t == base) return true;
  return false;
}

// ---- records ----------------------------------------------------------------

const uint8_t* Traits::traitsRecords() const {
  if (!abcPosition_ || !pool_) return nullptr;
  TraitsRecordReader reader(abcPosition_, pool_->abcEnd());
  // The bytes before the trait records depend on the kind: a full header for instances and
  // interfaces, one number for classes and scripts, nothing for activations. The other kinds have
  // no records to read and give null, as does a header that the reader could not get through.
  switch (kind_) {
    case TraitsKind::Instance:
    case TraitsKind::Interface:
      reader.skipInstanceHeader();
      break;
    case TraitsKind::Class:
    case TraitsKind::Script:
      (void)reader.readU30();
      break;
    case TraitsKind::Activation:
      break;
    default:
      return nullptr;
  }
  return reader.ok() ? reader.position() : nullptr;
}

// ---- bindings and metadata --------------------------------------------------

TraitsBindings* Traits::cachedBindings() const {
  // Null means either that no table was built yet or that the reference no longer holds one;
  // getBindings then builds it.
  return bindingsRef_ ? static_cast<TraitsBindings*>(bindingsRef_->get()) : nullptr;
}

TraitsMetadata* Traits::cachedMetadata() const {
  return metadataRef_ ? static_cast<TraitsMetadata*>(metadataRef_->get()) : nullptr;
}

// Returns the entries in one of two forms. A resolved type gets its own array, freed by the
// destructor and valid as long as the type. Before that the result points into the binding table
// and is good only as long as that table. Null means there are no slots or no arrays.
const SlotEntry* Traits::copySlotEntries(Toplevel* toplevel) {
  TraitsBindings* tb = getBindings(toplevel);
  if (!tb || !tb->hasArrays()) return nullptr;
  uint32_t n = tb->slotCount();
  if (!isResolved() || n == 0) return n ? &tb->slotEntry(0) : nullptr;
  // The layout of a resolved type never changes: a rebuilt binding table
  // gives the same words and types.
  auto* copy = new SlotEntry[n];
  for (uint32_t i = 0; i < n; ++i) copy[i] = SlotEntry{tb->slotType(i), tb->slotBinding(i)};
  slotEntries_ = copy;
  // The count follows the array because trace reads that many entries from it.
  slotEntryCount_ = n;
  // The types are this object's to trace from now on.
  GC::barrierAt(GC::of(this), &slotEntries_);
  return copy;
}

// Besides dropping the readers it takes a new serial, so anything remembered under the old one no
// longer matches this type.
void Traits::forgetFieldReadersSlow() {
  for (NameHit& h : nameHits_) h.reader = nullptr;
  fieldReadersKept_ = false;
  memoSerial_ = nextMemoSerial();
}

// Keeps two recent lookups per name set, the newer first. With A, B held, remembering B gives B,
// A, and remembering C gives C, A. Unresolved types are refused because their bindings are not
// final.
void Traits::rememberBinding(String* name, Namespace* ns, NamespaceSet* set, uint32_t binding) {
  if (!name || !isResolved()) return;
  // A lookup that found nothing is stored under a mark of its own, so it can be told from a zero
  // binding.
  if (!binding) binding = kNoBindingHit;
  GC* gc = GC::of(this);
  NameHit* ways = &nameHits_[nameHitSet(name)];
  const void* space = set ? static_cast<const void*>(set) : static_cast<const void*>(ns);
  auto fill = [&](NameHit& h, String* n, Namespace* s, NamespaceSet* nsSet, uint32_t b) {
    h.name.set(gc, this, n);
    // A hit belongs either to one namespace or to a set, never both; spaceKey holds whichever
    // applies so that a probe compares one pointer.
    h.ns.set(gc, this, nsSet ? nullptr : s);
    h.set = nsSet;
    // The set is written as a plain field, so the collector is told of the store separately.
    GC::barrierAt(gc, &h.set);
    h.spaceKey = nsSet ? static_cast<const void*>(nsSet) : static_cast<const void*>(h.ns.get());
    h.binding = b;
    h.reader = nullptr;
  };
  // 1. Held already as the newer: its binding in place.
  if (ways[0].name.get() == name && ways[0].spaceKey == space) {
    ways[0].binding = binding;
    ways[0].reader = nullptr;
    return;
  }
  // 2. Else (held as the older, or not held) the newer becomes the older and this one the newer.
  static_assert(kNameHitWays == 2);
  // The older way must be filled first, since the second call overwrites the values it copies.
  fill(ways[1], ways[0].name.get(), ways[0].ns.get(), ways[0].set, ways[0].binding);
  fill(ways[0], name, ns, set, binding);
}

TraitsBindings* Traits::getBindings(Toplevel* toplevel) {
  if (TraitsBindings* tb = cachedBindings()) return tb;
  // For an unresolved type the table is built without slot and method arrays, so callers have to
  // check hasArrays() before they index it.
  return TraitsBindings::build(this, toplevel, isResolved());
}

TraitsMetadata* Traits::getMetadata() {
  if (TraitsMetadata* md = cachedMetadata()) return md;
  return TraitsMetadata::build(this);
}

// Gives the declared type of a slot or the return type of a getter. Null covers other kinds of
// binding, an id out of range, missing arrays and an empty method entry.
Traits* Traits::bindingType(uint32_t binding, Toplevel* toplevel) {
  if (isSlotBinding(binding)) {
    TraitsBindings* tb = getBindings(toplevel);
    uint32_t id = bindingId(binding);
    if (!tb->hasArrays() || id >= tb->slotCount()) return nullptr;
    return tb->slotType(id);
  }
  if (hasGetter(binding)) {
    TraitsBindings* tb = getBindings(toplevel);
    uint32_t id = bindingId(binding);
    if (!tb->hasArrays() || id >= tb->methodCount()) return nullptr;
    MethodInfo* getter = tb->method(id);
    if (!getter) return nullptr;
    return pool_->methodShape(getter, toplevel).returnType;
  }
  return nullptr;
}

// ---- resolution -------------------------------------------------------------

void Traits::ensureActivationScopes(Toplevel* toplevel) {
  // Creates the activation scope of a method that needs one, then resolves the scope's type with
  // its own supertypes.
  auto finish = [&](MethodInfo* m) {
    if (!m || !m->needsActivation()) return;
    MethodInfo::ensureActivationScope(core_, m);
    if (Traits* act = m->frameObjectTraits()) act->resolveBases(toplevel);
  };
  finish(init_);
  // Bindings of an unresolved type carry no method list; inherited methods
  // were finished with their own type.
  TraitsBindings* tb = getBindings(toplevel);
  for (uint32_t i = 0; tb && tb->hasArrays() && i < tb->methodCount(); ++i) {
    MethodInfo* m = tb->method(i);
    if (m && m->declaringTraits() == this) finish(m);
  }
}

void Traits::resolveBases(Toplevel* toplevel) {
  if (isResolved()) return;
  // 1. Unresolved primary supertypes, root first.
  std::vector<Traits*> order;
  // The words run from the root downwards, so plain iteration already gives supertypes first. An
  // empty word or this type ends the chain.
  for (uint32_t d = 1; d <= kPrimaryDepth; ++d) {
    Traits* t = superWords_[d];
    if (!t || t == this) break;
    if (!t->isResolved()) order.push_back(t);
  }
  // Secondary bases beyond the primary chain.
  std::vector<Traits*> deep;
  // Walks up from the nearest base and inserts at the front, which turns the order round to root
  // first. It stops at the first primary base because the words above cover the rest.
  for (Traits* t = base_; t && !t->isPrimary(); t = t->base_)
    if (!t->isResolved()) deep.insert(deep.begin(), t);
  order.insert(order.end(), deep.begin(), deep.end());
  // 2. Interfaces go before the first entry that implements them.
  for (Traits* const* p = interfaces_; *p; ++p) {
    Traits* iface = *p;
    if (iface->isResolved() || listContains(order, iface)) continue;
    size_t at = order.size();
    for (size_t i = 0; i < order.size(); ++i) {
      // With A, B in the list and B implementing I, the result is A, I, B. The same test puts an
      // interface ahead of one that extends it. If nothing in the list implements it, it goes to
      // the end, still before this type.
      if (order[i]->isSubtypeOf(iface)) {
        at = i;
        break;
      }
    }
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), iface);
  }
  // 3. Supertypes first, then this type.
  for (Traits* t : order) t->resolve(toplevel);
  resolve(toplevel);
}

// Expects resolved supertypes, which resolveBases provides: computeInstanceSize reads the base's
// table position, and that is set only when the base resolves. The steps depend on each other, and
// the resolved flag comes after the override check and the bitmap, so it stands only for a
// finished layout.
void Traits::resolve(Toplevel* toplevel) {
  if (isResolved()) return;
  // 1. Bindings with slot and method arrays; the slots are laid out.
  bindingsRef_ = nullptr;
  TraitsBindings* tb = TraitsBindings::build(this, toplevel, true);
  // 2. Synthetic initialiser where slots carry initial values.
  ensureInitializer(tb);
  // 3-4. Instance size and dynamic table.
  computeInstanceSize(tb);
  // 5. Signatures of every method and of the initialiser.
  if (pool_) {
    for (uint32_t i = 0; i < tb->methodCount(); ++i)
      if (MethodInfo* m = tb->method(i)) (void)pool_->methodShape(m, toplevel);
    if (init_) (void)pool_->methodShape(init_, toplevel);
  }
  // 6. Overrides and interface implementations.
  if (!checkOverrides(tb, toplevel)) {
    if (!toplevel && core_ && core_->exitOnVerifyFailure()) traitsConsole(this, "ILLEGAL OVERRIDE");
    raiseTraitsVerifyError(pool_, toplevel, ErrorId::IllegalOverride, name(), this);
  }
  // 7. Slot-reference bitmap; resolved.
  buildSlotBitmap(tb);
  setFlag(kTraitsResolved, true);
  // 8.
  if (traitsVerbose(this)) traitsConsole(this, "Resolved " + describeText() + "\n");
}

// An override has the same method index as the method it replaces, so the two tables are compared
// index by index. Equal pointers mean a method was simply inherited. Interfaces skip the second
// check because they need not implement what they extend.
bool Traits::checkOverrides(TraitsBindings* tb, Toplevel* toplevel) {
  TraitsBindings* base = tb->base();
  if (base && base->hasArrays()) {
    for (uint32_t i = 0; i < base->methodCount(); ++i) {
      MethodInfo* virt = base->method(i);
      MethodInfo* over = tb->method(i);
      if (virt && over && virt != over && !TraitsBindings::checkOverride(tb, toplevel, virt, over)) return false;
    }
  }
  if (kind_ != TraitsKind::Interface && !tb->checkInterfacesImplemented(toplevel)) return false;
  return true;
}

namespace {
struct NonDefaultProbe {
  bool any = false;
};
}  // namespace

// Creates an initialiser only for a type that has none and at least one slot whose starting value
// differs from its type's zero. An existing initialiser is kept, including a synthetic one made
// earlier.
void Traits::ensureInitializer(TraitsBindings*) {
  if (!pool_) return;
  if (init_ && pool_->isSyntheticInitializer(init_)) return;
  if (init_) return;
  NonDefaultProbe probe;
  forEachNonDefaultSlot([](void* ctx, uint32_t, ScriptValue) { static_cast<NonDefaultProbe*>(ctx)->any = true; },
                        &probe);
  if (probe.any) setInitializer(pool_->createSyntheticInitializer(this));
}

// Adds the declared slots to the native part, less the slots of the nearest base with another
// native size. With a native size of 32, a slot area of 20 and 8 of those bytes below, the size is
// 32 + 20 - 8 = 44. A dynamic type rounds that to 48 for the table, and a table held by pointer
// ends the instance at 56.
void Traits::computeInstanceSize(TraitsBindings* tb) {
  uint32_t size = nativePartSize_;
  if (kind_ != TraitsKind::Singleton && kind_ != TraitsKind::RunTime) {
    // Declared slots counted from the nearest base with another native size.
    const Traits* from = base_;
    while (from && from->nativePartSize_ == nativePartSize_) from = from->base_;
    uint32_t below = 0;
    if (from) {
      TraitsBindings* fb = const_cast<Traits*>(from)->getBindings();
      below = fb->slotAreaSize();
    }
    size += tb->slotAreaSize() - below;
  }
  instanceSize_ = size;
  // A table is inherited only through a base that itself has a base, so a root type's table does
  // not by itself give its direct subtypes one.
  bool inheritsTable = base_ && base_->base_ && base_->dynamicTablePosition_ != 0 &&
                       builtinType_ != BuiltinType::XML && builtinType_ != BuiltinType::XMLList;
  if (isDynamic() || inheritsTable) {
    dynamicTablePosition_ = (instanceSize_ + 7u) & ~7u;
    // The inline table: a pointer when held by pointer, else the table header.
    uint32_t tableSize = hasFlag(kTraitsTableByPointer) ? 8u : kDynamicTableInlineSize;
    instanceSize_ = dynamicTablePosition_ + tableSize;
  } else {
    dynamicTablePosition_ = 0;
  }
}

// ---- slot-reference bitmap --------------------------------------------------

void Traits::buildSlotBitmap(TraitsBindings* tb) {
  // Each unit is 4 bytes of slot area and unit u is bit u + 2. Bit 0 marks an inline word and bit
  // 1 says there are references. Up to 62 units, or 248 bytes, fit inline. With a native size of
  // 32, a reference at offset 48 is unit 4 and sets bit 6.
  GC* gc = GC::of(this);
  uint32_t slotEnd = dynamicTablePosition_ ? dynamicTablePosition_ : instanceSize_;
  uint32_t units = slotEnd > nativePartSize_ ? (slotEnd - nativePartSize_) / 4 : 0;
  uint32_t bits = units + 2;
  uint64_t inlineWord = 1;
  uint64_t* words = nullptr;
  if (bits > 64) {
    size_t count = (bits + 63) / 64;
    // Allocated without HoldsPointers, because the words are bits and must not be taken for
    // references.
    words = static_cast<uint64_t*>(gc->alloc(count * sizeof(uint64_t), ZeroFill));
  }
  bool any = false;
  for (uint32_t i = 0; i < tb->slotCount(); ++i) {
    uint32_t w = tb->slotBinding(i);
    if (!isReferenceStorage(slotStorageKind(w))) continue;
    uint32_t off = slotByteOffset(w);
    // Slots inside the native part are not in the area this map covers; the check also keeps the
    // unsigned subtraction below from wrapping.
    if (off < nativePartSize_ || off >= slotEnd) continue;
    uint32_t bit = (off - nativePartSize_) / 4 + 2;
    any = true;
    if (words) {
      words[bit / 64] |= uint64_t{1} << (bit % 64);
    } else {
      inlineWord |= uint64_t{1} << bit;
    }
  }
  // The plain value 1 means inline with no references, even if the area was long enough for
  // separate words.
  if (!any) {
    slotBitmap_ = 1;
    return;
  }
  if (words) {
    words[0] |= 2;  // bit 0 stays clear: the word is a pointer
    GC::storePointer(gc, this, &slotBitmap_, words);
  } else {
    slotBitmap_ = inlineWord | 2;
  }
}

uint32_t Traits::slotBitmapUnits() const {
  // The same formula as in buildSlotBitmap; if the two differed, a walk would miss slots or run
  // past the map.
  uint32_t slotEnd = dynamicTablePosition_ ? dynamicTablePosition_ : instanceSize_;
  return slotEnd > nativePartSize_ ? (slotEnd - nativePartSize_) / 4 : 0;
}

// Calls fn(unit) for each unit below `units` whose bit is set, a word at a time.
template <class Fn>
void Traits::forEachReferenceUnit(uint32_t units, Fn&& fn) const {
  const uint64_t* words = (slotBitmap_ & 1) ? &slotBitmap_ : reinterpret_cast<const uint64_t*>(slotBitmap_);
  // Bits 0 and 1 are the bitmap's flags; unit u is bit u + 2.
  const uint32_t endBit = (slotBitmap_ & 1) ? std::min(units + 2, 64u) : units + 2;
  for (uint32_t w = 0; w * 64 < endBit; ++w) {
    uint64_t bits = words[w];
    if (w == 0) bits &= ~uint64_t{3};
    // Cuts off bits past the last unit. The guard avoids a shift by 64, which is undefined.
    if (endBit - w * 64 < 64) bits &= (uint64_t{1} << (endBit - w * 64)) - 1;
    while (bits) {
      fn(w * 64 + static_cast<uint32_t>(std::countr_zero(bits)) - 2);
      // Clears the lowest set bit, so the loop runs once for each reference and not once for each
      // unit.
      bits &= bits - 1;
    }
  }
}

void Traits::traceInstanceSlots(GC* gc, const void* object) const {
  if (!hasReferenceSlots()) return;
  auto* area = static_cast<const uint8_t*>(object) + nativePartSize_;
  forEachReferenceUnit(slotBitmapUnits(), [&](uint32_t u) {
    uint64_t v;
    // Copied bytewise because a unit is only 4-byte aligned while the word is 8 bytes long.
    std::memcpy(&v, area + u * 4, sizeof v);
    uint32_t tag = static_cast<uint32_t>(v & 7);
    // References (tags 0-3 and 7) and boxed floats (tag 4 other than undefined).
    if (tag <= 3 || tag == 7 || (tag == 4 && v != kUndefinedValue)) {
      void* p = reinterpret_cast<void*>(v & ~uint64_t{7});
      // A null reference keeps its tag but has no address, so nothing is left to shade.
      if (p) gc->shadeObject(p);
    }
  });
}

// Releases the counted references in an instance's slots and, when `zero` is set, clears its
// memory from the third word up to the dynamic table. The table itself is not touched, and the
// first two words keep their contents.
void Traits::destroyInstance(void* object, bool zero) const {
  auto* bytes = static_cast<uint8_t*>(object);
  if (!zero && (slotBitmap_ & 3) == 3) {
    // Freed right after, with a bitmap in its word: only the set bits are visited (buildSlotBitmap sets none
    // past the slots), without the walk's bounds.
    uint8_t* area = bytes + nativePartSize_;
    for (uint64_t bits = slotBitmap_ & ~uint64_t{3}; bits; bits &= bits - 1) {
      uint64_t v;
      std::memcpy(&v, area + (std::countr_zero(bits) - 2) * 4, sizeof v);
      // Values below 8 are a bare tag with no address. Only tags 0 to 3 are counted; tags 4 and 7,
      // which tracing also follows, are left to the collector.
      if (v >= 8 && (v & 7) <= 3) {
        void* p = reinterpret_cast<void*>(v & ~uint64_t{7});
        releaseCountedRef(&p);
      }
    }
    return;
  }
  // Words: virtual table, count word, then the dispatch table onwards.
  constexpr uint32_t kFirstClearable = 16;
  uint32_t end = instanceSize_;
  uint32_t tableStart = dynamicTablePosition_ ? dynamicTablePosition_ : end;
  if (hasReferenceSlots()) {
    if (zero && nativePartSize_ > kFirstClearable)
      std::memset(bytes + kFirstClearable, 0, nativePartSize_ - kFirstClearable);
    uint8_t* area = bytes + nativePartSize_;
    uint32_t units = slotBitmapUnits();
    forEachReferenceUnit(units, [&](uint32_t u) {
      uint64_t v;
      std::memcpy(&v, area + u * 4, sizeof v);
      // Value slots hold tagged words; String, Namespace and object slots
      // hold bare pointers (tag 0). Both forms are counted references.
      if (v >= 8 && (v & 7) <= 3) {
        // Drop the reference as a counted slot store would.
        void* p = reinterpret_cast<void*>(v & ~uint64_t{7});
        releaseCountedRef(&p);
      }
    });
    // Clearing must wait until the walk is done, since the walk reads the references from these
    // same slots.
    if (zero) std::memset(area, 0, units * 4u);
    return;
  }
  if (zero && tableStart > kFirstClearable) std::memset(bytes + kFirstClearable, 0, tableStart - kFirstClearable);
}

// ---- initial values ---------------------------------------------------------

namespace {
// Tells whether a value equals what a slot of this type holds without an initial value. An untyped
// slot starts as undefined, so null or 0 there counts as a real initial value. Integer slots
// accept a zero stored as int or double, and NaN is never zero for a Number. Object types start as
// null.
bool isZeroOfType(ScriptValue v, const Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::None:
    case BuiltinType::Object:
      return v == kUndefinedValue;
    case BuiltinType::Boolean:
      return v == kFalseValue;
    case BuiltinType::Float:
      return isFloatValue(v) && valueFloat(v) == 0.0f;
    case BuiltinType::Int:
    case BuiltinType::Uint:
      return (isIntValue(v) && valueIntPayload(v) == 0) || (isDoubleValue(v) && valueDouble(v) == 0.0);
    case BuiltinType::Number:
      if (isIntValue(v)) return valueIntPayload(v) == 0;
      return isDoubleValue(v) && valueDouble(v) == 0.0;  // +0 or -0, never NaN
    default:
      return isNullValue(v);
  }
}
}  // namespace

// Reports each slot whose constant differs from its type's zero. The slot numbers are worked out
// here again from the records, so they have to come out as in the binding table. Types without
// records report nothing.
void Traits::forEachNonDefaultSlot(void (*fn)(void* ctx, uint32_t slot, ScriptValue value), void* ctx) {
  const uint8_t* records = traitsRecords();
  if (!records || !pool_) return;
  TraitsBindings* base = base_ ? base_->getBindings() : nullptr;
  bool trustIds = TraitsBindings::slotIdsTrusted(this, base);
  uint32_t next = base ? base->slotCount() : 0;
  TraitsRecordReader reader(records, pool_->abcEnd());
  uint32_t count = reader.readU30();
  for (uint32_t i = 0; i < count && reader.ok(); ++i) {
    TraitRecord r = reader.readTraitRecord();
    if (!reader.ok()) break;
    if (!r.isSlotLike()) continue;
    uint32_t slot;
    // Record ids count from 1, and 0 asks for the next free slot. With trusted ids and 3 base
    // slots, id 5 becomes slot 4 and moves next to 5, so a following id of 0 gets slot 5.
    // Untrusted ids are ignored and the slots just follow the base's.
    if (trustIds && r.slotId != 0) {
      slot = r.slotId - 1;
      if (slot + 1 > next) next = slot + 1;
    } else {
      slot = next++;
    }
    // Skipped only after the number was assigned, because these slots still take up a place and
    // later ones would otherwise shift.
    if (r.kind() == TraitRecordKind::Class || r.valueIndex == 0) continue;
    Traits* type = pool_->resolveTypeName(r.typeIndex, nullptr);
    ScriptValue v = pool_->constantValue(r.valueIndex, r.valueKind);
    if (!isZeroOfType(v, type)) fn(ctx, slot, v);
  }
}

// ---- special types ----------------------------------------------------------

Traits* Traits::makeCatchScopeTraits(Toplevel* toplevel, TraitsSource* pool, const uint8_t* exceptionTypePosition,
                                     String* name, Namespace* ns) {
  // A catch scope has no base, so it can be resolved at once without resolveBases. The name is set
  // first because resolve uses it in its error and its log text.
  Traits* t = create(pool, nullptr, kScriptObjectNativeSize, kScriptObjectNativeSize, exceptionTypePosition,
                     TraitsKind::Catch);
  t->setFlag(kTraitsFinal, true);
  t->setName(ns, name);
  t->resolve(toplevel);
  return t;
}

// Takes native size, slot start and the dynamic flag from this type, but the supertypes from
// `base`. Without a record position no interface header is read, so the new type has the base's
// interfaces. It is returned unresolved, and the dynamic flag must be in place before resolution,
// which sizes the table by it.
Traits* Traits::makeParameterizedTraits(String* name, Namespace* ns, Traits* base, Traits* typeParameter) {
  Traits* t = create(pool_, base, nativePartSize_, ownSlotsStart_, nullptr, TraitsKind::RunTime);
  t->setFlag(kTraitsDynamic, isDynamic());
  t->setName(ns, name);
  GC::storePointer(GC::of(t), t, &t->typeParameter_, typeParameter);
  return t;
}

}  // namespace qz
