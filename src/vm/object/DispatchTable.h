#pragma once
// The per-class dispatch record every script object points at: the class's
// Toplevel, its Traits, its base table, the initialiser environment and one
// MethodEnv per dispatch id (what a virtual call indexes).
//
// A collected object with an exact trace: a fixed part followed by one method
// environment word per dispatch id (at least one). The fields never change
// once the table is linked, except the instance creator, which the class
// object swaps once on its first construction.

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

struct SlotEntry;

/// Creates one instance of a class; called with the class object.
using InstanceCreator = ScriptObject* (*)(ClassClosure* cls);

class DispatchTable : public FinalizableObject {
 public:
  /// Interface dispatch slots: interface method id modulo this count.
  static constexpr uint32_t kInterfaceSlots = 7;
  /// Method environments traced per trace step.
  static constexpr uint32_t kTraceStep = 250;

  /// Allocates an unlinked table with room for max(methodCount, 1) method
  /// environments. The creator is the base table's, or the generic creator
  /// when there is no base. Call while `gc` is entered.
  static DispatchTable* create(GC* gc, Traits* traits, DispatchTable* base, Toplevel* toplevel,
                               uint32_t methodCount);

  ~DispatchTable() override;
  bool trace(GC* gc, size_t cursor) override;

  Toplevel* toplevel() const { return toplevel_.get(); }
  Traits* traits() const { return traits_.get(); }
  DispatchTable* base() const { return base_.get(); }

  /// Environment of the class's (instance or class) initialiser; null until linked.
  MethodEnv* initEnv() const { return initEnv_.get(); }
  void setInitEnv(MethodEnv* env) { initEnv_.set(gc(), this, env); }

  /// On a class object's table: the table of its instances; null otherwise.
  DispatchTable* instanceTable() const { return instanceTable_.get(); }
  void setInstanceTable(DispatchTable* table) { instanceTable_.set(gc(), this, table); }

  InstanceCreator instanceCreator() const { return creator_; }
  void setInstanceCreator(InstanceCreator creator) { creator_ = creator; }

  /// The traits' strong copy of their slot array, once a slot access has
  /// seen it made; else null. Saves the slot paths a load through traits().
  const SlotEntry* slotEntries() const { return slotEntries_; }
  /// Caches `entries` (`count` of them) and the access words of the first
  /// kInlineSlotWords in the table itself.
  void cacheSlotEntries(const SlotEntry* entries, uint32_t count);
  /// Slots whose access words the table keeps in itself once cached: the
  /// slot paths read them one load sooner than through slotEntries().
  static constexpr uint32_t kInlineSlotWords = 16;
  /// The access word of slot `index` kept here: the slot's byte offset in
  /// bits 4-31 and its storage kind in bits 0-3 (slotAccessWord()); 0 when
  /// none is kept (a slot never lies at offset 0).
  uint32_t inlineSlotWord(uint32_t index) const { return inlineSlotProbe(index) ^ kIntKindFlip; }
  /// The same word as the table keeps it, with the int kind's bit flipped:
  /// an int slot's kind bits read 0 and its offset is unchanged, so the int
  /// read is one test and a shift; a slot without a word reads 4.
  uint32_t inlineSlotProbe(uint32_t index) const {
    return __builtin_expect(index < kInlineSlotWords, 1) ? inlineSlotProbes_[index] : kIntKindFlip;
  }
  static constexpr uint32_t kIntKindFlip = 4;

  bool isLinked() const { return linked_ != 0; }
  void setLinked() { linked_ = 1; }

  /// Number of method environment words (at least one).
  uint32_t methodCount() const { return methodCount_; }
  /// Environment of dispatch id `id`; null when the slot is empty.
  MethodEnv* methodEnv(uint32_t id) const {
    assert(id < methodCount_ && "dispatch id out of range");
    return id < methodCount_ ? methodSlots()[id] : nullptr;
  }
  /// The same for an id the caller knows to be in range (compiled calls).
  MethodEnv* methodEnvAt(uint32_t id) const { return methodSlots()[id]; }
  void setMethodEnv(uint32_t id, MethodEnv* env);

  /// Interface slot `i` (< kInterfaceSlots): a MethodEnv or a dispatch stub word.
  uintptr_t interfaceSlot(uint32_t i) const;
  void setInterfaceSlot(uint32_t i, uintptr_t word);

  /// The creator tables get when they have no base. Filled in by the class
  /// object code at start-up; null until then.
  static InstanceCreator genericInstanceCreator();
  static void setGenericInstanceCreator(InstanceCreator creator);

  // ---- linking (method environments) ----
  /// Fills the table for `scope`: resolves the traits when needed, makes the
  /// initialiser environment and one environment per dispatch id (sharing
  /// the base table's for inherited methods), tells the execution manager
  /// and marks the table linked. No effect on a linked table. May raise
  /// (type resolution, environment checks).
  void link(ScopeChain* scope);
  /// A new environment for `method` in `scope`, registered in the scope's
  /// block environment when that slot is still empty. May raise.
  static MethodEnv* createMethodEnv(DispatchTable* table, MethodInfo* method, ScopeChain* scope);
  /// Memory size for the sampler: the table, a class table's instance
  /// table, and the methods this table's type adds or overrides.
  size_t bytesUsed();
  /// The class table of a generated Vector.<T> class: copies of `baseClass`
  /// (Vector.<*>'s class table) and of its instance table, for `classTraits`
  /// and `instanceTraits`, linked, sharing every method environment, so a
  /// generated class has exactly the methods of Vector.<*>.
  static DispatchTable* forVectorClass(DispatchTable* baseClass, Traits* classTraits, Traits* instanceTraits);

 private:
  DispatchTable(Traits* traits, DispatchTable* base, Toplevel* toplevel, uint32_t methodCount);
  MethodEnv** methodSlots() { return reinterpret_cast<MethodEnv**>(this + 1); }
  MethodEnv* const* methodSlots() const { return reinterpret_cast<MethodEnv* const*>(this + 1); }

  BarrierPointer<Toplevel> toplevel_;         ///< the class's toplevel (not owned)
  BarrierPointer<MethodEnv> initEnv_;         ///< initialiser environment, set when linked
  BarrierPointer<DispatchTable> base_;        ///< base class's table; null for the root
  BarrierPointer<DispatchTable> instanceTable_;  ///< class tables only: table of the instances
  BarrierPointer<Traits> traits_;             ///< the type this table dispatches for
  InstanceCreator creator_ = nullptr;         ///< instance factory, see instanceCreator()
  // NOTE: borrowed. traits_ owns the array, never drops it before it dies,
  // and is held by this table, so the array outlives every use through it.
  const SlotEntry* slotEntries_ = nullptr;
  uint8_t linked_ = 0;                        ///< 1 once filled
  uint32_t methodCount_ = 1;                  ///< method environment words that follow
  uint32_t inlineSlotProbes_[kInlineSlotWords];  ///< see inlineSlotProbe(); set by the constructor
  uintptr_t interfaceSlots_[kInterfaceSlots] = {};  ///< MethodEnv pointers or stub words
  // followed by methodCount_ MethodEnv pointers
};

}  // namespace qz
