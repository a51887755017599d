#include "net/loader/SandboxBridge.h"

#include <cstring>
#include <vector>

#include "memory/gc/GC.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::loader {
namespace {

// The bytes between the two halves of one copy: written in the source's
// domain, then read in the destination's.
class AmfPipe final : public DataReader, public DataWriter {
 public:
  explicit AmfPipe(Toplevel* top) : top_(top) {}
  Toplevel* toplevel() const override { return top_; }
  void switchTo(Toplevel* top) { top_ = top; }
  uint32_t available() override { return uint32_t(bytes_.size() - at_); }
  void read(void* buffer, uint32_t count) override {
    checkAvailable(count);
    if (count) std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
  }
  void write(const void* buffer, uint32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), p, p + count);
  }

 private:
  Toplevel* top_;
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

ClassClosure* builtin(Toplevel* top, BuiltinClass c) { return top->builtinClass(builtinClassIndex(c)); }

bool isInstance(Toplevel* top, ScriptValue v, BuiltinClass c) {
  ClassClosure* cls = builtin(top, c);
  return cls && isObjectValue(v) && !isNullValue(v) && valueObject(v)->traits() &&
         valueObject(v)->traits()->isSubtypeOf(cls->instanceTraits());
}

bool isCallable(ScriptValue v);

// Values staged for a call: on the stack while few (the collector scans
// stacks), else in memory the collector is told of.
class StagedValues {
 public:
  explicit StagedValues(GC* gc, uint32_t count)
      : heap_(count > kOnStack ? count : 0), root_(gc, heap_.data(), heap_.size() * sizeof(ScriptValue)) {}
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

// A function of the far side as the near side calls it: the arguments
// cross there, the result (or the error) comes back.
class BridgeFunction final : public ScriptObject {
 public:
  BridgeFunction(DispatchTable* table, ScriptObject* delegate, ScriptObject* function, ScriptValue thisValue,
                 Toplevel* from, Toplevel* to)
      : ScriptObject(table, delegate), from_(from), to_(to) {
    function_.set(gc(), this, function);
    if (isObjectValue(thisValue) && !isNullValue(thisValue)) this_.set(gc(), this, valueObject(thisValue));
  }
  ~BridgeFunction() override {
    function_.clear();
    this_.clear();
  }
  bool trace(GC* gc, size_t cursor) override {
    bool more = ScriptObject::trace(gc, cursor);
    if (cursor == 0) {
      gc->shadeObject(function_.get());
      gc->shadeObject(this_.get());
    }
    return more;
  }
  ScriptValue call(int32_t argc, ScriptValue* argv) override {
    if (argc < 0) argc = 0;
    StagedValues staged(gc(), uint32_t(argc) + 1);
    ScriptValue* far = staged.data();
    copyValuesThroughAmf(uint32_t(argc), argv + 1, to_, from_, far + 1);
    far[0] = this_.get() ? objectToValue(this_.get()) : kNullObjectValue;
    ScriptValue result = kUndefinedValue;
    ScriptObject* function = function_.get();
    crossing(from_, to_, [&] { result = function->call(argc, far); });
    ScriptValue near = kUndefinedValue;
    copyValuesThroughAmf(1, &result, from_, to_, &near);
    return near;
  }

 private:
  CountedBarrierPointer<ScriptObject> function_;
  CountedBarrierPointer<ScriptObject> this_;
  Toplevel* from_;  ///< The function's domain.
  Toplevel* to_;    ///< The domain that calls it.
};

bool isCallable(ScriptValue v) {
  if (!isObjectValue(v) || isNullValue(v)) return false;
  ScriptObject* o = valueObject(v);
  return o->asFunctionObject() || dynamic_cast<BridgeFunction*>(o);
}

// A plain object of `top`'s domain (no class of its own) of kind T.
template <class T, class... Args>
T* makePlain(Toplevel* top, Args&&... args) {
  ClassClosure* object = builtin(top, BuiltinClass::Object);
  return ClassClosure::allocate<T>(object->instanceTable(), object->prototype(), static_cast<Args&&>(args)...);
}

ScriptValue wrapBridgeFunction(ScriptValue function, ScriptValue thisValue, Toplevel* from, Toplevel* to) {
  if (!isCallable(function)) return kNullObjectValue;
  return objectToValue(makePlain<BridgeFunction>(to, valueObject(function), thisValue, from, to));
}

// What the near side reads: the far object's properties, copied on each read.
class SandboxBridgeProxy final : public ScriptObject {
 public:
  SandboxBridgeProxy(DispatchTable* table, ScriptObject* delegate, ScriptObject* wrapped)
      : ScriptObject(table, delegate) {
    wrapped_.set(gc(), this, wrapped);
  }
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
    if (isCallable(value)) return wrapBridgeFunction(value, objectToValue(wrapped), far, near);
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
  CountedBarrierPointer<ScriptObject> wrapped_;
};

}  // namespace

void copyValuesThroughAmf(uint32_t count, const ScriptValue* in, Toplevel* from, Toplevel* to, ScriptValue* out) {
  // 1. Every value but functions goes through one writer.
  AmfPipe pipe(from);
  {
    Amf3Writer writer(from, &pipe);
    for (uint32_t i = 0; i < count; ++i)
      if (!isCallable(in[i])) writer.writeValue(in[i]);
  }
  // 2-3. One reader gives them back in order.
  pipe.switchTo(to);
  Amf3Reader reader(to, &pipe);
  for (uint32_t i = 0; i < count; ++i) {
    if (isCallable(in[i])) {
      out[i] = wrapBridgeFunction(in[i], kNullObjectValue, from, to);
      continue;
    }
    ScriptValue read = reader.readValue();
    BuiltinClass rebuilt = isInstance(from, in[i], BuiltinClass::Error)    ? BuiltinClass::Error
                           : isInstance(from, in[i], BuiltinClass::RegExp) ? BuiltinClass::RegExp
                                                                          : BuiltinClass::Object;
    if (rebuilt == BuiltinClass::Object) {
      out[i] = read;
      continue;
    }
    // An Error or RegExp of the destination, made without arguments, with
    // what the copy carries.
    ClassClosure* cls = builtin(to, rebuilt);
    ScriptValue argv[1] = {objectToValue(cls)};
    ScriptValue made = cls->construct(0, argv);
    if (isObjectValue(read) && !isNullValue(read)) {
      ScriptObject* source = valueObject(read);
      for (int32_t at = source->nextNameIndex(0); at > 0; at = source->nextNameIndex(at))
        valueObject(made)->setByValue(source->nextName(at), source->nextValue(at));
    }
    out[i] = made;
  }
}

ScriptObject* makeSandboxBridgeProxy(Toplevel* reader, ScriptObject* bridge) {
  return makePlain<SandboxBridgeProxy>(reader, bridge);
}

}  // namespace qz::loader
