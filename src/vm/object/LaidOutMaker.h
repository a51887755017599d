// Plain objects made again and again from one laid-out table (a statement's rows of the same columns).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "memory/gc/GC.h"
#include "memory/gc/QuickAlloc.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/ScriptValue.h"
#include "vm/object/ScriptObject.h"

namespace qz {

/// Makes objects as ScriptObject::createLaidOutCounted makes them in one allocation (the object, its table's
/// block and a copy of the layout's words), with what that maker checks and sizes for every object checked and
/// sized once, when the layout is taken, and each object's own values put straight into its words.
class LaidOutMaker {
 public:
  /// Takes the sizes for objects of `table` whose table is `wordCount` laid-out words, `words`, with values in
  /// the `n` words `valueAt`. False, with nothing taken, where createLaidOutCounted would not make them in one
  /// allocation.
  bool take(DispatchTable* table, uint32_t wordCount, const ScriptValue* words, const uint32_t* valueAt, size_t n);
  void clear() { table_ = nullptr; }
  /// Whether objects of `table` with a table of `wordCount` words are made here.
  bool makes(const DispatchTable* table, size_t wordCount) const {
    return table_ != nullptr && table_ == table && wordCount_ == wordCount;
  }
  /// An object with its maker's count whose table holds `words` (the taken count of them, `live` pairs live)
  /// with `values[k]` in word `at[k]`: each key there is counted for it, each value too unless `held[k]` (the
  /// value's count is handed over).
  [[gnu::always_inline]] ScriptObject* make(ScriptObject* delegate, const ScriptValue* words, uint32_t live,
                                            const ScriptValue* values, const uint32_t* at, const bool* held,
                                            size_t n) const {
    // The item from the allocator learnt at take, as operator new would take it, but not zeroed: every byte a
    // reader or a trace reads is written below (the object's fields, the part up to its table's block unless
    // the table's record alone fills it, the block's header, words and cursor pair).
    auto* o = ::new (table_->gc()->allocQuick<false>(allocator_, kFlags))
        ScriptObject(table_, delegate, RefCountedObject::HeldByMaker{});
    char* bytes = reinterpret_cast<char*>(o);
    if (zeroedBeforeBlock_) std::memset(bytes + sizeof(ScriptObject), 0, zeroedBeforeBlock_);
    auto* record = reinterpret_cast<ValueHashTable*>(bytes + tablePosition_);
    record->initEmbeddedCounted(bytes + blockOffset_, wordCount_, blockOffset_, words, live);
    ScriptValue* own = reinterpret_cast<ValueHashTableEntries*>(bytes + blockOffset_)->words();
    own[wordCount_] = 0;
    own[wordCount_ + 1] = 0;
    if (keysFixed_) {
      for (size_t k = 0; k < n; ++k) {
        own[at[k]] = values[k];
        if (!held[k]) countUp(values[k]);
      }
    } else {
      for (size_t k = 0; k < n; ++k) {
        const uint32_t w = at[k];
        own[w] = values[k];
        countUp(own[w - 1]);
        if (!held[k]) countUp(values[k]);
      }
    }
    // A marker must still see what only this table now holds.
    GC* gc = GC::of(o);
    if (gc->isMarking()) gc->barrierSlow(o);
    return o;
  }

 private:
  static void countUp(ScriptValue word) {
    if (isCountedValue(word)) GC::countUp(uintptr_t(word & ~kTagMask));
  }

  /// RefCountedObject's operator new's flags for a script object.
  static constexpr uint32_t kFlags =
      GC::flagsFor(ScriptObject::kAllocFlags | RefCounted | HoldsPointers | Finalize);

  DispatchTable* table_ = nullptr;
  SizeClassAllocator* allocator_ = nullptr;  ///< the allocation's size class
  uint32_t blockOffset_ = 0;    ///< where the table's block starts in the allocation
  uint32_t tablePosition_ = 0;  ///< the table record's place in the object
  uint32_t wordCount_ = 0;
  /// Bytes after the object's fields and before the table's block that make sets to zero (0 where the table's
  /// record is all there is).
  uint32_t zeroedBeforeBlock_ = 0;
  /// Every key at a value's word is sticky or not counted (interned names): a count would never move, so the
  /// objects do not count them. A sticky count stays so.
  bool keysFixed_ = false;
};

}  // namespace qz
