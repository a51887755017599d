#pragma once
// A script's Responder: the function an answer's result goes to and the one
// its error or status goes to, and the call of either that keeps whatever
// the callback throws away from the network code that delivers the answer.
// Player's thread only.

#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"

namespace qz::net {

class ResponderObject : public ScriptObject {
 public:
  static ScriptObject* create(ClassClosure* cls);
  ResponderObject(DispatchTable* table, ScriptObject* delegate);
  ~ResponderObject() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Either may be null.
  ScriptObject* resultFunction() const { return result_.get(); }
  ScriptObject* statusFunction() const { return status_.get(); }
  void setFunctions(ScriptObject* result, ScriptObject* status) {
    result_.set(gc(), this, result);
    status_.set(gc(), this, status);
  }

 private:
  CountedBarrierPointer<ScriptObject> result_;
  CountedBarrierPointer<ScriptObject> status_;
};

class ResponderClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ResponderClass(DispatchTable* classTable);
};

/// Calls `function` (null: nothing is called) with a null receiver and
/// `value` as its one argument. A throw is reported as an uncaught error of
/// the responder's content and answers false; true when the function ran
/// and returned. Runs script.
bool callResponderFunction(ResponderObject* responder, ScriptObject* function, ScriptValue value);

}  // namespace qz::net
