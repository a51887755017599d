// Support routines of compiled code: property access, calls and indexed
// access. Each is a thin adapter from the caller's frame to one object-model
// operation.

#include <cmath>

#include "vm/object/DispatchTable.h"
#include "vm/builtins/vector/VectorObject.h"
#include "vm/core/CallFrame.h"
#include "vm/runtime/Diagnostics.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/exec/AotSupport.h"
#include "vm/exec/internal/AotSupportInternal.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"

namespace qz {

using namespace aot_internal;

namespace aot_internal {

// Copies the compiled-in name into `out` and fills in the part known only at run time; `name`
// itself is left untouched. A QName value can replace both local name and namespace. Anything else
// supplies just the local name, so the namespaces already held by the compiled-in name keep
// applying to the lookup.
void completeRuntimeName(VmCore* core, const Multiname* name, ScriptValue nameValue, Multiname& out) {
  out = *name;
  if (ScriptObject* qname = asQNameObject(nameValue)) {
    // A QName brings its own name and namespace; the attribute flag stays ours.
    const XmlValueServices* xml = xmlValueServices();
    // Both hooks are needed to take a QName apart. If the table or either hook is absent, control
    // falls through and the QName is converted to a string like an ordinary value.
    if (xml && xml->qnameLocalName && xml->qnameUri) {
      ScriptValue uri = xml->qnameUri(qname);
      out.setName(xml->qnameLocalName(qname));
      // A null URI is passed on as a null namespace instead of being converted to a Public one.
      out.setNamespace(isNullValue(uri) ? nullptr
                                        : core->namespaceFromValue(uri, static_cast<uint32_t>(NamespaceKind::Public)));
      // Name and namespace are both filled now, so neither may still be marked as pending when the
      // lookup reads the flags.
      out.setFlags(out.flags() & ~(Multiname::kRuntimeName | Multiname::kRuntimeNamespace));
      return;
    }
  }
  // The name is interned before it is stored. Only the name flag is cleared below: this path
  // supplies no namespace, so a pending runtime namespace stays marked as pending.
  out.setName(core->internValueString(nameValue));
  out.setFlags(out.flags() & ~Multiname::kRuntimeName);
}

}  // namespace aot_internal

namespace {

// Receivers whose class keys dynamic properties by the value itself
// (Dictionary): an object name goes in unconverted.
bool takesObjectKey(ScriptValue object, ScriptValue nameValue) {
  // Both conditions must hold. A string or number key on such a receiver gives false and takes the
  // usual route through a completed name.
  return isObjectValue(nameValue) && valueTakesObjectKeys(object);
}

}  // namespace

// ==== Properties ========================================================================

ScriptValue aotGetProperty(CallFrame* frame, ScriptValue object, const Multiname* name) {
  Toplevel* top = frameToplevel(frame);
  // The dispatch table is looked up from the receiver on each call, through the Toplevel of the
  // calling frame.
  return top->getProperty(object, name, top->dispatchTableOf(object));
}

void aotSetProperty(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue value) {
  Toplevel* top = frameToplevel(frame);
  top->setProperty(object, name, value, top->dispatchTableOf(object));
}

void aotInitProperty(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  // Initialization goes through the method's environment, not straight to the Toplevel as
  // aotSetProperty does. The table still comes from that same environment's Toplevel.
  env->initProperty(object, name, value, env->toplevel()->dispatchTableOf(object));
}

ScriptValue aotGetPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue) {
  MethodEnv* env = frameEnv(frame);
  // This test has to come before the name is completed, because completing it turns the key into a
  // string. Two different plain objects would both become "[object Object]" and share one entry.
  if (takesObjectKey(object, nameValue)) return valueObject(object)->getByValue(nameValue);
  Multiname late;
  completeRuntimeName(env->core(), name, nameValue, late);
  Toplevel* top = env->toplevel();
  // `late` lives in this stack frame, so its address is good only for the duration of the lookup.
  return top->getProperty(object, &late, top->dispatchTableOf(object));
}

void aotSetPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue,
                        ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  // As in aotGetPropertyLate, an object key must reach the receiver unconverted, or a later read
  // with the same object would look under a different key.
  if (takesObjectKey(object, nameValue)) {
    valueObject(object)->setByValue(nameValue, value);
    return;
  }
  Multiname late;
  completeRuntimeName(env->core(), name, nameValue, late);
  Toplevel* top = env->toplevel();
  top->setProperty(object, &late, value, top->dispatchTableOf(object));
}

void aotInitPropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue,
                         ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  // There is no object-key branch here, unlike the get, set and delete forms: the name value is
  // completed into a Multiname for every receiver.
  Multiname late;
  completeRuntimeName(env->core(), name, nameValue, late);
  env->initProperty(object, &late, value, env->toplevel()->dispatchTableOf(object));
}

int32_t aotDeletePropertyLate(CallFrame* frame, ScriptValue object, const Multiname* name, ScriptValue nameValue) {
  MethodEnv* env = frameEnv(frame);
  // Throws for an XMLList operand. Running it first means that neither the key is used nor the
  // name converted when the delete is going to be refused.
  aotCheckDeleteOperand(frame, object);
  if (takesObjectKey(object, nameValue)) return valueObject(object)->deleteByValue(nameValue) ? 1 : 0;
  Multiname late;
  completeRuntimeName(env->core(), name, nameValue, late);
  // The result is a script value, not a C++ bool, so it is compared with the true value. Any other
  // result is reported as 0.
  return env->deleteProperty(object, &late) == kTrueValue ? 1 : 0;
}

ScriptValue aotGetPropertyRuntimeNamespace(CallFrame* frame, ScriptValue object, const Multiname* name,
                                           ScriptValue namespaceValue) {
  MethodEnv* env = frameEnv(frame);
  // Works on a copy, since the compiled-in name is const and the namespace belongs to this one
  // access.
  Multiname qualified = *name;
  qualified.setNamespace(env->internNamespaceValue(namespaceValue));
  // The name now holds one concrete namespace. Leaving either flag set would describe that field
  // as still pending or as a set of namespaces.
  qualified.setFlags(qualified.flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet));
  Toplevel* top = env->toplevel();
  return top->getProperty(object, &qualified, top->dispatchTableOf(object));
}

ScriptValue aotGetSuper(CallFrame* frame, ScriptValue receiver, const Multiname* name) {
  return frameEnv(frame)->getSuper(receiver, name);
}

void aotSetSuper(CallFrame* frame, ScriptValue receiver, const Multiname* name, ScriptValue value) {
  frameEnv(frame)->setSuper(receiver, name, value);
}

// `argc` counts the receiver in `argv[0]` as well as the arguments, so 3 means a receiver and two
// arguments, and callSuper is told 2.
ScriptValue aotCallSuper(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = frameEnv(frame);
  // A count of 0 would leave no receiver slot and would pass -1 as the argument count.
  if (argc < 1) raiseCorrupt(env);
  return env->callSuper(name, argc - 1, argv);
}

ScriptValue aotGetDescendants(CallFrame* frame, ScriptValue object, const Multiname* name) {
  return frameEnv(frame)->getDescendants(object, name);
}

ScriptValue aotFindPropertyStrict(CallFrame* frame, const Multiname* name, const ScriptValue* scopes, int32_t depth,
                                  int32_t withBase) {
  MethodEnv* env = frameEnv(frame);
  // `withBase` is either -1 or an index into `scopes`. With a depth of 3 the accepted values are
  // -1 to 2; with a depth of 0 only -1 passes.
  if (depth < 0 || withBase < -1 || withBase >= depth) raiseCorrupt(env);
  return env->findProperty(env->scope(), scopes, depth, name, true, withBase);
}

// ==== Calls ================================================================================

ScriptValue aotCallProperty(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = frameEnv(frame);
  // The count includes the receiver, so `argv[0]` may be read only after this check.
  if (argc < 1) raiseCorrupt(env);
  Toplevel* top = env->toplevel();
  ScriptValue receiver = argv[0];
  // argv[0] already holds the receiver, as callProperty sets it.
  return top->callProperty(receiver, name, argc - 1, argv, top->dispatchTableOf(receiver));
}

// Calls a property found by name without handing the object it was found on to the function as its
// receiver. The binding is looked up once here and decides between a dynamic property and a
// declared member.
ScriptValue aotCallPropertyLex(CallFrame* frame, const Multiname* name, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = frameEnv(frame);
  if (argc < 1) raiseCorrupt(env);
  Toplevel* top = env->toplevel();
  ScriptValue receiver = argv[0];
  DispatchTable* table = top->dispatchTableOf(receiver);
  Binding binding = top->lookupBinding(table, name);
  // The receiver was saved in a local above, because slot 0 is now overwritten with null. A
  // function fetched from the object below therefore sees null as its receiver.
  argv[0] = kNullObjectValue;
  // No declared binding on an object means the name can only be resolved by asking the object
  // itself. Primitives without a binding go on to callPropertyWithBinding.
  if (bindingKind(binding) == BindingKind::None && isObjectValue(receiver)) {
    // The object's own call-property would put it back as the receiver.
    ScriptValue callee = valueObject(receiver)->getByMultiname(name);
    // The fetched value may be undefined or a primitive, and valueObject below needs an object
    // value.
    if (!isObjectValue(callee)) aotThrowNotAFunctionIn(top);
    return valueObject(callee)->call(argc - 1, argv);
  }
  // The table and binding found above are passed along, so the name is not looked up a second
  // time.
  return top->callPropertyWithBinding(receiver, name, argc - 1, argv, table, binding);
}

ScriptValue aotCallValue(CallFrame* frame, ScriptValue function, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = frameEnv(frame);
  // The callee is tested before the count, so a non-object callee gives the script-level error
  // even if `argc` is bad too.
  if (!isObjectValue(function)) aotThrowNotAFunction(env);
  if (argc < 1) raiseCorrupt(env);
  return valueObject(function)->call(argc - 1, argv);
}

ScriptValue aotConstructValue(CallFrame* frame, ScriptValue constructor, int32_t argc, ScriptValue* argv) {
  MethodEnv* env = frameEnv(frame);
  // An object value that cannot be constructed passes this test; what happens then is up to its
  // own construct method.
  if (!isObjectValue(constructor)) throwError(env, ErrorId::InstantiateNonConstructor);
  if (argc < 1) raiseCorrupt(env);
  return valueObject(constructor)->construct(argc - 1, argv);
}

// Returns 0 whenever it returns at all; a refusal is reported by throwing. The error text carries
// the name of the list's Traits.
int32_t aotCheckDeleteOperand(CallFrame* frame, ScriptValue object) {
  if (ScriptObject* list = asXMLListObject(object)) {
    MethodEnv* env = frameEnv(frame);
    throwError(env, ErrorId::DeleteNotSupported, formatTraitsName(env->core(), list->traits()));
  }
  return 0;
}

int32_t aotIn(CallFrame* frame, ScriptValue name, ScriptValue object) {
  // The name comes before the object, in the operand order of the script operator `name in
  // object`.
  return frameToplevel(frame)->hasPropertyIn(name, object) == kTrueValue ? 1 : 0;
}

String* aotEscapeXmlElement(CallFrame* frame, ScriptValue value) {
  return toXmlElementText(frameEnv(frame)->core(), value);
}

// ==== Indexed access =======================================================================

ScriptValue aotGetUintIndexedValue(CallFrame* frame, ScriptValue object, uint32_t index) {
  return frameEnv(frame)->getUintIndexedProperty(object, index);
}

void aotSetUintIndexedValue(CallFrame* frame, ScriptValue object, uint32_t index, ScriptValue value) {
  frameEnv(frame)->setUintIndexedProperty(object, index, value);
}

ScriptValue aotGetIntIndexedValue(CallFrame* frame, ScriptValue object, int32_t index) {
  // A negative index is passed on as it is. aotGetIntProperty, by contrast, turns one into a name
  // itself.
  return frameEnv(frame)->getIntIndexedProperty(object, index);
}

void aotSetIntIndexedValue(CallFrame* frame, ScriptValue object, int32_t index, ScriptValue value) {
  frameEnv(frame)->setIntIndexedProperty(object, index, value);
}

namespace {
// Integral and inside [0, limit): the index path; anything else is a name.
bool isIndexIn(double d, double limit) { return d >= 0 && d < limit && d == std::floor(d); }
}  // namespace

ScriptValue aotGetNumberIndexedValue(CallFrame* frame, ScriptValue object, double index) {
  MethodEnv* env = frameEnv(frame);
  // The limit is 2 to the 31st: 2147483647 is an index, while 2147483648, 1.5, -1 and NaN are not.
  // Negative zero passes and becomes index 0.
  if (isIndexIn(index, 2147483648.0)) return env->getUintIndexedProperty(object, static_cast<uint32_t>(index));
  // Past int range the number's text is the name, even for a uint index.
  if (isObjectValue(object)) return valueObject(object)->getByValue(stringToValue(env->core()->internDoubleString(index)));
  // Reached only by receivers that are not objects, with a number that failed the index test.
  return env->getDoubleIndexedProperty(object, index);
}

void aotSetNumberIndexedValue(CallFrame* frame, ScriptValue object, double index, ScriptValue value) {
  MethodEnv* env = frameEnv(frame);
  // The limit is 2 to the 32nd, so 4294967295 still goes in as an index. The test must precede the
  // cast, because converting a double outside the uint32_t range is undefined in C++.
  if (isIndexIn(index, 4294967296.0)) {
    env->setUintIndexedProperty(object, static_cast<uint32_t>(index), value);
    return;
  }
  env->setDoubleIndexedProperty(object, index, value);
}

ScriptValue aotGetUintProperty(CallFrame* /*frame*/, ScriptObject* object, uint32_t index) {
  // The receiver arrives as a bare object pointer and is used without a test, so the caller must
  // pass a non-null one.
  return object->getByIndex(index);
}

void aotSetUintProperty(CallFrame* /*frame*/, ScriptObject* object, uint32_t index, ScriptValue value) {
  object->setByIndex(index, value);
}

ScriptValue aotGetIntProperty(CallFrame* frame, ScriptObject* object, int32_t index) {
  // A negative index has to be split off before the cast: -1 would become 4294967295, whereas the
  // property meant is the one named "-1".
  if (index >= 0) return object->getByIndex(static_cast<uint32_t>(index));
  return object->getByValue(stringToValue(frameEnv(frame)->core()->uniqueIntString(index)));
}

void aotSetIntProperty(CallFrame* frame, ScriptObject* object, int32_t index, ScriptValue value) {
  // Same split as in aotGetIntProperty, so that a value written at -1 is found again under the
  // name "-1".
  if (index >= 0) {
    object->setByIndex(static_cast<uint32_t>(index), value);
    return;
  }
  object->setByValue(stringToValue(frameEnv(frame)->core()->uniqueIntString(index)), value);
}

ScriptValue aotGetNumberProperty(CallFrame* frame, ScriptObject* object, double index) {
  // Whole numbers below 2 to the 32nd are indexes. Others are looked up by their text, so 1.5
  // reads the property named "1.5".
  if (isIndexIn(index, 4294967296.0)) return object->getByIndex(static_cast<uint32_t>(index));
  return object->getByValue(stringToValue(frameEnv(frame)->core()->internDoubleString(index)));
}

// ==== Typed Vector elements ===============================================================
// The Vector classes' direct element operations: no boxing, the Vector's own
// range rules. An int index shows signed in a range error, a uint unsigned.

int32_t aotIntVectorGet(CallFrame*, ScriptObject* vector, int32_t index) {
  // The cast turns -1 into 4294967295, and the `true` argument has a range error show it as -1
  // again. The downcast is unchecked here and in the routines below, so the caller must have
  // established the Vector's class.
  return static_cast<IntVectorObject*>(vector)->getElement(static_cast<uint32_t>(index), true);
}
int32_t aotIntVectorGetAlt(CallFrame*, ScriptObject* vector, uint32_t index) {
  // The index is unsigned already, so the signed-display argument is left at its default.
  return static_cast<IntVectorObject*>(vector)->getElement(index);
}
int32_t aotIntVectorGetByNumber(CallFrame*, ScriptObject* vector, double index) {
  // The double is handed over unconverted; fractions, negatives and NaN are for the Vector to
  // judge.
  return static_cast<IntVectorObject*>(vector)->getElementByNumber(index);
}
void aotIntVectorSet(CallFrame*, ScriptObject* vector, int32_t index, int32_t value) {
  // The element arrives as an int32_t, so any conversion of the script value has to happen before
  // this call.
  static_cast<IntVectorObject*>(vector)->setElement(static_cast<uint32_t>(index), value, true);
}
void aotIntVectorSetAlt(CallFrame*, ScriptObject* vector, uint32_t index, int32_t value) {
  static_cast<IntVectorObject*>(vector)->setElement(index, value);
}
void aotIntVectorSetByNumber(CallFrame*, ScriptObject* vector, double index, int32_t value) {
  static_cast<IntVectorObject*>(vector)->setElementByNumber(index, value);
}
uint32_t aotUintVectorGet(CallFrame*, ScriptObject* vector, int32_t index) {
  return static_cast<UIntVectorObject*>(vector)->getElement(static_cast<uint32_t>(index), true);
}
uint32_t aotUintVectorGetAlt(CallFrame*, ScriptObject* vector, uint32_t index) {
  return static_cast<UIntVectorObject*>(vector)->getElement(index);
}
void aotUintVectorSet(CallFrame*, ScriptObject* vector, int32_t index, uint32_t value) {
  // Only the index is reinterpreted by the cast; the value is already unsigned and is stored as
  // given.
  static_cast<UIntVectorObject*>(vector)->setElement(static_cast<uint32_t>(index), value, true);
}
double aotDoubleVectorGet(CallFrame*, ScriptObject* vector, int32_t index) {
  return static_cast<DoubleVectorObject*>(vector)->getElement(static_cast<uint32_t>(index), true);
}
double aotDoubleVectorGetAlt(CallFrame*, ScriptObject* vector, uint32_t index) {
  return static_cast<DoubleVectorObject*>(vector)->getElement(index);
}
double aotDoubleVectorGetByNumber(CallFrame*, ScriptObject* vector, double index) {
  // Truncating the index here would make 1.5 read element 1, so the Vector receives the double
  // itself.
  return static_cast<DoubleVectorObject*>(vector)->getElementByNumber(index);
}
void aotDoubleVectorSet(CallFrame*, ScriptObject* vector, int32_t index, double value) {
  static_cast<DoubleVectorObject*>(vector)->setElement(static_cast<uint32_t>(index), value, true);
}
void aotDoubleVectorSetAlt(CallFrame*, ScriptObject* vector, uint32_t index, double value) {
  static_cast<DoubleVectorObject*>(vector)->setElement(index, value);
}

}  // namespace qz
