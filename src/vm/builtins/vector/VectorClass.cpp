// Vector class objects: type application, generated classes, construction
// and the conversion call.
#include "vm/builtins/vector/VectorClass.h"

#include <new>

#include "vm/abc/AbcPool.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/DispatchTable.h"
#include "vm/abc/Domain.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/core/BuiltinTraits.h"
#include "vm/object/Traits.h"

namespace qz {

namespace {

int32_t classIndex(BuiltinClass c) { return static_cast<int32_t>(c); }

/// The domain that caches the generated Vector classes of `type`'s element
/// classes: the domain of the block that declares it, else the builtin one.
DomainManager* cacheDomainOf(Toplevel* toplevel, Traits* traits) {
  if (auto* pool = dynamic_cast<AbcPool*>(traits ? traits->pool() : nullptr); pool && pool->domain()) {
    return pool->domain();
  }
  const BuiltinTraits* b = toplevel->builtinTraits();
  auto* pool = dynamic_cast<AbcPool*>(b && b->vectorobj_itraits ? b->vectorobj_itraits->pool() : nullptr);
  return pool ? pool->domain() : nullptr;
}

/// "Vector.<" [+ "_PrivateNS_" + pool index] + T's name + ">", interned.
String* generatedName(VmCore* core, Traits* element) {
  String* name = core->internLatin1Chars("Vector.<");
  Namespace* ns = element->ns();
  if (ns && ns->kind() == NamespaceKind::Private) {
    // Private classes of one name stay apart by their namespace's place.
    int32_t index = element->pool() ? static_cast<int32_t>(element->pool()->namespaceIndex(ns)) : -1;
    name = core->joinStrings(name, core->internLatin1Chars("_PrivateNS_"));
    name = core->joinStrings(name, core->decimalStringOfInt(index));
  }
  name = core->joinStrings(name, element->nameString());
  name = core->joinStrings(name, core->internLatin1Chars(">"));
  return core->internString(name);
}

ScriptValue convertToVector(ClassClosure* cls, ScriptObject* object) {
  auto* vectorClass = static_cast<VectorElementClass*>(cls);
  return vectorClass->newVectorFromList(object, object->readLength())->toValue();
}

}  // namespace

// ---- Vector ----------------------------------------------------------------------------------

ClassClosure* VectorClass::create(DispatchTable* classTable) { return allocate<VectorClass>(classTable); }

VectorClass::VectorClass(DispatchTable* classTable) : ClassClosure(classTable) { createPrototypeObject(); }

ScriptValue VectorClass::construct(int32_t /*argc*/, ScriptValue* /*argv*/) {
  throwError(this, ErrorId::InstantiateNonConstructor);
}

ScriptValue VectorClass::applyTypeArgs(int32_t argc, ScriptValue* argv) {
  Toplevel* top = toplevel();
  VmCore* c = core();
  if (argc != 1) {
    Traits* t = instanceTraits();
    throwError(top, ErrorId::TypeParameterCountMismatch, t ? t->nameString() : c->internLatin1Chars("Vector"),
               c->decimalStringOfInt(1), c->decimalStringOfInt(argc));
  }
  ScriptValue type = argv[0];
  if (isNullOrUndefined(type)) return specialize(top, nullptr)->toValue();
  ClassClosure* cls = isObjectValue(type) ? valueObject(type)->asClassClosure() : nullptr;
  if (!cls || !cls->instanceTraits()) throwError(top, ErrorId::CorruptAbc);
  return specialize(top, cls)->toValue();
}

Traits* VectorClass::vectorTraitsFor(Toplevel* toplevel, Traits* elementType) {
  return vectorTraitsFor(toplevel->builtinTraits(), toplevel, elementType);
}

Traits* VectorClass::vectorTraitsFor(const BuiltinTraits* b, Toplevel* toplevel, Traits* elementType) {
  if (!b || !b->vectorobj_itraits) return nullptr;
  if (!elementType) return b->vectorobj_itraits;
  switch (elementType->builtinType()) {
    case BuiltinType::Int:
      return b->vectorint_itraits;
    case BuiltinType::Uint:
      return b->vectoruint_itraits;
    case BuiltinType::Number:
      return b->vectordouble_itraits;
    case BuiltinType::Float:
      return b->vectorfloat_itraits;
    default:
      break;
  }
  if (!elementType->nameString()) return nullptr;
  VmCore* c = b->vectorobj_itraits->core();
  String* name = generatedName(c, elementType);
  Namespace* ns = b->vector_itraits ? b->vector_itraits->ns() : b->vectorobj_itraits->ns();
  auto* elementPool = dynamic_cast<AbcPool*>(elementType->pool());
  AbcPool* lookupPool = elementPool ? elementPool : dynamic_cast<AbcPool*>(b->vectorobj_itraits->pool());
  if (lookupPool) {
    if (Traits* found = DomainManager::findTraitsCached(lookupPool, name, ns); found && !isAmbiguousDefinition(found)) {
      // A type application made without a Toplevel left it unresolved.
      if (toplevel) found->resolve(toplevel);
      return found;
    }
  }
  Traits* applied = b->vectorobj_itraits->makeParameterizedTraits(name, ns, b->vectorobj_itraits, elementType);
  if (toplevel) applied->resolve(toplevel);
  if (lookupPool && lookupPool->domain()) {
    DomainManager::addDomainTraits(lookupPool, name, ns, applied);
  } else if (lookupPool) {
    DomainManager::addPoolTraits(lookupPool, name, ns, applied);
  }
  return applied;
}

ClassClosure* VectorClass::specialize(Toplevel* toplevel, ClassClosure* type) {
  // 1. `*`.
  if (!type) return toplevel->builtinClass(classIndex(BuiltinClass::VectorObject));
  // 2. The four number classes have classes of their own.
  static constexpr struct {
    BuiltinClass element, vector;
  } kNumberVectors[] = {{BuiltinClass::Int, BuiltinClass::VectorInt},
                        {BuiltinClass::Uint, BuiltinClass::VectorUint},
                        {BuiltinClass::Number, BuiltinClass::VectorDouble},
                        {BuiltinClass::Float, BuiltinClass::VectorFloat}};
  for (const auto& pair : kNumberVectors) {
    if (type == toplevel->builtinClassIfPresent(classIndex(pair.element))) {
      return toplevel->builtinClass(classIndex(pair.vector));
    }
  }
  // 3. Any other class needs instance Traits.
  Traits* element = type->instanceTraits();
  if (!element) throwError(toplevel, ErrorId::CorruptAbc);
  // 4. A class made before and still alive.
  DomainManager* domain = cacheDomainOf(toplevel, type->traits());
  if (domain) {
    if (ClassClosure* cached = domain->vectorClass(type)) return cached;
  }
  // 5. A new class over Vector.<*>'s Traits and tables.
  auto* objectVector = static_cast<ObjectVectorClass*>(toplevel->builtinClass(classIndex(BuiltinClass::VectorObject)));
  Traits* itraits = vectorTraitsFor(toplevel, element);
  if (!itraits) throwError(toplevel, ErrorId::CorruptAbc);
  VmCore* c = toplevel->core();
  Traits* baseClassTraits = objectVector->traits();
  String* className = c->internString(c->joinStrings(itraits->name(), c->internLatin1Chars("$")));
  Traits* ctraits = baseClassTraits->makeParameterizedTraits(className, itraits->ns(), baseClassTraits, element);
  ctraits->setInstanceTraits(itraits);
  ctraits->resolve(toplevel);
  DispatchTable* cvt = DispatchTable::forVectorClass(objectVector->dispatchTable(), ctraits, itraits);
  ClassClosure* cls = allocate<ObjectVectorClass>(cvt, element);
  cls->setDelegate(objectVector->delegate());
  // Every object Vector shares Vector.<*>'s prototype.
  cls->setPrototype(objectVector->prototype());
  if (domain) domain->setVectorClass(type, cls);
  return cls;
}

VectorBaseObject* VectorClass::createVector(Toplevel* toplevel, ClassClosure* elementClass, uint32_t length) {
  ClassClosure* cls = specialize(toplevel, elementClass);
  ScriptValue argv[2] = {kNullObjectValue, uintToValue(length)};
  return VectorBaseObject::fromValue(cls->construct(1, argv));
}

// ---- the element classes -------------------------------------------------------------------

VectorElementClass::VectorElementClass(DispatchTable* classTable, int32_t index, Traits* elementTraits)
    : ClassClosure(classTable, &createEmptyInstance) {
  GC::storePointer(gc(), this, &elementTraits_, elementTraits);
  Toplevel* top = toplevel();
  // Generated classes run this too; entry 12 stays Vector.<*>'s.
  if (ClassTable* table = top ? top->builtinClasses() : nullptr) {
    if (!table->peek(static_cast<uint32_t>(index))) table->setIfEmpty(static_cast<uint32_t>(index), this);
  }
  createPrototypeObject();
}

bool VectorElementClass::trace(GC* gc, size_t cursor) {
  if (cursor == 0) gc->shadeObject(elementTraits_);
  return ClassClosure::trace(gc, cursor);
}

ScriptObject* VectorElementClass::createEmptyInstance(ClassClosure* cls) {
  return static_cast<VectorElementClass*>(cls)->newVector(0, false);
}

template <class Obj>
Obj* VectorElementClass::allocateInstance(uint32_t length, bool fixed) {
  DispatchTable* ivt = instanceTable();
  Traits* t = ivt->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(Obj) ? size - sizeof(Obj) : 0;
  Obj* v = new (ivt->gc(), kAllocFlags, extra) Obj(ivt, prototype());
  v->setVectorClass(this);
  if (length) v->setLengthRaw(length);
  v->setFixed(fixed);
  return v;
}

ScriptValue VectorElementClass::construct(int32_t argc, ScriptValue* argv) {
  Toplevel* top = toplevel();
  VmCore* c = core();
  // 1-3. Length (a number), then the fixed flag.
  uint32_t length = 0;
  bool fixed = false;
  if (argc >= 1) {
    if (!isNumberValue(argv[1])) {
      throwError(top, ErrorId::ParameterWrongType, c->internLatin1Chars("0"), c->internLatin1Chars("uint"));
    }
    length = static_cast<uint32_t>(valueToInt32(argv[1]));
  }
  if (argc >= 2) fixed = valueToBoolean(argv[2]);
  // 4. At most two arguments.
  if (argc > 2) {
    String* element = elementTraits_ && elementTraits_->name() ? elementTraits_->name() : c->internLatin1Chars("*");
    String* name =
        c->joinStrings(c->joinStrings(c->internLatin1Chars("Vector.<"), element), c->internLatin1Chars(">()"));
    throwError(top, ErrorId::ArgumentCountMismatch, name, c->decimalStringOfInt(0), c->decimalStringOfInt(argc));
  }
  // 5. The instance, then the constructor method.
  VectorBaseObject* v = newVector(length, fixed);
  ScriptValue result = v->toValue();
  argv[0] = result;
  if (MethodEnv* init = instanceTable()->initEnv()) classInvokeEnv(this, init, argc, argv);
  return result;
}

ScriptValue VectorElementClass::call(int32_t argc, ScriptValue* argv) {
  return Toplevel::callVectorClass(this, argc, argv, &convertToVector);
}

VectorBaseObject* VectorElementClass::newVectorFromList(ScriptObject* source, uint32_t count) {
  VectorBaseObject* v = newVector(0, false);
  // Element by element: the storage grows only as the source is read.
  for (uint32_t i = 0; i < count; ++i) v->convertAndStore(i, source->getByIndex(i));
  return v;
}

#define QZ_VECTOR_ELEMENT_CLASS(Cls, Obj, Index, traitsField)                                \
  ClassClosure* Cls::create(DispatchTable* classTable) { return allocate<Cls>(classTable); } \
  Cls::Cls(DispatchTable* classTable)                                                        \
      : VectorElementClass(classTable, classIndex(BuiltinClass::Index),                      \
                           classTable->toplevel() && classTable->toplevel()->builtinTraits() \
                               ? classTable->toplevel()->builtinTraits()->traitsField        \
                               : nullptr) {}                                                 \
  VectorBaseObject* Cls::newVector(uint32_t length, bool fixed) { return allocateInstance<Obj>(length, fixed); }

QZ_VECTOR_ELEMENT_CLASS(IntVectorClass, IntVectorObject, VectorInt, int_itraits)
QZ_VECTOR_ELEMENT_CLASS(UIntVectorClass, UIntVectorObject, VectorUint, uint_itraits)
QZ_VECTOR_ELEMENT_CLASS(DoubleVectorClass, DoubleVectorObject, VectorDouble, number_itraits)
QZ_VECTOR_ELEMENT_CLASS(FloatVectorClass, FloatVectorObject, VectorFloat, float_itraits)

#undef QZ_VECTOR_ELEMENT_CLASS

ClassClosure* ObjectVectorClass::create(DispatchTable* classTable) {
  Toplevel* top = classTable->toplevel();
  const BuiltinTraits* b = top ? top->builtinTraits() : nullptr;
  return allocate<ObjectVectorClass>(classTable, b ? b->object_itraits : nullptr);
}

ObjectVectorClass::ObjectVectorClass(DispatchTable* classTable, Traits* elementTraits)
    : VectorElementClass(classTable, classIndex(BuiltinClass::VectorObject), elementTraits) {}

VectorBaseObject* ObjectVectorClass::newVector(uint32_t length, bool fixed) {
  return allocateInstance<ObjectVectorObject>(length, fixed);
}

}  // namespace qz
