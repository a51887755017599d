#pragma once
// FunctionObject: a function value. A class closure (so it has a prototype
// and can be used as a constructor) that calls the MethodEnv of its code.
// Invariant: the MethodEnv is set at construction and held for the object's
// whole life.

#include "vm/object/ClassClosure.h"

namespace qz {

class FunctionObject : public ClassClosure {
 public:
  /// What `call` runs (always FunctionObject::callEntry).
  using CallEntry = ScriptValue (*)(FunctionObject* self, int32_t argc, ScriptValue* argv);

  /// Allocates a function of `table` (the function's class table) over `env`.
  static FunctionObject* create(DispatchTable* table, MethodEnv* env);
  FunctionObject(DispatchTable* table, MethodEnv* env);
  /// Clears the MethodEnv, then the class-closure steps.
  ~FunctionObject() override;

  bool trace(GC* gc, size_t cursor) override;
  /// The call entry: argv[0] becomes the coerced receiver. May run script.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// A plain instance with the function's prototype as delegate, then the
  /// call; an object or null result replaces the instance. May run script.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// "[object Function-" + the method's index + "]".
  String* toString() override;
  FunctionObject* asFunctionObject() override { return this; }
  MethodEnv* functionMethodEnv() override { return env_.get(); }

  /// The receiver a call will use: the scope's global object for null and
  /// undefined. May run script (coercion).
  virtual ScriptValue coercedReceiver(ScriptValue thisArg);
  virtual MethodEnv* methodEnv() { return env_.get(); }

  static ScriptValue callEntry(FunctionObject* self, int32_t argc, ScriptValue* argv);

 private:
  CallEntry callEntry_ = &FunctionObject::callEntry;  ///< always callEntry
  BarrierPointer<MethodEnv> env_;                      ///< traced; the function's code
};

}  // namespace qz
