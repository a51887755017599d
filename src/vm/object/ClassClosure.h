#pragma once
// ClassClosure: the script object that stands for a class at run time.
// Calling it coerces a value to the class's instance type; constructing it
// creates an instance through the instance dispatch table's creator and runs
// the instance initialiser. It owns the prototype that becomes the delegate
// of its instances.
//
// Invariant: the class's dispatch table leads to the instance table
// (DispatchTable::instanceTable); until the first construction that table's
// creator is createInstanceFirstTime, afterwards the class's chosen
// instance creator.
//
// Error choke point: every VM and API error raised by number ends in
// ClassClosure::throwErrorWithId, which builds the error object through the
// error class and throws it with VmCore::throwValue.
//
// Everything here runs on the thread that has entered the object's GC.
// Operations that may run script code or raise say so; they unwind with a
// C++ exception (see vm/runtime/TryFrame.h).

#include <cstddef>
#include <cstdint>
#include <new>

#include "vm/object/DispatchTable.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

/// Classes the Toplevel keeps a registered reference to (the row of class
/// references their constructors fill).
enum class RegisteredClass : int32_t {
  Object = 0,
  Class = 1,
  Function = 2,
  Boolean = 3,
  Namespace = 4,
  Float = 5,
  String = 6,
  Number = 7,
  Int = 8,
  UInt = 9,
};

/// What class objects need of the Toplevel and of the execution layer. The
/// Toplevel writes its entries in its core's table; tests install their own.
/// Unset entries mean "not available yet" and are handled as documented.
struct ClassRuntimeServices {
  /// The class object of builtin class `number` (the builtin class table's
  /// ClassTable::get), or null when it cannot be had.
  ClassClosure* (*builtinClass)(Toplevel* toplevel, int32_t number) = nullptr;
  /// The Toplevel of the running code, for errors raised by class number
  /// alone (VmCore::throwErrorOfBuiltinClass). Null when there is none.
  /// Unset: the Toplevel of the innermost method frame.
  Toplevel* (*currentToplevel)(VmCore* core) = nullptr;
  /// Stores `cls` as the Toplevel's class of `role` (counted store).
  void (*registerClass)(Toplevel* toplevel, RegisteredClass role, ClassClosure* cls) = nullptr;
  /// The Toplevel's registered class of `role`, or null.
  ClassClosure* (*registeredClass)(Toplevel* toplevel, RegisteredClass role) = nullptr;
  /// Toplevel::coerce: `value` converted to `type`, or TypeError 1034. May run script.
  ScriptValue (*coerce)(Toplevel* toplevel, ScriptValue value, Traits* type) = nullptr;
  /// Calls `env` through its MethodInfo's invoker (argv[0] the receiver).
  /// May run script. Unset: MethodEnv::call.
  ScriptValue (*invokeEnv)(MethodEnv* env, int32_t argc, ScriptValue* argv) = nullptr;
  /// The scope chain `env` closes over, or null. Unset: MethodEnv::scope.
  ScopeChain* (*scopeOfEnv)(MethodEnv* env) = nullptr;
  /// The method `env` runs, or null. Unset: MethodEnv::method.
  MethodInfo* (*methodOfEnv)(MethodEnv* env) = nullptr;
  /// The Array class's creators: plain instances, sealed subclasses, Array itself.
  InstanceCreator arrayPlainCreator = nullptr;
  InstanceCreator arraySealedSubclassCreator = nullptr;
  InstanceCreator arrayCreator = nullptr;
};

/// Installs the services of `core`'s class objects (null to remove). Each core has its own table, so that no other
/// world's entries serve its classes.
void setClassRuntimeServices(VmCore* core, const ClassRuntimeServices* services);
const ClassRuntimeServices* classRuntimeServices(const VmCore* core);
/// `core`'s own table, where the Toplevel writes its entries: made empty for a new core, and first given the
/// entries of the table in use when that is another one (a test's), so that those stay.
ClassRuntimeServices& ownClassRuntimeServices(VmCore* core);

/// The method-environment entries of the services of `owner`'s core, or
/// their defaults (`owner` is the function, closure or class the
/// environment serves: a test world's environments may be stand-ins, so
/// the core is not asked of the environment). Calls may run script code.
ScriptValue classInvokeEnv(const ScriptObject* owner, MethodEnv* env, int32_t argc, ScriptValue* argv);
ScopeChain* classScopeOfEnv(const ScriptObject* owner, MethodEnv* env);
MethodInfo* classMethodOfEnv(const ScriptObject* owner, MethodEnv* env);

/// Behaviour-flag bit that keeps sealed Array subclasses on the plain creator.
inline constexpr uint32_t kBehaviorSealedArraySubclassPlain = 1u << 16;

class ClassClosure : public ScriptObject {
 public:
  /// Allocates `max(sizeof(T), class Traits' instance size)` bytes with the
  /// script-object flags from the table's GC and constructs a T there.
  template <class T, class... Args>
  static T* allocate(DispatchTable* classTable, Args&&... args) {
    size_t size = classTable->traits() ? classTable->traits()->instanceSize() : 0;
    size_t extra = size > sizeof(T) ? size - sizeof(T) : 0;
    return new (classTable->gc(), kAllocFlags, extra) T(classTable, static_cast<Args&&>(args)...);
  }

  /// A class object without delegate and without prototype. Chooses the
  /// instance creator from the instance table's current one and installs
  /// createInstanceFirstTime there.
  explicit ClassClosure(DispatchTable* classTable);
  /// The same with `creator` as the candidate instance creator.
  ClassClosure(DispatchTable* classTable, InstanceCreator creator);
  /// Releases the prototype.
  ~ClassClosure() override;

  /// The class-object creator of ABC classes without a native class: a
  /// class closure with the inherited creator and a new plain Object as
  /// prototype. May raise VerifyError 1107.
  static ClassClosure* createGeneric(DispatchTable* classTable);

  // ---- script-object operations ----
  bool trace(GC* gc, size_t cursor) override;
  /// ScriptObject::memorySize plus the dispatch table.
  size_t memorySize() override;
  /// Coercion to the instance type: ArgumentError 1112 unless argc is 1,
  /// TypeError 1034 when the value does not convert. May run script.
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// A new instance, initialised by the instance initialiser with
  /// argv[1..argc] (argv[0] is overwritten with the instance). May run script.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// "[class " + the instance Traits' name + "]".
  String* toString() override;
  ClassClosure* asClassClosure() override { return this; }
  /// The class Traits, or "CC{}@" and the value word when they have no name.
  void debugPrint(TextWriter& writer) override;

  // ---- prototype ----
  ScriptObject* prototype() const { return prototype_.get(); }
  /// Stores the prototype; null re-installs createInstanceFirstTime.
  void setPrototype(ScriptObject* prototype);
  /// prototype := a new plain Object (the Toplevel's Object class).
  void createPrototypeObject();
  /// prototype.constructor = this, not enumerable. May run script (setters).
  void setPrototypeConstructor();
  /// The native getter "prototype": undefined when there is none.
  ScriptValue prototypeValue() const;
  /// The native setter "prototype" of Function: objects are stored, null
  /// forms and undefined store null, anything else is TypeError 1049.
  void setPrototypeValue(ScriptValue value);

  // ---- instances ----
  DispatchTable* instanceTable() const { return dispatchTable()->instanceTable(); }
  /// The instance Traits, or null when the class has no instance table.
  Traits* instanceTraits() const;
  InstanceCreator instanceCreator() const { return creator_; }
  /// The same as construct with `creator` called with the class alone.
  ScriptValue constructWithCreator(InstanceCreator creator, int32_t argc, ScriptValue* argv);
  /// construct() with no arguments; ArgumentError 2012 unless it gives an object.
  ScriptObject* newInstanceChecked();
  bool isType(ScriptValue value);
  /// `value` when isType holds, else the null object.
  ScriptValue asType(ScriptValue value);
  /// call() without the argument-count check. May run script.
  ScriptValue coerceValue(ScriptValue value);

  // ---- instance creators ----
  /// Installed as the instance table's creator until the first construction.
  static ScriptObject* createInstanceFirstTime(ClassClosure* cls);
  /// A ScriptObject of the instance Traits' size with the class's prototype
  /// as delegate.
  static ScriptObject* createPlainInstance(ClassClosure* cls);
  /// Raises TypeError 1107 (the instance creator of Class and Boolean).
  static ScriptObject* createInstanceCorrupt(ClassClosure* cls);
  /// Raises ArgumentError 2012 on every construction.
  static ScriptObject* createCannotInstantiate(ClassClosure* cls);
  static InstanceCreator chooseInstanceCreator(DispatchTable* instanceTable, InstanceCreator candidate);
  /// The base class's creator for a class with a base instance table, else
  /// createPlainInstance. VerifyError 1107 when the base class is missing.
  static InstanceCreator inheritInstanceCreator(DispatchTable* classTable);

  // ---- errors ----
  /// Never returns: builds the message of `errorId`, constructs an error of
  /// `errorClass` with (message, errorId) and throws it. With a null class
  /// the message string of the current core is thrown instead.
  [[noreturn]] static void throwErrorWithId(ClassClosure* errorClass, int32_t errorId, String* a1 = nullptr,
                                            String* a2 = nullptr, String* a3 = nullptr);
  /// Records this class as the Toplevel's class of `role` (no effect while
  /// no Toplevel services are installed).
  void registerAs(RegisteredClass role);
  /// Makes class closures the core's error maker, unless one is set.
  static void installErrorMaker(VmCore* core);
  /// The error maker itself (VmCore::ErrorMaker).
  static ScriptValue makeErrorValue(VmCore* core, ClassClosure* errorClass, int32_t classNumber,
                                    const char* message, int32_t errorId);

 private:
  void init(InstanceCreator candidate);

  CountedBarrierPointer<ScriptObject> prototype_;  ///< counted; null until set
  InstanceCreator creator_ = nullptr;              ///< chosen once at construction
};

/// The class object of Class: construct raises TypeError 1115 naming
/// "Class$"; instances cannot be created (TypeError 1107).
class ClassClass : public ClassClosure {
 public:
  /// Allocates and constructs the class object (the builtin creator).
  static ClassClosure* create(DispatchTable* classTable);
  /// Registers itself as the Toplevel's Class class and gets a prototype.
  explicit ClassClass(DispatchTable* classTable);
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
};

}  // namespace qz
