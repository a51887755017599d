#pragma once
// ClassTable: the class objects of one parsed block, by class index,
// created on first use. A Toplevel holds two: one for the builtin library
// and one for the API library.
//
// Invariant: a filled slot never changes (a counted reference held until
// the table dies); an index at or above the count is an integrity failure
// and ends the process.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Finds or makes the class object of class `index` (runs the defining
/// script's initialiser when needed). Null when it cannot.
using ClassObjectResolver = ClassClosure* (*)(ClassTable* table, uint32_t index);

/// A class manifest: the class-object creator for each class index that the
/// table creates itself, without the defining script (null entries fall
/// back to the resolver).
struct ClassManifest {
  uint32_t count = 0;
  ClassClosure* (*const* creators)(ClassTable* table, uint32_t index) = nullptr;
};

class ClassTable : public FinalizableObject {
 public:
  /// A table of `count` empty slots for the block whose entry script is
  /// `entryScript` (may be null). Call while `gc` is entered.
  static ClassTable* create(GC* gc, uint32_t count, ScriptEnv* entryScript, const ClassManifest* manifest = nullptr);
  ~ClassTable() override;
  bool trace(GC* gc, size_t cursor) override;

  /// The class object of `index`, created on first use: through the
  /// manifest's creator when it has one, else through the resolver (which
  /// finds the defining script's global and reads the class's name there).
  /// The process ends when `index` is out of range or nothing fills the slot.
  /// May run script code (class and script initialisers).
  ClassClosure* get(uint32_t index);
  /// The slot's class object, or null; never creates.
  ClassClosure* peek(uint32_t index) const { return index < count_ ? slots()[index] : nullptr; }
  /// Stores `cls` when the slot is still empty.
  void setIfEmpty(uint32_t index, ClassClosure* cls);

  uint32_t count() const { return count_; }
  ScriptEnv* entryScript() const { return entryScript_; }
  const ClassManifest* manifest() const { return manifest_; }

  /// The resolver the domain code installs (process-wide; null: none).
  static void setResolver(ClassObjectResolver resolver);
  static ClassObjectResolver resolver();

 private:
  ClassTable(uint32_t count, ScriptEnv* entryScript, const ClassManifest* manifest);
  ClassClosure** slots() { return reinterpret_cast<ClassClosure**>(this + 1); }
  ClassClosure* const* slots() const { return reinterpret_cast<ClassClosure* const*>(this + 1); }

  uint32_t count_;
  ScriptEnv* entryScript_;          ///< traced; the block's entry script
  const ClassManifest* manifest_;   ///< static data or null
  // followed by count_ counted ClassClosure pointers
};

}  // namespace qz
