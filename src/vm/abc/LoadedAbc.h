#pragma once
// LoadedAbc: the run-time environment of one parsed block (AbcPool) inside
// one domain environment. It holds the two tables compiled code reads on
// every call: one MethodEnv slot per method index of the pool, and one
// definition cell per multiname index (the global object of the script that
// defines that name, filled on first use).
//
// Invariants: both tables are sized once, at creation, from the pool's
// counts; a method-environment slot, once filled, is never replaced; cell i
// belongs to multiname i of the same pool, so a cell's index follows from
// its address.
//
// Everything here runs on the thread that has entered the core's GC.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

class CodeContext;
struct MethodFrameServices;

/// One cell per multiname index of a pool. Cell i caches the global object
/// of the script defining multiname i; it is empty until the first compiled
/// access to that name fills it (aotResolveDefinition).
class DefinitionCells : public FinalizableObject {
 public:
  /// Run by the destructor when set (the block environment's cells have none).
  using ClearingHook = void (*)(DefinitionCells* cells);
  /// Counts above this take the too-large-allocation abort.
  static constexpr uint32_t kMaxCells = 0x20000000u;
  /// Cells traced per trace step.
  static constexpr uint32_t kTraceStep = 250;

  /// `count` empty cells. Call while `gc` is entered.
  static DefinitionCells* create(GC* gc, uint32_t count, ClearingHook hook = nullptr);
  ~DefinitionCells() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t count() const { return count_; }
  ClearingHook clearingHook() const { return hook_; }
  /// The global cached for multiname `i`, or null (also for `i` out of range).
  ScriptObject* cell(uint32_t i) const { return i < count_ ? cells()[i] : nullptr; }
  /// The address compiled code passes to aotResolveDefinition.
  ScriptObject** cellAddress(uint32_t i) { return cells() + i; }
  /// The multiname index of a cell of this table (count() when it is not one).
  uint32_t indexOfCell(ScriptObject* const* cell) const;
  /// Stores `global` in cell `i` through the write barrier; ignored out of range.
  void setCell(uint32_t i, ScriptObject* global);

 private:
  DefinitionCells(uint32_t count, ClearingHook hook) : count_(count), hook_(hook) {}
  ScriptObject** cells() { return reinterpret_cast<ScriptObject**>(this + 1); }
  ScriptObject* const* cells() const { return reinterpret_cast<ScriptObject* const*>(this + 1); }

  uint32_t count_;
  ClearingHook hook_;
  // followed by count_ ScriptObject pointers (plain, barriered; the script
  // environments hold the counted references)
};

class LoadedAbc : public FinalizableObject {
 public:
  /// Method-environment slots traced per trace step.
  static constexpr uint32_t kTraceStep = 250;

  /// The environment of `pool` in `domainEnv`, run under `codeContext`
  /// (may be null: the builtin and library blocks before the embedding has
  /// a context). Creates the definition cells (the pool's multiname count),
  /// the debugger method table when a debugger is attached, and has the
  /// pool prebuild its multinames. Call while the core's GC is entered.
  static LoadedAbc* create(VmCore* core, AbcPool* pool, DomainEnvironment* domainEnv, CodeContext* codeContext);
  /// Clears the cells and debugger-table references.
  ~LoadedAbc() override;
  bool trace(GC* gc, size_t cursor) override;

  AbcPool* pool() const { return pool_; }
  DomainEnvironment* domainEnvironment() const { return domainEnv_; }
  CodeContext* codeContext() const { return codeContext_; }
  VmCore* core() const { return core_; }
  DefinitionCells* definitionCells() const { return cells_; }
  /// Zero-filled, one word per method index; null without a debugger (and
  /// never made later).
  void** debuggerMethodTable() const { return debuggerTable_; }
  /// The calls of method `index` its call-stack node counted (in the
  /// method); null for a block loaded without a debugger (its frames count
  /// nothing) or a method not yet made.
  uint64_t* invocationCounter(uint32_t index) const;

  /// Number of method-environment slots (the pool's method count, at least 1).
  uint32_t methodEnvCount() const { return methodCount_; }
  /// The first environment made for method `index`, or null (also out of range).
  MethodEnv* methodEnv(uint32_t index) const { return index < methodCount_ ? slots()[index] : nullptr; }
  /// Fills slot `index` unless it is already set (slots are never replaced).
  void setMethodEnv(uint32_t index, MethodEnv* env);
  /// The address of cell `multinameIndex` (see DefinitionCells).
  ScriptObject** cellAddress(uint32_t multinameIndex) { return cells_->cellAddress(multinameIndex); }

  /// The global of the script defining multiname `index`: the cell when
  /// filled, else found through the domain (running the script's
  /// initialiser on first use) and stored in the cell. ReferenceError 1008
  /// (ambiguous) and 1065 (none) through `env`. Runs script.
  ScriptObject* resolveDefinition(uint32_t multinameIndex, MethodEnv* env);

  /// Fills the call-frame answers that come from a method's block: whether
  /// it is library code, its code context and its API version (the
  /// embedding completes objectModelFrameServices() with these).
  static void fillFrameServices(MethodFrameServices& services);

  /// Installs the block-environment entries of the method-environment
  /// services (abcMethodEnv, setAbcMethodEnv, findScriptEnv,
  /// abcInvocationCounter) in the block's
  /// core's own table, and the class table's resolver, keeping the entries
  /// others set. Idempotent; the constructor calls it.
  void installServices();

 private:
  LoadedAbc(VmCore* core, AbcPool* pool, DomainEnvironment* domainEnv, CodeContext* codeContext,
            uint32_t methodCount);
  MethodEnv** slots() { return reinterpret_cast<MethodEnv**>(this + 1); }
  MethodEnv* const* slots() const { return reinterpret_cast<MethodEnv* const*>(this + 1); }

  AbcPool* pool_;                  ///< traced; the parsed block
  DomainEnvironment* domainEnv_;   ///< traced
  CodeContext* codeContext_;       ///< the embedding's (may be null); traced when it is a collected one
  void** debuggerTable_ = nullptr; ///< collected block, traced; null without a debugger
  VmCore* core_;                   ///< not owned
  DefinitionCells* cells_ = nullptr;  ///< traced
  uint32_t methodCount_;
  bool countsInvocations_ = false;  ///< loaded while a debugger was attached
  // followed by methodCount_ MethodEnv pointers (barriered)
};

}  // namespace qz
