// The XML form of describeType: compiled bodies of the utility package's
// describeType and its companions, over describeTypeJSON's description.
#include "builtin/XML.h"
#include "builtin/ombrix_script.h"
#include "builtin_block.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/exec/AotBody.h"
#include "vm/names/Multiname.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/builtins/xml/DescribeTypeXml.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::abc_builtin {

using namespace as;

namespace {

// x.@name = value, the attribute's name written "@name".
void setAttribute(AotBody& cx, XML x, PoolString attribute, ScriptValue value) {
  Multiname m;
  cx.env()->toplevel()->toXmlName(cx.box(attribute), m);
  x->putE4X(m, value);
}

// x.appendChild(child), as the assignment x.*[x.*.length()] = child would.
void append(AotBody& cx, XML x, XML child) {
  if (XmlElementNode* e = x->node() ? x->node()->asElement() : nullptr) {
    xmlReplaceChild(cx.env()->toplevel(), e, e->childCount(), child.value());
  }
}

// for (var i:uint = 0; i < array.length; i++) each(i, array[i]); null gives none.
template <class Each>
void forEachItem(AotBody& cx, ScriptValue array, Each&& each) {
  if (isNullOrUndefined(array)) return;
  uint32_t n = doubleToUint32(cx.toNumber(cx.get(array, "length"_name)));
  for (uint32_t i = 0; i < n; ++i) each(i, valueObject(array)->getByIndex(i));
}

}  // namespace

// public function describeType(value:*, flags:uint):XML {
//   var o:Object = describeTypeJSON(value, flags);
//   var x:XML = <type/>; x.@name = o.name;
//   if (o.traits.bases.length) x.@base = o.traits.bases[0];
//   x.@isDynamic = o.isDynamic; x.@isFinal = o.isFinal; x.@isStatic = o.isStatic;
//   describeTraits(x, o.traits);
//   var i:Object = describeTypeJSON(value, flags | USE_ITRAITS);
//   if (i != null) { var f:XML = <factory/>; f.@type = i.name; describeTraits(f, i.traits); x.appendChild(f); }
//   return x;
// }
XML ombrix_describeType(ombrix_script self, ScriptValue value_, uint32_t flags_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue o = self.describeTypeJSON(value_, flags_);
  XML x = XML::make(cx, cx.box("<type/>"_str));
  setAttribute(cx, x, "@name"_str, cx.get(o, "name"_name));
  ScriptValue traits = cx.get(o, "traits"_name);
  ScriptValue bases = cx.get(traits, "bases"_name);
  if (doubleToUint32(cx.toNumber(cx.get(bases, "length"_name))) != 0) {
    setAttribute(cx, x, "@base"_str, cx.at(bases, 0));
  }
  setAttribute(cx, x, "@isDynamic"_str, cx.get(o, "isDynamic"_name));
  setAttribute(cx, x, "@isFinal"_str, cx.get(o, "isFinal"_name));
  setAttribute(cx, x, "@isStatic"_str, cx.get(o, "isStatic"_name));
  self.describeTraits(x, traits);
  ScriptValue i = self.describeTypeJSON(value_, flags_ | self.USE_ITRAITS());
  if (!isNullOrUndefined(i)) {
    XML f = XML::make(cx, cx.box("<factory/>"_str));
    setAttribute(cx, f, "@type"_str, cx.get(i, "name"_name));
    self.describeTraits(f, cx.get(i, "traits"_name));
    append(cx, x, f);
  }
  return x;
}

// internal function describeTraits(x:XML, t:*):void: an element per base, interface, constructor,
// variable, accessor and method of the description t, then its metadata.
void ombrix_describeTraits(ombrix_script self, XML x_, ScriptValue t_, MethodEnv* env) {
  AotBody cx(env);
  forEachItem(cx, cx.get(t_, "bases"_name), [&](uint32_t, ScriptValue name) {
    XML e = XML::make(cx, cx.box("<extendsClass/>"_str));
    setAttribute(cx, e, "@type"_str, name);
    append(cx, x_, e);
  });
  forEachItem(cx, cx.get(t_, "interfaces"_name), [&](uint32_t, ScriptValue name) {
    XML e = XML::make(cx, cx.box("<implementsInterface/>"_str));
    setAttribute(cx, e, "@type"_str, name);
    append(cx, x_, e);
  });
  ScriptValue ctor = cx.get(t_, "constructor"_name);
  if (!isNullOrUndefined(ctor)) {
    XML e = XML::make(cx, cx.box("<constructor/>"_str));
    self.describeParams(e, ctor);
    append(cx, x_, e);
  }
  forEachItem(cx, cx.get(t_, "variables"_name), [&](uint32_t, ScriptValue v) {
    String* access = cx.toStr(cx.get(v, "access"_name));
    XML e = XML::make(cx, cx.box(access && access->equalsCString("readonly") ? "<constant/>"_str : "<variable/>"_str));
    setAttribute(cx, e, "@name"_str, cx.get(v, "name"_name));
    setAttribute(cx, e, "@type"_str, cx.get(v, "type"_name));
    self.finish(e, v);
    append(cx, x_, e);
  });
  forEachItem(cx, cx.get(t_, "accessors"_name), [&](uint32_t, ScriptValue a) {
    XML e = XML::make(cx, cx.box("<accessor/>"_str));
    setAttribute(cx, e, "@name"_str, cx.get(a, "name"_name));
    setAttribute(cx, e, "@access"_str, cx.get(a, "access"_name));
    setAttribute(cx, e, "@type"_str, cx.get(a, "type"_name));
    setAttribute(cx, e, "@declaredBy"_str, cx.get(a, "declaredBy"_name));
    self.finish(e, a);
    append(cx, x_, e);
  });
  forEachItem(cx, cx.get(t_, "methods"_name), [&](uint32_t, ScriptValue m) {
    XML e = XML::make(cx, cx.box("<method/>"_str));
    setAttribute(cx, e, "@name"_str, cx.get(m, "name"_name));
    setAttribute(cx, e, "@declaredBy"_str, cx.get(m, "declaredBy"_name));
    setAttribute(cx, e, "@returnType"_str, cx.get(m, "returnType"_name));
    self.describeParams(e, cx.get(m, "parameters"_name));
    self.finish(e, m);
    append(cx, x_, e);
  });
  self.describeMetadata(x_, cx.get(t_, "metadata"_name));
}

// internal function describeParams(x:XML, parameters:*):void: <parameter index type optional/> each, from 1.
void ombrix_describeParams(ombrix_script, XML x_, ScriptValue parameters_, MethodEnv* env) {
  AotBody cx(env);
  forEachItem(cx, parameters_, [&](uint32_t k, ScriptValue p) {
    XML e = XML::make(cx, cx.box("<parameter/>"_str));
    setAttribute(cx, e, "@index"_str, intToValue(static_cast<int32_t>(k) + 1));
    setAttribute(cx, e, "@type"_str, cx.get(p, "type"_name));
    setAttribute(cx, e, "@optional"_str, cx.get(p, "optional"_name));
    append(cx, x_, e);
  });
}

// internal function describeMetadata(x:XML, metadata:*):void: <metadata name> with an <arg key value/> per pair.
void ombrix_describeMetadata(ombrix_script, XML x_, ScriptValue metadata_, MethodEnv* env) {
  AotBody cx(env);
  forEachItem(cx, metadata_, [&](uint32_t, ScriptValue entry) {
    XML e = XML::make(cx, cx.box("<metadata/>"_str));
    setAttribute(cx, e, "@name"_str, cx.get(entry, "name"_name));
    forEachItem(cx, cx.get(entry, "value"_name), [&](uint32_t, ScriptValue pair) {
      XML arg = XML::make(cx, cx.box("<arg/>"_str));
      setAttribute(cx, arg, "@key"_str, cx.get(pair, "key"_name));
      setAttribute(cx, arg, "@value"_str, cx.get(pair, "value"_name));
      append(cx, e, arg);
    });
    append(cx, x_, e);
  });
}

// internal function finish(e:XML, item:*):void {
//   if (item.uri != null) e.@uri = item.uri;
//   if (item.metadata != null) describeMetadata(e, item.metadata);
// }
void ombrix_finish(ombrix_script self, XML e_, ScriptValue item_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue uri = cx.get(item_, "uri"_name);
  if (!isNullOrUndefined(uri)) setAttribute(cx, e_, "@uri"_str, uri);
  ScriptValue metadata = cx.get(item_, "metadata"_name);
  if (!isNullOrUndefined(metadata)) self.describeMetadata(e_, metadata);
}

}  // namespace qz::abc_builtin

namespace qz {

// The function's own method, found through the package's global: the
// literals of its body are this library's, whatever block the caller is of.
XMLObject* describeTypeXml(MethodEnv* caller, ScriptValue value, uint32_t flags) {
  using namespace abc_builtin;
  AotBody cx(caller);
  as::ombrix_script ombrix(cx.definingGlobalIn(&qz_aot_builtin_record, "ombrix::describeType"_name));
  return ombrix.describeType(value, flags);
}

}  // namespace qz
