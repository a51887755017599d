#include "net/loader/SandboxBridge.h"

#include <cassert>
#include <vector>

#include "apilib_classes.h"
#include "memory/gc/GC.h"
#include "player/PlayerToplevel.h"
#include "security/api/SandboxCopy.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/containers/ValueHashTable.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::loader {
namespace {

ClassClosure* builtin(Toplevel* top, BuiltinClass c) { return top->builtinClass(builtinClassIndex(c)); }

bool isInstance(Toplevel* top, ScriptValue v, BuiltinClass c) {
  ClassClosure* cls = builtin(top, c);
  return cls && isObjectValue(v) && !isNullValue(v) && valueObject(v)->traits() &&
         valueObject(v)->traits()->isSubtypeOf(cls->instanceTraits());
}

bool isFunction(ScriptValue v) { return isObjectValue(v) && !isNullValue(v) && valueObject(v)->asFunctionObject(); }

// Values staged for a call: on the stack while few (the collector scans
// stacks), else in memory the collector scans as it scans a stack. A plain
// root would do for marking, but the zero-count reap frees what only such
// a root holds, and copies made for the call are held by nothing else.
class StagedValues {
 public:
  StagedValues(GC* gc, uint32_t count)
      : heap_(count > kOnStack ? count : 0),
        root_(gc, heap_.data(), heap_.size() * sizeof(ScriptValue), CollectorRoot::kStackLike) {}
  ScriptValue* data() { return heap_.empty() ? stack_ : heap_.data(); }

 private:
  static constexpr uint32_t kOnStack = 501;
  ScriptValue stack_[kOnStack] = {};
  std::vector<ScriptValue> heap_;
  CollectorRoot root_;
};

// Runs `body`; a value it throws is copied from `from` into `to` and thrown
// there, so that the near side catches an error of its own domain.
template <class Body>
void crossing(Toplevel* from, Toplevel* to, Body&& body) {
  bool failed = false;
  ScriptValue thrown = kUndefinedValue;
  guardScript(from->core(), kTryFrameNative, body, [&](ThrownValue* t) {
    failed = true;
    thrown = t->value();
  });
  if (!failed) return;
  ScriptValue copy = kUndefinedValue;
  copyValuesThroughAmf(1, &thrown, from, to, &copy);
  to->core()->throwValue(copy);
}

// A function of `from`'s domain as `to`'s code calls it: the proxy function
// the destination's Security class makes, whose arguments cross to the
// function's domain and whose result comes back. Null when none is made.
ScriptValue wrapBridgeFunction(ScriptValue function, ScriptValue thisValue, Toplevel*, Toplevel* to) {
  if (!isFunction(function)) return kNullObjectValue;
  ClassClosure* security = static_cast<PlayerToplevel*>(to)->apiClasses()->get(uint32_t(abc_apilib::kClass_Security));
  if (!security) return kNullObjectValue;
  ScriptValue made = kNullObjectValue;
  guardScript(
      to->core(), kTryFrameNative,
      [&] {
        VmCore* vm = to->core();
        Multiname name(vm->publicNamespaceForCurrentApi(), vm->internLatin1Chars("createSandboxBridgeProxyFunction"));
        // Both sides of the crossing are the function's own domain.
        ScriptValue argv[5] = {objectToValue(security), function, thisValue, function, function};
        made = to->callProperty(objectToValue(security), &name, 4, argv, to->dispatchTableOf(objectToValue(security)));
      },
      [&](ThrownValue*) { made = kNullObjectValue; });
  return made;
}

// What the near side reads: the far object's properties, copied on each read.
// Made with Object's traits, which place the dynamic property table right
// after the ScriptObject part: the proxy's own field lies beyond it.
class SandboxBridgeProxy final : public ScriptObject {
 public:
  SandboxBridgeProxy(DispatchTable* table, ScriptObject* delegate, ScriptObject* wrapped)
      : ScriptObject(table, delegate) {
    wrapped_.set(gc(), this, wrapped);
  }
  /// Where the proxy keeps its table (the traits' table position).
  static constexpr size_t kTablePosition = sizeof(ScriptObject);
  ~SandboxBridgeProxy() override { wrapped_.clear(); }
  bool trace(GC* gc, size_t cursor) override {
    bool more = ScriptObject::trace(gc, cursor);
    if (cursor == 0) gc->shadeObject(wrapped_.get());
    return more;
  }

  ScriptValue getByMultiname(const Multiname* name) override {
    ScriptObject* wrapped = wrapped_.get();
    Toplevel* far = wrapped->toplevel();
    Toplevel* near = toplevel();
    ScriptValue value = kUndefinedValue;
    crossing(far, near, [&] {
      value = far->getProperty(objectToValue(wrapped), name, far->dispatchTableOf(objectToValue(wrapped)));
    });
    if (isFunction(value)) return wrapBridgeFunction(value, objectToValue(wrapped), far, near);
    ScriptValue copy = kUndefinedValue;
    copyValuesThroughAmf(1, &value, far, near, &copy);
    return copy;
  }
  ScriptValue getByValue(ScriptValue name) override {
    Multiname m(core()->publicNamespaceForCurrentApi(), valueToString(core(), name));
    return getByMultiname(&m);
  }
  ScriptValue callProperty(const Multiname* name, int32_t argc, ScriptValue* argv) override {
    if (argc < 0) argc = 0;
    ScriptObject* wrapped = wrapped_.get();
    Toplevel* far = wrapped->toplevel();
    Toplevel* near = toplevel();
    StagedValues staged(gc(), uint32_t(argc) + 1);
    ScriptValue* farArgs = staged.data();
    copyValuesThroughAmf(uint32_t(argc), argv + 1, near, far, farArgs + 1);
    farArgs[0] = objectToValue(wrapped);
    ScriptValue result = kUndefinedValue;
    crossing(far, near, [&] {
      result =
          far->callProperty(objectToValue(wrapped), name, argc, farArgs, far->dispatchTableOf(objectToValue(wrapped)));
    });
    ScriptValue copy = kUndefinedValue;
    copyValuesThroughAmf(1, &result, far, near, &copy);
    return copy;
  }
  // Writes and deletes through a proxy do nothing.
  void setByValue(ScriptValue, ScriptValue) override {}
  void setByMultiname(const Multiname*, ScriptValue) override {}
  bool deleteByValue(ScriptValue) override { return false; }
  bool deleteByMultiname(const Multiname*) override { return false; }
  bool hasByValue(ScriptValue name) override { return wrapped_.get()->hasByValue(name); }
  bool hasByMultiname(const Multiname* name) override { return wrapped_.get()->hasByMultiname(name); }
  ScriptValue nextName(int32_t index) override { return wrapped_.get()->nextName(index); }
  ScriptValue nextValue(int32_t index) override { return wrapped_.get()->nextValue(index); }
  int32_t nextNameIndex(int32_t index) override { return wrapped_.get()->nextNameIndex(index); }

 private:
  // The dynamic table, made and ended by the ScriptObject part.
  alignas(ValueHashTable) unsigned char tableRoom_[sizeof(ValueHashTable)];
  CountedBarrierPointer<ScriptObject> wrapped_;
};

}  // namespace

void copyValuesThroughAmf(uint32_t count, const ScriptValue* in, Toplevel* from, Toplevel* to, ScriptValue* out) {
  // 1. Every value but functions, as one array of the source, so that
  //    objects they share stay shared in the copy.
  ClassClosure* arrayClass = builtin(from, BuiltinClass::Array);
  ScriptValue argv[1] = {objectToValue(arrayClass)};
  ScriptValue staged = arrayClass->construct(0, argv);
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!isFunction(in[i])) valueObject(staged)->setByIndex(n++, in[i]);
  // 2. The one copy between domains.
  ScriptValue copied = copyValueThroughAmf(staged, from, to);
  ScriptObject* back = isObjectValue(copied) && !isNullValue(copied) ? valueObject(copied) : nullptr;
  // 3. In order: functions wrapped, an Error or RegExp made anew in the
  //    destination (without arguments) with what its copy carries.
  for (uint32_t i = 0, j = 0; i < count; ++i) {
    if (isFunction(in[i])) {
      out[i] = wrapBridgeFunction(in[i], kNullObjectValue, from, to);
      continue;
    }
    ScriptValue read = back ? back->getByIndex(j++) : kUndefinedValue;
    BuiltinClass rebuilt = isInstance(from, in[i], BuiltinClass::Error)    ? BuiltinClass::Error
                           : isInstance(from, in[i], BuiltinClass::RegExp) ? BuiltinClass::RegExp
                                                                          : BuiltinClass::Object;
    if (rebuilt == BuiltinClass::Object) {
      out[i] = read;
      continue;
    }
    ClassClosure* cls = builtin(to, rebuilt);
    ScriptValue args[1] = {objectToValue(cls)};
    ScriptValue made = cls->construct(0, args);
    if (isObjectValue(read) && !isNullValue(read)) {
      ScriptObject* source = valueObject(read);
      for (int32_t at = source->nextNameIndex(0); at > 0; at = source->nextNameIndex(at))
        valueObject(made)->setByValue(source->nextName(at), source->nextValue(at));
    }
    out[i] = made;
  }
}

ScriptObject* makeSandboxBridgeProxy(Toplevel* reader, ScriptObject* bridge) {
  ClassClosure* object = builtin(reader, BuiltinClass::Object);
  Traits* traits = object->instanceTable()->traits();
  if (!traits || traits->dynamicTablePosition() != SandboxBridgeProxy::kTablePosition ||
      traits->instanceSize() > sizeof(SandboxBridgeProxy)) {
    assert(false && "Object's table moved: the proxy's field would lie in it");
    return nullptr;
  }
  return ClassClosure::allocate<SandboxBridgeProxy>(object->instanceTable(), object->prototype(), bridge);
}

}  // namespace qz::loader
