// The class-alias registry (tables in the ObjectEncoding class object).
#include "vm/builtins/amf/ClassAlias.h"

#include "vm/core/BuiltinClassIndex.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/builtins/amf/ObjectEncodingClass.h"

namespace qz {

namespace {

ObjectEncodingClass* registryOf(Toplevel* toplevel) {
  return static_cast<ObjectEncodingClass*>(toplevel->builtinClass(builtinClassIndex(BuiltinClass::ObjectEncoding)));
}

// Traits are not script values; their address, as an integer key, stands
// for them. The weak class table beside tells a live entry from one whose
// class died (and whose address a new Traits may since have taken).
ScriptValue traitsKey(const Traits* traits) { return int53ToValue(static_cast<int64_t>(reinterpret_cast<uintptr_t>(traits) >> 3)); }

ClassClosure* liveClassOf(ObjectEncodingClass* registry, Traits* traits) {
  ScriptValue cls = registry->traitsClasses()->get(traitsKey(traits));
  if (!isObjectValue(cls)) return nullptr;
  ClassClosure* c = valueObject(cls)->asClassClosure();
  return c && c->instanceTraits() == traits ? c : nullptr;
}

}  // namespace

void registerClassAlias(Toplevel* toplevel, String* aliasName, ClassClosure* classObject) {
  // 1. Null checks, the class first.
  if (!classObject) throwError(toplevel, ErrorId::NullParameter, "classObject");
  if (!aliasName) throwError(toplevel, ErrorId::NullParameter, "aliasName");
  VmCore* core = toplevel->core();
  String* alias = core->internString(aliasName);
  // 2. The empty alias names nothing.
  if (alias->isEmpty()) throwError(toplevel, ErrorId::EmptyStringParameter, "aliasName");
  ObjectEncodingClass* registry = registryOf(toplevel);
  ScriptValue aliasKey = stringToValue(alias);
  // 3. An earlier class under this alias loses its alias.
  ScriptValue earlier = registry->aliasClasses()->get(aliasKey);
  if (isObjectValue(earlier)) {
    if (ClassClosure* old = valueObject(earlier)->asClassClosure()) {
      if (Traits* oldTraits = old->instanceTraits()) {
        ScriptValue oldAlias = registry->traitsAliases()->get(traitsKey(oldTraits));
        if (oldAlias == aliasKey) {
          registry->traitsAliases()->remove(traitsKey(oldTraits));
          registry->traitsClasses()->remove(traitsKey(oldTraits));
        }
      }
    }
  }
  // 4-6. Alias -> class, and the class's (last) alias.
  registry->aliasClasses()->add(aliasKey, objectToValue(classObject), toplevel);
  if (Traits* traits = classObject->instanceTraits()) {
    registry->traitsAliases()->add(traitsKey(traits), aliasKey, toplevel);
    registry->traitsClasses()->add(traitsKey(traits), objectToValue(classObject), toplevel);
  }
}

ClassClosure* getClassByAlias(Toplevel* toplevel, String* aliasName) {
  if (!aliasName) throwError(toplevel, ErrorId::NullParameter, "aliasName");
  String* alias = toplevel->core()->internString(aliasName);
  if (alias->isEmpty()) throwError(toplevel, ErrorId::EmptyStringParameter, "aliasName");
  ClassClosure* cls = findClassByAlias(toplevel, alias);
  if (!cls) throwError(toplevel, BuiltinClass::ReferenceError, ErrorId::ClassNotFound, ErrorArg::publicName(alias));
  return cls;
}

String* classAliasOf(Toplevel* toplevel, Traits* instanceTraits) {
  String* empty = toplevel->core()->emptyString();
  if (!instanceTraits) return empty;
  ObjectEncodingClass* registry = registryOf(toplevel);
  ScriptValue alias = registry->traitsAliases()->get(traitsKey(instanceTraits));
  if (!isStringValue(alias)) return empty;
  if (!liveClassOf(registry, instanceTraits)) {
    registry->traitsAliases()->remove(traitsKey(instanceTraits));
    return empty;
  }
  return valueString(alias);
}

ClassClosure* findClassByAlias(Toplevel* toplevel, String* alias) {
  if (!alias) return nullptr;
  ObjectEncodingClass* registry = registryOf(toplevel);
  ScriptValue cls = registry->aliasClasses()->get(stringToValue(toplevel->core()->internString(alias)));
  return isObjectValue(cls) ? valueObject(cls)->asClassClosure() : nullptr;
}

ClassClosure* classForAlias(Toplevel* toplevel, String* alias) {
  if (ClassClosure* cls = findClassByAlias(toplevel, alias)) return cls;
  return toplevel->builtinClass(builtinClassIndex(BuiltinClass::Object));
}

}  // namespace qz
