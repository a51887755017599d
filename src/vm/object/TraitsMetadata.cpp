/*
 * Builds a per-type table of metadata positions in the ABC data and answers lookups by slot index
 * or dispatch id. The table sits directly behind the object, slot entries first and method entries
 * after them. build() needs the bindings first, since they fix both counts and turn method names
 * into dispatch ids; it then scans the type's own trait records and fills the entries they
 * declare. A null entry makes a lookup go on to the base's table.
 */
#include "vm/object/TraitsMetadata.h"

#include <cstring>

#include "memory/gc/AllocFlags.h"
#include "vm/core/VmCore.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"
#include "vm/object/internal/TraitsRecordReader.h"
#include "vm/object/internal/TraitsText.h"

namespace qz {

TraitsMetadata::TraitsMetadata(TraitsMetadata* base, TraitsSource* pool, uint32_t slotCount, uint32_t methodCount,
                               const uint8_t* typeMetadata)
    : base_(base), pool_(pool), slotCount_(slotCount), methodCount_(methodCount), typeMetadata_(typeMetadata) {}

bool TraitsMetadata::trace(GC* gc, size_t) {
  traceCacheLink(gc);
  gc->shadeObject(base_);
  return false;
}

TraitsMetadata* TraitsMetadata::build(Traits* traits) {
  GC* gc = GC::of(traits);
  if (traitsVerbose(traits)) traitsConsole(traits, "Generate TraitsMetadata for " + traitsNameText(traits) + "\n");
  TraitsBindings* tb = traits->getBindings();
  TraitsMetadata* base = traits->base() ? traits->base()->getMetadata() : nullptr;
  uint32_t slots = tb->slotCount();
  uint32_t methods = tb->methodCount();
  size_t extra = (size_t{slots} + methods) * sizeof(const uint8_t*);
  auto* md = new (gc, HoldsPointers | ExactTrace, extra) TraitsMetadata(base, traits->pool(), slots, methods, traits->metadataPosition());
  // Null means "nothing declared at this level", so the tail must be cleared before the scan fills
  // part of it.
  std::memset(static_cast<void*>(md->entries()), 0, extra);
  TraitsSource* pool = traits->pool();
  const uint8_t* records = traits->traitsRecords();
  if (records && pool) {
    TraitsBindings* baseTb = traits->base() ? traits->base()->getBindings() : nullptr;
    bool trusted = TraitsBindings::slotIdsTrusted(traits, baseTb);
    uint32_t next = baseTb ? baseTb->slotCount() : 0;
    TraitsRecordReader reader(records, pool->abcEnd());
    uint32_t count = reader.readU30();
    for (uint32_t i = 0; i < count && reader.ok(); ++i) {
      TraitRecord r = reader.readTraitRecord();
      if (!reader.ok()) break;
      if (r.isSlotLike()) {
        uint32_t slot;
        // Slot ids are one-based: id 5 gives index 4 and raises next to 5, the index a following
        // unnumbered slot gets. Otherwise slots are numbered in record order after the base's
        // slots.
        if (trusted && r.slotId != 0) {
          slot = r.slotId - 1;
          if (r.slotId > next) next = r.slotId;
        } else {
          slot = next++;
        }
        // The index was assigned before this test, so slots without metadata still advance the
        // numbering.
        if (r.hasAttr(kTraitAttrMetadata) && slot < slots) md->entries()[slot] = r.metadata;
      } else if (r.isMethodLike() && r.hasAttr(kTraitAttrMetadata)) {
        String* name = nullptr;
        Namespace* ns = nullptr;
        if (!pool->traitName(r.nameIndex, &name, &ns)) continue;
        Binding b = tb->findBinding(name, ns);
        if (bindingKind(b) == BindingKind::None || isSlotBinding(b)) continue;
        // With 4 slots and a getter at dispatch id 6, the setter has id 7 and lands in entry 11.
        uint32_t id = bindingId(b) + (r.kind() == TraitRecordKind::Setter ? 1 : 0);
        if (id < methods) md->entries()[slots + id] = r.metadata;
      }
    }
  }
  // The cache keeps the recently built tables alive between uses.
  if (VmCore* core = traits->core()) (void)core->metadataCache().add(md);
  GC::storePointer(gc, traits, &traits->metadataRef_, gc->weakRefFor(md));
  return md;
}

const uint8_t* TraitsMetadata::slotMetadata(uint32_t slotIndex, TraitsSource** pool) const {
  for (const TraitsMetadata* md = this; md && slotIndex < md->slotCount_; md = md->base_) {
    if (const uint8_t* p = md->entries()[slotIndex]) {
      // The position belongs to the level that answered, so that level's pool is returned with it.
      if (pool) *pool = md->pool_;
      return p;
    }
  }
  if (pool) *pool = nullptr;
  return nullptr;
}

const uint8_t* TraitsMetadata::methodMetadata(uint32_t dispatchId, TraitsSource** pool) const {
  for (const TraitsMetadata* md = this; md && dispatchId < md->methodCount_; md = md->base_) {
    // Method entries start after this level's own slots, so the offset changes from level to
    // level.
    if (const uint8_t* p = md->entries()[md->slotCount_ + dispatchId]) {
      if (pool) *pool = md->pool_;
      return p;
    }
  }
  if (pool) *pool = nullptr;
  return nullptr;
}

}  // namespace qz
