/*
 * Turns a type's trait records into a lookup table from names to binding words and, on request,
 * into slot offsets and a dispatch table. A build starts from the base's bindings, puts protected
 * names and own records into a fresh map, allocates the object from the final counts, then lays
 * out slots and methods. Interface keys come last, because they are resolved against the finished
 * map. Lookups walk from the derived level towards the bases. Slot indexes and dispatch ids
 * continue the base's numbering, so an inherited index or id keeps its meaning in a subtype.
 */
#include "vm/object/TraitsBindings.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/NamespaceSet.h"
#include "vm/object/Traits.h"
#include "vm/object/internal/TraitsErrors.h"
#include "vm/object/internal/TraitsRecordReader.h"
#include "vm/object/internal/TraitsText.h"

namespace qz {

namespace {

// Width classes used for layout: Word4 slots take 4 bytes, while Pointer and Number slots take 8
// each and form separate runs.
enum class SlotGroup : uint8_t { Word4, Pointer, Number };

// This has to agree with slotStorageKindFor. The types put in Word4 here are the ones stored there
// as Boolean, Int, Uint or Float, and a mismatch would give a slot too little or too much room.
SlotGroup slotGroupFor(const Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::Boolean:
    case BuiltinType::Float:
    case BuiltinType::Int:
    case BuiltinType::Uint:
      return SlotGroup::Word4;
    case BuiltinType::Number:
      return SlotGroup::Number;
    default:
      return SlotGroup::Pointer;
  }
}

// Binding words are never 0, so a 0 from the table means no key.
Binding lookup(const MultinameHashtable* map, String* name, Namespace* ns) {
  // Even id 0 gives a nonzero word, because the kind sits in the low bits: method 0 is word 1 and
  // variable slot 0 is word 2.
  return static_cast<Binding>(map->get(name, ns));
}
bool hasKey(const MultinameHashtable* map, String* name, Namespace* ns) { return map->get(name, ns) != 0; }

/// Visits every entry of one level's table in storage order.
template <class Fn>
void forEachEntry(const MultinameHashtable* map, Fn&& fn) {
  // The cursor is one-based, so 0 serves as both start and end, and cursor n refers to storage
  // slot n - 1. Callbacks in this file that add entries put them in a different level's map from
  // the one being walked.
  for (int32_t n = map->nextIndex(0); n != 0; n = map->nextIndex(n)) {
    int32_t slot = n - 1;
    fn(map->nameAt(slot), map->namespaceAt(slot), static_cast<Binding>(map->valueAt(slot)));
  }
}

// Compares kinds only. Any accessor is accepted for any other accessor here; whether the needed
// getter or setter half exists is left to implements(). A wanted slot binding is never acceptable.
bool acceptableFor(Binding wanted, Binding found) {
  if (bindingKind(wanted) == BindingKind::Method) return bindingKind(found) == BindingKind::Method;
  if (isAccessorBinding(wanted)) return isAccessorBinding(found);
  return false;
}
}  // namespace

// Types outside the listed builtins are stored as Object, while None, Object and Void keep a whole
// value because their slots may hold more than one kind of value.
SlotStorageKind slotStorageKindFor(const Traits* type) {
  switch (builtinTypeOf(type)) {
    case BuiltinType::None:
    case BuiltinType::Object:
    case BuiltinType::Void:
      return SlotStorageKind::Value;
    case BuiltinType::Boolean:
      return SlotStorageKind::Boolean;
    case BuiltinType::Int:
      return SlotStorageKind::Int;
    case BuiltinType::Uint:
      return SlotStorageKind::Uint;
    case BuiltinType::Number:
      return SlotStorageKind::Double;
    case BuiltinType::Float:
      return SlotStorageKind::Float;
    case BuiltinType::Namespace:
      return SlotStorageKind::Namespace;
    case BuiltinType::String:
      return SlotStorageKind::String;
    default:
      return SlotStorageKind::Object;
  }
}

// ---- object -----------------------------------------------------------------

TraitsBindings::TraitsBindings(Traits* owner, TraitsBindings* base, MultinameHashtable* map, uint32_t slotCount,
                               uint32_t methodCount, bool withArrays)
    : owner_(owner),
      base_(base),
      map_(map),
      slotCount_(slotCount),
      methodCount_(methodCount),
      hasArrays_(withArrays ? 1 : 0) {}

TraitsBindings::~TraitsBindings() = default;

TraitsBindings* TraitsBindings::create(GC* gc, Traits* owner, TraitsBindings* base, MultinameHashtable* map,
                                       uint32_t slotCount, uint32_t methodCount, bool withArrays) {
  // The arrays live directly behind the object in the same allocation. With 8-byte pointers, 2
  // slots and 3 methods need 2 * 16 + 3 * 8 = 56 extra bytes. Without arrays nothing is reserved,
  // so slots() and methods() must not be read.
  size_t extra = withArrays ? slotCount * sizeof(SlotEntry) + methodCount * sizeof(MethodInfo*) : 0;
  auto* tb = new (gc, HoldsPointers | ExactTrace, extra) TraitsBindings(owner, base, map, slotCount, methodCount, withArrays);
  if (withArrays) {
    // Entries that are neither inherited nor filled later must read as null, because trace()
    // visits the full counts. A getter without a setter, for example, leaves a null method at its
    // id + 1.
    std::memset(static_cast<void*>(tb->slots()), 0, extra);
    if (base && base->hasArrays()) {
      // The smaller count bounds each copy, so it can neither read past the base's arrays nor
      // write past the new ones.
      uint32_t ns = base->slotCount_ < slotCount ? base->slotCount_ : slotCount;
      uint32_t nm = base->methodCount_ < methodCount ? base->methodCount_ : methodCount;
      std::memcpy(static_cast<void*>(tb->slots()), base->slots(), ns * sizeof(SlotEntry));
      std::memcpy(static_cast<void*>(tb->methods()), base->methods(), nm * sizeof(MethodInfo*));
      GC::barrierAt(gc, tb->slots());
    }
  }
  return tb;
}

bool TraitsBindings::trace(GC* gc, size_t) {
  traceCacheLink(gc);
  gc->shadeObject(owner_);
  gc->shadeObject(base_);
  gc->shadeObject(map_);
  // Without arrays no memory follows the object, even though slotCount_ and methodCount_ may be
  // nonzero, so the counts alone must not drive these loops.
  if (hasArrays_) {
    for (uint32_t i = 0; i < slotCount_; ++i) gc->shadeObject(slots()[i].type);
    for (uint32_t i = 0; i < methodCount_; ++i) gc->shadeObject(methods()[i]);
  }
  return false;
}

// ---- lookups ----------------------------------------------------------------

Binding TraitsBindings::findBinding(String* name, Namespace* ns) const {
  // The nearest level wins. That matters when a subtype changes a binding, such as adding a setter
  // to an inherited getter: the derived GetSet word hides the base's Getter word.
  for (const TraitsBindings* tb = this; tb; tb = tb->base_) {
    if (hasKey(tb->map_, name, ns)) return lookup(tb->map_, name, ns);
  }
  return 0;
}

Binding TraitsBindings::findInSet(String* name, Namespace* const* set, uint32_t count, Namespace** matched) const {
  // Levels form the outer loop and namespaces the inner one. A match under the last namespace at a
  // derived level therefore beats a match under the first namespace at a base level; swapping the
  // loops would change which member is found.
  for (const TraitsBindings* tb = this; tb; tb = tb->base_) {
    for (uint32_t i = 0; i < count; ++i) {
      if (hasKey(tb->map_, name, set[i])) {
        if (matched) *matched = set[i];
        return lookup(tb->map_, name, set[i]);
      }
    }
  }
  if (matched) *matched = nullptr;
  return 0;
}

Binding TraitsBindings::findInSet(String* name, const NamespaceSet* set, Namespace** matched) const {
  // Cleared up front so that the null-set return and the not-found return both leave a defined
  // result. Null namespaces in the set are skipped.
  if (matched) *matched = nullptr;
  if (!set) return 0;
  for (const TraitsBindings* tb = this; tb; tb = tb->base_) {
    for (uint32_t i = 0; i < set->count(); ++i) {
      Namespace* ns = set->namespaceAt(i);
      if (ns && hasKey(tb->map_, name, ns)) {
        if (matched) *matched = ns;
        return lookup(tb->map_, name, ns);
      }
    }
  }
  return 0;
}

Binding TraitsBindings::findByMultiname(const Multiname& mn, Traits** declarer) const {
  if (declarer) *declarer = nullptr;
  // Names whose parts are known only at run time, and attribute names, cannot be bound here. They
  // give 0, the same answer as a missing name.
  if (mn.isAttribute() || mn.isRuntimeNamespace() || mn.isRuntimeName() || !mn.name()) return 0;
  uint32_t count = mn.namespaceCount();
  if (count == 0) return 0;
  for (const TraitsBindings* tb = this; tb; tb = tb->base_) {
    for (uint32_t i = 0; i < count; ++i) {
      Namespace* ns = mn.namespaceAt(i);
      if (!ns || !hasKey(tb->map_, mn.name(), ns)) continue;
      Binding b = lookup(tb->map_, mn.name(), ns);
      Traits* owner = tb->owner_;
      // A protected member is declared by the highest base whose protected
      // namespace still yields the same binding.
      if (ns == owner->protectedNamespace()) {
        // Protected names are copied into each subtype's map, so a hit at this level does not
        // prove the member was declared here. An overriding method keeps its inherited word, so
        // the climb passes through overrides to the type that introduced it. An accessor widened
        // from Getter to GetSet has a different word, which ends the climb.
        for (const TraitsBindings* up = tb->base_; up; up = up->base_) {
          Namespace* upNs = up->owner_->protectedNamespace();
          if (!upNs || !hasKey(up->map_, mn.name(), upNs) || lookup(up->map_, mn.name(), upNs) != b) break;
          owner = up->owner_;
        }
      }
      if (declarer) *declarer = owner;
      return b;
    }
  }
  return 0;
}

Binding TraitsBindings::findByName(String* name, Namespace** matched) const {
  for (const TraitsBindings* tb = this; tb; tb = tb->base_) {
    Namespace* ns = nullptr;
    // When one level holds the name under several namespaces, the table's own order decides which
    // entry is returned.
    if (uintptr_t b = tb->map_->getName(name, &ns)) {
      if (matched) *matched = ns;
      return static_cast<Binding>(b);
    }
  }
  if (matched) *matched = nullptr;
  return 0;
}

void TraitsBindings::forEachOwnBinding(void (*fn)(void* ctx, String* name, Namespace* ns, Binding b),
                                       void* ctx) const {
  forEachEntry(map_, [&](String* name, Namespace* ns, Binding b) { fn(ctx, name, ns, b); });
}

bool TraitsBindings::slotIdsTrusted(const Traits* traits, const TraitsBindings* base) {
  // slotCount_ includes the inherited slots, so a level with none has none above it either and the
  // walk can stop there. With no base the result is true.
  for (const TraitsBindings* tb = base; tb && tb->slotCount_ > 0; tb = tb->base_) {
    if (tb->owner_->pool() != traits->pool()) return false;
  }
  return true;
}

// ---- building ---------------------------------------------------------------

/// State of one build: the records read, the counts, the map.
struct TraitsBindingsBuilder {
  // Slots are collected before any offset is chosen, since the start of each group depends on how
  // many slots the earlier groups hold.
  struct SlotRecord {
    uint32_t index;
    Traits* type;
    SlotGroup group;
  };
  // Holds the key instead of a dispatch id. The id is read back from the map during layout, and
  // `kind` then tells whether the record fills the getter's or the setter's entry.
  struct MethodRecord {
    String* name;
    Namespace* ns;
    TraitRecordKind kind;
    uint32_t methodIndex;
  };

  Traits* traits;
  Toplevel* toplevel;
  TraitsSource* pool;
  TraitsBindings* base;
  MultinameHashtable* map;
  // Both counts are running totals that include the base, so they double as the next free slot
  // index and dispatch id.
  uint32_t slotCount = 0;
  uint32_t methodCount = 0;
  std::vector<SlotRecord> slots;
  std::vector<MethodRecord> methods;

  [[noreturn]] void fail(ErrorId id, String* name, const Traits* type) {
    raiseTraitsVerifyError(pool, toplevel, id, name, type);
  }

  // A type's own protected namespace differs from its base's, so a protected key is translated
  // before the base is searched. Without this an override of a protected method would look like a
  // new method and get a new dispatch id.
  Binding inheritedBinding(String* name, Namespace* ns) const {
    if (!base) return 0;
    Namespace* own = traits->protectedNamespace();
    Namespace* baseProtected = traits->base() ? traits->base()->protectedNamespace() : nullptr;
    if (own && ns == own && baseProtected) return base->findBinding(name, baseProtected);
    return base->findBinding(name, ns);
  }

  // Override legality: is the record kind allowed against what is inherited,
  // and is the override attribute there exactly when it is required?
  Binding checkOverrideLegal(String* name, Namespace* ns, TraitRecordKind kind, uint8_t kindByte) {
    // The override attribute must match exactly: missing where required is an error, and so is
    // present where nothing is overridden. The result is the inherited binding, or 0 for a new
    // name, and callers use it to choose between reusing and allocating an id.
    Binding inherited = inheritedBinding(name, ns);
    bool hasOverride = (kindByte & kTraitAttrOverride) != 0;
    bool allowed = false;
    bool required = false;
    switch (bindingKind(inherited)) {
      case BindingKind::None:
        allowed = true;
        required = false;
        break;
      case BindingKind::Method:
        allowed = kind == TraitRecordKind::Method;
        required = true;
        break;
      // Only the half that already exists needs the attribute. With an inherited getter,
      // redefining the getter requires override, while adding the missing setter must be written
      // without it.
      case BindingKind::Getter:
        allowed = kind != TraitRecordKind::Method;
        required = kind == TraitRecordKind::Getter;
        break;
      case BindingKind::Setter:
        allowed = kind != TraitRecordKind::Method;
        required = kind == TraitRecordKind::Setter;
        break;
      case BindingKind::GetSet:
        allowed = kind != TraitRecordKind::Method;
        required = true;
        break;
      default:  // slots
        allowed = false;
        break;
    }
    if (!allowed || hasOverride != required) {
      VmCore* core = traits->core();
      if (traitsVerbose(traits) || (core && core->exitOnVerifyFailure()))
        traitsConsole(traits, "illegal override in " + traitsNameText(traits) + ": " + traitsStringText(name) + "\n");
      fail(ErrorId::IllegalOverride, name, traits);
    }
    return inherited;
  }

  void addOwnTraits(const uint8_t* records) {
    uint32_t baseSlots = base ? base->slotCount() : 0;
    // Numbering continues after the base. A type without records returns with the inherited counts
    // unchanged.
    slotCount = baseSlots;
    methodCount = base ? base->methodCount() : 0;
    if (!records) return;
    bool trusted = TraitsBindings::slotIdsTrusted(traits, base);
    TraitsRecordReader reader(records, pool->abcEnd());
    uint32_t count = reader.readU30();
    if (!reader.ok()) fail(ErrorId::CorruptAbc, nullptr, traits);
    for (uint32_t i = 0; i < count; ++i) {
      TraitRecord r = reader.readTraitRecord();
      if (!reader.ok()) fail(ErrorId::CorruptAbc, nullptr, traits);
      // The record has already been read, so skipping it leaves the reader at the next one. It
      // still counts towards `count`, which addSlot uses as an upper bound for slot ids.
      if (static_cast<uint8_t>(r.kind()) > 6 || r.kind() == TraitRecordKind::Function) continue;
      String* name = nullptr;
      Namespace* ns = nullptr;
      if (!pool->traitName(r.nameIndex, &name, &ns)) fail(ErrorId::CorruptAbc, nullptr, traits);
      if (r.isSlotLike()) {
        addSlot(r, name, ns, trusted, baseSlots, count);
      } else {
        addMethod(r, name, ns);
      }
    }
  }

  void addSlot(const TraitRecord& r, String* name, Namespace* ns, bool trusted, uint32_t baseSlots, uint32_t count) {
    uint32_t index;
    // Written slot ids are one-based and 0 asks for automatic numbering. With 3 base slots and 2
    // records, ids up to 5 pass, and id 5 gives index 4 and raises slotCount to 5. The bound keeps
    // a large id from inflating the arrays. When ids are not trusted they are ignored and slots
    // are numbered in record order.
    if (trusted && r.slotId != 0) {
      if (r.slotId > baseSlots + count) fail(ErrorId::CorruptAbc, name, traits);
      index = r.slotId - 1;
      if (r.slotId > slotCount) slotCount = r.slotId;
    } else {
      index = slotCount++;
    }
    // A slot may not share its key with anything already at this level, including a protected name
    // copied down from the base.
    if (hasKey(map, name, ns)) fail(ErrorId::CorruptAbc, name, traits);
    // An index inside the base's range would alias an inherited slot, so it is rejected as an
    // override of the base.
    if (index < baseSlots) fail(ErrorId::IllegalOverride, name, traits->base());
    if (traits->isInterface()) fail(ErrorId::OnlyMethodsAllowed, name, traits);
    Traits* type = r.kind() == TraitRecordKind::Class ? pool->classTraitsAt(r.classIndex)
                                                      : pool->resolveTypeName(r.typeIndex, toplevel);
    BindingKind kind = r.kind() == TraitRecordKind::Slot ? BindingKind::VarSlot : BindingKind::ConstSlot;
    // The map stores the slot index, not its position in the object. Byte offsets are known only
    // after layout, and go into the slot array.
    map->put(name, ns, makeBinding(kind, index));
    slots.push_back(SlotRecord{index, type, slotGroupFor(type)});
  }

  void addMethod(const TraitRecord& r, String* name, Namespace* ns) {
    TraitRecordKind kind = r.kind();
    if (kind == TraitRecordKind::Method) {
      Binding inherited = checkOverrideLegal(name, ns, kind, r.kindByte);
      Binding b;
      // A new method takes the next dispatch id. An override keeps the inherited word, so a call
      // through a base-typed reference reaches the new method at the same table entry.
      if (inherited == 0) {
        b = makeBinding(BindingKind::Method, methodCount++);
      } else if (bindingKind(inherited) == BindingKind::Method) {
        b = inherited;
      } else {
        fail(ErrorId::CorruptAbc, name, traits);
      }
      map->put(name, ns, b);
    } else {
      // The second half of an accessor pair finds the first half's binding already in this map and
      // joins it instead of taking a new id.
      Binding b = hasKey(map, name, ns) ? lookup(map, name, ns) : checkOverrideLegal(name, ns, kind, r.kindByte);
      if (b == 0) {
        // Two ids are reserved even when only one half is declared, so a later setter, here or in
        // a subtype, has its place at id + 1. A getter at id 4 has word 37; adding the setter
        // makes it GetSet, word 39, with the id still 4.
        uint32_t id = methodCount;
        methodCount += 2;
        b = makeBinding(kind == TraitRecordKind::Getter ? BindingKind::Getter : BindingKind::Setter, id);
      } else if (!isAccessorBinding(b)) {
        fail(ErrorId::CorruptAbc, name, traits);
      } else if ((kind == TraitRecordKind::Getter && bindingKind(b) == BindingKind::Setter) ||
                 (kind == TraitRecordKind::Setter && bindingKind(b) == BindingKind::Getter)) {
        b = makeBinding(BindingKind::GetSet, bindingId(b));
      }
      map->put(name, ns, b);
    }
    methods.push_back(MethodRecord{name, ns, kind, r.methodIndex});
  }

  // Lays out the own slots (4-byte, then pointer, then Number groups) and
  // fills the method array. Gives the own slot area size.
  uint32_t layoutSlotsAndMethods(TraitsBindings* tb) {
    uint32_t baseSlots = base ? base->slotCount() : 0;
    // 1. Where the own slots begin.
    const Traits* bt = traits->base();
    // A nonzero ownSlotsStart decides the position. Otherwise own slots begin at the base's
    // dynamic table position if it has one, or else at the end of the base instance.
    uint32_t start = traits->ownSlotsStart();
    if (start == 0) start = bt ? (bt->dynamicTablePosition() ? bt->dynamicTablePosition() : bt->instanceSize()) : 0;
    // NOTE: never inside the native part (a base-less type with slots would
    // otherwise overwrite the object's own words).
    if (start < traits->nativePartSize()) start = traits->nativePartSize();
    // 2. Group sizes; indexes no record fills become untyped pointer slots.
    std::vector<uint8_t> filled(slotCount > baseSlots ? slotCount - baseSlots : 0, 0);
    uint32_t n4 = 0, nPtr = 0, nNum = 0;
    for (const SlotRecord& s : slots) {
      // Rejects two records that claim one index, for instance an automatically numbered slot at
      // index 0 followed by a written id of 1. Each own index therefore has at most one record.
      if (s.index < baseSlots || s.index >= slotCount || filled[s.index - baseSlots])
        fail(ErrorId::CorruptAbc, nullptr, traits);
      filled[s.index - baseSlots] = 1;
      if (s.group == SlotGroup::Word4) ++n4;
      else if (s.group == SlotGroup::Pointer) ++nPtr;
      else ++nNum;
    }
    uint32_t missing = 0;
    for (uint8_t f : filled) missing += f ? 0 : 1;
    // With start 20, two 4-byte slots, two pointers and one Number, the words lie at 20 and 24,
    // the pointers at 32 and 40 after 4 bytes of padding, and the Number at 48. The end is 56, so
    // the own area is 36 bytes, padding included.
    uint32_t pos4 = start;
    uint32_t posPtr = pos4 + 4 * n4;
    if (nPtr + missing) posPtr = (posPtr + 7) & ~7u;
    uint32_t posNum = posPtr + 8 * (nPtr + missing);
    if (nNum) posNum = (posNum + 7) & ~7u;
    uint32_t end = posNum + 8 * nNum;
    // 3. One entry per record, in record order inside its group.
    SlotEntry* entries = tb->slots();
    for (const SlotRecord& s : slots) {
      uint32_t* pos = s.group == SlotGroup::Word4 ? &pos4 : (s.group == SlotGroup::Pointer ? &posPtr : &posNum);
      GC::barrierAt(GC::of(tb), &entries[s.index].type);
      // The offset is packed in 4-byte units above the kind. An Object slot at byte 32 becomes (8
      // << 4) | 3 = 131, so offsets must be multiples of 4.
      entries[s.index] = SlotEntry{s.type, makeSlotWord(*pos, slotStorageKindFor(s.type))};
      *pos += s.group == SlotGroup::Word4 ? 4 : 8;
    }
    // 4. Slots the compiler did not define hold any value.
    for (uint32_t i = 0; i < filled.size(); ++i) {
      if (filled[i]) continue;
      if (traitsVerbose(traits))
        traitsConsole(traits, "WARNING: slot " + std::to_string(baseSlots + i) + " on " + traitsNameText(traits) +
                                  " not defined by compiler.  Using *\n");
      entries[baseSlots + i] = SlotEntry{nullptr, makeSlotWord(posPtr, SlotStorageKind::Value)};
      posPtr += 8;
    }
    // 6. Methods by dispatch id; an inherited final method may not be replaced.
    MethodInfo** table = tb->methods();
    for (const MethodRecord& m : methods) {
      // Read from the finished map, since a later record may have turned a Getter or Setter
      // binding into GetSet. The id is the same in each case, and the setter goes to id + 1.
      Binding b = lookup(map, m.name, m.ns);
      uint32_t id = bindingId(b) + (m.kind == TraitRecordKind::Setter ? 1 : 0);
      if (id >= methodCount) fail(ErrorId::CorruptAbc, m.name, traits);
      MethodInfo* method = pool->methodAt(m.methodIndex);
      // The entry starts as the inherited method copied by create(). Comparing it with the base's
      // own entry limits the final check to inherited methods, so an entry written by an earlier
      // record of this type is not mistaken for one.
      MethodInfo* old = table[id];
      if (old && old != method && base && id < base->methodCount() && base->method(id) == old &&
          (pool->methodFlags(old) & kMethodFinal) != 0) {
        if (traitsVerbose(traits))
          traitsConsole(traits, "illegal override of final " + traitsStringText(m.name) + " in " +
                                    traitsNameText(traits) + "\n");
        fail(ErrorId::IllegalOverride, m.name, traits);
      }
      GC::storePointer(GC::of(tb), tb, &table[id], method);
    }
    // 7.
    return end - start;
  }

  void copyProtectedBindings() {
    Traits* bt = traits->base();
    Namespace* own = traits->protectedNamespace();
    Namespace* baseNs = bt ? bt->protectedNamespace() : nullptr;
    if (!base || !own || !baseNs) return;
    // Walking the direct base's map is enough where each level has a protected namespace, as that
    // map already holds the names copied from further up. This must run before the own records are
    // added, so that their entries replace the copies.
    forEachEntry(base->map(), [&](String* name, Namespace* ns, Binding b) {
      if (ns == baseNs) map->put(name, own, b);
    });
  }
};

TraitsBindings* TraitsBindings::build(Traits* traits, Toplevel* toplevel, bool withArrays) {
  GC* gc = GC::of(traits);
  TraitsSource* pool = traits->pool();
  const bool verbose = traitsVerbose(traits);
  if (verbose) traitsConsole(traits, "Generate TraitsBindings for " + traitsNameText(traits) + "\n");
  // 2. The map, sized from the first build.
  MultinameHashtable* map = MultinameHashtable::create(gc, int32_t{1} << (traits->bindingsSizeBits_ ? traits->bindingsSizeBits_ : 1));
  TraitsBindings* tb;
  if (traits->kind() == TraitsKind::Catch) {
    // 3. One slot holding the caught value, typed by the exception record.
    TraitsRecordReader reader(traits->abcPosition(), pool->abcEnd());
    uint32_t typeIndex = reader.readU30();
    if (!reader.ok()) raiseTraitsVerifyError(pool, toplevel, ErrorId::CorruptAbc, nullptr, traits);
    Traits* type = pool->resolveTypeName(typeIndex, toplevel);
    map->put(traits->name(), traits->ns(), makeBinding(BindingKind::VarSlot, 0));
    // A catch scope has no base and no methods, so its one slot has index 0 and lies right after
    // the native part.
    tb = create(gc, traits, nullptr, map, 1, 0, true);
    GC::barrierAt(gc, &tb->slots()[0].type);
    tb->slots()[0] = SlotEntry{type, makeSlotWord(traits->nativePartSize(), slotStorageKindFor(type))};
    tb->slotAreaSize_ = slotGroupFor(type) == SlotGroup::Word4 ? 4 : 8;
  } else {
    // 4. The base's bindings, and its protected names under ours.
    Traits* bt = traits->base();
    // create() copies inherited entries only from a base that has arrays, so the bases are
    // resolved before their bindings are fetched.
    if (withArrays && bt && !bt->isResolved()) bt->resolveBases(toplevel);
    TraitsBindings* base = bt ? bt->getBindings(toplevel) : nullptr;
    TraitsBindingsBuilder b{traits, toplevel, pool, base, map, 0, 0, {}, {}};
    b.copyProtectedBindings();
    // 5. Own records.
    b.addOwnTraits(traits->traitsRecords());
    // 6. The object, with the layout when arrays are wanted.
    tb = create(gc, traits, base, map, b.slotCount, b.methodCount, withArrays);
    uint32_t own = withArrays ? b.layoutSlotsAndMethods(tb) : 0;
    // Without arrays no layout takes place, so the own part counts as 0 and the size is not the
    // type's real slot area.
    tb->slotAreaSize_ = own + (base ? base->slotAreaSize() : 0);
    // 7. Interface names that public members implement.
    if (!traits->isInterface() && traits->hasFlag(kTraitsOwnInterfaces)) {
      for (Traits* const* p = traits->interfaces(); *p; ++p) {
        Traits* iface = *p;
        if (iface->kind() != TraitsKind::Interface) continue;
        // Interfaces the base already satisfies are skipped; keys added at the base's level are
        // found by walking the chain.
        if (bt && bt->isSubtypeOf(iface)) continue;
        tb->addInterfaceBindings(iface);
      }
    }
  }
  // 8. Alignment; the map size for rebuilds.
  tb->slotAreaSize_ = (tb->slotAreaSize_ + 7u) & ~7u;
  // Recorded once, after protected copies and interface keys have been added, so a rebuild can
  // start with a table of fitting size. A size of 5 gives 3 bits, or 8 entries; the search stops
  // at 24 bits.
  if (traits->bindingsSizeBits_ == 0) {
    uint8_t bits = 1;
    while ((int32_t{1} << bits) < map->size() && bits < 24) ++bits;
    traits->bindingsSizeBits_ = bits;
  }
  // 9. The table, with the verbose flag.
  if (verbose) {
    std::string text = traitsNameText(traits) + " bindings\n";
    forEachEntry(map, [&](String* name, Namespace*, Binding b) {
      text += traitsStringText(name) + ":" + std::to_string(b) + "\n";
    });
    text += traitsNameText(traits) + " end bindings \n";
    traitsConsole(traits, text);
  }
  // 10. Weakly held; the core's cache keeps the recently built ones alive.
  GC::storePointer(gc, traits, &traits->bindingsRef_, gc->weakRefFor(tb));
  if (VmCore* core = traits->core()) (void)core->bindingsCache().add(tb);
  return tb;
}

// ---- interfaces -------------------------------------------------------------

void TraitsBindings::addInterfaceBindings(Traits* iface) {
  TraitsBindings* ib = iface->getBindings();
  Namespace* publicNs = owner_->pool() ? owner_->pool()->publicNamespace() : nullptr;
  forEachEntry(ib->map_, [&](String* name, Namespace* ns, Binding value) {
    // An acceptable binding under the interface's own key is left alone. Otherwise the public
    // member of the same name is entered under that key with the same word, so both names share
    // one dispatch id. If neither fits, nothing is added and checkInterfacesImplemented() later
    // finds the gap.
    Binding found = findBinding(name, ns);
    if (found && acceptableFor(value, found)) return;
    if (!publicNs) return;
    Binding pub = findBinding(name, publicNs);
    if (pub && acceptableFor(value, pub)) map_->put(name, ns, pub);
  });
}

bool TraitsBindings::implements(TraitsBindings* ib, Toplevel* toplevel, Binding wanted, Binding found) {
  if (!found || !acceptableFor(wanted, found)) return false;
  // Signatures can be compared only when both sides have method arrays. Until then, matching kinds
  // are enough.
  if (!hasArrays() || !ib->hasArrays()) return true;
  // The two ids index different tables: `vid` belongs to the interface's method array and `oid` to
  // this type's.
  uint32_t vid = bindingId(wanted);
  uint32_t oid = bindingId(found);
  if (bindingKind(wanted) == BindingKind::Method) {
    if (vid >= ib->methodCount_ || oid >= methodCount_) return false;
    return checkOverride(this, toplevel, ib->method(vid), method(oid));
  }
  if (hasGetter(wanted)) {
    if (!hasGetter(found) || vid >= ib->methodCount_ || oid >= methodCount_) return false;
    if (!checkOverride(this, toplevel, ib->method(vid), method(oid))) return false;
  }
  // A GetSet pair is checked in both halves: ids 4 and 9 compare entries 4 with 9 for the getter
  // and 5 with 10 for the setter.
  if (hasSetter(wanted)) {
    if (!hasSetter(found) || vid + 1 >= ib->methodCount_ || oid + 1 >= methodCount_) return false;
    if (!checkOverride(this, toplevel, ib->method(vid + 1), method(oid + 1))) return false;
  }
  return true;
}

bool TraitsBindings::checkInterfacesImplemented(Toplevel* toplevel) {
  for (Traits* const* p = owner_->interfaces(); *p; ++p) {
    Traits* iface = *p;
    if (iface->kind() != TraitsKind::Interface) continue;
    TraitsBindings* ib = iface->getBindings(toplevel);
    bool ok = true;
    // The table walk cannot be stopped early, so `ok` turns the remaining entries into no-ops
    // after the first mismatch.
    forEachEntry(ib->map_, [&](String* name, Namespace* ns, Binding value) {
      if (ok) ok = implements(ib, toplevel, value, findBinding(name, ns));
    });
    if (!ok) return false;
  }
  return true;
}

// Besides answering, this can set kMethodUnboxThis on the overriding method, so calling it is not
// free of side effects.
bool TraitsBindings::checkOverride(TraitsBindings* tb, Toplevel* toplevel, MethodInfo* virt, MethodInfo* over) {
  // 1. The same method.
  if (virt == over) return true;
  if (!virt || !over) return false;
  TraitsSource* pool = tb->owner_->pool();
  MethodShape vs = pool->methodShape(virt, toplevel);
  MethodShape os = pool->methodShape(over, toplevel);
  Traits* owner = tb->owner_;
  auto bothMethods = [&] {
    return "   virt " + pool->methodText(virt) + "\n   over " + pool->methodText(over) + "\n";
  };
  // 2. Return types.
  if (vs.returnType != os.returnType) {
    traitsConsole(owner, "return types dont match\n" + bothMethods());
    return false;
  }
  // 3. Parameter counts; types of one namespace may add optional parameters.
  if (vs.paramCount != os.paramCount || vs.optionalCount != os.optionalCount) {
    traitsConsole(owner, "param count mismatch\n   virt params=" + std::to_string(vs.paramCount) +
                             "\n   over params=" + std::to_string(os.paramCount) + "\n");
    // The required counts must agree: 3 parameters with 1 optional match 4 with 2 optional, as
    // both require 2. Equal required counts alone are not enough; the overridden method must also
    // belong to the named namespace.
    bool sameRequired = vs.paramCount - vs.optionalCount == os.paramCount - os.optionalCount;
    if (!(sameRequired && pool->methodOwnerInNamespace(virt, "pryle.geom"))) return false;
  }
  // 4. The receiver.
  Traits* receiver = vs.receiverType;
  bool compatible = (!receiver || owner->isSubtypeOf(receiver)) && Traits::isPointerCompatible(owner, receiver);
  if (!compatible) {
    BuiltinType ob = owner->builtinType();
    bool ownerPrimitive = ob == BuiltinType::Int || ob == BuiltinType::Uint || ob == BuiltinType::Number ||
                          ob == BuiltinType::Float || ob == BuiltinType::Boolean || ob == BuiltinType::Object ||
                          ob == BuiltinType::Void;
    // A receiver mismatch is tolerated only when the overridden method takes Object and the owner
    // is not one of the listed types. The override is then flagged so that its receiver is
    // unboxed.
    if (ownerPrimitive || builtinTypeOf(receiver) != BuiltinType::Object) {
      traitsConsole(owner, "param 0 incompatible\n" + bothMethods());
      return false;
    }
    pool->addMethodFlags(over, kMethodUnboxThis);
  }
  // 5. Parameter types.
  uint32_t n = vs.paramCount < os.paramCount ? vs.paramCount : os.paramCount;
  for (uint32_t i = 0; i < n; ++i) {
    if (vs.paramTypes[i] != os.paramTypes[i]) {
      traitsConsole(owner, "param " + std::to_string(i + 1) + " incompatible\n");
      return false;
    }
  }
  // 6.
  if (pool->methodFlags(virt) & kMethodUnboxThis) pool->addMethodFlags(over, kMethodUnboxThis);
  return true;
}

}  // namespace qz
