// Proxy: every property operation of an instance becomes a call of its
// pryle_proxy method.
#include "vm/builtins/proxy/ProxyClass.h"

#include <cstdlib>
#include <vector>

#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"

namespace qz {

namespace {

// The order must match the ProxyClass::Method enum: dispatchId stores the id found for entry i in
// ids_[i] and later reads it back by enum value. A name moved here alone would redirect calls to
// the wrong method.
constexpr const char* kMethodNames[ProxyClass::kMethodCount] = {
    "getProperty",   "setProperty",   "hasProperty", "deleteProperty", "callProperty",
    "getDescendants", "nextNameIndex", "nextName",    "nextValue",
};

// Argument arrays up to this size live on the stack (498 call arguments).
constexpr size_t kStackArgumentBytes = 4000;

// Used for the binding lookup in dispatchId; kind and URI must both match the namespace the proxy
// methods are declared in, or no binding is found.
Namespace* proxyNamespace(VmCore* core) {
  return core->uniqueNamespace(core->makeNamespace(core->internLatin1Chars(kProxyNamespaceUri),
                                                   static_cast<uint32_t>(NamespaceKind::Public), 0));
}

// Calls proxy method `m` of `self` with argv[0] := self.
ScriptValue callProxyMethod(ProxyObject* self, ProxyClass::Method m, int32_t argc, ScriptValue* argv) {
  // argc excludes the receiver, so argv must have room for argc + 1 words. The base Proxy class
  // supplies only the dispatch id.
  ClassClosure* cls = self->toplevel()->builtinClass(builtinClassIndex(BuiltinClass::Proxy));
  auto* proxyClass = dynamic_cast<ProxyClass*>(cls);
  if (!proxyClass) throwError(self->core(), ErrorId::CorruptAbc);
  // The id is applied to the instance's own dispatch table, which is how a subclass override gets
  // called instead of Proxy's raising default.
  MethodEnv* env = self->dispatchTable()->methodEnv(proxyClass->dispatchId(m));
  if (!env) throwError(self->core(), ErrorId::CorruptAbc);
  // Callers leave word 0 as a placeholder, and it is overwritten here before the call.
  argv[0] = self->toValue();
  return env->call(argc, argv);
}

ScriptValue call1(ProxyObject* self, ProxyClass::Method m, ScriptValue a) {
  // Two words for one argument: word 0 is for the receiver and is not counted in the argc of 1.
  ScriptValue argv[2] = {0, a};
  return callProxyMethod(self, m, 1, argv);
}

ScriptValue call2(ProxyObject* self, ProxyClass::Method m, ScriptValue a, ScriptValue b) {
  ScriptValue argv[3] = {0, a, b};
  return callProxyMethod(self, m, 2, argv);
}

// An index reaches script as its decimal string, so proxy[7] asks getProperty for "7", not for a
// number or a QName.
ScriptValue indexName(ProxyObject* self, uint32_t index) {
  return stringToValue(self->core()->internUintString(index));
}

}  // namespace

// ---- instances ----------------------------------------------------------------------------

ScriptObject* ProxyObject::create(ClassClosure* cls) {
  // Room for slots declared by a subclass is added behind the C++ object; the comparison keeps the
  // unsigned difference from wrapping when there are none.
  DispatchTable* ivt = cls->instanceTable();
  size_t size = ivt->traits() ? ivt->traits()->instanceSize() : 0;
  size_t extra = size > sizeof(ProxyObject) ? size - sizeof(ProxyObject) : 0;
  return new (ivt->gc(), kAllocFlags, extra) ProxyObject(ivt, cls->prototype());
}

ProxyObject::ProxyObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

// Turns a compile-time name into the value script receives. It may construct an object, so each
// call can allocate and yields a new QName, not a cached one.
ScriptValue ProxyObject::qnameOf(const Multiname* name) {
  VmCore* c = core();
  Toplevel* top = toplevel();
  // A name without a local part is a wildcard and is presented as "*".
  String* local = name->name() ? name->name() : c->internLatin1Chars("*");
  // An attribute name needs the attribute flag only the XML classes can set.
  const ToplevelXmlServices* xml = toplevelXmlServices();
  // Without the XML services an attribute name falls through and becomes an ordinary QName, losing
  // its attribute mark.
  if (name->isAttribute() && xml && xml->newAttributeQName) {
    return objectToValue(xml->newAttributeQName(top, stringToValue(local)));
  }
  // The namespace: the one of a qualified name; public for a set; any
  // (null) for a wildcard.
  ScriptValue ns = kNullObjectValue;
  if (name->isNamespaceSet()) {
    // The set's own namespaces are not passed on; script sees the public one, whichever are open
    // at the access.
    ns = namespaceToValue(c->publicNamespace());
  } else if (const Namespace* single = name->singleNamespace()) {
    ns = namespaceToValue(single);
  }
  ClassClosure* qnameClass = top->builtinClass(builtinClassIndex(BuiltinClass::QName));
  // With no QName class available the bare local name is passed, so the proxy method then receives
  // a String.
  if (!qnameClass) return stringToValue(local);
  // Word 0 is the class as receiver, so construct is told 2 arguments: the namespace, then the
  // local name.
  ScriptValue argv[3] = {objectToValue(qnameClass), ns, stringToValue(local)};
  return qnameClass->construct(2, argv);
}

ScriptValue ProxyObject::getDescendants(const Multiname* name) {
  return call1(this, ProxyClass::kGetDescendants, qnameOf(name));
}

ScriptValue ProxyObject::callProperty(const Multiname* name, int32_t argc, ScriptValue* argv) {
  // The receiver, the QName, then the call's own arguments.
  ScriptValue qname = qnameOf(name);
  // Two extra words hold the receiver and the QName. The sum is made in 64 bits, so a large argc
  // cannot overflow it. With argc = 2 there are 4 words: self, qname, argv[1], argv[2].
  uint64_t words = static_cast<uint64_t>(argc < 0 ? 0 : argc) + 2;
  if (words * sizeof(ScriptValue) > UINT32_MAX) std::abort();
  auto run = [&](ScriptValue* area) {
    area[1] = qname;
    // Starts at 1 because argv[0] is the receiver of the original call, which callProxyMethod
    // replaces with this proxy. Arguments shift up by one to make room for the QName, hence argc +
    // 1 below.
    for (int32_t i = 1; i <= argc; ++i) area[i + 1] = argv[i];
    return callProxyMethod(this, ProxyClass::kCallProperty, argc + 1, area);
  };
  // The buffer holds 500 words of 8 bytes: 498 arguments need 4000 bytes and stay on the stack,
  // while 499 need 4008 and take the vector.
  if (words * sizeof(ScriptValue) <= kStackArgumentBytes) {
    ScriptValue area[kStackArgumentBytes / sizeof(ScriptValue)];
    return run(area);
  }
  // NOTE: the values copied here stay reachable from the caller's argv and
  // from `qname` on this stack, which the collector scans.
  std::vector<ScriptValue> area(words);
  return run(area.data());
}

// The name is handed over exactly as the script gave it; only the multiname variants build a
// QName.
ScriptValue ProxyObject::getByValue(ScriptValue name) { return call1(this, ProxyClass::kGetProperty, name); }

void ProxyObject::setByValue(ScriptValue name, ScriptValue value) {
  call2(this, ProxyClass::kSetProperty, name, value);
}

bool ProxyObject::deleteByValue(ScriptValue name) {
  // Only the exact false value means failure. No Boolean conversion is applied, so any other
  // returned value reads as true.
  return call1(this, ProxyClass::kDeleteProperty, name) != kFalseValue;
}

bool ProxyObject::hasByValue(ScriptValue name) { return call1(this, ProxyClass::kHasProperty, name) != kFalseValue; }

ScriptValue ProxyObject::getByMultiname(const Multiname* name) {
  return call1(this, ProxyClass::kGetProperty, qnameOf(name));
}

void ProxyObject::setByMultiname(const Multiname* name, ScriptValue value) {
  // The QName is built before the call and the method's return value is dropped, since an
  // assignment has no use for it.
  ScriptValue qname = qnameOf(name);
  call2(this, ProxyClass::kSetProperty, qname, value);
}

bool ProxyObject::deleteByMultiname(const Multiname* name) {
  return call1(this, ProxyClass::kDeleteProperty, qnameOf(name)) != kFalseValue;
}

bool ProxyObject::hasByMultiname(const Multiname* name) {
  return call1(this, ProxyClass::kHasProperty, qnameOf(name)) != kFalseValue;
}

ScriptValue ProxyObject::getByIndex(uint32_t index) {
  return call1(this, ProxyClass::kGetProperty, indexName(this, index));
}

void ProxyObject::setByIndex(uint32_t index, ScriptValue value) {
  // Uses the same string form as getByIndex, so a subclass that stores by name reads back what it
  // wrote.
  call2(this, ProxyClass::kSetProperty, indexName(this, index), value);
}

bool ProxyObject::deleteByIndex(uint32_t index) {
  return call1(this, ProxyClass::kDeleteProperty, indexName(this, index)) != kFalseValue;
}

bool ProxyObject::hasByIndex(uint32_t index) {
  return call1(this, ProxyClass::kHasProperty, indexName(this, index)) != kFalseValue;
}

// The index is passed through unchecked; its meaning belongs to the subclass, which hands it out
// from nextNameIndex.
ScriptValue ProxyObject::nextName(int32_t index) { return call1(this, ProxyClass::kNextName, intToValue(index)); }

ScriptValue ProxyObject::nextValue(int32_t index) { return call1(this, ProxyClass::kNextValue, intToValue(index)); }

int32_t ProxyObject::nextNameIndex(int32_t index) {
  // The script result is converted to int32 and returned without a range check, so the subclass
  // alone decides how the enumeration proceeds.
  return valueToInt32(call1(this, ProxyClass::kNextNameIndex, intToValue(index)));
}

// ---- class ----------------------------------------------------------------------------------

ClassClosure* ProxyClass::create(DispatchTable* classTable) { return allocate<ProxyClass>(classTable); }

// Passing ProxyObject::create makes instances of this class ProxyObjects, whose overrides do the
// forwarding. Method ids are left for dispatchId to resolve.
ProxyClass::ProxyClass(DispatchTable* classTable) : ClassClosure(classTable, &ProxyObject::create) {
  createPrototypeObject();
}

// Resolves every id on the first call and then answers from ids_. The ids come from Proxy's own
// instance type but serve subclasses too, because an override keeps the dispatch id of the method
// it replaces.
uint32_t ProxyClass::dispatchId(Method method) {
  if (!resolved_) {
    // The instance type's bindings exist once the class is linked, which
    // the first instance operation comes after.
    VmCore* c = core();
    Namespace* ns = proxyNamespace(c);
    Traits* itraits = instanceTraits();
    for (int32_t i = 0; i < kMethodCount; ++i) {
      Multiname multiname(ns, c->internLatin1Chars(kMethodNames[i]));
      Binding b = bindingOf(itraits, &multiname);
      // A binding that is absent or is not a method has no usable dispatch id, so it raises here
      // instead of calling through a wrong table entry.
      if (bindingKind(b) != BindingKind::Method) throwError(c, ErrorId::CorruptAbc);
      ids_[i] = bindingId(b);
    }
    // Set only after the whole loop succeeds; if a lookup raises, the next call starts over and
    // never reads a half-filled ids_.
    resolved_ = true;
  }
  return ids_[method];
}

}  // namespace qz
