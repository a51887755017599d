#pragma once
// MethodClosure: the function value of a method read without being called
// (also through super, and the callee of an arguments object): a function
// object bound to one MethodEnv and one receiver. The MethodClosure class
// object (builtin class 17) hands out one closure per (environment,
// receiver) pair while it lives, through the environment's weak-keyed
// closure table, and keeps the most recently used ones alive in a bounded
// keep-alive list that the embedding ages once per frame.
//
// A weak copy holds its method and receiver only weakly (weakly registered
// listeners): calling it after the receiver died passes the null object;
// calling it after the environment died raises TypeError 1006 instead of
// calling through nothing.
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "vm/containers/VmLists.h"
#include "vm/object/FunctionObject.h"

namespace qz {

class MethodClosureClass;

class MethodClosure : public FunctionObject {
 public:
  /// A strong closure over `env` and `receiver` (use MethodClosureClass::create).
  MethodClosure(DispatchTable* table, MethodEnv* env, ScriptValue receiver);
  /// The weak copy of `strong` (use makeWeak).
  enum class WeakCopy { Yes };
  MethodClosure(DispatchTable* table, WeakCopy, MethodClosure* strong);
  /// Clears both weak references, releases the receiver, then the function steps.
  ~MethodClosure() override;
  bool trace(GC* gc, size_t cursor) override;

  /// Marks the closure used, binds argv[0] to the receiver and calls the
  /// method. Runs script. A weak copy whose environment died: TypeError 1006.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// TypeError 1064 naming the bound method.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// "MC{" receiver " " method "}@" and the closure's value in hexadecimal.
  void debugPrint(TextWriter& writer) override;
  MethodEnv* functionMethodEnv() override { return boundEnv(); }
  MethodEnv* methodEnv() override { return boundEnv(); }
  /// call and apply keep the bound receiver, whatever they are given.
  ScriptValue coercedReceiver(ScriptValue) override { return receiver(); }

  // ---- closure operations ----
  /// The receiver (a weak copy: the live one, or the null object once collected).
  ScriptValue receiver();
  /// The bound environment (a weak copy: null once collected).
  MethodEnv* boundEnv();
  /// Always for a strong closure; for a weak copy, while both the receiver
  /// and the environment are alive.
  bool isUsable();
  /// A weak copy (itself for a weak copy, and for a receiver that is not an
  /// object).
  MethodClosure* makeWeak();
  /// The receiver used for printing and for comparison.
  ScriptValue receiverForPrinting() { return receiver(); }
  ScriptValue receiverForComparison() { return receiver(); }
  /// Same environment and same receiver; false for null.
  bool equals(MethodClosure* other);
  /// The receiver word >> 3, or-ed with the environment's address << 8.
  uint64_t hashCode();

  bool isWeak() const { return weakEnv_ != nullptr; }
  bool used() const { return used_ != 0; }
  void markUsed() { used_ = 1; }
  void clearUsed() { used_ = 0; }

  /// The closure behind a value, or null.
  static MethodClosure* ofValue(ScriptValue value);

 private:
  uint8_t used_ = 1;                    ///< set on call and creation, cleared by the keep-alive pass
  ScriptValue receiver_ = 0;            ///< counted; 0 in a weak copy
  GCWeakRef* weakEnv_ = nullptr;        ///< weak copies only; the cell is traced
  GCWeakRef* weakReceiver_ = nullptr;   ///< weak copies only; the cell is traced
};

/// The class object of MethodClosure. Constructing or calling it gives the
/// null object. Owns the keep-alive list.
class MethodClosureClass : public ClassClosure {
 public:
  /// Room of the keep-alive list; it never holds more.
  static constexpr uint32_t kKeepAliveCapacity = 256;

  /// The builtin creator.
  static ClassClosure* create(DispatchTable* classTable);
  /// Its prototype is what the Function class's method 5 answers (a plain
  /// object when that is not there). Installs the environments' closure maker.
  explicit MethodClosureClass(DispatchTable* classTable);
  /// Destroys the keep-alive list, then the class-closure steps.
  ~MethodClosureClass() override;
  bool trace(GC* gc, size_t cursor) override;

  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  ScriptValue call(int32_t argc, ScriptValue* argv) override;

  /// The closure of (`env`, `receiver`): the live one when there is one,
  /// else a new one, registered in the environment's table and the
  /// keep-alive list.
  MethodClosure* create(MethodEnv* env, ScriptValue receiver);
  /// Keeps the closures used since the last pass, clearing their marks.
  void ageKeepAliveList();
  uint32_t keepAliveCount() const { return keepAlive_.length(); }
  MethodClosure* keepAliveAt(uint32_t i) const { return MethodClosure::ofValue(keepAlive_.at(i)); }

  /// The MethodClosure class of `env`'s Toplevel (builtin class 17), or null.
  static MethodClosureClass* of(MethodEnv* env);
  /// MethodEnvServices::newMethodClosure: VerifyError 1107 without the class.
  static ScriptObject* newClosure(MethodEnv* env, ScriptValue receiver);

 private:
  void registerClosure(MethodClosure* closure);

  ValueList keepAlive_;  ///< oldest first; traced
};

}  // namespace qz
