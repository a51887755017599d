// The class-alias registry (tables in the ObjectEncoding class object, and
// in each domain environment for the registrations of its code).
#include "vm/builtins/amf/ClassAlias.h"

#include "vm/abc/Domain.h"
#include "vm/abc/LoadedAbc.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/CallFrame.h"
#include "vm/containers/ValueHashTableObject.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"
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

ClassClosure* classIn(ValueHashTableObject* table, ScriptValue aliasKey) {
  if (!table) return nullptr;
  ScriptValue cls = table->get(aliasKey);
  return isObjectValue(cls) ? valueObject(cls)->asClassClosure() : nullptr;
}

}  // namespace

DomainEnvironment* callingDomain(Toplevel* toplevel) {
  MethodEnv* caller = innermostScriptMethod(toplevel->core());
  LoadedAbc* abc = caller ? caller->abc() : nullptr;
  return abc ? abc->domainEnvironment() : nullptr;
}

void registerClassAliasIn(Toplevel* toplevel, String* aliasName, ClassClosure* classObject, DomainEnvironment* domain) {
  // 1. Null checks, the class first.
  if (!classObject) throwError(toplevel, ErrorId::NullParameter, "classObject");
  if (!aliasName) throwError(toplevel, ErrorId::NullParameter, "aliasName");
  VmCore* core = toplevel->core();
  String* alias = core->internString(aliasName);
  // 2. The empty alias names nothing.
  if (alias->isEmpty()) throwError(toplevel, ErrorId::EmptyStringParameter, "aliasName");
  ObjectEncodingClass* registry = registryOf(toplevel);
  ScriptValue aliasKey = stringToValue(alias);
  // 3. An earlier class under this alias in this domain (code without a
  // domain: of the Toplevel) loses its alias.
  ClassClosure* old = domain ? classIn(domain->aliases(), aliasKey) : classIn(registry->aliasClasses(), aliasKey);
  if (old) {
    if (Traits* oldTraits = old->instanceTraits()) {
      ScriptValue oldAlias = registry->traitsAliases()->get(traitsKey(oldTraits));
      if (oldAlias == aliasKey) {
        registry->traitsAliases()->remove(traitsKey(oldTraits));
        registry->traitsClasses()->remove(traitsKey(oldTraits));
      }
    }
  }
  // 4. Under the domain.
  if (domain) domain->makeAliases()->add(aliasKey, objectToValue(classObject), toplevel);
  // 5. The class's (last) alias.
  if (Traits* traits = classObject->instanceTraits()) {
    registry->traitsAliases()->add(traitsKey(traits), aliasKey, toplevel);
    registry->traitsClasses()->add(traitsKey(traits), objectToValue(classObject), toplevel);
  }
  // 6. Under the Toplevel.
  registry->aliasClasses()->add(aliasKey, objectToValue(classObject), toplevel);
}

void registerClassAlias(Toplevel* toplevel, String* aliasName, ClassClosure* classObject) {
  registerClassAliasIn(toplevel, aliasName, classObject, callingDomain(toplevel));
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

ClassClosure* findClassByAliasFrom(Toplevel* toplevel, String* alias, DomainEnvironment* domain, AliasLookup mode) {
  if (!alias) return nullptr;
  ScriptValue aliasKey = stringToValue(toplevel->core()->internString(alias));
  // The calling domain, then its bases; the first registration wins.
  if (domain) {
    const uint32_t depth = mode == AliasLookup::CallingDomainOnly ? 1 : domain->chainLength();
    for (uint32_t i = 0; i < depth; ++i) {
      DomainEnvironment* d = domain->chainAt(i);
      if (ClassClosure* cls = d ? classIn(d->aliases(), aliasKey) : nullptr) return cls;
    }
    if (mode == AliasLookup::CallingDomainOnly) return nullptr;
  }
  return classIn(registryOf(toplevel)->aliasClasses(), aliasKey);
}

ClassClosure* findClassByAlias(Toplevel* toplevel, String* alias) {
  return findClassByAliasFrom(toplevel, alias, callingDomain(toplevel), AliasLookup::Normal);
}

ClassClosure* classForAlias(Toplevel* toplevel, String* alias) {
  if (ClassClosure* cls = findClassByAlias(toplevel, alias)) return cls;
  return toplevel->builtinClass(builtinClassIndex(BuiltinClass::Object));
}

}  // namespace qz
