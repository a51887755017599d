#pragma once
// Storage and creation of error objects: the instances of Error and of all
// its builtin subclasses. An ErrorObject carries the stack trace captured
// when it was built (when the calling code's flags or a debugger allow one);
// the slots message, name and _errorID are declared by the Error class.
// The trace never changes after construction.

#include "vm/object/ClassClosure.h"

namespace qz {

/// Behaviour-flag bit that lets errors capture their stack trace.
inline constexpr uint32_t kStackTraceBehaviorFlag = 1u << 19;

class ErrorObject : public ScriptObject {
 public:
  /// The instance creator of the error classes: an ErrorObject of the
  /// instance Traits' size with the class's prototype as delegate.
  static ScriptObject* create(ClassClosure* cls);

  /// Captures the stack trace when allowed and sets the untyped slots
  /// (message, name) to null.
  ErrorObject(DispatchTable* table, ScriptObject* delegate);

  bool trace(GC* gc, size_t cursor) override;
  /// The trace captured at construction, or null.
  StackTrace* stackTrace() const { return stackTrace_.get(); }
  /// The ErrorObject behind `value` when it is an error object, else null.
  static ErrorObject* ofValue(ScriptValue value);

 private:
  BarrierPointer<StackTrace> stackTrace_;  ///< collected; fixed at construction
};

/// The class objects of Error and of its core subclasses share this: a
/// class closure whose instances are ErrorObjects and whose prototype is a
/// plain object.
class ErrorClass : public ClassClosure {
 public:
  /// Error itself (builtin class 19): its prototype is an ErrorObject whose
  /// delegate is the Object prototype.
  static ClassClosure* createError(DispatchTable* classTable);
  /// The core subclasses (20 to 30): a plain-object prototype.
  static ClassClosure* createSubclass(DispatchTable* classTable);
  explicit ErrorClass(DispatchTable* classTable);

 protected:
  /// What createError and createSubclass do to the class object they
  /// allocate, for creators that allocate one of a type derived from this.
  static ClassClosure* setUpError(ErrorClass* cls);
  static ClassClosure* setUpSubclass(ErrorClass* cls);
};

}  // namespace qz
