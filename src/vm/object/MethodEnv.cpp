/*
 * Pairs a method with the scope chain it was created in and does what running code asks of that
 * pair: property and super access, scope lookup, enumeration, and making objects, functions,
 * classes and activations. Creation checks the method against its scope, then hands the finished
 * environment to the setup service. Names become a Binding through bindingOf, and the kind of that
 * binding picks the path. Work that needs the Toplevel goes through the core's MethodEnvServices
 * table, whose entries may be null and are tested before use. A lookup that reaches a script's
 * global can run that script first.
 */
#include "vm/object/MethodEnv.h"

#include <cassert>
#include <cmath>
#include <new>
#include <vector>

#include "memory/gc/AllocFlags.h"
#include "memory/heap/FixedMalloc.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/ScopeChain.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodInfo.h"
#include "vm/object/MethodSignature.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/text/StringBuilder.h"

namespace qz {

namespace {

String* nameText(VmCore* core, const Multiname* name) {
  StringBuilder sb(core);
  if (name) name->print(sb, MultinameForm::Message);
  return sb.toString();
}

void writeTraitsName(TextWriter& w, const Traits* t) {
  if (!t) {
    w.write("*");
  } else if (t->name()) {
    Multiname::printNamespaceAndName(w, t->ns(), t->name());
  } else {
    w.write("Traits@").writeHexLower(reinterpret_cast<uintptr_t>(t));
  }
}

String* traitsText(VmCore* core, const Traits* t) {
  StringBuilder sb(core);
  writeTraitsName(sb, t);
  return sb.toString();
}

bool isPublicName(const Multiname* name) {
  for (uint32_t i = 0; i < name->namespaceCount(); ++i) {
    Namespace* ns = name->namespaceAt(i);
    if (ns && ns->isPublic()) return true;
  }
  return false;
}

/// Holds both halves of the activation word once both exist.
struct ActivationPair : CollectedObject {
  DispatchTable* table;
  // Really a WeakKeyTable, stored under this type by reinterpret_cast in methodClosureTable and
  // cast back there. Don't use it as a ScriptObject.
  ScriptObject* closures;
};

}  // namespace

void setMethodEnvServices(VmCore* core, const MethodEnvServices* services) {
  core->setMethodEnvServiceTable(services);
}

const MethodEnvServices* methodEnvServices(const VmCore* core) { return core->methodEnvServices(); }

// Gives the core's own writable service table, made on first use. The caller fills in fields and
// then installs the table with setMethodEnvServices, as the MethodClosureClass constructor does;
// until then the core goes on using the one it had.
MethodEnvServices& ownMethodEnvServices(VmCore* core) {
  auto* own = static_cast<MethodEnvServices*>(core->ownMethodEnvServices());
  if (!own) {
    void* memory = FixedMalloc::instance()->alloc(sizeof(MethodEnvServices), kAllocZero);
    own = new (memory) MethodEnvServices{};
    // Both owned tables are set by one call, so the class-runtime table the core already owns is
    // passed back in to keep it.
    core->setOwnServiceTables(own, core->ownClassRuntimeServices());
  }
  const MethodEnvServices* cur = core->methodEnvServices();
  // Starts from the table in force, so that installing this one later loses no entry. Once the own
  // table is the installed one, nothing is copied and earlier changes stay.
  if (cur && cur != own) *own = *cur;
  return *own;
}

// Looks a name up among the declared members of a type. 0 means no binding, and also covers a null
// type or name, so callers can pass the result of traitsOf unchecked.
Binding bindingOf(Traits* traits, const Multiname* name) {
  if (!traits || !name) return 0;
  // These names can't be settled from the type alone: attributes are not declared members, and a
  // runtime name or namespace is not known from the Multiname itself.
  if (name->flags() & (Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName)) return 0;
  if (!name->name()) return 0;
  TraitsBindings* tb = traits->getBindings();
  if (!tb) return 0;
  if (NamespaceSet* set = name->namespaceSet()) {
    uint32_t n = set->count();
    // An empty set can match nothing. Returning here also keeps list.data() of an empty vector out
    // of the search.
    if (n == 0) return 0;
    std::vector<Namespace*> list(n);
    for (uint32_t i = 0; i < n; ++i) list[i] = set->namespaceAt(i);
    return tb->findInSet(name->name(), list.data(), n, nullptr);
  }
  Namespace* ns = name->singleNamespace();
  if (!ns) return 0;
  return tb->findBinding(name->name(), ns);
}

// ---- construction ------------------------------------------------------------------------

MethodEnv::MethodEnv(MethodInfo* method, ScopeChain* scope) : invokerWord_(method->invokerWord()) {
  method_.setAt(method);
  scope_.setAt(scope);
}

MethodEnv::~MethodEnv() = default;

// Refuses a method whose declaring type differs from the type of the scope's table. Two nulls
// count as equal, so a method without a declarer passes with a scope that has no table. The create
// functions call this before they allocate, so a refused method leaves no environment behind.
void MethodEnv::checkDeclarer(MethodInfo* method, ScopeChain* scope) {
  Traits* declarer = method->declaringTraits();
  DispatchTable* table = scope ? scope->dispatchTable() : nullptr;
  Traits* scopeTraits = table ? table->traits() : nullptr;
  if (declarer == scopeTraits) return;
  VmCore* core = method->core();
  StringBuilder sb(core);
  sb.write("ERROR ");
  method->printName(sb);
  sb.write(" ");
  writeTraitsName(sb, declarer);
  sb.write(" ");
  writeTraitsName(sb, scopeTraits);
  sb.write("\n");
  // Written to the console before the throw, because the CorruptAbc error carries none of these
  // names.
  core->console(sb.text());
  throwError(core, ErrorId::CorruptAbc);
}

// Runs after the constructor, so the service gets an environment whose method and scope are
// already in place. Without a service the invoker word copied from the method stays as it is.
void MethodEnv::setupEntry() {
  if (MethodSetupService* s = methodSetupServiceOf(core())) s->setupEnvironment(this);
}

MethodEnv* MethodEnv::create(GC* gc, MethodInfo* method, ScopeChain* scope) {
  checkDeclarer(method, scope);
  auto* env = new (gc, ExactTrace) MethodEnv(method, scope);
  env->setupEntry();
  return env;
}

bool MethodEnv::trace(GC* gc, size_t /*cursor*/) {
  if (scope_.get()) gc->shadeObject(scope_.get());
  // The word carries a tag in its two low bits, so these must be masked off before the collector
  // gets the address. Whatever the tag, the rest is one collected object: a dispatch table, a
  // closure table or a pair of both. An empty word masks to null and is skipped.
  if (void* a = reinterpret_cast<void*>(activation_ & ~uintptr_t{3})) gc->shadeObject(a);
  if (method_.get()) gc->shadeObject(method_.get());
  return false;
}

FunctionEnv* FunctionEnv::create(GC* gc, MethodInfo* method, ScopeChain* scope) {
  checkDeclarer(method, scope);
  auto* env = new (gc, ExactTrace) FunctionEnv(method, scope);
  env->setupEntry();
  return env;
}

FunctionEnv::~FunctionEnv() { callee_.clear(); }

bool FunctionEnv::trace(GC* gc, size_t cursor) {
  MethodEnv::trace(gc, cursor);
  if (callee_) gc->shadeObject(callee_.get());
  return false;
}

// Closes a loop: the FunctionObject holds this environment and the environment holds the function.
// Both ends are traced, and createArgumentsObject reads the callee from here.
void FunctionEnv::setCallee(ScriptObject* f) { callee_.set(gc(), this, f); }

ScriptEnv* ScriptEnv::create(GC* gc, MethodInfo* method, ScopeChain* scope) {
  checkDeclarer(method, scope);
  auto* env = new (gc, ExactTrace) ScriptEnv(method, scope);
  env->setupEntry();
  return env;
}

ScriptEnv::~ScriptEnv() { global_.clear(); }

bool ScriptEnv::trace(GC* gc, size_t cursor) {
  MethodEnv::trace(gc, cursor);
  if (global_) gc->shadeObject(global_.get());
  return false;
}

void ScriptEnv::setGlobal(ScriptObject* g) { global_.set(gc(), this, g); }

// Gives the script's global object and runs the script's entry the first time. After a successful
// run the stored global is returned at once and the entry doesn't run again.
ScriptObject* ScriptEnv::ensureGlobal() {
  if (ScriptObject* g = global()) return g;
  // Lazy script initialisation: a script whose entry throws leaves no
  // global behind, so the next lookup runs it again.
  VmCore* c = core();
  ScriptObject* g = nullptr;
  guardScript(
      c, kTryFrameNative,
      [&] {
        // This stores the global in the environment before the entry runs. A lookup made by the
        // entry that leads back to this script therefore gets the half-initialised global instead
        // of starting the script a second time.
        g = initScriptGlobal(this);
        ScriptValue argv[1] = {objectToValue(g)};
        call(0, argv);
      },
      [&](ThrownValue* record) {
        // The global was stored before the entry ran, so it has to be taken out again here. The
        // exception is then passed on to whoever asked for the global.
        global_.clear();
        c->raiseException(record);
      });
  return g;
}

// ---- bookkeeping -----------------------------------------------------------------------

DispatchTable* MethodEnv::dispatchTable() const { return scope_.get() ? scope_.get()->dispatchTable() : nullptr; }

Toplevel* MethodEnv::toplevel() const {
  DispatchTable* t = dispatchTable();
  return t ? t->toplevel() : nullptr;
}

LoadedAbc* MethodEnv::abc() const { return scope_.get() ? scope_.get()->abc() : nullptr; }

ScriptValue MethodEnv::callWithoutInvoker(int32_t argc, ScriptValue* argv) {
  MethodInfo* m = method();
  // The generic entry gets the environment itself, from which it can reach both method and scope.
  if (MethodInvoker entry = m->genericEntry()) return entry(this, argc, argv);
  // Without an execution layer only the synthetic initialiser (whose body
  // returns nothing) can run; anything else needs compiled code.
  if (m->methodIndex() == -1 && !m->abcRecord() && !m->isNative()) return kUndefinedValue;
  throwError(this, ErrorId::CorruptAbc);
}

void MethodEnv::countInvocation() {
  const MethodEnvServices* s = core()->methodEnvServices();
  MethodInfo* m = method();
  // Methods without an index (-1), or without an ABC block to hold the counters, are not counted.
  // invocationCount tests the same conditions and answers 0 for them.
  if (m->methodIndex() < 0 || !abc() || !s || !s->abcInvocationCounter) return;
  if (uint64_t* counter = s->abcInvocationCounter(abc(), static_cast<uint32_t>(m->methodIndex()))) ++*counter;
}

uint64_t MethodEnv::invocationCount() const {
  const MethodEnvServices* s = core()->methodEnvServices();
  MethodInfo* m = method();
  if (m->methodIndex() < 0 || !abc() || !s || !s->abcInvocationCounter) return 0;
  uint64_t* counter = s->abcInvocationCounter(abc(), static_cast<uint32_t>(m->methodIndex()));
  return counter ? *counter : 0;
}

// ---- errors ----------------------------------------------------------------------------

void MethodEnv::argcError(int32_t argc) {
  MethodInfo* m = method();
  argcErrorNamed(m->formatName(m->declaringTraits()), argc);
}

void MethodEnv::argcErrorNamed(String* name, int32_t argc) {
  MethodInfo* m = method();
  // The message quotes the number of required parameters, which is read from the signature, so the
  // signature has to be resolved first.
  if (!m->isResolved()) m->resolveSignature(toplevel());
  MethodSignature* sig = m->getSignature();
  VmCore* c = core();
  throwError(this, ErrorId::ArgumentCountMismatch, name,
             c->decimalStringOfInt(static_cast<int32_t>(sig->requiredCount())), c->decimalStringOfInt(argc));
}

ScriptObject* MethodEnv::protoOf(ScriptValue value) {
  const MethodEnvServices* s = core()->methodEnvServices();
  return (s && s->toPrototype) ? s->toPrototype(toplevel(), value) : nullptr;
}

// An object answers for itself; other values need the service. The result can be null, which
// bindingOf takes as no binding and traitsText prints as "*".
Traits* MethodEnv::traitsOf(ScriptValue value) {
  if (isObjectValue(value)) return valueObject(value)->traits();
  const MethodEnvServices* s = core()->methodEnvServices();
  return (s && s->traitsOfValue) ? s->traitsOfValue(toplevel(), value) : nullptr;
}

// ---- arguments -------------------------------------------------------------------------

ScriptObject* MethodEnv::createRestArray(ScriptValue* argv, int32_t argc) {
  const MethodEnvServices* s = core()->methodEnvServices();
  if (!s || !s->newArray) throwError(this, ErrorId::CorruptAbc);
  auto params = static_cast<int32_t>(method()->getSignature()->paramCount());
  // argc does not count the receiver in argv[0], so the declared parameters are argv[1] to
  // argv[params]. With argc 5 and 2 parameters, n is 3 and the rest starts at argv[3]. With argc 1
  // and 2 parameters, n would be -1 and is raised to 0, giving an empty array.
  int32_t n = argc - params;
  if (n < 0) n = 0;
  return s->newArray(toplevel(), n, n ? argv + 1 + params : nullptr);
}

ScriptObject* MethodEnv::createArgumentsObject(ScriptValue* argv, int32_t argc) {
  const MethodEnvServices* s = core()->methodEnvServices();
  if (!s || !s->newArray) throwError(this, ErrorId::CorruptAbc);
  ScriptObject* args = s->newArray(toplevel(), argc, argv + 1);
  ScriptValue calleeValue = kNullObjectValue;
  // A method bound to a type reports a closure over this environment and the current receiver, so
  // calling the callee later keeps the same receiver. A plain function reports its own function
  // object. Where neither can be had, callee is the null object.
  if (method()->hasFlag(kMethodBoundToTraits)) {
    if (s->newMethodClosure) calleeValue = objectToValue(s->newMethodClosure(this, argv[0]));
  } else if (ScriptObject* f = callee()) {
    calleeValue = objectToValue(f);
  }
  ScriptValue key = stringToValue(core()->calleeStr);
  args->setByValue(key, calleeValue);
  // Set after the store, since the property must exist before it can be hidden from for-in loops
  // over the arguments.
  args->setEnumerableByValue(key, false);
  return args;
}

// ---- indexed access --------------------------------------------------------------------

ScriptValue MethodEnv::getOnPrimitive(ScriptValue value, String* name) {
  if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
  // A primitive has no properties of its own here, so the search begins at the prototype of its
  // type. Null and undefined have been turned away above, each with its own error.
  ScriptObject* proto = protoOf(value);
  if (!proto) throwError(this, ErrorId::PropertyNotFound, name, traitsText(core(), traitsOf(value)));
  // NOTE: the error of a miss names the prototype's own type.
  return proto->getFromDelegatesOrThrow(stringToValue(name), proto);
}

// Throws in every case; the value only decides which error. The indexed setters rely on this,
// because they use valueObject(value) right after the call without testing again.
void MethodEnv::setOnNonObject(ScriptValue value, String* name) {
  if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
  throwError(this, ErrorId::CannotCreateProperty, name, traitsText(core(), traitsOf(value)));
}

ScriptValue MethodEnv::getIntIndexedProperty(ScriptValue value, int32_t index) {
  if (isObjectValue(value)) {
    // Index access takes an unsigned number, so a negative index becomes a string key: 7 is read
    // as index 7, while -1 is read as the property named "-1". A plain cast would turn -1 into
    // 4294967295.
    if (index >= 0) return valueObject(value)->getByIndex(static_cast<uint32_t>(index));
    return valueObject(value)->getByValue(stringToValue(core()->uniqueIntString(index)));
  }
  return getOnPrimitive(value, core()->uniqueIntString(index));
}

ScriptValue MethodEnv::getUintIndexedProperty(ScriptValue value, uint32_t index) {
  if (isObjectValue(value)) return valueObject(value)->getByIndex(index);
  return getOnPrimitive(value, core()->internUintString(index));
}

static bool isUintIndex(double d) { return d >= 0 && d <= 4294967295.0 && d == std::floor(d); }

ScriptValue MethodEnv::getDoubleIndexedProperty(ScriptValue value, double index) {
  if (isObjectValue(value)) {
    if (isUintIndex(index)) return valueObject(value)->getByIndex(static_cast<uint32_t>(index));
    return valueObject(value)->getByValue(stringToValue(core()->internDoubleString(index)));
  }
  return getOnPrimitive(value, core()->internDoubleString(index));
}

void MethodEnv::setIntIndexedProperty(ScriptValue value, int32_t index, ScriptValue v) {
  if (!isObjectValue(value)) setOnNonObject(value, core()->uniqueIntString(index));
  if (index >= 0) valueObject(value)->setByIndex(static_cast<uint32_t>(index), v);
  else valueObject(value)->setByValue(stringToValue(core()->uniqueIntString(index)), v);
}

void MethodEnv::setUintIndexedProperty(ScriptValue value, uint32_t index, ScriptValue v) {
  if (!isObjectValue(value)) setOnNonObject(value, core()->internUintString(index));
  valueObject(value)->setByIndex(index, v);
}

void MethodEnv::setDoubleIndexedProperty(ScriptValue value, double index, ScriptValue v) {
  if (!isObjectValue(value)) setOnNonObject(value, core()->internDoubleString(index));
  if (isUintIndex(index)) valueObject(value)->setByIndex(static_cast<uint32_t>(index), v);
  else valueObject(value)->setByValue(stringToValue(core()->internDoubleString(index)), v);
}

// ---- property operations ---------------------------------------------------------------

void MethodEnv::initProperty(ScriptValue object, const Multiname* name, ScriptValue value, DispatchTable* table) {
  // A table given by the caller decides the type, even where the object's own type is more
  // derived.
  Traits* t = table ? table->traits() : traitsOf(object);
  Binding b = bindingOf(t, name);
  if (bindingKind(b) == BindingKind::ConstSlot) {
    // The declaring type is the highest base that still has the binding.
    Traits* declarer = t;
    while (declarer->base() && bindingOf(declarer->base(), name) == b) declarer = declarer->base();
    // Only an initialiser of the declaring type may write a constant. If A declares it and B
    // extends A, A's initialiser may run on a B object: t is then B, but the walk above ends at A
    // and the write is allowed. B's own initialiser is refused for the same constant.
    MethodInfo* m = method();
    if (m->declaringTraits() != declarer || !m->isInitializerOf()) {
      throwError(this, ErrorId::WriteToReadOnly, nameText(core(), name), traitsText(core(), declarer));
    }
    // With the check passed, the constant is treated as a variable slot with the same id. Both
    // write paths below then store it like any other slot and don't refuse it as read-only.
    b = makeBinding(BindingKind::VarSlot, bindingId(b));
  }
  const MethodEnvServices* s = core()->methodEnvServices();
  if (s && s->setPropertyWithBinding) {
    s->setPropertyWithBinding(toplevel(), object, name, value, table, b);
    return;
  }
  // Without a Toplevel: the object model's own paths.
  if (!isObjectValue(object)) setOnNonObject(object, nameText(core(), name));
  ScriptObject* obj = valueObject(object);
  if (bindingKind(b) == BindingKind::VarSlot) obj->setSlotValue(bindingId(b), value);
  else if (b == 0) obj->setByMultiname(name, value);
  else
    throwError(this, ErrorId::CannotCreateProperty, nameText(core(), name), traitsText(core(), t));
}

ScriptValue MethodEnv::deleteProperty(ScriptValue value, const Multiname* name) {
  if (!isObjectValue(value)) {
    if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
    throwError(this, ErrorId::CannotDeleteProperty, nameText(core(), name), traitsText(core(), traitsOf(value)));
  }
  ScriptObject* obj = valueObject(value);
  Binding b = bindingOf(obj->traits(), name);
  if (b != 0) {
    // A declared member can't be deleted, and the answer is false without an error. XML is the
    // exception: a child element may have the same public name as a method of the XML class, so a
    // binding to such a method doesn't stop the delete from reaching the children.
    bool xml = asXMLObject(value) || asXMLListObject(value);
    if (!(bindingKind(b) == BindingKind::Method && xml && isPublicName(name))) return kFalseValue;
  }
  return booleanToValue(obj->deleteByMultiname(name));
}

ScriptValue MethodEnv::getDescendants(ScriptValue value, const Multiname* name) {
  if (isObjectValue(value)) return valueObject(value)->getDescendants(name);
  if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
  throwError(this, ErrorId::DescendantsNotSupported, traitsText(core(), traitsOf(value)));
}

void MethodEnv::checkFilter(ScriptValue value) {
  if (asXMLObject(value) || asXMLListObject(value)) return;
  throwError(this, ErrorId::FilterNotSupported, traitsText(core(), traitsOf(value)));
}

Namespace* MethodEnv::internNamespaceValue(ScriptValue value) {
  if (!isNamespaceValue(value)) throwError(this, ErrorId::IllegalNamespaceValue);
  return core()->uniqueNamespace(valueNamespace(value));
}

// ---- super access ----------------------------------------------------------------------

ScriptValue MethodEnv::callSuper(const Multiname* name, int32_t argc, ScriptValue* argv) {
  // The base comes from the table of this environment's scope, not from the receiver. If C extends
  // B extends A and a method of B runs on a C object, super means A. Starting from the receiver
  // would find B again and call the same method without end. Without a base, bindingOf answers 0
  // and an error case is reached before base is used.
  DispatchTable* base = dispatchTable() ? dispatchTable()->base() : nullptr;
  Traits* baseTraits = base ? base->traits() : nullptr;
  Binding b = bindingOf(baseTraits, name);
  VmCore* c = core();
  switch (bindingKind(b)) {
    case BindingKind::Method:
      // Calls the base's environment directly, so an override in the receiver's class is passed
      // over.
      return base->methodEnv(bindingId(b))->call(argc, argv);
    case BindingKind::VarSlot:
    case BindingKind::ConstSlot: {
      ScriptObject* f = isObjectValue(argv[0]) ? valueObject(argv[0])->getSlotObject(bindingId(b)) : nullptr;
      if (!f) throwError(this, ErrorId::NotAFunction, c->valueStr);
      return f->call(argc, argv);
    }
    case BindingKind::Getter:
    case BindingKind::GetSet: {
      // The getter gets an array of its own, holding just the receiver. The caller's argv stays
      // untouched for the second call, which passes the original receiver and arguments to the
      // function the getter returned.
      ScriptValue receiver[1] = {argv[0]};
      ScriptValue f = base->methodEnv(bindingId(b))->call(0, receiver);
      if (!isObjectValue(f)) throwError(this, ErrorId::NotAFunction, c->valueStr);
      return valueObject(f)->call(argc, argv);
    }
    case BindingKind::Setter:
      throwError(this, ErrorId::ReadOfWriteOnly, nameText(c, name), traitsText(c, baseTraits));
    default:
      throwError(this, ErrorId::MethodNotFound, nameText(c, name), traitsText(c, baseTraits));
  }
}

ScriptValue MethodEnv::getSuper(ScriptValue receiver, const Multiname* name) {
  DispatchTable* base = dispatchTable() ? dispatchTable()->base() : nullptr;
  Traits* baseTraits = base ? base->traits() : nullptr;
  Binding b = bindingOf(baseTraits, name);
  VmCore* c = core();
  if (isNullOrUndefined(receiver)) throwError(this, missingReceiverError(receiver));
  switch (bindingKind(b)) {
    case BindingKind::Method: {
      const MethodEnvServices* s = core()->methodEnvServices();
      if (!s || !s->newMethodClosure) throwError(this, ErrorId::CorruptAbc);
      // Reading a method without calling it gives a closure over the base's environment and this
      // receiver, so a later call still runs the base's version.
      return objectToValue(s->newMethodClosure(base->methodEnv(bindingId(b)), receiver));
    }
    case BindingKind::VarSlot:
    case BindingKind::ConstSlot:
      if (!isObjectValue(receiver))
        throwError(this, ErrorId::PropertyNotFound, nameText(c, name), traitsText(c, baseTraits));
      return valueObject(receiver)->getSlotValue(bindingId(b));
    case BindingKind::Getter:
    case BindingKind::GetSet: {
      ScriptValue argv[1] = {receiver};
      return base->methodEnv(bindingId(b))->call(0, argv);
    }
    case BindingKind::Setter:
      throwError(this, ErrorId::ReadOfWriteOnly, nameText(c, name), traitsText(c, baseTraits));
    default:
      throwError(this, ErrorId::PropertyNotFound, nameText(c, name), traitsText(c, baseTraits));
  }
}

void MethodEnv::setSuper(ScriptValue receiver, const Multiname* name, ScriptValue value) {
  DispatchTable* base = dispatchTable() ? dispatchTable()->base() : nullptr;
  Traits* baseTraits = base ? base->traits() : nullptr;
  Binding b = bindingOf(baseTraits, name);
  VmCore* c = core();
  if (isNullOrUndefined(receiver)) throwError(this, missingReceiverError(receiver));
  switch (bindingKind(b)) {
    case BindingKind::Method:
      throwError(this, ErrorId::AssignToMethod, nameText(c, name), traitsText(c, baseTraits));
    case BindingKind::VarSlot:
      if (!isObjectValue(receiver))
        throwError(this, ErrorId::CannotCreateProperty, nameText(c, name), traitsText(c, baseTraits));
      valueObject(receiver)->setSlotValue(bindingId(b), value);
      return;
    case BindingKind::ConstSlot:
    case BindingKind::Getter:
      throwError(this, ErrorId::WriteToReadOnly, nameText(c, name), traitsText(c, baseTraits));
    case BindingKind::Setter:
    case BindingKind::GetSet: {
      ScriptValue argv[2] = {receiver, value};
      // A getter and setter pair takes two neighbouring method ids, with the binding naming the
      // first. For a binding id of 6 the getter is method 6 and the setter method 7. The same
      // offset applies to a property that has just a setter. argc is 1 because the receiver isn't
      // counted.
      base->methodEnv(bindingId(b) + 1)->call(1, argv);
      return;
    }
    default:
      throwError(this, ErrorId::CannotCreateProperty, nameText(c, name), traitsText(c, baseTraits));
  }
}

// ---- scope lookup ----------------------------------------------------------------------

ScriptValue MethodEnv::findInScopeObject(ScriptValue value, const Multiname* name) {
  if (isObjectValue(value)) {
    for (ScriptObject* o = valueObject(value); o; o = o->delegate()) {
      // Looks at declared members and at dynamic properties, object by object along the delegates.
      // The answer is the scope value the search began with, not the delegate that had the name,
      // because the caller goes on to use the scope itself.
      if (bindingOf(o->traits(), name) || o->hasByMultiname(name)) return value;
    }
    return kNullObjectValue;
  }
  if (isNullOrUndefined(value)) return kNullObjectValue;
  if (bindingOf(traitsOf(value), name)) return value;
  for (ScriptObject* o = protoOf(value); o; o = o->delegate()) {
    if (bindingOf(o->traits(), name) || o->hasByMultiname(name)) return value;
  }
  return kNullObjectValue;
}

ScriptValue MethodEnv::findProperty(ScopeChain* outer, const ScriptValue* scopes, int32_t depth,
                                    const Multiname* name, bool strict, int32_t withBase) {
  // 1. With-scopes on the local stack, searched dynamically.
  int32_t top = depth - 1;
  // withBase is the lowest local entry that is a with-scope, or -1 for none. With depth 4 and
  // withBase 2, entries 3 and 2 are searched dynamically, top becomes 1, and the steps below
  // handle entries 1 and 0.
  if (withBase > -1) {
    for (int32_t i = top; i >= withBase; --i) {
      ScriptValue r = findInScopeObject(scopes[i], name);
      if (!isNullValue(r)) return r;
    }
    top = withBase - 1;
  }
  // 2. Other local scopes, down to the second entry.
  for (int32_t i = top; i >= 1; --i) {
    // Declared members alone count here. A dynamic property that was added to an ordinary scope
    // object is not found by this step.
    if (bindingOf(traitsOf(scopes[i]), name)) return scopes[i];
  }
  ScopeTypeChain* types = outer ? outer->scopeTypes() : nullptr;
  uint32_t outerSize = outer ? outer->size() : 0;
  // 3. The bottom local scope, typed by the chain when it records this depth.
  if (depth > 0 && top >= 0 && outerSize > 0) {
    // The chain's types list the outer scopes first, so index outerSize is the first local scope.
    // With an empty outer chain this step is skipped, since scopes[0] is then the global object
    // and is searched in step 6. It is also skipped when withBase was 0, as top is then -1 and the
    // entry has been searched already.
    Traits* t = (types && types->fullSize() > outerSize) ? types->scopeTraitsAt(outerSize) : traitsOf(scopes[0]);
    if (bindingOf(t, name)) return scopes[0];
  }
  // 4. The outer chain, innermost first, down to its second entry.
  for (int32_t i = static_cast<int32_t>(outerSize) - 1; i >= 1; --i) {
    ScriptValue v = outer->scope(static_cast<uint32_t>(i));
    if (types && types->isWithAt(static_cast<uint32_t>(i))) {
      ScriptValue r = findInScopeObject(v, name);
      if (!isNullValue(r)) return r;
    } else {
      Traits* t = types ? types->scopeTraitsAt(static_cast<uint32_t>(i)) : nullptr;
      // A scope without a recorded type is judged by the type of the value it holds.
      if (!t) t = traitsOf(v);
      if (bindingOf(t, name)) return v;
    }
  }
  // 5. Attribute names never reach the global object.
  if (name->isAttribute()) {
    if (!strict) return kUndefinedValue;
  } else {
    // 6. The global object.
    ScriptValue global = outerSize > 0 ? outer->scope(0) : (depth > 0 ? scopes[0] : kUndefinedValue);
    ScriptValue r = findGlobalProperty(global, name);
    // A miss comes back as the null object, which doesn't compare above kUndefinedValue.
    if (r > kUndefinedValue) return r;
    // A lookup that isn't strict ends at the global object even for an unknown name, so an
    // assignment to it can create the property there.
    if (!strict) return global;
  }
  // 7. Strict and not found.
  throwError(this, ErrorId::UndefinedVariable, nameText(core(), name));
}

ScriptValue MethodEnv::findGlobalProperty(ScriptValue global, const Multiname* name) {
  // A name without text that isn't supplied at run time, or one in any namespace, is a wildcard
  // and can't name one particular global property.
  if ((!name->name() && !name->isRuntimeName()) || name->isAnyNamespace()) return kNullObjectValue;
  // 1. A script of the domain that defines the name.
  const MethodEnvServices* s = core()->methodEnvServices();
  if (s && s->findScriptEnv) {
    bool ambiguous = false;
    ScriptEnv* script = s->findScriptEnv(this, name, &ambiguous);
    if (ambiguous) throwError(this, BuiltinClass::ReferenceError, ErrorId::AmbiguousBinding, nameText(core(), name));
    // The defining script may not have run yet. ensureGlobal runs it now, so a mere lookup can
    // execute script and can throw what that script throws.
    if (script) return objectToValue(script->ensureGlobal());
  }
  // 2. The global object itself or its prototypes.
  ScriptObject* first = isObjectValue(global) ? valueObject(global) : (isNullOrUndefined(global) ? nullptr : protoOf(global));
  for (ScriptObject* o = first; o; o = o->delegate()) {
    if (o->hasByMultiname(name)) return global;
  }
  // 3. Not found.
  return kNullObjectValue;
}

// Unlike findGlobalProperty, this asks the domain's scripts alone: it doesn't search a global
// object or its prototypes, and a name that no script defines is an error.
ScriptObject* MethodEnv::findDefiningGlobal(const Multiname* name) {
  const MethodEnvServices* s = core()->methodEnvServices();
  bool ambiguous = false;
  ScriptEnv* script = (s && s->findScriptEnv) ? s->findScriptEnv(this, name, &ambiguous) : nullptr;
  if (ambiguous) throwError(this, BuiltinClass::ReferenceError, ErrorId::AmbiguousBinding, nameText(core(), name));
  if (!script) throwError(this, ErrorId::UndefinedVariable, nameText(core(), name));
  return script->ensureGlobal();
}

ScriptObject* MethodEnv::initScriptGlobal(ScriptEnv* script) {
  DispatchTable* table = script->dispatchTable();
  // Linked first, because the global object is made from this table two steps below.
  table->link(script->scope());
  const MethodEnvServices* s = script->core()->methodEnvServices();
  ScriptObject* proto = (s && s->objectPrototype) ? s->objectPrototype(table->toplevel()) : nullptr;
  ScriptObject* global = ScriptObject::create(table, proto);
  script->setGlobal(global);
  return global;
}

// ---- enumeration -----------------------------------------------------------------------

ScriptValue MethodEnv::nextName(ScriptValue value, int32_t index) {
  // Enumeration indexes start at 1; 0 stands for the start and the end of a loop. This test comes
  // before the one for null, so index 0 on null gives the null string and no error.
  if (index < 1) return kNullStringValue;
  if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
  if (isNamespaceValue(value)) {
    String* s = Namespace::enumerationNameAt(core(), index);
    return s ? stringToValue(s) : kNullStringValue;
  }
  if (isObjectValue(value)) return valueObject(value)->nextName(index);
  // Primitives have no names of their own to list, so their prototype is enumerated in their
  // place.
  ScriptObject* proto = protoOf(value);
  return proto ? proto->nextName(index) : kUndefinedValue;
}

ScriptValue MethodEnv::nextValue(ScriptValue value, int32_t index) {
  if (index < 1) return kUndefinedValue;
  if (isNullOrUndefined(value)) throwError(this, missingReceiverError(value));
  if (isNamespaceValue(value)) return valueNamespace(value)->enumerationValueAt(index);
  if (isObjectValue(value)) return valueObject(value)->nextValue(index);
  ScriptObject* proto = protoOf(value);
  return proto ? proto->nextValue(index) : kUndefinedValue;
}

int32_t MethodEnv::nextNameIndex(ScriptValue value, int32_t index) {
  // Null and undefined end the loop quietly here, while nextName and nextValue throw for them once
  // the index is 1 or more.
  if (isNullOrUndefined(value) || index < 0) return 0;
  if (isNamespaceValue(value)) return Namespace::nextEnumerationIndex(index);
  if (isObjectValue(value)) return valueObject(value)->nextNameIndex(index);
  ScriptObject* proto = protoOf(value);
  return proto ? proto->nextNameIndex(index) : 0;
}

bool MethodEnv::hasNext2(ScriptValue* value, int32_t* index) {
  // 1. Negative indexes and empty values end at once.
  if (*index < 0) return false;
  if (isNullOrUndefined(*value)) {
    *index = 0;
    *value = kNullObjectValue;
    return false;
  }
  // 2. The next index after the current one.
  ScriptObject* next = nullptr;
  if (isNamespaceValue(*value)) {
    *index = Namespace::nextEnumerationIndex(*index);
    next = protoOf(*value);
  } else if (isObjectValue(*value)) {
    ScriptObject* o = valueObject(*value);
    *index = o->nextNameIndex(*index);
    // Remembered before the loop below, which moves on to it when this object has no further
    // index.
    next = o->delegate();
  } else {
    ScriptObject* proto = protoOf(*value);
    *index = proto ? proto->nextNameIndex(*index) : 0;
    next = proto ? proto->delegate() : nullptr;
  }
  // 3. Exhausted: move along the prototype chain.
  while (*index == 0 && next) {
    *value = objectToValue(next);
    *index = next->nextNameIndex(0);
    // Each object along the chain starts again from index 0. value is changed together with index,
    // so the caller's next nextName or nextValue reads from the object the index belongs to.
    // Objects with nothing to list are passed over within the same call.
    next = next->delegate();
  }
  // 4. Nothing left.
  if (*index == 0) *value = kNullObjectValue;
  return *index != 0;
}

// ---- creation --------------------------------------------------------------------------

ScriptObject* MethodEnv::newObject(ScriptValue* top, int32_t count) {
  const MethodEnvServices* s = core()->methodEnvServices();
  DispatchTable* table = (s && s->objectInstanceTable) ? s->objectInstanceTable(toplevel()) : nullptr;
  if (!table) throwError(this, ErrorId::CorruptAbc);
  ScriptObject* proto = s->objectPrototype ? s->objectPrototype(toplevel()) : nullptr;
  VmCore* c = core();
  if (count > 0 && count <= ScriptObject::kMaxHeldPairs) {
    // The stores below, laid out before the object is made: made at the size
    // they end at, it never grows while it is filled.
    ScriptValue pairs[2 * ScriptObject::kMaxHeldPairs];
    for (int32_t i = 0; i < count; ++i) {
      // The operands lie on the stack as name, value, name, value, with top at the last value. For
      // count 2, i = 0 reads the value at top[0] and its name at top[-1], and i = 1 reads top[-2]
      // and top[-3].
      ScriptValue n = top[-2 * i - 1];
      if (!isStringValue(n)) throwError(this, ErrorId::NullObjectReference);
      pairs[2 * i] = ScriptObject::dynamicKeyOf(stringToValue(c->internString(valueString(n))));
      pairs[2 * i + 1] = top[-2 * i];
    }
    // A null result means the object could not be made this way. The general path below then
    // starts over from the stack, which the loop above has only read.
    if (ScriptObject* made = ScriptObject::createHolding(table, proto, count, pairs, count)) return made;
  }
  ScriptObject* obj = ScriptObject::create(table, proto, count);
  // Pairs are stored from the top of the stack downwards, so for a name given twice the deeper
  // pair is stored last.
  for (int32_t i = 0; i < count; ++i) {
    ScriptValue v = top[-2 * i];
    ScriptValue n = top[-2 * i - 1];
    if (!isStringValue(n)) throwError(this, ErrorId::NullObjectReference);
    obj->setByValue(stringToValue(c->internString(valueString(n))), v);
  }
  return obj;
}

ScopeChain* MethodEnv::derivedScope(DispatchTable* table, ScopeTypeChain* types) {
  return ScopeChain::cloneWithNewTable(scope(), table, abc(), types);
}

ScriptObject* MethodEnv::newCatchObject(Traits* traits) {
  // A catch scope typed as plain Object has no declared slots and needs no table of its own.
  if (traits->builtinType() == BuiltinType::Object) return newObject(nullptr, 0);
  GC* g = gc();
  TraitsBindings* tb = traits->getBindings(toplevel());
  // A new table for each catch object, linked to a copy of this environment's scope made for that
  // table.
  DispatchTable* table = DispatchTable::create(g, traits, nullptr, toplevel(), tb ? tb->methodCount() : 0);
  table->link(derivedScope(table, nullptr));
  return ScriptObject::create(table, nullptr);
}

DispatchTable* MethodEnv::activationDispatchTable() {
  MethodInfo* m = method();
  if (!m->needsActivation()) return nullptr;
  // The word has four states: 0 is empty, tag 0 with an address is the activation table alone, tag
  // 1 the closure table alone, and tag 2 an ActivationPair with both. Tags 0 and 2 already have an
  // activation table and return it; the empty word and tag 1 go on to build one.
  if (activation_ && (activation_ & 3) == 0) return reinterpret_cast<DispatchTable*>(activation_);
  if ((activation_ & 3) == 2) return reinterpret_cast<ActivationPair*>(activation_ & ~uintptr_t{3})->table;

  Traits* act = m->frameObjectTraits();
  ScopeTypeChain* types = m->activationScope();
  if (!types && act) types = act->scopeTypes();
  if (!act || !types) throwError(this, ErrorId::CorruptAbc);
  Toplevel* top = toplevel();
  TraitsBindings* tb = act->getBindings(top);
  // The method entries of the new table are filled with those of Object below, so an activation
  // type may not bring methods of its own: they would compete for the same ids.
  if (tb && tb->methodCount() != 0) throwError(this, ErrorId::CorruptAbc);
  const MethodEnvServices* s = core()->methodEnvServices();
  DispatchTable* objectTable = (s && s->objectInstanceTable) ? s->objectInstanceTable(top) : nullptr;
  uint32_t count = objectTable ? objectTable->methodCount() : 0;
  GC* g = gc();
  DispatchTable* table = DispatchTable::create(g, act, nullptr, top, count);
  table->link(derivedScope(table, types));
  for (uint32_t i = 0; objectTable && i < count; ++i) table->setMethodEnv(i, objectTable->methodEnv(i));

  // A closure table was made first. It moves into a pair together with the new table, so closures
  // already handed out for this environment are still found. The pair is filled before the word is
  // changed, and a trace that follows the word meets both pointers.
  if ((activation_ & 3) == 1) {
    auto* pair = new (g, HoldsPointers) ActivationPair;
    GC::storePointer(g, pair, &pair->table, table);
    GC::storePointer(g, pair, &pair->closures, reinterpret_cast<void*>(activation_ & ~uintptr_t{3}));
    GC::storePointer(g, this, &activation_, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pair) | 2));
  } else {
    GC::storePointer(g, this, &activation_, table);
  }
  return table;
}

ScriptObject* MethodEnv::newActivationObject() {
  // FIXME: the sampler's "[activation-object]" call-stack label once the
  // sampler interface exists.
  DispatchTable* table = activationDispatchTable();
  if (!table) throwError(this, ErrorId::CorruptAbc);
  // The table is shared by the activations of this method, while each call gets an object with
  // slots of its own.
  return ScriptObject::create(table, nullptr);
}

ScriptObject* MethodEnv::newActivation() {
  ScriptObject* obj = newActivationObject();
  // Runs the activation type's initialiser with the new object as receiver, if there is one.
  // newActivationObject leaves this step out.
  if (MethodEnv* init = obj->dispatchTable()->initEnv()) {
    ScriptValue argv[1] = {objectToValue(obj)};
    init->call(0, argv);
  }
  return obj;
}

ScriptObject* MethodEnv::lexicalScopesArray() {
  const MethodEnvServices* s = core()->methodEnvServices();
  if (!s || !s->newArray) throwError(this, ErrorId::CorruptAbc);
  ScopeChain* chain = scope();
  uint32_t n = chain ? chain->size() : 0;
  std::vector<ScriptValue> values(n);
  // Reversed, so the innermost scope comes first: with three scopes the array holds scopes 2, 1
  // and 0.
  for (uint32_t i = 0; i < n; ++i) values[i] = chain->scope(n - 1 - i);
  return s->newArray(toplevel(), static_cast<int32_t>(n), values.data());
}

FunctionObject* MethodEnv::newFunction(MethodInfo* fn, const ScriptValue* scopeValues, int32_t count) {
  const MethodEnvServices* s = core()->methodEnvServices();
  Toplevel* top = toplevel();
  DispatchTable* fnTable = (s && s->functionInstanceTable) ? s->functionInstanceTable(top) : nullptr;
  DispatchTable* objectTable = (s && s->objectInstanceTable) ? s->objectInstanceTable(top) : nullptr;
  if (!fnTable || !objectTable) throwError(this, ErrorId::CorruptAbc);
  // 1. What `new` on a function creates: plain Objects.
  if (!fnTable->instanceTable()) fnTable->setInstanceTable(objectTable);
  // 2. The function's scope: its declaring scope types over our chain plus
  //    the current scope stack.
  ScopeTypeChain* types = fn->declaringScope();
  if (!types && fn->declaringTraits()) types = fn->declaringTraits()->scopeTypes();
  if (!types) throwError(this, ErrorId::CorruptAbc);
  GC* g = gc();
  ScopeChain* outer = scope();
  ScopeChain* chain = ScopeChain::allocate(g, fnTable, abc(), types, outer, outer->defaultXmlNamespace());
  uint32_t first = outer->scopeTypes() ? outer->scopeTypes()->size() : 0;
  // Local scopes follow the outer ones, and values past the end of the chain are dropped. With
  // first 2, a chain of 4 and count 3, slots 2 and 3 are filled and the third value is ignored.
  for (int32_t i = 0; i < count && first + static_cast<uint32_t>(i) < chain->size(); ++i) {
    chain->setScope(first + static_cast<uint32_t>(i), scopeValues[i]);
  }
  // 3. Its environment, registered in the block when the slot is free.
  FunctionEnv* fenv = FunctionEnv::create(g, fn, chain);
  if (fn->methodIndex() != -1 && abc() && s->abcMethodEnv && s->setAbcMethodEnv) {
    auto index = static_cast<uint32_t>(fn->methodIndex());
    // The same function expression can be evaluated many times, each time with a new environment.
    // The block keeps the first one registered, and later ones don't replace it.
    if (!s->abcMethodEnv(abc(), index)) s->setAbcMethodEnv(abc(), index, fenv);
  }
  // 4. The function object, its delegate and a fresh prototype object.
  FunctionObject* f = FunctionObject::create(fnTable, fenv);
  if (s->functionPrototype) f->setDelegate(s->functionPrototype(top));
  ScriptObject* proto = ScriptObject::create(objectTable, s->objectPrototype ? s->objectPrototype(top) : nullptr);
  f->setPrototype(proto);
  ScriptValue key = stringToValue(core()->constructorStr);
  // Instances inherit constructor from this prototype object. It is made non-enumerable next, so
  // for-in loops over them don't list it.
  proto->setByValue(key, objectToValue(f));
  proto->setEnumerableByValue(key, false);
  // Needed for arguments.callee: createArgumentsObject reads the function from the environment,
  // and the function didn't exist yet when the environment was made.
  fenv->setCallee(f);
  return f;
}

ClassClosure* MethodEnv::newClass(Traits* ctraits, ClassClosure* base, ScopeChain* outer,
                                  const ScriptValue* scopeValues, int32_t count) {
  // FIXME: the sampler's "[newclass]" call-stack label once the sampler
  // interface exists.
  Toplevel* top = toplevel();
  Traits* itraits = ctraits ? ctraits->instanceTraits() : nullptr;
  if (!top || !itraits || !outer) throwError(this, ErrorId::CorruptAbc);
  // 1. Class and Object exist before any script runs: reuse them.
  BuiltinType bt = itraits->builtinType();
  if (bt == BuiltinType::Class || bt == BuiltinType::Object) {
    RegisteredClass role = bt == BuiltinType::Class ? RegisteredClass::Class : RegisteredClass::Object;
    ClassClosure* existing = top->registeredClass(static_cast<int32_t>(role));
    if (!existing) throwError(this, ErrorId::CorruptAbc);
    return existing;
  }
  // 2. The base given at run time must be the one the type declares.
  DispatchTable* baseTable = base ? base->instanceTable() : nullptr;
  // A base must have an instance table with exactly the declared base type, and a missing base is
  // right only for a type that declares none. A wrong base leads to NewClassWrongBase, a missing
  // one to NullObjectReference.
  bool wrongBase = base ? (!baseTable || baseTable->traits() != itraits->base()) : itraits->base() != nullptr;
  if (wrongBase) {
    int32_t errorClass =
        base ? builtinClassIndex(BuiltinClass::VerifyError) : builtinClassIndex(BuiltinClass::TypeError);
    if (!top->builtinClass(builtinClassIndex(BuiltinClass::VerifyError)) ||
        !top->builtinClass(builtinClassIndex(BuiltinClass::TypeError))) {
      throwError(top, BuiltinClass::TypeError, ErrorId::CorruptAbc);
    }
    if (errorClass == builtinClassIndex(BuiltinClass::VerifyError)) throwError(top, ErrorId::NewClassWrongBase);
    throwError(top, ErrorId::NullObjectReference);
  }
  ScopeTypeChain* ctypes = ctraits->scopeTypes();
  ScopeTypeChain* itypes = itraits->scopeTypes();
  if (!ctypes || !itypes) throwError(this, ErrorId::CorruptAbc);
  // 3. Instance table under the base's, class table under Class's instances.
  GC* g = gc();
  ClassClosure* classClass = top->registeredClass(static_cast<int32_t>(RegisteredClass::Class));
  DispatchTable* classBase = classClass ? classClass->instanceTable() : nullptr;
  TraitsBindings* ib = itraits->getBindings(top);
  TraitsBindings* cb = ctraits->getBindings(top);
  DispatchTable* ivt = DispatchTable::create(g, itraits, baseTable, top, ib ? ib->methodCount() : 0);
  // The class object's table descends from Class's instance table, not from the base class's own
  // table, so static methods of a base class are not inherited. Only ivt above follows the base.
  DispatchTable* cvt = DispatchTable::create(g, ctraits, classBase, top, cb ? cb->methodCount() : 0);
  // 4. The class sees the outer scopes plus the scope stack; its instances
  //    see one more scope, the class object itself (stored below).
  Namespace* dxns = outer->defaultXmlNamespace();
  ScopeChain* cscope = ScopeChain::allocate(g, cvt, abc(), ctypes, outer, dxns);
  uint32_t first = outer->scopeTypes() ? outer->scopeTypes()->size() : 0;
  for (int32_t i = 0; i < count && first + static_cast<uint32_t>(i) < cscope->size(); ++i) {
    // As in newFunction, local scopes go after the outer ones and values beyond the chain's size
    // are left out.
    cscope->setScope(first + static_cast<uint32_t>(i), scopeValues[i]);
  }
  // Built over cscope, so it must come after the loop that fills in the class's scopes. Its last
  // slot is kept for the class object, which doesn't exist yet.
  ScopeChain* iscope = ScopeChain::allocate(g, ivt, abc(), itypes, cscope, dxns);
  cvt->link(cscope);
  ivt->link(iscope);
  // Done before the class object is made, since a class reaches its instance table through its own
  // table and a native creator may already need it.
  cvt->setInstanceTable(ivt);
  // 5. The class object: a native class's own creator, else the generic one.
  ClassClosure* cls = nullptr;
  if (ClassObjectCreator creator = ctraits->classCreator()) {
    cls = creator(core(), ctraits, cvt);
  } else {
    cls = ClassClosure::createGeneric(cvt);
  }
  if (!cls) throwError(this, ErrorId::CorruptAbc);
  // 6. Instances inherit through the base class's prototype.
  if (ScriptObject* proto = cls->prototype()) {
    // Links Derived.prototype to Base.prototype, so dynamic properties put on the base's prototype
    // are visible in derived instances. Without a base the delegate is left as the creator set it.
    if (base) proto->setDelegate(base->prototype());
    cls->setPrototypeConstructor();
  }
  // 7. Publish the class to its instances' scope, then initialise it.
  if (iscope->size() > 0) iscope->setScope(iscope->size() - 1, cls->toValue());
  if (classClass) cls->setDelegate(classClass->prototype());
  if (MethodEnv* init = cvt->initEnv()) {
    ScriptValue argv[1] = {cls->toValue()};
    // Comes last, because the initialiser is script: it may create instances, and their methods
    // must already find the class in their scope. What it throws goes to the caller, who then gets
    // no class.
    init->call(0, argv);
  }
  return cls;
}

// Gives the table that maps receivers to this environment's method closures.
// MethodClosureClass::create looks here first, so reading the same method from the same object
// twice gives one closure while it lives.
WeakKeyTable* MethodEnv::methodClosureTable() {
  const uintptr_t tag = activation_ & 3;
  auto* pair = tag == 2 ? reinterpret_cast<ActivationPair*>(activation_ & ~uintptr_t{3}) : nullptr;
  if (tag == 1) return reinterpret_cast<WeakKeyTable*>(activation_ & ~uintptr_t{3});
  if (pair && pair->closures) return reinterpret_cast<WeakKeyTable*>(pair->closures);
  // Made on first use; with an activation table already there, both share a pair.
  GC* g = gc();
  WeakKeyTable* table = WeakKeyTable::create(g, 2);
  auto* closures = reinterpret_cast<ScriptObject*>(table);
  if (pair) {
    GC::storePointer(g, pair, &pair->closures, closures);
  } else if (activation_ != 0) {
    // The word holds an untagged activation table at this point, as tags 1 and 2 were dealt with
    // above. It becomes half of a new pair, the mirror image of the step in
    // activationDispatchTable, so either table may be made first.
    pair = new (g, HoldsPointers) ActivationPair;
    GC::storePointer(g, pair, &pair->table, reinterpret_cast<DispatchTable*>(activation_));
    GC::storePointer(g, pair, &pair->closures, closures);
    GC::storePointer(g, this, &activation_, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pair) | 2));
  } else {
    // Tag 1 marks a closure table without an activation table. The tags fit because collected
    // objects are aligned to at least four bytes, which leaves the two low bits of an address
    // zero.
    GC::storePointer(g, this, &activation_, reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(table) | 1));
  }
  return table;
}

}  // namespace qz
