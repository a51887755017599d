// Class closures: construction, coercion, prototypes, instance creators and
// the error choke point.
#include "vm/object/ClassClosure.h"

#include "memory/platform/Sampler.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/heap/FixedMalloc.h"
#include "memory/platform/VmPlatform.h"
#include "vm/object/ScopeChain.h"
#include "vm/core/CallFrame.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/text/TextWriter.h"

namespace qz {

namespace {

// Builds class objects, makes their instances, converts values to their type and creates the error
// objects scripts see. Behaviour that depends on the runtime comes from a per-core table of
// function pointers; this accessor returns an empty table when there is none, so callers test an
// entry before using it. Construction puts createInstanceFirstTime into the instance table and
// keeps the real creator in creator_; the first instance settles the prototype, restores the real
// creator and runs it. constructWithCreator then passes the new object to the initialiser as
// receiver.
const ClassRuntimeServices& services(const VmCore* core) {
  static const ClassRuntimeServices kNone{};
  const ClassRuntimeServices* s = core ? core->classRuntimeServices() : nullptr;
  return s ? *s : kNone;
}

// Whether the tag of `v` already satisfies builtin type `type` (no conversion).
bool tagSatisfies(ScriptValue v, BuiltinType type) {
  // Null is checked before the tag, because a null word may carry an object or string tag and
  // would otherwise pass as a value of that type.
  if (isNullValue(v)) return type == BuiltinType::Null;
  switch (valueTag(v)) {
    case TAG_OBJECT:
      // An object's tag proves no more than Object; a more specific class has to be checked
      // against its traits by the caller.
      return type == BuiltinType::Object;
    case TAG_STRING:
      return type == BuiltinType::Object || type == BuiltinType::String;
    case TAG_NAMESPACE:
      return type == BuiltinType::Namespace || type == BuiltinType::Object;
    case TAG_BOOLEAN:
      return type == BuiltinType::Boolean || type == BuiltinType::Object;
    case TAG_INT:
    case TAG_DOUBLE:
      // Numeric tags match Number but none of the narrower numeric types, so a coercion to one of
      // those takes the longer path in coerceValue.
      return type == BuiltinType::Number || type == BuiltinType::Object;
    default:
      return false;  // undefined and boxed floats
  }
}

}  // namespace

void setClassRuntimeServices(VmCore* core, const ClassRuntimeServices* s) {
  // The two flags report whether invokeEnv is set and whether any of the three environment entries
  // is. They are worked out at this moment, so an entry filled in afterwards is not reflected
  // until the table is set again.
  core->setClassServiceTable(s, s && s->invokeEnv, s && (s->invokeEnv || s->scopeOfEnv || s->methodOfEnv));
}

const ClassRuntimeServices* classRuntimeServices(const VmCore* core) { return core->classRuntimeServices(); }

ClassRuntimeServices& ownClassRuntimeServices(VmCore* core) {
  auto* own = static_cast<ClassRuntimeServices*>(core->ownClassRuntimeServices());
  if (!own) {
    void* memory = FixedMalloc::instance()->alloc(sizeof(ClassRuntimeServices), kAllocZero);
    own = new (memory) ClassRuntimeServices{};
    // The call sets both of the core's own tables, so the method environment table is handed back
    // unchanged.
    core->setOwnServiceTables(core->ownMethodEnvServices(), own);
  }
  const ClassRuntimeServices* cur = core->classRuntimeServices();
  // The caller starts from the entries now in force and can change single ones. While another
  // table is installed, each call copies it again and overwrites what was written into the own
  // table earlier.
  if (cur && cur != own) *own = *cur;
  return *own;
}

// While no core has environment entries of its own, the defaults without
// asking the owner's core: these are on the path of every call through a
// function object.
ScriptValue classInvokeEnv(const ScriptObject* owner, MethodEnv* env, int32_t argc, ScriptValue* argv) {
  if (!env) return kUndefinedValue;
  // This check has to come first to be of use: it spares the lookup of the owner's core and its
  // table. Past it, a core whose table lacks the entry still gets the default call.
  if (!VmCore::anyClassEnvEntries()) return env->call(argc, argv);
  const ClassRuntimeServices& s = services(owner->core());
  return s.invokeEnv ? s.invokeEnv(env, argc, argv) : env->call(argc, argv);
}

ScopeChain* classScopeOfEnv(const ScriptObject* owner, MethodEnv* env) {
  if (!env) return nullptr;
  if (!VmCore::anyClassEnvEntries()) return env->scope();
  const ClassRuntimeServices& s = services(owner->core());
  return s.scopeOfEnv ? s.scopeOfEnv(env) : env->scope();
}

MethodInfo* classMethodOfEnv(const ScriptObject* owner, MethodEnv* env) {
  if (!env) return nullptr;
  if (!VmCore::anyClassEnvEntries()) return env->method();
  const ClassRuntimeServices& s = services(owner->core());
  return s.methodOfEnv ? s.methodOfEnv(env) : env->method();
}

namespace {

// The Toplevel of the innermost method frame.
Toplevel* toplevelOfRunningCode(VmCore* core) {
  // Walks from the innermost frame outwards and skips frames that are not methods or have no
  // environment, since those cannot name a Toplevel.
  for (CallFrame* f = core->currentCallFrame(); f; f = f->previous) {
    if (f->isMethod() && f->methodEnv()) return f->methodEnv()->toplevel();
  }
  return nullptr;
}

}  // namespace

// ---- construction ------------------------------------------------------------

ClassClosure::ClassClosure(DispatchTable* classTable) : ScriptObject(classTable, nullptr) {
  DispatchTable* ivt = classTable->instanceTable();
  // The table's present creator is read before init replaces it, and so becomes the candidate for
  // creator_.
  init(ivt ? ivt->instanceCreator() : nullptr);
}

ClassClosure::ClassClosure(DispatchTable* classTable, InstanceCreator creator) : ScriptObject(classTable, nullptr) {
  init(creator);
}

void ClassClosure::init(InstanceCreator candidate) {
  if (!DispatchTable::genericInstanceCreator()) DispatchTable::setGenericInstanceCreator(&createPlainInstance);
  // A table some other class object already swapped must not lead back here.
  if (!candidate || candidate == &createInstanceFirstTime) candidate = &createPlainInstance;
  DispatchTable* ivt = instanceTable();
  if (ivt) {
    // The real creator is chosen now but kept aside; the table gets the first-time creator, so the
    // prototype is looked at when the first instance is made. If creator_ were
    // createInstanceFirstTime itself, that function would call itself without end.
    creator_ = chooseInstanceCreator(ivt, candidate);
    ivt->setInstanceCreator(&createInstanceFirstTime);
  } else {
    creator_ = candidate;
  }
  installErrorMaker(core());
}

ClassClosure::~ClassClosure() { prototype_.clear(); }

ClassClosure* ClassClosure::createGeneric(DispatchTable* classTable) {
  // The creator comes from the base class object, not from the instance table, and has to be known
  // before the closure is allocated because the constructor takes it.
  InstanceCreator creator = inheritInstanceCreator(classTable);
  ClassClosure* cls = allocate<ClassClosure>(classTable, creator);
  cls->createPrototypeObject();
  return cls;
}

// ---- script-object operations ----------------------------------------------

bool ClassClosure::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  if (cursor == 0) gc->shadeObject(prototype_.get());
  return more;
}

size_t ClassClosure::memorySize() { return ScriptObject::memorySize() + GC::sizeOf(dispatchTable()); }

ScriptValue ClassClosure::call(int32_t argc, ScriptValue* argv) {
  // Calling a class is a conversion of exactly one value. argv[0] is the receiver and is not
  // counted in argc, so the value is argv[1].
  if (argc != 1) throwError(this, ErrorId::ClassCoercionArgumentCount, core()->decimalStringOfInt(argc));
  return coerceValue(argv[1]);
}

ScriptValue ClassClosure::construct(int32_t argc, ScriptValue* argv) {
  DispatchTable* ivt = instanceTable();
  if (!ivt) return ScriptObject::construct(argc, argv);
  return constructWithCreator(nullptr, argc, argv);
}

ScriptValue ClassClosure::constructWithCreator(InstanceCreator creator, int32_t argc, ScriptValue* argv) {
  DispatchTable* ivt = instanceTable();
  if (!ivt) return ScriptObject::construct(argc, argv);
  // 1. The instance from the creator (the table's unless one is given).
  InstanceCreator make = creator ? creator : ivt->instanceCreator();
  // On the first construction this is normally createInstanceFirstTime, which replaces itself in
  // the table. A creator passed in by the caller bypasses that step, and with it the lookup of a
  // missing prototype.
  ScriptObject* obj = make(this);
  // With no sampler anywhere this costs one relaxed load.
  if (Sampler::anyInstalled()) [[unlikely]] {
    VmCore* c = core();
    Sampler* sampler = c->sampler();
    // The sampler is told before the initialiser runs, so objects made inside the initialiser are
    // recorded after this one.
    if (sampler && c->isSampling()) sampler->recordNewObject(obj, reinterpret_cast<uintptr_t>(this));
  }
  // 2. It is the receiver of the initialiser.
  ScriptValue result = obj->toValue();
  // Slot 0 is overwritten here, so argv needs room for the receiver even when argc is 0.
  argv[0] = result;
  // 3. The initialiser's result is ignored.
  if (MethodEnv* init = ivt->initEnv()) classInvokeEnv(this, init, argc, argv);
  // 4.
  return result;
}

String* ClassClosure::toString() {
  VmCore* c = core();
  Traits* t = instanceTraits();
  String* open = c->internLatin1Chars("[class ", 7);
  // For a class named Array the result is "[class Array]". The 7 above is the length of the
  // opening text including its space.
  return c->joinStrings(c->joinStrings(open, t ? t->name() : nullptr), c->charString(']'));
}

void ClassClosure::debugPrint(TextWriter& writer) {
  Traits* t = traits();
  if (t && t->name()) {
    writer.write(t);
    return;
  }
  writer.write("CC{}@");
  writer.writeHexLower(toValue());
}

// ---- prototype ------------------------------------------------------------------

void ClassClosure::setPrototype(ScriptObject* prototype) {
  prototype_.set(gc(), this, prototype);
  // Without a prototype the next construction must pick one up again.
  if (!prototype) {
    if (DispatchTable* ivt = instanceTable()) ivt->setInstanceCreator(&createInstanceFirstTime);
  }
}

void ClassClosure::createPrototypeObject() {
  // Null while the Toplevel has no Object class (it must be made first).
  ScriptObject* proto = ObjectClass::createPlainObjectOf(core(), toplevel());
  if (proto) setPrototype(proto);
}

void ClassClosure::setPrototypeConstructor() {
  ScriptObject* proto = prototype();
  if (!proto) return;
  ScriptValue name = stringToValue(core()->constructorStr);
  // The property is stored before its enumerable flag is cleared, so there is an entry to mark.
  // Enumeration of the prototype then leaves out "constructor".
  proto->setByValue(name, toValue());
  proto->setEnumerableByValue(name, false);
}

ScriptValue ClassClosure::prototypeValue() const {
  ScriptObject* proto = prototype();
  return proto ? proto->toValue() : kUndefinedValue;
}

void ClassClosure::setPrototypeValue(ScriptValue value) {
  // Undefined, and any word ordered at or below it, clears the prototype through the last line.
  // Anything above it has to be an object or the error is thrown.
  if (value > kUndefinedValue) {
    if (!isObjectValue(value)) throwError(this, ErrorId::PrototypeNotObject);
    setPrototype(valueObject(value));
    return;
  }
  setPrototype(nullptr);
}

// ---- instances ----------------------------------------------------------------------

Traits* ClassClosure::instanceTraits() const {
  DispatchTable* ivt = instanceTable();
  return ivt ? ivt->traits() : nullptr;
}

ScriptObject* ClassClosure::newInstanceChecked() {
  // The single slot is for the receiver, which construct fills in; with argc 0 no further slots
  // are needed.
  ScriptValue argv[1] = {kNullObjectValue};
  ScriptValue result = construct(0, argv);
  // construct can be overridden, so the result is checked before it is used as an object.
  if (!isObjectValue(result)) throwCannotInstantiate();
  return valueObject(result);
}

bool ClassClosure::isType(ScriptValue value) { return valueIsType(value, instanceTraits()); }

ScriptValue ClassClosure::asType(ScriptValue value) { return isType(value) ? value : kNullObjectValue; }

ScriptValue ClassClosure::coerceValue(ScriptValue value) {
  Traits* t = instanceTraits();
  // Cheapest answers first: a class without instance traits lets any value through, and a matching
  // tag needs no conversion. The integer 5 passes unchanged for Number, while for String it goes
  // on to the coerce service.
  if (!t || tagSatisfies(value, t->builtinType())) return value;
  const ClassRuntimeServices& s = services(core());
  if (s.coerce) return s.coerce(toplevel(), value, t);
  // Without the Toplevel's coercion only values already of the type pass.
  if (valueIsType(value, t)) return value;
  throwError(this, ErrorId::TypeCoercionFailed, valueToString(core(), value), t->nameString());
}

// ---- instance creators ------------------------------------------------------------

ScriptObject* ClassClosure::createInstanceFirstTime(ClassClosure* cls) {
  // 1. A class without prototype gets the Object prototype.
  if (!cls->prototype()) {
    const ClassRuntimeServices& s = services(cls->core());
    ClassClosure* objectClass =
        s.registeredClass ? s.registeredClass(cls->toplevel(), RegisteredClass::Object) : nullptr;
    // If the service or the Object class is not there yet, the prototype stays null and the
    // instance is made without one.
    if (objectClass && objectClass->prototype()) cls->prototype_.set(cls->gc(), cls, objectClass->prototype());
  }
  // 2. From now on the chosen creator runs directly.
  DispatchTable* ivt = cls->instanceTable();
  // The table is updated before the creator runs, so constructions started from inside it already
  // go straight to creator_. setPrototype(nullptr) puts the first-time creator back.
  if (ivt) ivt->setInstanceCreator(cls->creator_);
  // 3.
  return cls->creator_(cls);
}

ScriptObject* ClassClosure::createPlainInstance(ClassClosure* cls) {
  return ScriptObject::create(cls->instanceTable(), cls->prototype());
}

// Has the signature of a creator so that it can sit in an instance table, but it throws instead of
// returning an object.
ScriptObject* ClassClosure::createInstanceCorrupt(ClassClosure* cls) { throwError(cls, ErrorId::CorruptAbc); }

ScriptObject* ClassClosure::createCannotInstantiate(ClassClosure* cls) { cls->throwCannotInstantiate(); }

InstanceCreator ClassClosure::chooseInstanceCreator(DispatchTable* ivt, InstanceCreator candidate) {
  Traits* t = ivt->traits();
  const ClassRuntimeServices& s = services(t ? t->core() : nullptr);
  // 1. Sealed subclasses of Array get their own creator unless the code's
  //    flags keep the plain one.
  if (s.arrayPlainCreator && candidate == s.arrayPlainCreator && t && !t->isDynamic() &&
      s.arraySealedSubclassCreator) {
    VmCore* core = t->core();
    uint32_t flags = core ? core->currentBehaviorFlags() : 0;
    // The flags are read while the class object is being built, and the outcome stays in creator_.
    // If the flag is set, control goes on to the steps below, where the candidate can still be
    // replaced.
    if (!(flags & kBehaviorSealedArraySubclassPlain)) return s.arraySealedSubclassCreator;
  }
  // 2. Array itself.
  if (t && t->builtinType() == BuiltinType::Array && s.arrayCreator) return s.arrayCreator;
  // 3. A base that forbids subclasses from other blocks.
  Traits* base = t ? t->base() : nullptr;
  // The class object itself is still created; the error comes only when an instance is requested.
  // A subclass from the same pool as its base is not affected.
  if (base && base->hasFlag(kTraitsNoForeignSubclass) && base->pool() != t->pool()) return &createCannotInstantiate;
  // 4.
  return candidate;
}

InstanceCreator ClassClosure::inheritInstanceCreator(DispatchTable* classTable) {
  DispatchTable* ivt = classTable->instanceTable();
  // Without a base there is nothing to inherit, and the plain creator serves.
  if (!ivt || !ivt->base()) return &createPlainInstance;
  // The base class object is the last value of the class initialiser's scope.
  VmCore* core = classTable->traits() ? classTable->traits()->core() : VmCore::currentCore();
  const ClassRuntimeServices& s = services(core);
  MethodEnv* init = classTable->initEnv();
  ScopeChain* scope = !init ? nullptr : s.scopeOfEnv ? s.scopeOfEnv(init) : init->scope();
  // An absent or empty scope yields null here, which leads to the CorruptAbc error below instead
  // of a read before the first scope value.
  ScriptValue baseValue = (scope && scope->size() > 0) ? scope->scope(scope->size() - 1) : kNullObjectValue;
  ClassClosure* baseClass = isObjectValue(baseValue) ? valueObject(baseValue)->asClassClosure() : nullptr;
  if (!baseClass) throwError(ErrorOrigin(core, classTable->toplevel()), ErrorId::CorruptAbc);
  InstanceCreator creator = baseClass->instanceCreator();
  // The special Array creators belong to one class and are not passed down; they are turned back
  // into the plain one. For a sealed subclass of Array, chooseInstanceCreator then sees the plain
  // creator as candidate and can select the sealed one.
  if (s.arrayPlainCreator && (creator == s.arraySealedSubclassCreator || creator == s.arrayCreator)) {
    creator = s.arrayPlainCreator;
  }
  return creator;
}

// ---- errors ------------------------------------------------------------------------------

namespace {

ScriptValue constructError(ClassClosure* errorClass, String* message, int32_t errorId) {
  // Slot 0 is a placeholder that construct replaces with the new error object. argc is 2 because
  // only the message and the number count as arguments.
  ScriptValue argv[3] = {kNullObjectValue, stringToValue(message), intToValue(errorId)};
  return errorClass->construct(2, argv);
}

}  // namespace

void ClassClosure::throwErrorWithId(ClassClosure* errorClass, int32_t errorId, String* a1, String* a2, String* a3) {
  if (!errorClass) {
    // No class to build the error with: the core throws the message itself.
    VmCore* core = VmCore::currentCore();
    if (!core) {
      // Without a core there is neither a message table nor a way to throw into script, so the
      // process ends here.
      logOutput("error: script error with no core\n");
      std::abort();
    }
    // This call must not return, because the lines below use errorClass, which is null in this
    // branch.
    core->throwErrorOfClass(nullptr, errorId, a1, a2, a3);
  }
  VmCore* core = errorClass->core();
  String* message = core->buildErrorMessage(errorId, a1, a2, a3);
  ScriptValue error = constructError(errorClass, message, errorId);
  core->throwValue(error);
}

void ClassClosure::registerAs(RegisteredClass role) {
  const ClassRuntimeServices& s = services(core());
  if (s.registerClass) s.registerClass(toplevel(), role, this);
}

void ClassClosure::installErrorMaker(VmCore* core) {
  // The first class object built for a core installs the function; an error maker already set is
  // kept.
  if (core && !core->errorMaker()) core->setErrorMaker(&makeErrorValue);
}

ScriptValue ClassClosure::makeErrorValue(VmCore* core, ClassClosure* errorClass, int32_t classNumber,
                                         const char* message, int32_t errorId) {
  // A class passed in directly is used as it is. The lookup by number runs only without one, and a
  // negative number skips it.
  if (!errorClass && classNumber >= 0) {
    const ClassRuntimeServices& s = services(core);
    // The service's answer is preferred; otherwise the nearest method on the call stack decides.
    // If neither gives a Toplevel, errorClass stays null and the text alone is returned.
    Toplevel* toplevel = s.currentToplevel ? s.currentToplevel(core) : toplevelOfRunningCode(core);
    if (toplevel && s.builtinClass) errorClass = s.builtinClass(toplevel, classNumber);
  }
  String* text = core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(message),
                                          static_cast<int32_t>(std::strlen(message)));
  // No class yet (bootstrap): the message itself is the thrown value.
  if (!errorClass) return stringToValue(text);
  return constructError(errorClass, text, errorId);
}

// ---- Class ------------------------------------------------------------------------------

ClassClosure* ClassClass::create(DispatchTable* classTable) {
  // This has to precede the allocation: the constructor reads the table's creator and keeps it in
  // creator_. Afterwards the table holds createInstanceFirstTime, which hands over to the throwing
  // creator when an instance is requested.
  if (DispatchTable* ivt = classTable->instanceTable()) ivt->setInstanceCreator(&createInstanceCorrupt);
  return allocate<ClassClass>(classTable);
}

ClassClass::ClassClass(DispatchTable* classTable) : ClassClosure(classTable) {
  registerAs(RegisteredClass::Class);
  // May leave the class without a prototype if the Toplevel has no Object class at this point;
  // createInstanceFirstTime is not a remedy here, as its creator throws.
  createPrototypeObject();
}

ScriptValue ClassClass::construct(int32_t /*argc*/, ScriptValue* /*argv*/) {
  // The override throws before any creator is consulted, so the arguments are not looked at.
  throwError(this, ErrorId::NotAConstructor, core()->classDollarStr);
}

}  // namespace qz
