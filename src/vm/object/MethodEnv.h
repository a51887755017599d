#pragma once
// MethodEnv: a MethodInfo bound to the scope chain it runs in. It is what
// compiled code receives as its last argument and what the VM calls, and it
// carries the run-time support of the byte-code operations that need more
// than an object's virtual operations: indexed access on any value, property
// initialisation under the const rules, deletion, super access, scope lookup,
// enumeration steps, object, activation and catch-object creation, and the
// lookup of a script's global object with lazy script initialisation.
//
// Invariant: the method's declaring Traits are the Traits of the scope
// chain's dispatch table (checked at creation). The activation word is 0, an
// activation DispatchTable, a method-closure table with tag 1, or a pair
// record holding both with tag 2; it only grows.
//
// Every operation runs on the thread that has entered the core's GC. Most
// can raise a script error (a C++ unwind to the innermost TryFrame); those
// that may also run script code (getters, conversions) say so.

#include <cstddef>
#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/TraitsBindings.h"

namespace qz {

class WeakKeyTable;

/// What environments need from the layers above the object model: the
/// block environment's method table and counters, the Toplevel's classes and
/// generic property access, the domain's script lookup. The owners of those
/// types write their entries in the table of the core they serve; every
/// entry may be null, in which
/// case the operation that needs it raises VerifyError 1107 (or, for the
/// block bookkeeping, does nothing).
struct MethodEnvServices {
  /// LoadedAbc's per-method environment table.
  MethodEnv* (*abcMethodEnv)(LoadedAbc* abc, uint32_t index);
  void (*setAbcMethodEnv)(LoadedAbc* abc, uint32_t index, MethodEnv* env);
  /// LoadedAbc's invocation counter of method `index` (null when none).
  uint64_t* (*abcInvocationCounter)(LoadedAbc* abc, uint32_t index);
  /// The prototype object of a primitive value's class (Toplevel::toPrototype).
  ScriptObject* (*toPrototype)(Toplevel* toplevel, ScriptValue value);
  /// The Traits of a primitive value (Toplevel::traitsOfValue).
  Traits* (*traitsOfValue)(Toplevel* toplevel, ScriptValue value);
  /// Toplevel::setPropertyWithBinding. May run script (setters).
  void (*setPropertyWithBinding)(Toplevel* toplevel, ScriptValue object, const Multiname* name, ScriptValue value,
                                 DispatchTable* table, Binding binding);
  /// A new Array of `count` values (builtin class 10).
  ScriptObject* (*newArray)(Toplevel* toplevel, int32_t count, const ScriptValue* values);
  /// A new MethodClosure of `env` bound to `receiver` (builtin class 17).
  ScriptObject* (*newMethodClosure)(MethodEnv* env, ScriptValue receiver);
  /// The Object class's instance table and prototype (null before they exist).
  DispatchTable* (*objectInstanceTable)(Toplevel* toplevel);
  ScriptObject* (*objectPrototype)(Toplevel* toplevel);
  /// The Function class's instance table and prototype (null before they exist).
  DispatchTable* (*functionInstanceTable)(Toplevel* toplevel);
  ScriptObject* (*functionPrototype)(Toplevel* toplevel);
  /// The script environment that defines `name` in the domain of `env`'s
  /// block; sets `*ambiguous` when several do. Null when none.
  ScriptEnv* (*findScriptEnv)(MethodEnv* env, const Multiname* name, bool* ambiguous);
};

/// Installs the services of `core`'s environments (null to remove). Each core has its own table, so that no
/// other world's entries serve its environments.
void setMethodEnvServices(VmCore* core, const MethodEnvServices* services);
const MethodEnvServices* methodEnvServices(const VmCore* core);
/// `core`'s own table, where the layers above write their entries: made empty for a new core, and first given
/// the entries of the table in use when that is another one (a test's), so that those stay.
MethodEnvServices& ownMethodEnvServices(VmCore* core);

/// The binding of `name` in `traits` as Toplevel::getBinding gives it: 0
/// without Traits, for attribute and run-time names, or without local name
/// or namespace. Allocates nothing.
Binding bindingOf(Traits* traits, const Multiname* name);

class MethodEnv : public FinalizableObject {
 public:
  /// Allocates an environment for `method` in `scope` and runs the
  /// execution layer's environment set-up. VerifyError 1107 (after an
  /// "ERROR" line on the console) when the method's declaring Traits are not
  /// the scope's dispatch-table Traits.
  static MethodEnv* create(GC* gc, MethodInfo* method, ScopeChain* scope);
  ~MethodEnv() override;
  bool trace(GC* gc, size_t cursor) override;

  MethodInfo* method() const { return method_.get(); }
  ScopeChain* scope() const { return scope_.get(); }
  DispatchTable* dispatchTable() const;
  Toplevel* toplevel() const;
  LoadedAbc* abc() const;
  VmCore* core() const { return method_.get()->core(); }
  /// The execution layer's entry word.
  void* entry() const { return entry_; }
  void setEntry(void* entry) { entry_ = entry; }
  /// The function object of a function environment, else null.
  virtual ScriptObject* callee() const { return nullptr; }

  /// Calls the method's invoker with argv[0] the receiver. Runs script.
  /// Inline: the invoker is read from the method's own word, so a boxed
  /// call makes no call on the way to it.
  ScriptValue call(int32_t argc, ScriptValue* argv) {
    if (auto invoker = *invokerWord_) return invoker(this, argc, argv);
    return callWithoutInvoker(argc, argv);
  }
  /// Tells the block's invocation counter (methods with an index).
  void countInvocation();
  uint64_t invocationCount() const;

  // ---- errors ----
  /// ArgumentError 1063 naming the method, the required count and argc.
  [[noreturn]] void argcError(int32_t argc);
  [[noreturn]] void argcErrorNamed(String* name, int32_t argc);

  // ---- arguments ----
  /// An Array of the arguments after the declared parameters.
  ScriptObject* createRestArray(ScriptValue* argv, int32_t argc);
  /// An Array of argv[1..argc] with a non-enumerable "callee".
  ScriptObject* createArgumentsObject(ScriptValue* argv, int32_t argc);

  // ---- indexed access on any value (may run script) ----
  ScriptValue getIntIndexedProperty(ScriptValue value, int32_t index);
  ScriptValue getUintIndexedProperty(ScriptValue value, uint32_t index);
  ScriptValue getDoubleIndexedProperty(ScriptValue value, double index);
  void setIntIndexedProperty(ScriptValue value, int32_t index, ScriptValue v);
  void setUintIndexedProperty(ScriptValue value, uint32_t index, ScriptValue v);
  void setDoubleIndexedProperty(ScriptValue value, double index, ScriptValue v);

  // ---- property operations by name ----
  /// Writes an initial value; consts only from the declaring type's
  /// initialiser (ReferenceError 1074). May run script.
  void initProperty(ScriptValue object, const Multiname* name, ScriptValue value, DispatchTable* table);
  /// The Boolean value of the deletion; ReferenceError 1120 for primitives.
  ScriptValue deleteProperty(ScriptValue value, const Multiname* name);
  ScriptValue getDescendants(ScriptValue value, const Multiname* name);
  /// TypeError 1123 unless `value` is an XML or XMLList object.
  void checkFilter(ScriptValue value);
  /// TypeError 1080 unless `value` is a namespace.
  Namespace* internNamespaceValue(ScriptValue value);

  // ---- super access (may run script) ----
  ScriptValue callSuper(const Multiname* name, int32_t argc, ScriptValue* argv);
  ScriptValue getSuper(ScriptValue receiver, const Multiname* name);
  void setSuper(ScriptValue receiver, const Multiname* name, ScriptValue value);

  // ---- scope lookup ----
  /// findproperty: the first scope that binds `name` (see the .cpp). May run
  /// script (lazy script initialisation, dynamic lookups).
  ScriptValue findProperty(ScopeChain* outer, const ScriptValue* scopes, int32_t depth, const Multiname* name,
                           bool strict, int32_t withBase);
  /// `value` when it (or its prototype chain) has `name`, else the null object.
  ScriptValue findInScopeObject(ScriptValue value, const Multiname* name);
  /// The global that defines `name`, `global` when it has it, else the null object.
  ScriptValue findGlobalProperty(ScriptValue global, const Multiname* name);
  /// The global object of the script defining `name` (1008 ambiguous, 1065 none).
  ScriptObject* findDefiningGlobal(const Multiname* name);
  /// Links the script's table and makes its global object.
  static ScriptObject* initScriptGlobal(ScriptEnv* script);

  // ---- enumeration ----
  ScriptValue nextName(ScriptValue value, int32_t index);
  ScriptValue nextValue(ScriptValue value, int32_t index);
  int32_t nextNameIndex(ScriptValue value, int32_t index);
  /// The hasnext2 step over (*value, *index).
  bool hasNext2(ScriptValue* value, int32_t* index);

  // ---- creation ----
  /// A plain Object from `count` name/value pairs below `top` (inclusive).
  ScriptObject* newObject(ScriptValue* top, int32_t count);
  /// A function object of `method` closing over this environment's scope
  /// chain extended by the `count` scope stack values. May raise.
  FunctionObject* newFunction(MethodInfo* method, const ScriptValue* scopeValues, int32_t count);
  /// The class object of `classTraits` (the newclass operation): links its
  /// instance and class tables over `outer` extended by the `count` scope
  /// stack values (the last of which is the base class object when there is
  /// one), sets up the prototype and runs the class initialiser. The
  /// Toplevel's own Class and Object classes are returned as they are.
  /// VerifyError 1108 for a base that is not the declared one, TypeError
  /// 1009 for a missing one (TypeError 1107 while those error classes do not
  /// exist). A native class-object creator gets the class table as context.
  /// Runs script (the class initialiser).
  ClassClosure* newClass(Traits* classTraits, ClassClosure* base, ScopeChain* outer, const ScriptValue* scopeValues,
                         int32_t count);
  /// A catch scope object of `traits`.
  ScriptObject* newCatchObject(Traits* traits);
  /// The activation table (null without NEED_ACTIVATION), made on first use.
  DispatchTable* activationDispatchTable();
  ScriptObject* newActivationObject();
  /// newActivationObject, then its initialiser. Runs script.
  ScriptObject* newActivation();
  /// An Array of this environment's scope values, innermost first.
  ScriptObject* lexicalScopesArray();
  /// The weak-keyed table from receivers to (weak references to) this
  /// environment's method closures, made on first use.
  WeakKeyTable* methodClosureTable();

 protected:
  MethodEnv(MethodInfo* method, ScopeChain* scope);
  static void checkDeclarer(MethodInfo* method, ScopeChain* scope);
  void setupEntry();
  ScriptObject* protoOf(ScriptValue value);
  Traits* traitsOf(ScriptValue value);
  ScriptValue getOnPrimitive(ScriptValue value, String* name);
  void setOnNonObject(ScriptValue value, String* name);
  ScopeChain* derivedScope(DispatchTable* table, ScopeTypeChain* types);

  /// call() without an invoker: the generic entry, else what runs without one.
  ScriptValue callWithoutInvoker(int32_t argc, ScriptValue* argv);

  void* entry_ = nullptr;                  ///< execution layer's entry word
  /// The method's invoker word (inside the method, which this holds).
  ScriptValue (*const* invokerWord_)(MethodEnv*, int32_t, ScriptValue*);
  BarrierPointer<MethodInfo> method_;
  BarrierPointer<ScopeChain> scope_;
  uintptr_t activation_ = 0;               ///< see the class comment (traced with its tag)
};

/// The environment of a function object: holds its callee (counted).
class FunctionEnv : public MethodEnv {
 public:
  static FunctionEnv* create(GC* gc, MethodInfo* method, ScopeChain* scope);
  ~FunctionEnv() override;
  bool trace(GC* gc, size_t cursor) override;
  ScriptObject* callee() const override { return callee_.get(); }
  void setCallee(ScriptObject* f);

 private:
  FunctionEnv(MethodInfo* method, ScopeChain* scope) : MethodEnv(method, scope) {}
  CountedBarrierPointer<ScriptObject> callee_;
};

/// The environment of a script's entry method: holds the script's global
/// object once the script has been initialised (null until then).
class ScriptEnv : public MethodEnv {
 public:
  static ScriptEnv* create(GC* gc, MethodInfo* method, ScopeChain* scope);
  ~ScriptEnv() override;
  bool trace(GC* gc, size_t cursor) override;
  ScriptObject* global() const { return global_.get(); }
  void setGlobal(ScriptObject* g);
  /// The global, running the script first when it has none. Runs script.
  ScriptObject* ensureGlobal();

 private:
  ScriptEnv(MethodInfo* method, ScopeChain* scope) : MethodEnv(method, scope) {}
  CountedBarrierPointer<ScriptObject> global_;
};

}  // namespace qz
