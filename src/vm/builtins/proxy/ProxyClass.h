#pragma once
// Proxy (pryle.utils): a class whose subclasses take over the property
// operations of their instances. Every get, set, delete, has-property test,
// method call, descendants query and enumeration step on a ProxyObject calls
// the matching method of the `pryle_proxy` namespace (URI kProxyNamespaceUri)
// found in the instance's own method table, so a subclass's override runs.
//
// Names reach those methods in three forms: a computed name value as it is,
// a compile-time multiname as a new QName object, an integer index as its
// decimal String.

#include <cstdint>

#include "vm/object/ClassClosure.h"

namespace qz {

/// The URI of the namespace of the nine forwarded methods.
inline constexpr const char kProxyNamespaceUri[] = "urn:ombrix:proxy";

class ProxyObject : public ScriptObject {
 public:
  /// The instance creator: a ProxyObject with the class's prototype as delegate.
  static ScriptObject* create(ClassClosure* cls);
  ProxyObject(DispatchTable* table, ScriptObject* delegate);

  // Each of these calls the proxy method and may run script.
  ScriptValue getDescendants(const Multiname* name) override;
  ScriptValue callProperty(const Multiname* name, int32_t argc, ScriptValue* argv) override;
  ScriptValue getByValue(ScriptValue name) override;
  void setByValue(ScriptValue name, ScriptValue value) override;
  bool deleteByValue(ScriptValue name) override;
  bool hasByValue(ScriptValue name) override;
  ScriptValue getByMultiname(const Multiname* name) override;
  void setByMultiname(const Multiname* name, ScriptValue value) override;
  bool deleteByMultiname(const Multiname* name) override;
  bool hasByMultiname(const Multiname* name) override;
  ScriptValue getByIndex(uint32_t index) override;
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool deleteByIndex(uint32_t index) override;
  bool hasByIndex(uint32_t index) override;
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;

  /// The QName object the proxy methods receive for `name`. Runs script
  /// (the QName constructor).
  ScriptValue qnameOf(const Multiname* name);
};

/// The class object of Proxy (builtin class 45): a plain Object prototype,
/// and the dispatch ids of the nine proxy methods on the Proxy instance type.
class ProxyClass : public ClassClosure {
 public:
  enum Method : int32_t {
    kGetProperty,
    kSetProperty,
    kHasProperty,
    kDeleteProperty,
    kCallProperty,
    kGetDescendants,
    kNextNameIndex,
    kNextName,
    kNextValue,
    kMethodCount,
  };

  static ClassClosure* create(DispatchTable* classTable);
  explicit ProxyClass(DispatchTable* classTable);

  /// The dispatch id of `method`; VerifyError 1107 when the Proxy type does
  /// not declare it.
  uint32_t dispatchId(Method method);

 private:
  bool resolved_ = false;
  uint32_t ids_[kMethodCount] = {};
};

}  // namespace qz
