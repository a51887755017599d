#pragma once
// A method's exception handlers as the verifier read them from its body,
// kept on its MethodInfo: the interpreter's catch path, newcatch and the
// core's handler search read them from here.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/CallFrame.h"
#include "vm/core/VmFwd.h"

namespace qz {

class ExceptionTable : public FinalizableObject {
 public:
  /// A table of `count` (> 0) empty entries.
  static ExceptionTable* create(GC* gc, uint32_t count);

  uint32_t count() const { return count_; }
  /// The entries in table order: range [start, end), target, caught type
  /// (null takes every value).
  const ExceptionHandler* handlers() const { return reinterpret_cast<const ExceptionHandler*>(this + 1); }
  const ExceptionHandler& handler(uint32_t i) const { return handlers()[i]; }
  /// The type of the scope object newcatch makes for entry `i`.
  Traits* catchScope(uint32_t i) const { return catchScopes()[i]; }

  /// Fills entry `i` (stores go through the write barrier).
  void set(uint32_t i, int32_t from, int32_t to, int32_t target, Traits* type, Traits* catchScope);

  /// Marks the types of 250 entries per call; true while entries remain.
  bool trace(GC* gc, size_t cursor) override;

 private:
  explicit ExceptionTable(uint32_t count) : count_(count) {}
  ExceptionHandler* entries() { return reinterpret_cast<ExceptionHandler*>(this + 1); }
  Traits** catchScopes() const {
    return reinterpret_cast<Traits**>(const_cast<ExceptionHandler*>(handlers()) + count_);
  }

  uint32_t count_;
  // followed by count_ ExceptionHandlers, then count_ catch-scope Traits pointers
};

}  // namespace qz
