// The natives and compiled bodies of pryle.sampler (sampler.as) over the
// core's VM sampler. The trusted-only functions do nothing for content outside
// the local-trusted, application and runtime sandboxes; every function gives
// its empty result while the core has no sampler.
#include <string>

#include "apilib/ClassFactory.h"
#include "apilib/DeleteObjectSample.h"
#include "apilib/NewObjectSample.h"
#include "apilib/Sample.h"
#include "apilib/StackFrame.h"
#include "apilib/sampler_script.h"
#include "apilib_classes.h"
#include "diagnostics/sampler/VmSampler.h"
#include "memory/gc/GC.h"
#include "memory/gc/Rooted.h"
#include "player/PlayerToplevel.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/names/MultinameHashtable.h"
#include "vm/names/Namespace.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/DispatchTable.h"
#include "vm/object/FunctionObject.h"
#include "vm/object/MethodClosure.h"
#include "vm/object/ScopeChain.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/object/Traits.h"
#include "vm/object/TraitsBindings.h"

namespace qz::abc_apilib {
using namespace as;
using diagnostics::SampleRecord;
using diagnostics::VmSampler;

namespace {

// A toplevel that is not a PlayerToplevel fails the cast and counts as untrusted, so the
// trusted-only functions then give their empty result instead of failing.
bool trusted(MethodEnv* env) {
  auto* top = dynamic_cast<PlayerToplevel*>(env->toplevel());
  return top && top->isTrustedContext();
}

/// The core's sampler for a trusted caller (made on first use), else null.
VmSampler* trustedSampler(MethodEnv* env) { return trusted(env) ? VmSampler::ensure(env->core()) : nullptr; }

// Builds the script array for one record's stack, in the order the record holds its frames. The
// method word decides how a frame is read: 1 means that name is itself a script id, while any
// other value means that name is a key for the sampler's text, with 0 leaving the script name
// null.
ArrayObject* framesOf(AotBody& cx, VmCore* core, const VmSampler& sampler, const SampleRecord& r) {
  // The list keeps the finished frames rooted while later ones are made, since each new frame or
  // string may allocate and start a collection.
  RootedList<ScriptValue> frames(core->gc());
  for (const SampleRecord::Frame& f : r.frames) {
    StackFrame frame = StackFrame::make(cx);
    if (f.method == 1) {
      frame.scriptID(double(f.name));
    } else {
      frame.name(f.name ? core->newStringFromCString(sampler.text(f.name).c_str()) : nullptr);
      // A frame whose method word is 0 gets no file, even when the record has one; its line is
      // stored all the same.
      if (f.method != 0 && f.file) frame.file(core->newStringFromCString(sampler.text(f.file).c_str()));
      frame.line(f.line);
      frame.scriptID(0);
    }
    frames.push_back(typedFieldValue(frame));
  }
  return static_cast<ArrayObject*>(aotNewArray(cx, int32_t(frames.size()), frames.data()));
}

// Appends one QName per named binding, starting with the given bindings and moving on to each
// base. Nothing is compared, so a name bound under the same namespace in a class and in its base
// appears twice.
void addBindingNames(Toplevel* top, TraitsBindings* bindings, RootedList<ScriptValue>* out) {
  for (TraitsBindings* b = bindings; b; b = b->base()) {
    MultinameHashtable* map = b->map();
    if (!map) continue;
    // Indices from nextIndex are one above the slot, which leaves 0 free to mean both "start" and
    // "end". Index 1 therefore reads slot 0, and dropping the - 1 below would shift every name by
    // one entry.
    for (int32_t i = map->nextIndex(0); i != 0; i = map->nextIndex(i)) {
      String* name = map->nameAt(i - 1);
      Namespace* ns = map->namespaceAt(i - 1);
      if (!name || !ns) continue;
      Multiname mn(ns, name);
      out->push_back(objectToValue(QNameObject::create(top, mn)));
    }
  }
}

}  // namespace

// ---- classes ------------------------------------------------------------------------------------

// The constructors store the declared values (Number fields NaN), then call the base's.
void Sample_ctor(Sample self, MethodEnv* env) {
  Sample_::Sample_initFields(self.raw());
  AotBody(env).constructSuper(self);
}

void NewObjectSample_ctor(NewObjectSample self, MethodEnv* env) {
  NewObjectSample_::NewObjectSample_initFields(self.raw());
  Sample::constructSuper(env, self.raw());
}

void DeleteObjectSample_ctor(DeleteObjectSample self, MethodEnv* env) {
  DeleteObjectSample_::DeleteObjectSample_initFields(self.raw());
  Sample::constructSuper(env, self.raw());
}

void StackFrame_ctor(StackFrame self, MethodEnv* env) {
  StackFrame_::StackFrame_initFields(self.raw());
  AotBody(env).constructSuper(self);
}

void ClassFactory_ctor(ClassFactory self, MethodEnv* env) { AotBody(env).constructSuper(self); }

// StackFrameClass = StackFrame; SampleClass = Sample; ...
void ClassFactory_cinit(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  ClassFactoryClass factory(self);
  factory.StackFrameClass(static_cast<ClassClosure*>(StackFrameClass::of(cx).raw()));
  factory.SampleClass(static_cast<ClassClosure*>(SampleClass::of(cx).raw()));
  factory.DeleteObjectSampleClass(static_cast<ClassClosure*>(DeleteObjectSampleClass::of(cx).raw()));
  factory.NewObjectSampleClass(static_cast<ClassClosure*>(NewObjectSampleClass::of(cx).raw()));
}

// The object while it lives: the sampler holds it weakly, by the sample's id.
ScriptValue NewObjectSample_get_object(ScriptObject* self, MethodEnv* env) {
  // The lookup goes by the id alone, which the sample carries as a Number. A whole id comes back
  // unchanged from the cast up to 2^53. With no sampler, or once the object is gone, the result is
  // undefined, not null.
  VmSampler* s = VmSampler::of(env->core());
  ScriptObject* object = s ? s->liveObject(uint64_t(NewObjectSample(self).id())) : nullptr;
  return object ? objectToValue(object) : kUndefinedValue;
}

// return _size != 0 ? _size : 4;  (the object itself is not held)
double NewObjectSample_get_size(NewObjectSample self, MethodEnv*) {
  const double size = self._size();
  // The self-comparison is false just for NaN, the value the constructor leaves in _size until a
  // record fills it in. So NaN gives 4, 0 gives 4 and 24 gives 24.
  return size == size && size != 0 ? size : 4;
}

// return name + "()" + (file ? "[" + file + ":" + line + "]" : "");
String* StackFrame_toString(StackFrame self, MethodEnv* env) {
  VmCore* core = env->core();
  std::string text = self.name() ? utf8String(self.name()) : "null";
  text += "()";
  if (self.file() && self.file()->length() > 0) {
    text += "[" + utf8String(self.file()) + ":" + std::to_string(self.line()) + "]";
  }
  return core->newStringFromCString(text.c_str());
}

// ---- package functions --------------------------------------------------------------------------

void sampler_startSampling(ScriptObject*, MethodEnv* env) {
  if (VmSampler* s = trustedSampler(env)) s->startSampling();
}

// This too goes through trustedSampler, so a stop from a trusted caller makes the sampler if there
// was none.
void sampler_stopSampling(ScriptObject*, MethodEnv* env) {
  if (VmSampler* s = trustedSampler(env)) s->stopSampling();
}

void sampler_pauseSampling(ScriptObject*, MethodEnv* env) {
  if (VmSampler* s = trustedSampler(env)) s->pauseSampling();
}

void sampler_clearSamples(ScriptObject*, MethodEnv* env) {
  if (VmSampler* s = trustedSampler(env)) s->clearSamples();
}

void sampler_sampleInternalAllocs(ScriptObject*, bool b_, MethodEnv* env) {
  if (VmSampler* s = trustedSampler(env)) s->setRecordInternalAllocations(b_);
}

// The sampler never calls back: the callback is accepted and not kept.
void sampler_setSamplerCallback(ScriptObject*, FunctionObject*, MethodEnv*) {}
void sampler__setSamplerCallback(ScriptObject*, FunctionObject*, MethodEnv*) {}

// The -1 means that there is no sampler, which keeps it apart from the 0 of a sampler that has no
// samples. The caller's trust is not asked for here.
double sampler_getSampleCount(ScriptObject*, MethodEnv* env) {
  VmSampler* s = VmSampler::of(env->core());
  return s ? double(s->sampleCount()) : -1;
}

// return _getSamples(ClassFactory);
ScriptValue sampler_getSamples(sampler_script self, MethodEnv* env) {
  AotBody cx(env);
  // The factory class only fills the parameter: sampler__getSamples leaves it unnamed and makes
  // its samples from the built-in classes.
  return self._getSamples(static_cast<ClassClosure*>(ClassFactoryClass::of(cx).raw()));
}

// Decodes the sampler's buffer, record by record, into an array of script samples in the order
// they were recorded. The buffer is only read here, so the samples remain in it.
ScriptValue sampler__getSamples(ScriptObject*, ClassClosure*, MethodEnv* env) {
  VmSampler* s = trusted(env) ? VmSampler::of(env->core()) : nullptr;
  // With nothing to read the result is undefined, not an empty array. That covers an untrusted
  // caller, a missing or disabled sampler, a count of 0 and a missing buffer.
  if (!s || !s->enabled() || s->sampleCount() == 0 || !s->bufferBase()) return kUndefinedValue;
  AotBody cx(env);
  VmCore* core = env->core();
  RootedList<ScriptValue> samples(core->gc());
  // The cursor points into the buffer as it stands now. The loop compares the generation before
  // each record and stops at the first change, so the old cursor is not followed after that.
  const uint64_t generation = s->generation();
  const uint8_t* cursor = s->bufferBase();
  SampleRecord r;
  // Decoding makes objects, and so allocations a sampler recording internal
  // ones would append: only the records there at the start are read.
  for (uint32_t n = s->sampleCount(); n > 0 && s->generation() == generation; --n) {
    // The cursor is passed by address so that each read moves it to the next record. A failed read
    // ends the loop, and the samples decoded so far are still returned.
    if (!s->readRecord(&cursor, &r)) break;
    // A typed allocation with no object, no id and no frames describes nothing, so it makes no
    // sample. It still uses up one of the n records.
    if (r.kind == VmSampler::kTypedAllocation && r.object == 0 && r.frames.empty() && r.id == 0) continue;
    if (r.kind == VmSampler::kCpuSample) {
      Sample sample = Sample::make(cx);
      sample.time(double(r.time));
      sample.stack(framesOf(cx, core, *s, r));
      samples.push_back(typedFieldValue(sample));
    } else if (r.kind == VmSampler::kDeletion) {
      // A deletion carries no stack, so only its time, id and size are set.
      DeleteObjectSample sample = DeleteObjectSample::make(cx);
      sample.time(double(r.time));
      sample.id(double(r.id));
      sample.size(double(r.size));
      samples.push_back(typedFieldValue(sample));
    } else {
      NewObjectSample sample = NewObjectSample::make(cx);
      sample.time(double(r.time));
      sample.stack(framesOf(cx, core, *s, r));
      sample.id(double(r.id));
      // Only a typed allocation has a class in its type word. For the other kinds that end up here
      // the sample's type stays as the constructor set it.
      if (r.kind == VmSampler::kTypedAllocation) sample.type(reinterpret_cast<ClassClosure*>(r.type));
      // This fills the field behind the size getter, which turns a recorded 0 into 4.
      sample._size(double(r.size));
      samples.push_back(typedFieldValue(sample));
    }
  }
  return objectToValue(aotNewArray(cx, int32_t(samples.size()), samples.data()));
}

double sampler_getSize(ScriptObject*, ScriptValue o_, MethodEnv* env) {
  // Either condition is enough: a sampler lets any caller measure, and a trusted caller can
  // measure without one. Only a caller with neither gets 0.
  if (!VmSampler::of(env->core()) && !trusted(env)) return 0;
  if (isObjectValue(o_)) return double(valueObject(o_)->memorySize());
  if (isStringValue(o_)) return double(valueString(o_)->memorySize());
  if (isNamespaceValue(o_)) return double(valueNamespace(o_)->memorySize());
  // Objects, strings and namespaces report their own memory size. A double counts as 8 bytes and
  // whatever remains as 4.
  if (isDoubleValue(o_)) return 8;
  return 4;
}

ScriptValue sampler_getMemberNames(ScriptObject*, ScriptValue o_, bool instanceNames_, MethodEnv* env) {
  if (!trusted(env) || !isObjectValue(o_)) return kUndefinedValue;
  AotBody cx(env);
  VmCore* core = env->core();
  Toplevel* top = env->toplevel();
  ScriptObject* o = valueObject(o_);
  Traits* traits = o->traits();
  // For a class the flag picks the members of its instances; without it the class object's own
  // traits are listed, which hold the static members. For an object that is not a class the flag
  // changes nothing.
  if (instanceNames_) {
    if (ClassClosure* c = o->asClassClosure()) traits = c->instanceTraits();
  }
  RootedList<ScriptValue> names(core->gc());
  // An object without traits gives an empty array, whereas an untrusted caller or a value that is
  // not an object gets undefined.
  if (traits) addBindingNames(top, traits->getTraitsBindings(top), &names);
  return objectToValue(aotNewArray(cx, int32_t(names.size()), names.data()));
}

bool sampler_isGetterSetter(ScriptObject*, ScriptValue obj_, QNameObject* qname_, MethodEnv* env) {
  // This test comes before the argument checks, so without a sampler bad arguments give false and
  // do not throw.
  if (!VmSampler::of(env->core())) return false;
  if (!isObjectValue(obj_)) throwError(env, ErrorId::InvalidArgumentValue, "object");
  if (!qname_) throwError(env, ErrorId::InvalidArgumentValue);
  Toplevel* top = env->toplevel();
  Traits* traits = valueObject(obj_)->traits();
  TraitsBindings* bindings = traits ? traits->getTraitsBindings(top) : nullptr;
  const Multiname& name = qname_->name();
  Namespace* ns = name.namespaceAt(0);
  if (!bindings || !ns || !name.name()) return false;
  // The lookup uses the core's unique namespace for ns, not the Namespace object that the QName
  // happens to hold. sampler__getInvocationCount looks names up in the same way.
  Binding b = bindings->findBinding(name.name(), env->core()->uniqueNamespace(ns));
  // A binding of 0 means that the name was not found.
  return b != 0 && isAccessorBinding(b);
}

}  // namespace qz::abc_apilib

namespace qz::abc_apilib {
using namespace as;

// return _getInvocationCount(obj, qname, 0);  (and 1, 2 for the getter and the setter)
double sampler_getInvocationCount(sampler_script self, ScriptValue obj_, QNameObject* qname_, MethodEnv*) {
  return self._getInvocationCount(obj_, qname_, 0);
}
double sampler_getGetterInvocationCount(sampler_script self, ScriptValue obj_, QNameObject* qname_, MethodEnv*) {
  return self._getInvocationCount(obj_, qname_, 1);
}
double sampler_getSetterInvocationCount(sampler_script self, ScriptValue obj_, QNameObject* qname_, MethodEnv*) {
  return self._getInvocationCount(obj_, qname_, 2);
}

double sampler__getInvocationCount(ScriptObject*, ScriptValue obj_, QNameObject* qname_, uint32_t type_,
                                   MethodEnv* env) {
  // Each case without a count gives -1, from an untrusted caller to an unknown name. A 0 therefore
  // means that the method was found but has not been called.
  if (!trusted(env) || !VmSampler::of(env->core())) return -1;
  if (!isObjectValue(obj_) || !valueObject(obj_)) return -1;
  ScriptObject* o = valueObject(obj_);
  // 1. A function without a name: its own method.
  if (!qname_) {
    FunctionObject* f = o->asFunctionObject();
    MethodEnv* m = f ? f->methodEnv() : nullptr;
    return m ? double(m->invocationCount()) : -1;
  }
  // 3. The binding of the name in the object's traits and their bases.
  Toplevel* top = env->toplevel();
  const Multiname& name = qname_->name();
  Namespace* ns = name.namespaceAt(0);
  Traits* traits = o->traits();
  TraitsBindings* bindings = traits ? traits->getTraitsBindings(top) : nullptr;
  if (bindings && ns && name.name()) {
    const Binding b = bindings->findBinding(name.name(), env->core()->uniqueNamespace(ns));
    DispatchTable* table = o->dispatchTable();
    // Reads the count through the object's own dispatch table, and gives -1 if the table or the
    // entry is missing.
    auto countOf = [&](uint32_t id) -> double {
      MethodEnv* m = table ? table->methodEnv(id) : nullptr;
      return m ? double(m->invocationCount()) : -1;
    };
    // The requested type matters only for accessors. A method gives its count whichever type is
    // asked for.
    switch (bindingKind(b)) {
      case BindingKind::Method:
        return countOf(bindingId(b));
      case BindingKind::Getter:
      case BindingKind::Setter:
      case BindingKind::GetSet:
        // A setter sits one id above its getter's place: for a binding with id 10, type 1 reads
        // entry 10 and type 2 reads entry 11. A property with only a setter keeps to the same
        // layout. Type 0 on an accessor gives -1.
        if (type_ == 1) return hasGetter(b) ? countOf(bindingId(b)) : -1;
        if (type_ == 2) return hasSetter(b) ? countOf(bindingId(b) + 1) : -1;
        return -1;
      case BindingKind::VarSlot:
      case BindingKind::ConstSlot: {
        // A slot has no method of its own, so the count is that of the function it holds at this
        // moment, or -1 if it holds something else.
        ScriptValue held = top->getProperty(obj_, &name, table);
        FunctionObject* f = isObjectValue(held) && valueObject(held) ? valueObject(held)->asFunctionObject() : nullptr;
        MethodEnv* m = f ? f->methodEnv() : nullptr;
        return m ? double(m->invocationCount()) : -1;
      }
      // A name without a fixed binding goes on to the dynamic lookup below.
      default:
        break;
    }
  }
  // A dynamic property holding a function.
  if (name.name() && traits && traits->isDynamic()) {
    // Only the name is passed on, so the QName's namespace plays no part in finding a dynamic
    // property.
    ScriptValue held = top->getPublicProperty(obj_, name.name());
    FunctionObject* f = isObjectValue(held) && valueObject(held) ? valueObject(held)->asFunctionObject() : nullptr;
    if (MethodEnv* m = f ? f->methodEnv() : nullptr) return double(m->invocationCount());
  }
  return -1;
}

// The scope objects the function closes over, outermost first.
ArrayObject* sampler_getLexicalScopes(ScriptObject*, FunctionObject* obj_, MethodEnv* env) {
  // Null means that the question was refused or that there was no function; a function without a
  // scope chain gives an empty array.
  if (!trusted(env) || !VmSampler::of(env->core()) || !obj_) return nullptr;
  MethodEnv* m = obj_->methodEnv();
  ScopeChain* scope = m ? m->scope() : nullptr;
  AotBody cx(env);
  RootedList<ScriptValue> scopes(env->core()->gc());
  for (uint32_t i = 0; scope && i < scope->size(); ++i) scopes.push_back(scope->scope(i));
  return static_cast<ArrayObject*>(aotNewArray(cx, int32_t(scopes.size()), scopes.data()));
}

// The receiver a method closure is bound to.
ScriptValue sampler_getSavedThis(ScriptObject*, FunctionObject* obj_, MethodEnv* env) {
  if (!trusted(env) || !VmSampler::of(env->core()) || !obj_) return kUndefinedValue;
  // Only a method closure carries a receiver. Other functions fail the cast and give undefined.
  auto* closure = dynamic_cast<MethodClosure*>(static_cast<ScriptObject*>(obj_));
  return closure ? closure->receiver() : kUndefinedValue;
}

// The string whose buffer a dependent string shares, else null.
String* sampler_getMasterString(ScriptObject*, String* str_, MethodEnv* env) {
  if (!trusted(env) || !VmSampler::of(env->core()) || !str_) return nullptr;
  return str_->master();
}

}  // namespace qz::abc_apilib
