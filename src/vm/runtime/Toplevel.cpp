#include "vm/runtime/Toplevel.h"

#include <atomic>
#include <new>
#include <type_traits>

#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/AbcVarint.h"
#include "vm/core/CallFrame.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/builtins/string/StringClass.h"
#include "vm/core/XmlServices.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/OwnDynamicWords.h"

namespace qz {

namespace {

std::atomic<const ToplevelXmlServices*> gXmlServices{nullptr};

// The word a namespace-set lookup gives when several bindings match.
constexpr Binding kBindingAmbiguous = 0xFFFFFFFFu;

// Builtin type bits of the XML classes (valueBuiltinTypeInSet).
constexpr uint32_t kXmlTypes = (1u << static_cast<uint32_t>(BuiltinType::XML)) |
                               (1u << static_cast<uint32_t>(BuiltinType::XMLList));

// Not an attribute or run-time name, with a local name and a public namespace.
bool isPublicPlainName(const Multiname* mn) {
  if (mn->flags() & (Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName)) return false;
  if (!mn->name()) return false;
  if (NamespaceSet* set = mn->namespaceSet()) return set->containsPublic();
  Namespace* ns = mn->singleNamespace();
  return ns && ns->isPublic();
}

// The name's (single or any of its) namespace is public.
bool hasPublicNamespace(const Multiname* mn) {
  if (NamespaceSet* set = mn->namespaceSet()) return set->containsPublic();
  Namespace* ns = mn->singleNamespace();
  return ns && ns->isPublic();
}

bool isLookupName(const Multiname* mn) {
  if (!mn) return false;
  if (mn->flags() & (Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName)) return false;
  if (!mn->name()) return false;
  return mn->namespaceSet() ? mn->namespaceSet()->count() != 0 : mn->singleNamespace() != nullptr;
}

bool prefixesEqual(ScriptValue a, ScriptValue b) {
  if (a == b) return true;
  if (isStringValue(a) && isStringValue(b)) return String::equals(valueString(a), valueString(b));
  return false;
}

bool sameNamespace(const Namespace* a, const Namespace* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->kind() == b->kind() && String::equalsAllowingNull(a->uri(), b->uri()) &&
         prefixesEqual(a->prefix(), b->prefix());
}

bool isAsterisk(VmCore* core, const String* s) {
  return s && (s == core->asteriskStr || (s->length() == 1 && s->charCodeAt(0) == u'*'));
}

// ---- the hooks the Toplevel installs --------------------------------------------------

ScriptValue objectCallPublicMethod(ScriptObject* object, String* name) {
  Toplevel* top = object->toplevel();
  Multiname mn(object->core()->publicNamespaceForCurrentApi(), name);
  ScriptValue argv[1] = {object->toValue()};
  return top->callProperty(object->toValue(), &mn, 0, argv, object->dispatchTable());
}

ScriptValue objectGetPublic(ScriptObject* object, String* name) {
  return object->toplevel()->getPublicProperty(object->toValue(), name);
}

void objectSetPublic(ScriptObject* object, String* name, ScriptValue value) {
  object->toplevel()->setPublicProperty(object->toValue(), name, value);
}

const ObjectRuntimeServices kObjectServices = {&objectCallPublicMethod, &objectGetPublic, &objectSetPublic};

ClassClosure* classBuiltin(Toplevel* toplevel, int32_t number) {
  return toplevel ? toplevel->builtinClass(number) : nullptr;
}
void classRegister(Toplevel* toplevel, RegisteredClass role, ClassClosure* cls) {
  if (toplevel) toplevel->registerClass(static_cast<int32_t>(role), cls);
}
ClassClosure* classRegistered(Toplevel* toplevel, RegisteredClass role) {
  return toplevel ? toplevel->registeredClass(static_cast<int32_t>(role)) : nullptr;
}
ScriptValue classCoerce(Toplevel* toplevel, ScriptValue value, Traits* type) {
  return toplevel->coerce(value, type);
}

ScriptObject* envToPrototype(Toplevel* toplevel, ScriptValue value) { return toplevel->toPrototype(value); }
Traits* envTraitsOfValue(Toplevel* toplevel, ScriptValue value) { return toplevel->traitsOfValue(value); }
void envSetWithBinding(Toplevel* toplevel, ScriptValue object, const Multiname* name, ScriptValue value,
                       DispatchTable* table, Binding binding) {
  toplevel->setPropertyWithBinding(object, name, value, table, binding);
}
ScriptObject* envNewArray(Toplevel* toplevel, int32_t count, const ScriptValue* values) {
  ClassClosure* cls = toplevel->builtinClass(builtinClassIndex(BuiltinClass::Array));
  if (!cls) throwError(toplevel, ErrorId::CorruptAbc);
  return ArrayClass::createArrayFromValues(cls, values, count < 0 ? 0 : static_cast<uint32_t>(count));
}

DispatchTable* envObjectInstanceTable(Toplevel* toplevel) {
  ClassClosure* cls = toplevel->registeredClass(static_cast<int32_t>(RegisteredClass::Object));
  return cls ? cls->instanceTable() : nullptr;
}
ScriptObject* envObjectPrototype(Toplevel* toplevel) {
  ClassClosure* cls = toplevel->registeredClass(static_cast<int32_t>(RegisteredClass::Object));
  return cls ? cls->prototype() : nullptr;
}

// A table's errors are raised as plain Errors, whatever their row's class.
void tableRaise(Toplevel* toplevel, ErrorId errorId) { throwError(toplevel, BuiltinClass::Error, errorId); }

}  // namespace

void setToplevelXmlServices(const ToplevelXmlServices* services) {
  gXmlServices.store(services, std::memory_order_release);
}
const ToplevelXmlServices* toplevelXmlServices() { return gXmlServices.load(std::memory_order_acquire); }

// ---- construction ---------------------------------------------------------------------

Toplevel* Toplevel::create(VmCore* core, LoadedAbc* builtinAbc, ClassTable* builtinClasses,
                           const BuiltinTraits* builtins) {
  return new (core->gc(), 16 /*ExactTrace*/ | 1 /*ZeroFill*/) Toplevel(core, builtinAbc, builtinClasses, builtins);
}

Toplevel::Toplevel(VmCore* core, LoadedAbc* builtinAbc, ClassTable* builtinClasses, const BuiltinTraits* builtins)
    : core_(core), builtinAbc_(builtinAbc), builtinClasses_(builtinClasses), builtins_(builtins) {
  installRuntimeServices();
}

Toplevel::~Toplevel() {
  for (ClassClosure*& cls : registered_) clearCountedPointer(&cls);
}

bool Toplevel::trace(GC* gc, size_t /*cursor*/) {
  gc->shadeObject(builtinAbc_);
  gc->shadeObject(builtinClasses_);
  for (ClassClosure* cls : registered_) gc->shadeObject(cls);
  return false;
}

namespace {
// Every entry of ours in place in the core's tables: nothing to write (a test's table that already holds them
// stays in use).
bool runtimeServicesInPlace(const VmCore* core) {
  const ClassRuntimeServices* c = core->classRuntimeServices();
  const MethodEnvServices* e = core->methodEnvServices();
  return objectRuntimeServices() == &kObjectServices && c && c->builtinClass == &classBuiltin &&
         c->registerClass == &classRegister && c->registeredClass == &classRegistered && c->coerce == &classCoerce &&
         c->arrayCreator != nullptr && e && e->toPrototype == &envToPrototype &&
         e->traitsOfValue == &envTraitsOfValue && e->setPropertyWithBinding == &envSetWithBinding &&
         e->newArray == &envNewArray && e->objectInstanceTable == &envObjectInstanceTable &&
         e->objectPrototype == &envObjectPrototype && tableErrorRaiser() == &tableRaise;
}
}  // namespace

void Toplevel::installRuntimeServices() {
  if (runtimeServicesInPlace(core_)) return;
  // Entries that other layers installed in the core's tables are kept; ours are (re)placed, so a test that reset
  // the tables gets them back with its next Toplevel. The object services and the table errors' raiser are one
  // fixed table and function for every core: they ask the object's own Toplevel.
  setObjectRuntimeServices(&kObjectServices);
  ClassRuntimeServices& classes = ownClassRuntimeServices(core_);
  classes.builtinClass = &classBuiltin;
  classes.registerClass = &classRegister;
  classes.registeredClass = &classRegistered;
  classes.coerce = &classCoerce;
  ArrayClass::fillClassServices(classes);
  setClassRuntimeServices(core_, &classes);
  MethodEnvServices& env = ownMethodEnvServices(core_);
  env.toPrototype = &envToPrototype;
  env.traitsOfValue = &envTraitsOfValue;
  env.setPropertyWithBinding = &envSetWithBinding;
  env.newArray = &envNewArray;
  env.objectInstanceTable = &envObjectInstanceTable;
  env.objectPrototype = &envObjectPrototype;
  setMethodEnvServices(core_, &env);
  setTableErrorRaiser(&tableRaise);
}

void Toplevel::setBuiltinClasses(ClassTable* table) {
  GC::storePointer(core_->gc(), this, &builtinClasses_, table);
}

ClassClosure* Toplevel::builtinClassIfPresent(int32_t number) const {
  if (!builtinClasses_ || number < 0) return nullptr;
  return builtinClasses_->peek(static_cast<uint32_t>(number));
}

ClassClosure* Toplevel::builtinClass(int32_t number) {
  if (!builtinClasses_ || number < 0 || static_cast<uint32_t>(number) >= builtinClasses_->count()) return nullptr;
  uint32_t index = static_cast<uint32_t>(number);
  if (ClassClosure* cls = builtinClasses_->peek(index)) return cls;
  // ClassTable::get ends the process when nothing can fill the slot: ask it
  // only when a creator or the resolver is there.
  const ClassManifest* m = builtinClasses_->manifest();
  bool creatable = (m && index < m->count && m->creators && m->creators[index]) || ClassTable::resolver();
  return creatable ? builtinClasses_->get(index) : nullptr;
}

ClassClosure* Toplevel::registeredClass(int32_t role) const {
  return role >= 0 && role < kRegisteredClassCount ? registered_[role] : nullptr;
}

void Toplevel::registerClass(int32_t role, ClassClosure* cls) {
  if (role < 0 || role >= kRegisteredClassCount) return;
  GC::storeCountedPointer(core_->gc(), this, &registered_[role], cls);
}

StringClass* Toplevel::stringClass() const {
  return static_cast<StringClass*>(registeredClass(static_cast<int32_t>(RegisteredClass::String)));
}

Traits* Toplevel::tableTraits(DispatchTable* table) { return table ? table->traits() : nullptr; }

// ---- bindings and coercion -------------------------------------------------------------

namespace {
constexpr int32_t kNotLookupFlags = Multiname::kAttribute | Multiname::kRuntimeNamespace | Multiname::kRuntimeName;

// The type's binding cache's answer for `name`, 0 on a miss. A hit needs no other check of the name, as only
// names that passed them are remembered (with a name and a namespace or non-empty set). Dynamic names are
// remembered too: a store to a plain object's property looks its name up every time.
inline Traits::NameHit* cachedHit(Traits* traits, const Multiname* name) {
  if ((name->flags() & kNotLookupFlags) != 0) return nullptr;
  const void* space = name->isNamespaceSet() ? static_cast<const void*>(name->namespaceSet())
                                             : static_cast<const void*>(name->singleNamespace());
  return traits->recentHit(name->name(), space);
}
inline Binding cachedBinding(Traits* traits, const Multiname* name) {
  const Traits::NameHit* hit = cachedHit(traits, name);
  return hit ? hit->binding : 0;
}

// How a name without a binding is remembered: as the table's own key where the type's objects read and store it
// in their own dynamic table under a public name that is interned and no index (the key is then the name).
inline Binding noBindingHitOf(Traits* traits, const Multiname* name) {
  String* s = name->name();
  if (traits->isDynamic() && traits->dynamicTablePosition() != 0 && isPublicPlainName(name) &&
      s->isInterned() && s->toSmallIndexValue() == 0) {
    return Traits::kPublicDynamicHit;
  }
  return Traits::kNoBindingHit;
}
}  // namespace

Binding Toplevel::getBinding(Traits* traits, const Multiname* name) {
  if (!traits || !name) return 0;
  if (Binding b = cachedBinding(traits, name)) return Traits::isNoBindingHit(b) ? 0 : b;
  if (!isLookupName(name)) return 0;
  NamespaceSet* set = name->namespaceSet();
  Namespace* ns = set ? nullptr : name->singleNamespace();
  TraitsBindings* tb = traits->getBindings(this);
  if (!tb) return 0;
  Binding b;
  if (set) {
    b = tb->findInSet(name->name(), set, nullptr);
    if (b == kBindingAmbiguous) throwError(this, ErrorId::AmbiguousBinding, formatMultiname(core_, name));
  } else {
    b = tb->findBinding(name->name(), ns);
  }
  traits->rememberBinding(name->name(), ns, set, b ? b : noBindingHitOf(traits, name));
  return b;
}

Binding Toplevel::findBindingAndDeclarer(Traits* traits, const Multiname* name, Traits** declarer) {
  if (declarer) *declarer = nullptr;
  if (!traits || !isLookupName(name)) return 0;
  TraitsBindings* tb = traits->getBindings(this);
  if (!tb) return 0;
  Traits* found = nullptr;
  Binding b = tb->findByMultiname(*name, &found);
  if (b == kBindingAmbiguous) throwError(this, ErrorId::AmbiguousBinding, formatMultiname(core_, name));
  if (declarer) *declarer = found;
  return b;
}

ScriptValue Toplevel::coerce(ScriptValue value, Traits* type) {
  if (!type) return value;  // the any type
  switch (type->builtinType()) {
    case BuiltinType::Boolean:
      return booleanValue(value);
    case BuiltinType::Float:
      return isFloatValue(value) ? value : newFloatValue(core_->gc(), valueToFloat(value));
    case BuiltinType::Int:
      return intToValue(valueToInt32(value));
    case BuiltinType::Number:
      return valueToNumberValue(core_, value);
    case BuiltinType::Object:
      return isUndefinedValue(value) ? kNullObjectValue : value;
    case BuiltinType::String:
      if (isNullOrUndefined(value)) return kNullStringValue;
      return isStringValue(value) ? value : stringToValue(valueToString(core_, value));
    case BuiltinType::Uint:
      return uintToValue(doubleToUint32(valueToNumber(value)));
    default:
      break;
  }
  if (isNullOrUndefined(value)) return type->builtinType() == BuiltinType::Void ? kUndefinedValue : kNullObjectValue;
  Traits* actual = nullptr;
  if (isObjectValue(value)) {
    actual = valueObject(value)->traits();
  } else if (valueTag(value) != 0 || isFloatValue(value)) {
    actual = traitsOfValue(value);
  }
  if (actual && (actual == type || actual->isSubtypeOf(type))) return value;
  throwError(this, ErrorId::TypeCoercionFailed, valueDescription(core_, value), formatTraitsName(core_, type));
}

namespace {
// The builtin class of a non-null primitive value.
int32_t primitiveClassNumber(ScriptValue value) {
  if (isStringValue(value)) return builtinClassIndex(BuiltinClass::String);
  if (isFloatValue(value)) return builtinClassIndex(BuiltinClass::Float);
  if (isBooleanValue(value)) return builtinClassIndex(BuiltinClass::Boolean);
  if (isNumberValue(value)) return builtinClassIndex(BuiltinClass::Number);
  return builtinClassIndex(BuiltinClass::Namespace);
}
}  // namespace

DispatchTable* Toplevel::dispatchTableOfNonObject(ScriptValue value) {
  if (isNullValue(value)) throwError(this, ErrorId::NullObjectReference);
  if (isUndefinedValue(value)) throwError(this, ErrorId::UndefinedTerm);
  // A tag-4 word off the float pages is no value of any class.
  if (valueTag(value) == TAG_SPECIAL && !isFloatValue(value)) throwError(this, ErrorId::NullObjectReference);
  ClassClosure* cls = builtinClass(primitiveClassNumber(value));
  return cls ? cls->instanceTable() : nullptr;
}

// ---- property access ------------------------------------------------------------------------

ScriptValue Toplevel::invokeMethod(DispatchTable* table, uint32_t methodId, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = table ? table->methodEnv(methodId) : nullptr;
  if (!env) throwError(this, ErrorId::CorruptAbc);
  // The execution layer's invoker when it installed one.
  if (VmCore::anyClassEnvEntries()) {
    const ClassRuntimeServices* s = core_->classRuntimeServices();
    if (s && s->invokeEnv) return s->invokeEnv(env, argc, argv);
  }
  return env->call(argc, argv);
}

ScriptValue Toplevel::invokeGetter(ScriptValue object, DispatchTable* table, uint32_t methodId) {
  ScriptValue argv[1] = {object};
  return invokeMethod(table, methodId, 0, argv);
}

static_assert(std::is_same_v<FieldReader, Multiname::MemoReader>, "a memo keeps a field reader as it is");

namespace {
// Whether the core's class services have an execution layer's invoker. While
// no core has environment entries of its own (an invoker is one), the common
// reads and calls by name answer without reading the core.
inline bool invokerInstalled(const Toplevel* top) {
  return VmCore::anyClassEnvEntries() && top->core()->classInvokerInstalled();
}

// The reader of the getter the table holds at a getter binding's id, when its block marks it as only returning
// a field (an override is another method, unmarked): the field is read without the call. None with an invoker
// installed: its environments are its own.
inline FieldReader fieldReaderOf(const Toplevel* top, DispatchTable* table, Binding binding) {
  if (!table || invokerInstalled(top)) return nullptr;
  MethodEnv* env = table->methodEnv(bindingId(binding));
  return env ? env->method()->fieldReader() : nullptr;
}
}  // namespace

namespace {
// Whether the site's memo holds the binding cache's answer for `name` in the table's type.
inline bool memoAnswers(DispatchTable* table, const Multiname* name) {
  Traits* traits = table ? table->traits() : nullptr;
  return traits && name && name->memoIsFor(traits->memoSerial());
}
// The binding cache's answer for `name` (0: not remembered there; Traits::kNoBindingHit: remembered as none),
// which the site's memo then keeps.
inline Binding cachedBindingOf(DispatchTable* table, const Multiname* name) {
  Traits* traits = table ? table->traits() : nullptr;
  if (!traits || !name) return 0;
  const Binding b = cachedBinding(traits, name);
  if (b != 0) name->memoize(traits->memoSerial(), b);
  return b;
}
// The cache's entry for `name`, or null.
inline Traits::NameHit* cachedHitOf(DispatchTable* table, const Multiname* name) {
  Traits* traits = table ? table->traits() : nullptr;
  return traits && name ? cachedHit(traits, name) : nullptr;
}
// The binding once the cache answered `cached`.
inline Binding bindingAfterCache(Toplevel* top, DispatchTable* table, const Multiname* name, Binding cached) {
  if (cached == 0) return top->getBinding(table ? table->traits() : nullptr, name);
  return Traits::isNoBindingHit(cached) ? 0 : cached;
}

// getProperty past a cached getter that only returns a field: kept out of line, so that the common reads take
// no frame of their own.
[[gnu::noinline]] ScriptValue getByBinding(Toplevel* top, ScriptValue object, const Multiname* name,
                                           DispatchTable* table, Binding cached) {
  const Binding binding = bindingAfterCache(top, table, name, cached);
  if (isObjectValue(object)) {
    ScriptObject* o = valueObject(object);
    const BindingKind kind = bindingKind(binding);
    // A plain object's own dynamic property: the table, without the virtual by-name and by-value steps.
    if (kind == BindingKind::None) {
      if (o->isPlainScriptObject()) {
        if (ScriptValue value = o->ownDynamicByName(name)) return value;
      }
    } else if (kind == BindingKind::Getter || kind == BindingKind::GetSet) {
      if (FieldReader read = fieldReaderOf(top, table, binding)) return read(o);
    }
  }
  return top->getPropertyWithBinding(object, name, table, binding);
}

// getProperty of a plain object by a name its type does not declare: its own property, else the general read,
// which for an object by a name without a binding is the object's own by-name read (the delegates, or the
// error). Out of line, as getByBinding; the object and the name are all it keeps, so it needs no frame.
[[gnu::noinline]] ScriptValue getPlainDynamic(ScriptObject* o, const Multiname* name) {
  if (ScriptValue value = o->ownDynamicByName(name)) return value;
  return o->getByMultiname(name);
}

// getPlainDynamic for a name the cache remembered as its table's key: the probe here, so that getProperty's
// other reads keep no frame for its registers.
[[gnu::noinline]] ScriptValue getPublicDynamic(ScriptObject* o, const Multiname* name) {
  if (ScriptValue value = ownDynamicWord(o, o->traits(), stringToValue(name->name()))) return value;
  return o->getByMultiname(name);
}

[[gnu::noinline]] void setByBinding(Toplevel* top, ScriptValue object, const Multiname* name, ScriptValue value,
                                    DispatchTable* table, Binding cached) {
  const Binding binding = bindingAfterCache(top, table, name, cached);
  if (bindingKind(binding) == BindingKind::None && isObjectValue(object) && valueObject(object)->isPlainScriptObject()) {
    valueObject(object)->setDynamicByName(name, value);
    return;
  }
  top->setPropertyWithBinding(object, name, value, table, binding);
}

// getProperty once the binding cache, or a site's memo of it, answered `cached` (not 0) and no kept field
// reader served it.
inline ScriptValue getByAnswer(Toplevel* top, ScriptValue object, const Multiname* name, DispatchTable* table,
                               Binding cached) {
  // A plain object by an undeclared name (a field of an Object made by the script or for it), first: the most
  // common read by a name without a binding. One whose checks the cache made when it remembered the name is its
  // table's key.
  if (cached == Traits::kPublicDynamicHit && isObjectValue(object) && valueObject(object)->isPlainScriptObject())
    return getPublicDynamic(valueObject(object), name);
  // A getter that only returns a field: its reader, found through the table.
  const BindingKind kind = bindingKind(cached);
  if ((kind == BindingKind::Getter || kind == BindingKind::GetSet) && isObjectValue(object)) {
    if (FieldReader read = fieldReaderOf(top, table, cached)) return read(valueObject(object));
  }
  // Any other declared binding: the general switch, straight.
  if (kind != BindingKind::None) return top->getPropertyWithBinding(object, name, table, cached);
  if (Traits::isNoBindingHit(cached) && isObjectValue(object) && valueObject(object)->isPlainScriptObject())
    return getPlainDynamic(valueObject(object), name);
  return getByBinding(top, object, name, table, cached);
}

// getProperty where the site's memo did not answer for this type: the cache's answer (a getter's field reader
// found and kept in its entry), then kept in the memo. Out of line: a site read by one type takes the memo.
[[gnu::noinline]] ScriptValue getUnmemoed(Toplevel* top, ScriptValue object, const Multiname* name,
                                          DispatchTable* table) {
  Traits::NameHit* hit = cachedHitOf(table, name);
  const Binding cached = hit ? hit->binding : 0;
  if (cached == 0) return getByBinding(top, object, name, table, 0);
  Traits* traits = table->traits();
  const BindingKind kind = bindingKind(cached);
  if (!hit->reader && (kind == BindingKind::Getter || kind == BindingKind::GetSet) && isObjectValue(object)) {
    if (FieldReader read = fieldReaderOf(top, table, cached)) traits->rememberFieldReader(hit, read);
  }
  name->memoize(traits->memoSerial(), cached, hit->reader);
  if (hit->reader && isObjectValue(object) && !invokerInstalled(top)) return hit->reader(valueObject(object));
  return getByAnswer(top, object, name, table, cached);
}

// The environment a call through method binding `binding` of `table` calls, or null for the general way (an
// execution layer's invoker sees every call).
inline MethodEnv* methodEnvToCall(const Toplevel* top, DispatchTable* table, Binding binding) {
  if (bindingKind(binding) != BindingKind::Method || !table || invokerInstalled(top)) return nullptr;
  return table->methodEnv(bindingId(binding));
}

// callProperty past a cached method: the receiver is argv[0], where callProperty put it, and the cache's answer
// takes the receiver's register, so that callProperty reaches this by a jump with its other words where they came.
[[gnu::noinline]] ScriptValue callByBinding(Toplevel* top, Binding cached, const Multiname* name, int32_t argc,
                                            ScriptValue* argv, DispatchTable* table) {
  const Binding binding = bindingAfterCache(top, table, name, cached);
  if (MethodEnv* env = methodEnvToCall(top, table, binding)) return env->call(argc, argv);
  return top->callPropertyWithBinding(argv[0], name, argc, argv, table, binding);
}
}  // namespace

ScriptValue Toplevel::getProperty(ScriptValue object, const Multiname* name, DispatchTable* table) {
  // The site's memo of the cache's answer for this type; else the cache, which the memo then keeps.
  if (!memoAnswers(table, name)) [[unlikely]] return getUnmemoed(this, object, name, table);
  const Binding memo = name->memoBinding();
  // A getter that only returns a field, its reader kept with the answer: the field.
  if (FieldReader read = name->memoReader(); read && isObjectValue(object) && !invokerInstalled(this))
    return read(valueObject(object));
  return getByAnswer(this, object, name, table, memo);
}

ScriptValue Toplevel::getPropertyWithBinding(ScriptValue object, const Multiname* name, DispatchTable* table,
                                             Binding binding) {
  switch (bindingKind(binding)) {
    case BindingKind::None: {
      if (isObjectValue(object)) return valueObject(object)->getByMultiname(name);
      if (isPublicPlainName(name)) {
        ScriptValue key = ScriptObject::dynamicKeyOf(stringToValue(name->name()));
        for (ScriptObject* o = toPrototype(object); o; o = o->delegate()) {
          ScriptValue v;
          if (o->getDynamicOwnProperty(key, &v)) return v;
        }
      }
      throwError(this, ErrorId::PropertyNotFound, name, traitsOfValue(object));
    }
    case BindingKind::Method: {
      if (valueBuiltinTypeInSet(object, kXmlTypes) && hasPublicNamespace(name)) {
        return valueObject(object)->getByMultiname(name);
      }
      const MethodEnvServices* s = core_->methodEnvServices();
      MethodEnv* env = table ? table->methodEnv(bindingId(binding)) : nullptr;
      if (!env || !s || !s->newMethodClosure) throwError(this, ErrorId::CorruptAbc);
      return objectToValue(s->newMethodClosure(env, object));
    }
    case BindingKind::VarSlot:
    case BindingKind::ConstSlot:
      if (!isObjectValue(object)) throwError(this, ErrorId::PropertyNotFound, name, tableTraits(table));
      return valueObject(object)->getSlotValue(bindingId(binding));
    case BindingKind::Unused:
      return kUndefinedValue;
    case BindingKind::Getter:
    case BindingKind::GetSet:
      if (isObjectValue(object)) {
        if (FieldReader read = fieldReaderOf(this, table, binding)) return read(valueObject(object));
      }
      return invokeGetter(object, table, bindingId(binding));
    case BindingKind::Setter:
      throwError(this, ErrorId::ReadOfWriteOnly, name, tableTraits(table));
  }
  return kUndefinedValue;
}

namespace {
// setProperty once the binding cache, or a site's memo of it, answered `cached` (0: neither knew the name).
inline void setByAnswer(Toplevel* top, ScriptValue object, const Multiname* name, ScriptValue value,
                        DispatchTable* table, Binding cached) {
  // A store to a plain object by a name its type does not declare: one call into its table.
  if (Traits::isNoBindingHit(cached) && isObjectValue(object) && valueObject(object)->isPlainScriptObject()) {
    ScriptObject* o = valueObject(object);
    if (cached != Traits::kPublicDynamicHit) {
      o->setDynamicByName(name, value);
      return;
    }
    // An int or a flag over a name the object holds (a parameter set again, a counter): the word, here.
    const ScriptValue key = stringToValue(name->name());
    if (!replaceOwnDynamicWord(o, o->traits(), key, value)) o->setDynamicByKey(key, value);
    return;
  }
  if (bindingKind(cached) != BindingKind::None) {
    top->setPropertyWithBinding(object, name, value, table, cached);
    return;
  }
  setByBinding(top, object, name, value, table, cached);
}

// setProperty where the site's memo did not answer for this type. Out of line, as getUnmemoed.
[[gnu::noinline]] void setUnmemoed(Toplevel* top, ScriptValue object, const Multiname* name, ScriptValue value,
                                   DispatchTable* table) {
  setByAnswer(top, object, name, value, table, cachedBindingOf(table, name));
}
}  // namespace

void Toplevel::setProperty(ScriptValue object, const Multiname* name, ScriptValue value, DispatchTable* table) {
  if (!memoAnswers(table, name)) [[unlikely]] return setUnmemoed(this, object, name, value, table);
  const Binding memo = name->memoBinding();
  setByAnswer(this, object, name, value, table, memo);
}

void Toplevel::setPropertyWithBinding(ScriptValue object, const Multiname* name, ScriptValue value,
                                      DispatchTable* table, Binding binding) {
  switch (bindingKind(binding)) {
    case BindingKind::None:
      if (isObjectValue(object)) {
        valueObject(object)->setByMultiname(name, value);
        return;
      }
      throwError(this, ErrorId::CannotCreateProperty, name, tableTraits(table));
    case BindingKind::Method:
      if (valueBuiltinTypeInSet(object, kXmlTypes) && hasPublicNamespace(name)) {
        valueObject(object)->setByMultiname(name, value);
        return;
      }
      throwError(this, ErrorId::AssignToMethod, name, tableTraits(table));
    case BindingKind::VarSlot:
      if (!isObjectValue(object)) throwError(this, ErrorId::CannotCreateProperty, name, tableTraits(table));
      valueObject(object)->setSlotValue(bindingId(binding), value);
      return;
    case BindingKind::ConstSlot:
    case BindingKind::Getter:
      throwError(this, ErrorId::WriteToReadOnly, name, tableTraits(table));
    case BindingKind::Unused:
      return;
    case BindingKind::Setter:
    case BindingKind::GetSet: {
      ScriptValue argv[2] = {object, value};
      invokeMethod(table, bindingId(binding) + 1, 1, argv);
      return;
    }
  }
}

namespace {
// callProperty where the site's memo did not answer for this type. Out of line, as getUnmemoed.
[[gnu::noinline]] ScriptValue callUnmemoed(Toplevel* top, const Multiname* name, int32_t argc, ScriptValue* argv,
                                           DispatchTable* table) {
  const Binding cached = cachedBindingOf(table, name);
  if (MethodEnv* env = methodEnvToCall(top, table, cached)) return env->call(argc, argv);
  return callByBinding(top, cached, name, argc, argv, table);
}
}  // namespace

ScriptValue Toplevel::callProperty(ScriptValue object, const Multiname* name, int32_t argc, ScriptValue* argv,
                                   DispatchTable* table) {
  argv[0] = object;
  if (!memoAnswers(table, name)) [[unlikely]] return callUnmemoed(this, name, argc, argv, table);
  const Binding memo = name->memoBinding();
  // A method (what most calls by name find): its environment's call here, as invokeMethod makes it.
  if (MethodEnv* env = methodEnvToCall(this, table, memo)) return env->call(argc, argv);
  return callByBinding(this, memo, name, argc, argv, table);
}

ScriptValue Toplevel::callPropertyWithBinding(ScriptValue object, const Multiname* name, int32_t argc,
                                              ScriptValue* argv, DispatchTable* table, Binding binding) {
  ScriptValue callee = kUndefinedValue;
  switch (bindingKind(binding)) {
    case BindingKind::Method:
      argv[0] = object;
      return invokeMethod(table, bindingId(binding), argc, argv);
    case BindingKind::VarSlot:
    case BindingKind::ConstSlot:
      if (!isObjectValue(object)) throwError(this, ErrorId::PropertyNotFound, name, tableTraits(table));
      callee = valueObject(object)->getSlotValue(bindingId(binding));
      break;
    case BindingKind::Getter:
    case BindingKind::GetSet:
      callee = invokeGetter(object, table, bindingId(binding));
      break;
    case BindingKind::Setter:
      throwError(this, ErrorId::ReadOfWriteOnly, name, tableTraits(table));
    case BindingKind::Unused:
      break;
    case BindingKind::None:
      if (isObjectValue(object)) return valueObject(object)->callProperty(name, argc, argv);
      // A primitive: its class's prototype holds the function.
      if (ScriptObject* proto = toPrototype(object)) callee = proto->getByMultiname(name);
      break;
  }
  if (!isObjectValue(callee)) throwError(this, ErrorId::NotAFunction, core_->valueStr);
  // argv[0] stays as the caller set it: the receiver for a plain call, the
  // null object for a lexical one (compiled code's callproplex).
  return valueObject(callee)->call(argc, argv);
}

bool Toplevel::deleteProperty(ScriptValue object, const Multiname* name, DispatchTable* table) {
  if (getBinding(tableTraits(table), name) != 0) return false;
  if (!isObjectValue(object)) return false;
  return valueObject(object)->deleteByMultiname(name);
}

void Toplevel::publicName(Multiname& out, String* name) {
  out.setName(core_->internString(name));
  out.setNamespace(core_->publicNamespaceForCurrentApi());
  out.setFlags(Multiname::kQualified);
}

ScriptValue Toplevel::getPublicProperty(ScriptValue object, String* name) {
  Multiname mn;
  publicName(mn, name);
  if (isObjectValue(object)) {
    ScriptObject* o = valueObject(object);
    Toplevel* top = o->toplevel() ? o->toplevel() : this;
    return top->getProperty(object, &mn, o->dispatchTable());
  }
  return getProperty(object, &mn, dispatchTableOf(object));
}

void Toplevel::setPublicProperty(ScriptValue object, String* name, ScriptValue value) {
  Multiname mn;
  publicName(mn, name);
  if (isObjectValue(object)) {
    ScriptObject* o = valueObject(object);
    Toplevel* top = o->toplevel() ? o->toplevel() : this;
    top->setProperty(object, &mn, value, o->dispatchTable());
    return;
  }
  setProperty(object, &mn, value, dispatchTableOf(object));
}

bool Toplevel::hasPropertyByMultiname(ScriptValue object, const Multiname* name, DispatchTable* table) {
  Binding b = getBinding(tableTraits(table), name);
  if (b != 0) return bindingKind(b) != BindingKind::Unused;
  if (!isPublicPlainName(name)) return false;
  ScriptObject* o = isObjectValue(object) ? valueObject(object) : toPrototype(object);
  for (; o; o = o->delegate()) {
    if (o->hasByMultiname(name)) return true;
  }
  return false;
}

ScriptValue Toplevel::hasPropertyIn(ScriptValue name, ScriptValue object) {
  Traits* t = traitsOfValue(object);
  ScriptObject* target = isObjectValue(object) ? valueObject(object) : toPrototype(object);
  // Array indexes ask the object (or the primitive's prototype) by index.
  if (isIntValue(name)) {
    int64_t i = valueIntPayload(name);
    if (i >= 0 && i <= int64_t{0xFFFFFFFF}) {
      return booleanToValue(target && target->hasByIndex(static_cast<uint32_t>(i)));
    }
  }
  bool objectKeys = isObjectValue(name) && target && valueTakesObjectKeys(target->toValue());
  ScriptValue text = kNullValue;
  if (!objectKeys) {
    String* s = core_->internValueString(name);
    text = stringToValue(s);
    TraitsBindings* tb = t ? t->getBindings(this) : nullptr;
    if (tb && tb->findBinding(s, core_->publicNamespaceForCurrentApi()) != 0) return kTrueValue;
  }
  for (ScriptObject* o = target; o; o = o->delegate()) {
    ScriptValue key;
    if (o == target && objectKeys) {
      key = name;
    } else {
      if (text == kNullValue) text = stringToValue(core_->internValueString(name));
      key = text;
    }
    if (o->hasByValue(key)) return kTrueValue;
  }
  return kFalseValue;
}

ScriptValue Toplevel::instanceOf(ScriptValue value, ScriptValue classOrFunction) {
  ClassClosure* cls = nullptr;
  if (isObjectValue(classOrFunction)) {
    ScriptObject* o = valueObject(classOrFunction);
    bool typed;
    if (builtins_ && builtins_->class_itraits && builtins_->function_itraits) {
      typed = valueIsType(classOrFunction, builtins_->class_itraits) ||
              valueIsType(classOrFunction, builtins_->function_itraits);
    } else {
      // Without the builtin types: any class object or function.
      typed = o->traits()->kind() == TraitsKind::Class || o->asFunctionObject() != nullptr;
    }
    if (typed) cls = o->asClassClosure();
  }
  if (!cls) throwError(this, ErrorId::InstanceOfNeedsClass);
  if (isNullValue(value)) return kFalseValue;
  ScriptObject* proto = cls->prototype();
  for (ScriptObject* o = toPrototype(value); o; o = o->delegate()) {
    if (o == proto) return kTrueValue;
  }
  return kFalseValue;
}

ScriptObject* Toplevel::toPrototype(ScriptValue value) {
  if (isNullValue(value)) throwError(this, ErrorId::NullObjectReference);
  if (isUndefinedValue(value)) throwError(this, ErrorId::UndefinedTerm);
  if (isObjectValue(value)) return valueObject(value)->delegate();
  ClassClosure* cls = builtinClass(primitiveClassNumber(value));
  return cls ? cls->prototype() : nullptr;
}

Traits* Toplevel::traitsOfValue(ScriptValue value) {
  if (isNullOrUndefined(value) && valueTag(value) != 0) {
    // Errors need the TypeError class; before it exists the data is corrupt.
    bool typeErrorReady =
        !builtinClasses_ || builtinClassIfPresent(builtinClassIndex(BuiltinClass::TypeError)) ||
        ClassTable::resolver() ||
        (builtinClasses_->manifest() &&
         builtinClasses_->manifest()->count > static_cast<uint32_t>(builtinClassIndex(BuiltinClass::TypeError)) &&
         builtinClasses_->manifest()->creators[builtinClassIndex(BuiltinClass::TypeError)]);
    if (!typeErrorReady) throwError(this, ErrorId::CorruptAbc);
    throwError(this, isUndefinedValue(value) ? ErrorId::UndefinedTerm : ErrorId::NullObjectReference);
  }
  if (isObjectValue(value)) return valueObject(value)->traits();
  const BuiltinTraits* b = builtins_;
  if (isStringValue(value)) return b ? b->string_itraits : nullptr;
  if (isNamespaceValue(value)) return b ? b->namespace_itraits : nullptr;
  if (isFloatValue(value)) return b ? b->float_itraits : nullptr;
  if (isBooleanValue(value)) return b ? b->boolean_itraits : nullptr;
  if (isNumberValue(value)) return b ? b->number_itraits : nullptr;
  return nullptr;  // a tag-0 word
}

Traits* Toplevel::instanceTraitsOfClass(ScriptValue value) {
  if (isNullValue(value)) throwError(this, ErrorId::NullObjectReference);
  if (isUndefinedValue(value)) throwError(this, ErrorId::UndefinedTerm);
  Traits* itraits = isObjectValue(value) ? valueObject(value)->traits()->instanceTraits() : nullptr;
  if (!itraits) throwError(this, ErrorId::OperatorNeedsClass);
  return itraits;
}

// ---- E4X names ---------------------------------------------------------------------------

Namespace* Toplevel::defaultXmlNamespace() {
  Namespace* ns = currentDefaultXmlNamespace(core_, core_->publicNamespace());
  if (!ns) throwError(this, ErrorId::NoDefaultXmlNamespace);
  return ns;
}

ScriptObject* Toplevel::toAttributeName(ScriptValue value) {
  if (value <= kUndefinedValue) throwError(this, ErrorId::UndefinedTerm);
  const ToplevelXmlServices* xml = toplevelXmlServices();
  ScriptValue name;
  if (ScriptObject* qname = asQNameObject(value)) {
    if (xml && xml->qnameIsAttribute && xml->qnameIsAttribute(qname)) return qname;
    name = stringToValue(valueToString(core_, value));
  } else if (isObjectValue(value)) {
    name = stringToValue(valueToString(core_, value));
  } else if (isStringValue(value)) {
    name = value;
  } else if (isNamespaceValue(value)) {
    String* uri = valueNamespace(value)->uri();
    name = uri ? stringToValue(uri) : kNullStringValue;
  } else {
    throwError(this, ErrorId::UndefinedTerm);
  }
  if (!xml || !xml->newAttributeQName) throwError(this, ErrorId::UndefinedTerm);
  return xml->newAttributeQName(this, name);
}

void Toplevel::toXmlName(ScriptValue value, Multiname& out) {
  if (value <= kUndefinedValue) throwError(this, ErrorId::UndefinedTerm);
  if (ScriptObject* qname = asQNameObject(value)) {
    const ToplevelXmlServices* xml = toplevelXmlServices();
    const XmlValueServices* xv = xmlValueServices();
    bool attribute = xml && xml->qnameIsAttribute && xml->qnameIsAttribute(qname);
    out.setFlags(attribute ? Multiname::kAttribute : 0);
    out.setNamespace(core_->namespaceFromValue(value, static_cast<uint32_t>(NamespaceKind::Public)));
    String* local = xv && xv->qnameLocalName ? xv->qnameLocalName(qname) : nullptr;
    out.setName(isAsterisk(core_, local) ? nullptr : core_->internString(local));
    return;
  }
  String* text;
  if (isNamespaceValue(value)) {
    text = valueNamespace(value)->uri();
    if (!text) text = core_->nullStr;
  } else {
    text = valueToString(core_, value);
  }
  int32_t flags = 0;
  String* name;
  if (text->length() > 0 && text->charCodeAt(0) == u'@') {
    flags |= Multiname::kAttribute;
    name = core_->internSubstring(text, 1, text->length());
  } else {
    name = core_->internString(text);
  }
  if (isAsterisk(core_, name)) name = nullptr;
  out.setFlags(flags);  // clears the run-time-name flag
  out.setName(name);
  out.setNamespace(core_->publicNamespaceForCurrentApi());
}

void Toplevel::toE4XMultiname(const Multiname& src, Multiname& out) {
  out.setFlags(0);
  out.setName(nullptr);
  out.setNamespace(nullptr);
  int32_t flags = 0;
  if (src.isQualified()) {
    if (src.isNamespaceSet()) {
      out.setNamespaceSet(src.namespaceSet());
    } else {
      out.setNamespace(src.singleNamespace());
    }
    flags |= src.flags() & (Multiname::kNamespaceSet | Multiname::kRuntimeNamespace | Multiname::kQualified);
  } else if (src.namespaceSet() || src.singleNamespace() || src.isRuntimeNamespace()) {
    Namespace* dxns = defaultXmlNamespace();
    uint32_t n = src.namespaceSet() ? src.namespaceSet()->count() : (src.singleNamespace() ? 1u : 0u);
    bool found = false;
    for (uint32_t i = 0; i < n && !found; ++i) found = sameNamespace(src.namespaceAt(i), dxns);
    if (found) {
      if (n >= 2) {
        out.setNamespaceSet(src.namespaceSet());
        flags |= Multiname::kNamespaceSet;
      } else {
        out.setNamespace(src.namespaceAt(0));
      }
    } else {
      NamespaceSet* set = NamespaceSet::create(core_->gc(), n + 1);
      for (uint32_t i = 0; i < n; ++i) set->setNamespaceAt(i, src.namespaceAt(i));
      set->setNamespaceAt(n, dxns);
      out.setNamespaceSet(set);
      flags |= Multiname::kNamespaceSet;
    }
  }
  flags |= src.flags() & Multiname::kAttribute;
  String* name = src.name();
  if (name && name->length() == 1 && name->charCodeAt(0) == u'*') {
    name = nullptr;
  } else if (name && name->length() > 0 && name->charCodeAt(0) == u'@' && !src.isAttribute()) {
    flags |= Multiname::kAttribute;
    name = core_->internSubstring(name, 1, name->length());
    if (isAsterisk(core_, name)) name = nullptr;
  } else {
    flags |= src.flags() & Multiname::kRuntimeName;
  }
  out.setName(name);
  // setNamespaceSet/setNamespace keep the set bit; the other flags go last.
  out.setFlags(flags | (out.flags() & Multiname::kNamespaceSet));
}

// ---- ABC checks ------------------------------------------------------------------------------

uint32_t Toplevel::readBoundedU30(const uint8_t*& position, const uint8_t* end) {
  uint32_t result = 0;
  if (!readAbcVarint(position, end, &result) || (result & 0xC0000000u)) throwError(this, ErrorId::CorruptAbc);
  return result;
}

// ---- class calls ------------------------------------------------------------------------------

ScriptValue Toplevel::callVectorClass(ClassClosure* vectorClass, int32_t argc, ScriptValue* argv,
                                      VectorObjectConversion convert) {
  Toplevel* top = vectorClass->toplevel();
  VmCore* core = vectorClass->core();
  if (argc != 1) throwError(top, ErrorId::ClassCoercionArgumentCount, core->decimalStringOfInt(argc));
  ScriptValue value = argv[1];
  Traits* itraits = vectorClass->instanceTraits();
  if (!itraits) return value;
  if (!isObjectValue(value) || (!convert && valueObject(value)->traits() != itraits)) {
    throwError(top, ErrorId::TypeCoercionFailed, valueDescription(core, value), formatTraitsName(core, itraits));
  }
  if (valueObject(value)->traits() == itraits) return value;
  return convert(vectorClass, valueObject(value));
}

}  // namespace qz
