// The XML form of describeType: compiled bodies of the utility package's
// describeType and its companions, over describeTypeJSON's description.
#include <string>

#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/global/DescribeTypeClass.h"
#include "vm/object/ScriptObject.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::abc_builtin {

namespace {

// A copy of the template "<name/>": a parse, as a literal would be.
XMLObject* element(MethodEnv* env, const char* name) {
  std::string text = std::string("<") + name + "/>";
  String* s = builtins::internText(env->core(), text.c_str());
  return static_cast<XMLObject*>(xmlClassOf(env->toplevel())->toXML(stringToValue(s)));
}

ScriptValue field(MethodEnv* env, ScriptValue object, const char* name) {
  return builtins::getPublic(env, object, name);
}

void setAttribute(MethodEnv* env, XMLObject* x, const char* name, ScriptValue value) {
  Multiname m;
  std::string at = std::string("@") + name;
  env->toplevel()->toXmlName(stringToValue(builtins::internText(env->core(), at.c_str())), m);
  x->putE4X(m, value);
}

void copyAttribute(MethodEnv* env, XMLObject* x, const char* name, ScriptValue from) {
  setAttribute(env, x, name, field(env, from, name));
}

// Appends at the end of the element's children, as an assignment at index length would.
void append(MethodEnv* env, XMLObject* x, XMLObject* child) {
  if (XmlElementNode* e = x->node() ? x->node()->asElement() : nullptr) {
    xmlReplaceChild(env->toplevel(), e, e->childCount(), child->toValue());
  }
}

// Calls `each` on the items of an Array value; null gives none.
template <class Each>
void forEachItem(MethodEnv* env, ScriptValue array, Each&& each) {
  if (isNullOrUndefined(array)) return;
  uint32_t n = doubleToUint32(valueToNumber(field(env, array, "length")));
  for (uint32_t i = 0; i < n; ++i) each(i, valueObject(array)->getByIndex(i));
}

}  // namespace

XMLObject* ombrix_describeType(ScriptObject*, ScriptValue value, uint32_t flags, MethodEnv* env) {
  AotFrame frame(env);
  Toplevel* top = env->toplevel();
  ScriptValue o = DescribeTypeClass::describeTypeJSON(top, value, flags);
  XMLObject* x = element(env, "type");
  copyAttribute(env, x, "name", o);
  ScriptValue traits = field(env, o, "traits");
  ScriptValue bases = field(env, traits, "bases");
  if (doubleToUint32(valueToNumber(field(env, bases, "length"))) != 0) {
    setAttribute(env, x, "base", valueObject(bases)->getByIndex(0));
  }
  copyAttribute(env, x, "isDynamic", o);
  copyAttribute(env, x, "isFinal", o);
  copyAttribute(env, x, "isStatic", o);
  ombrix_describeTraits(nullptr, x, traits, env);
  ScriptValue i = DescribeTypeClass::describeTypeJSON(top, value, flags | 512);
  if (!isNullOrUndefined(i)) {
    XMLObject* f = element(env, "factory");
    setAttribute(env, f, "type", field(env, i, "name"));
    ombrix_describeTraits(nullptr, f, field(env, i, "traits"), env);
    append(env, x, f);
  }
  return x;
}

void ombrix_describeTraits(ScriptObject*, XMLObject* x, ScriptValue t, MethodEnv* env) {
  AotFrame frame(env);
  forEachItem(env, field(env, t, "bases"), [&](uint32_t, ScriptValue name) {
    XMLObject* e = element(env, "extendsClass");
    setAttribute(env, e, "type", name);
    append(env, x, e);
  });
  forEachItem(env, field(env, t, "interfaces"), [&](uint32_t, ScriptValue name) {
    XMLObject* e = element(env, "implementsInterface");
    setAttribute(env, e, "type", name);
    append(env, x, e);
  });
  ScriptValue ctor = field(env, t, "constructor");
  if (!isNullOrUndefined(ctor)) {
    XMLObject* e = element(env, "constructor");
    ombrix_describeParams(nullptr, e, ctor, env);
    append(env, x, e);
  }
  forEachItem(env, field(env, t, "variables"), [&](uint32_t, ScriptValue v) {
    String* access = valueToString(env->core(), field(env, v, "access"));
    XMLObject* e = element(env, access->equalsCString("readonly") ? "constant" : "variable");
    copyAttribute(env, e, "name", v);
    copyAttribute(env, e, "type", v);
    ombrix_finish(nullptr, e, v, env);
    append(env, x, e);
  });
  forEachItem(env, field(env, t, "accessors"), [&](uint32_t, ScriptValue a) {
    XMLObject* e = element(env, "accessor");
    for (const char* name : {"name", "access", "type", "declaredBy"}) copyAttribute(env, e, name, a);
    ombrix_finish(nullptr, e, a, env);
    append(env, x, e);
  });
  forEachItem(env, field(env, t, "methods"), [&](uint32_t, ScriptValue m) {
    XMLObject* e = element(env, "method");
    for (const char* name : {"name", "declaredBy", "returnType"}) copyAttribute(env, e, name, m);
    ombrix_describeParams(nullptr, e, field(env, m, "parameters"), env);
    ombrix_finish(nullptr, e, m, env);
    append(env, x, e);
  });
  ombrix_describeMetadata(nullptr, x, field(env, t, "metadata"), env);
}

void ombrix_describeParams(ScriptObject*, XMLObject* x, ScriptValue parameters, MethodEnv* env) {
  AotFrame frame(env);
  forEachItem(env, parameters, [&](uint32_t k, ScriptValue p) {
    XMLObject* e = element(env, "parameter");
    setAttribute(env, e, "index", intToValue(static_cast<int32_t>(k) + 1));
    copyAttribute(env, e, "type", p);
    copyAttribute(env, e, "optional", p);
    append(env, x, e);
  });
}

void ombrix_describeMetadata(ScriptObject*, XMLObject* x, ScriptValue metadata, MethodEnv* env) {
  AotFrame frame(env);
  forEachItem(env, metadata, [&](uint32_t, ScriptValue entry) {
    XMLObject* e = element(env, "metadata");
    copyAttribute(env, e, "name", entry);
    forEachItem(env, field(env, entry, "value"), [&](uint32_t, ScriptValue pair) {
      XMLObject* arg = element(env, "arg");
      copyAttribute(env, arg, "key", pair);
      copyAttribute(env, arg, "value", pair);
      append(env, e, arg);
    });
    append(env, x, e);
  });
}

void ombrix_finish(ScriptObject*, XMLObject* e, ScriptValue item, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue uri = field(env, item, "uri");
  if (!isNullOrUndefined(uri)) setAttribute(env, e, "uri", uri);
  ScriptValue metadata = field(env, item, "metadata");
  if (!isNullOrUndefined(metadata)) ombrix_describeMetadata(nullptr, e, metadata, env);
}

}  // namespace qz::abc_builtin
