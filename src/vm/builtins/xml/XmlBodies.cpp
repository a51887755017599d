// Compiled bodies and natives of XML, XMLList and QName (xml.as).
#include <iterator>
#include <vector>

#include "builtin/Array.h"
#include "builtin/QName.h"
#include "builtin/XML.h"
#include "builtin/XMLList.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/exec/AotBody.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/runtime/Toplevel.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/builtins/xml/XmlObject.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::abc_builtin {

using namespace as;

namespace {

// Looks the class object up through `env` at the time of the call, so wrappers and parse settings
// come from the XML class that belongs to the running method's environment. The cast relies on the
// XML slot holding a qz::XMLClass.
qz::XMLClass* xmlClass(MethodEnv* env) {
  return static_cast<qz::XMLClass*>(builtins::builtinClassOf(env, BuiltinClass::XML));
}

// The E4X reads below hand their result back as a script value. This takes the list object out of
// it, and yields null for a value that is not an XMLList.
XMLListObject* listOf(ScriptValue v) { return XMLListObject::ofValue(v); }

// A list of the children of `self` whose kinds are in `mask` and whose names
// `name` selects (null: any).
XMLListObject* childrenOfKinds(XMLObject* self, uint32_t mask, const Multiname* name, const Multiname* target) {
  // The list remembers `self` and `target` as the place it was read from. Callers without a name
  // to record pass a null target.
  XMLListObject* list = XMLListObject::create(self->toplevel(), self, target);
  XmlTreeNode* n = self->node();
  // A null node ends the loop before its first turn, so an XMLObject without a node gives an empty
  // list and not an error.
  for (uint32_t i = 0; n && i < n->childCount(); ++i) {
    XmlTreeNode* c = n->childAt(i);
    if (!c->isKind(mask)) continue;
    if (name) {
      Multiname cn;
      // Unnamed kinds such as text have no QName. The matcher then gets null and decides itself
      // whether the wanted name accepts a nameless node.
      bool named = c->getQName(cn, self->defaultNamespace());
      if (!name->matches(named ? &cn : nullptr)) continue;
    }
    // The node itself goes into the list, not a copy, so a change made through the list shows in
    // the tree of `self`.
    list->appendNode(c);
  }
  return list;
}

// The child value a mutator inserts: XML and lists as they are, text parsed
// unless the calling code keeps values raw; a node with a parent leaves it
// first when the calling code asks for that.
// Behaviour bit: values given to the mutators are used as they are.
constexpr uint32_t kBehaviorRawChildValues = 0x0001;

// The mutators run this before they work out an insert position, because the detach step can
// remove a child from the very element being changed. Parsing comes first and detaching second, so
// a value that fails to parse throws before a tree is altered.
ScriptValue preparedChild(MethodEnv* env, ScriptValue value) {
  constexpr uint32_t kRaw = kBehaviorRawChildValues;
  constexpr uint32_t kDetach = 0x100000;
  VmCore* core = env->core();
  // The flags are those of the calling code, so the same mutator can treat the same argument
  // differently for two callers.
  uint32_t flags = core->currentBehaviorFlags();
  // With the raw bit clear, the number 5 becomes the string "5" and then the XML value parsed from
  // it. With the bit set, 5 passes through unchanged and insertValue turns it into a text node.
  if (!(flags & kRaw) && !XMLObject::ofValue(value) && !XMLListObject::ofValue(value)) {
    value = xmlClass(env)->toXML(stringToValue(valueToString(core, value)))->toValue();
  }
  if (flags & kDetach) {
    if (XMLObject* x = XMLObject::ofValue(value)) {
      XmlTreeNode* n = x->node();
      // A root has no parent and is left as it is.
      if (XmlElementNode* p = n ? n->parent() : nullptr) {
        int32_t at = n->childIndex();
        // The index is signed, with a negative value for a node that is not among the children.
        // Without the test the cast would turn -1 into a huge unsigned index.
        if (at >= 0) p->removeChild(static_cast<uint32_t>(at));
      }
    }
  }
  return value;
}

// The value a node notification carries for a prepared child: XML and
// lists only.
ScriptValue childNotice(ScriptValue v) {
  // A plain value kept raw is reported to notification handlers as undefined, although the text
  // node made from it does enter the tree.
  return XMLObject::ofValue(v) || XMLListObject::ofValue(v) ? v : kUndefinedValue;
}

// Inserts `value` at `index` of the element behind `self`.
void insertValue(XMLObject* self, uint32_t index, ScriptValue value) {
  // Text, comments and attributes cannot hold children, so for them the call ends silently and the
  // mutators still return normally.
  XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr;
  if (!e) return;
  Toplevel* top = self->toplevel();
  // `index` is captured by reference and moves on with each node, which keeps a list in order:
  // inserting the list [a, b] at 1 puts a at 1 and b at 2.
  auto insertOne = [&](XmlTreeNode* n) {
    // Making an element a child of itself or of its own descendant would close a loop that tree
    // walks could not leave. The test comes before setParent, so the offending node is not
    // touched, but list items placed before it stay inserted.
    if (isSelfOrAncestor(n, e)) throwError(top, BuiltinClass::TypeError, ErrorId::CyclicalXmlLoop);
    n->setParent(e);
    e->insertChildAt(index++, n);
  };
  if (XMLListObject* list = XMLListObject::ofValue(value)) {
    for (uint32_t i = 0; i < list->length(); ++i) insertOne(list->nodeAt(i));
  } else if (XMLObject* x = XMLObject::ofValue(value)) {
    insertOne(x->node());
  } else {
    // Only raw values get here, because preparedChild has parsed everything else into XML. The
    // string becomes one text node as it stands, so markup characters in it are not read as
    // elements.
    String* text = valueToString(self->core(), value);
    insertOne(XmlTreeNode::createValue(self->core()->gc(), XmlNodeKind::Text, e, text));
  }
}

// Null covers both an absent node and a nameless one such as text. Otherwise the name is wrapped
// in a new QName object, with `dns` as the default namespace for the lookup.
ScriptValue nameOf(MethodEnv* env, XmlTreeNode* n, Namespace* dns) {
  Multiname m;
  if (!n || !n->getQName(m, dns)) return kNullObjectValue;
  return QNameObject::create(env->toplevel(), m)->toValue();
}

// E4X defines many XMLList methods only for a list of one item. An empty list fails just like a
// list of two, and `method` goes into the error message, so it has to be the name a script would
// recognise.
XMLObject* onlyItem(MethodEnv* env, XMLListObject* self, const char* method) {
  if (self->length() != 1) throwError(env->toplevel(), ErrorId::NeedsSingleItemList, method);
  return self->xmlAt(0);
}

}  // namespace

// The prototype functions both classes forward to their AS3 methods, in the
// order the initialisers store them: F0, F1 and F2 by their argument count,
// FREST with the caller's own arguments, FOWN written out per class.
#define QZ_E4X_FORWARDS(F0, F1, F2, FREST, FOWN)                                                  \
  F1(addNamespace) F1(appendChild) F1(attribute) F0(attributes) F1(child) F0(childIndex) F0(children) \
  F0(comments) F1(contains) F0(copy) F1(descendants) F1(elements) F0(hasComplexContent)                \
  F0(hasSimpleContent) F0(inScopeNamespaces) F2(insertChildAfter) F2(insertChildBefore) FOWN(length)  \
  F0(localName) F0(name) FREST(namespace) F0(namespaceDeclarations) F0(nodeKind) F0(normalize)        \
  F0(parent) F1(processingInstructions) F1(prependChild) F1(removeNamespace) F2(replace)              \
  F1(setChildren) F1(setLocalName) F1(setName) F1(setNamespace) F0(text) FOWN(toXMLString)

// One row of the tables that storePrototypeFunctions walks: the public property name and the id of
// the compiled method stored under it.
struct PrototypeEntry {
  const char* name;
  int32_t method;
};
// Stringizing and token pasting build both halves of a row from one word: `copy` becomes {"copy",
// kMethod_XML_closure_copy}. A name without a matching method constant therefore fails to compile.
#define QZ_XML_ENTRY(name) {#name, kMethod_XML_closure_##name},
#define QZ_XMLLIST_ENTRY(name) {#name, kMethod_XMLList_closure_##name},
// The same macro fills all five places, since a table row does not depend on the argument count.
// The rows keep the order of the shared list, including `length` and `toXMLString`, whose bodies
// are written by hand.
const PrototypeEntry kXmlForwards[] = {
    QZ_E4X_FORWARDS(QZ_XML_ENTRY, QZ_XML_ENTRY, QZ_XML_ENTRY, QZ_XML_ENTRY, QZ_XML_ENTRY)};
// Built from the same list as the XML table, so the two prototypes get the same names in the same
// order and differ only in the methods behind them.
const PrototypeEntry kXmlListForwards[] = {
    QZ_E4X_FORWARDS(QZ_XMLLIST_ENTRY, QZ_XMLLIST_ENTRY, QZ_XMLLIST_ENTRY, QZ_XMLLIST_ENTRY, QZ_XMLLIST_ENTRY)};
#undef QZ_XML_ENTRY
#undef QZ_XMLLIST_ENTRY

namespace {

// The one view of both classes that the shared prototype functions take.
template <class T>
struct E4xClass;
// The templates below are written once against these constants, so a difference between XML and
// XMLList belongs here and not in their bodies.
template <>
struct E4xClass<XMLObject> {
  static constexpr BuiltinClass kClass = BuiltinClass::XML;
  static constexpr const char* kName = "XML";
  // The table and its count come from the same array, which keeps the loop in
  // storePrototypeFunctions in range when the shared list grows.
  static constexpr const PrototypeEntry* kForwards = kXmlForwards;
  static constexpr size_t kForwardCount = std::size(kXmlForwards);
  // These four stand apart from the table because they do not simply forward, and because the
  // initialiser stores them before or after the forwarded names.
  static constexpr int32_t kHasOwnProperty = kMethod_XML_closure_hasOwnProperty;
  static constexpr int32_t kPropertyIsEnumerable = kMethod_XML_closure_propertyIsEnumerable;
  static constexpr int32_t kToString = kMethod_XML_closure_toString;
  static constexpr int32_t kToJSON = kMethod_XML_closure_toJSON;
};
// Mirrors the XML specialisation member for member. A constant added to one is needed in the other
// as soon as a shared template reads it.
template <>
struct E4xClass<XMLListObject> {
  static constexpr BuiltinClass kClass = BuiltinClass::XMLList;
  static constexpr const char* kName = "XMLList";
  static constexpr const PrototypeEntry* kForwards = kXmlListForwards;
  static constexpr size_t kForwardCount = std::size(kXmlListForwards);
  static constexpr int32_t kHasOwnProperty = kMethod_XMLList_closure_hasOwnProperty;
  static constexpr int32_t kPropertyIsEnumerable = kMethod_XMLList_closure_propertyIsEnumerable;
  static constexpr int32_t kToString = kMethod_XMLList_closure_toString;
  static constexpr int32_t kToJSON = kMethod_XMLList_closure_toJSON;
};

// The receiver of a prototype function coerced to the class (TypeError 1034).
template <class T>
T* coercedReceiver(MethodEnv* env, ScriptValue self) {
  // The coercion throws for a receiver of another type, so callers use the result without a null
  // test.
  return T::ofValue(builtins::coerceReceiver(env, self, E4xClass<T>::kClass));
}

template <class T>
bool isOwnPrototype(MethodEnv* env, ScriptValue self) {
  // Compares the receiver with the prototype of the class as found through `env`. Callers ask this
  // before coercing, because the prototype has its own answers and is not meant to go through the
  // coercion for instances.
  return builtins::isClassPrototype(builtins::builtinClassOf(env, E4xClass<T>::kClass), self);
}

// After Object's own valueOf: hasOwnProperty, propertyIsEnumerable,
// toString, the forwards, toJSON; then none of them enumerates.
template <class T>
void storePrototypeFunctions(ClassClosure* cls, MethodEnv* env) {
  using C = E4xClass<T>;
  // The valueOf function is read from Object's prototype and stored again under the same name, so
  // both prototypes share Object's function and need no body of their own.
  ScriptObject* objectProto = builtins::builtinClassOf(env, BuiltinClass::Object)->prototype();
  builtins::setPublic(env, cls->prototype()->toValue(), "valueOf",
                      builtins::getPublic(env, objectProto->toValue(), "valueOf"));
  builtins::addPrototypeFunction(env, cls, C::kHasOwnProperty, "hasOwnProperty");
  builtins::addPrototypeFunction(env, cls, C::kPropertyIsEnumerable, "propertyIsEnumerable");
  builtins::addPrototypeFunction(env, cls, C::kToString, "toString");
  // The order of the stores is the order in which the properties are created, so the loop has to
  // stay between toString and toJSON to keep the sequence.
  for (size_t i = 0; i < C::kForwardCount; ++i) {
    builtins::addPrototypeFunction(env, cls, C::kForwards[i].method, C::kForwards[i].name);
  }
  builtins::addPrototypeFunction(env, cls, C::kToJSON, "toJSON");
  // Comes after the last store so that the functions added above are covered. A function added
  // below this call would show up in a for-in loop.
  builtins::dontEnumPrototype(env, cls->prototype());
}

// toString: "" on the class's own prototype.
template <class T>
String* prototypeToString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  // The prototype has no XML content to print, so it is answered before the coercion is tried.
  if (isOwnPrototype<T>(env, self)) return env->core()->emptyStr;
  return coercedReceiver<T>(env, self)->xmlStringValue();
}

template <class T>
String* prototypeToXMLString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  // Unlike toString there is no special answer for the class's own prototype here: it goes to the
  // coercion like any other receiver.
  return coercedReceiver<T>(env, self)->toXMLString();
}

// hasOwnProperty and propertyIsEnumerable: Object's answer on the class's own
// prototype, else the class's AS3 method.
template <class T, bool (*As3)(T*, ScriptValue, MethodEnv*)>
bool prototypeAsks(ScriptValue self, ScriptValue name, MethodEnv* env, const char* method) {
  AotFrame frame(env);
  if (isOwnPrototype<T>(env, self)) {
    // The vector starts with the receiver, while the count passed on covers the arguments alone:
    // two values, argc 1.
    ScriptValue argv[2] = {self, name};
    return valueToBoolean(builtins::callAs3(env, self, method, 1, argv));
  }
  // `As3` is a template argument, so this is a direct call of the native method. Only the
  // prototype case above goes through a lookup by name.
  return As3(coercedReceiver<T>(env, self), name, env);
}

// toJSON: the class's name, whatever the receiver.
template <class T>
ScriptValue prototypeToJSON(MethodEnv* env) {
  // Gives "XML" or "XMLList". The string is interned, so repeated calls share one.
  return stringToValue(builtins::internText(env->core(), E4xClass<T>::kName));
}

}  // namespace

// ---- XML ---------------------------------------------------------------------------

// public function XML(value:* = undefined)
// The class's construct builds the value; the entry has called Object's constructor.
void XML_ctor(XML, ScriptValue, MethodEnv*) {}

// Runs once the class object exists and fills in what scripts see on it: slot defaults, the
// constructor length, three functions on the class and then the prototype.
void XML_cinit(qz::XMLClass* self, MethodEnv* env) {
  AotFrame frame(env);
  // The initialisers of XML, XMLList and QName each make this call, so whichever class is set up
  // first finds the services in place, and the call has to tolerate being repeated.
  installXmlServices();
  builtins::writeSlotDefaults(self);
  // The `length` of the class object is the parameter count of its constructor, here the one
  // optional `value`.
  self->setLengthValue(intToValue(1));
  // The settings functions live on the class object itself.
  ScriptValue cls = self->toValue();
  // These are public properties, separate from the AS3 static methods of the same names. They let
  // code that calls XML.settings() without the AS3 namespace find a function, which then forwards
  // to the static method.
  auto onClass = [&](int32_t method, const char* name) {
    FunctionObject* f = builtins::newPrototypeFunction(env, self, method);
    builtins::setPublic(env, cls, name, objectToValue(f));
  };
  onClass(kMethod_XML_closure_settingsFunction, "settings");
  onClass(kMethod_XML_closure_setSettingsFunction, "setSettings");
  onClass(kMethod_XML_closure_defaultSettingsFunction, "defaultSettings");
  storePrototypeFunctions<XMLObject>(self, env);
}

// The parse and print settings live on the class object, not on XML values, so a change affects
// later work on values that already exist too. XML_copy, for one, reads them at the time of the
// copy.
bool XML_static_get_ignoreComments(qz::XMLClass* self, MethodEnv*) {
  return self->setting(qz::XMLClass::kIgnoreComments);
}
void XML_static_set_ignoreComments(qz::XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(qz::XMLClass::kIgnoreComments, on);
}
bool XML_static_get_ignoreProcessingInstructions(qz::XMLClass* self, MethodEnv*) {
  return self->setting(qz::XMLClass::kIgnoreProcessingInstructions);
}
void XML_static_set_ignoreProcessingInstructions(qz::XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(qz::XMLClass::kIgnoreProcessingInstructions, on);
}
bool XML_static_get_ignoreWhitespace(qz::XMLClass* self, MethodEnv*) {
  return self->setting(qz::XMLClass::kIgnoreWhitespace);
}
void XML_static_set_ignoreWhitespace(qz::XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(qz::XMLClass::kIgnoreWhitespace, on);
}
bool XML_static_get_prettyPrinting(qz::XMLClass* self, MethodEnv*) {
  return self->setting(qz::XMLClass::kPrettyPrinting);
}
void XML_static_set_prettyPrinting(qz::XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(qz::XMLClass::kPrettyPrinting, on);
}
// The indent is a number and so has its own storage beside the flags. The setter hands the value
// on without limiting its range.
int32_t XML_static_get_prettyIndent(qz::XMLClass* self, MethodEnv*) { return self->prettyIndent(); }
void XML_static_set_prettyIndent(qz::XMLClass* self, int32_t indent, MethodEnv*) { self->setPrettyIndent(indent); }

// AS3 static function settings():Object {
//   return {ignoreComments: ignoreComments, ignoreProcessingInstructions: ignoreProcessingInstructions,
//           ignoreWhitespace: ignoreWhitespace, prettyPrinting: prettyPrinting, prettyIndent: prettyIndent};
// }
ScriptValue XML_static_settings(qz::XMLClass* self, MethodEnv* env) {
  // Unqualified XMLClass is the script-side view with the AS3 accessors, while qz::XMLClass is the
  // native class object. The values are read through the former.
  AotBody cx(env);
  XMLClass xml(self);
  // A new object is made for each call, so the result is a snapshot. Editing it changes nothing
  // until it is passed to setSettings.
  ScriptValue o = cx.newObject();
  cx.set(o, "ignoreComments"_name, xml.ignoreComments());
  cx.set(o, "ignoreProcessingInstructions"_name, xml.ignoreProcessingInstructions());
  cx.set(o, "ignoreWhitespace"_name, xml.ignoreWhitespace());
  cx.set(o, "prettyPrinting"_name, xml.prettyPrinting());
  cx.set(o, "prettyIndent"_name, xml.prettyIndent());
  return o;
}

// AS3 static function defaultSettings():Object {
//   return {ignoreComments: true, ignoreProcessingInstructions: true, ignoreWhitespace: true,
//           prettyPrinting: true, prettyIndent: 2};
// }
ScriptValue XML_static_defaultSettings(qz::XMLClass*, MethodEnv* env) {
  // These five values are written out again in the null case of XML_static_setSettings, so a
  // change to one place has to be made in the other. The current settings are not touched.
  AotBody cx(env);
  ScriptValue o = cx.newObject();
  cx.set(o, "ignoreComments"_name, true);
  cx.set(o, "ignoreProcessingInstructions"_name, true);
  cx.set(o, "ignoreWhitespace"_name, true);
  cx.set(o, "prettyPrinting"_name, true);
  cx.set(o, "prettyIndent"_name, qz::XMLClass::kDefaultPrettyIndent);
  return o;
}

namespace {

// o[key] when `key in o` (inherited keys count), else undefined, which no
// setting takes.
ScriptValue settingIn(AotBody& cx, ScriptValue o, PoolName key) {
  // Asking first matters for sealed objects, where reading a property that does not exist throws a
  // ReferenceError. Undefined then fails the type test in the caller, which leaves that setting as
  // it was.
  return cx.in(key, o) ? cx.get(o, key) : kUndefinedValue;
}

}  // namespace

// AS3 static function setSettings(o:Object = null):void {
//   if (o == null) { ignoreComments = ignoreProcessingInstructions = ignoreWhitespace = prettyPrinting = true;
//                    prettyIndent = 2; return; }
//   var v:* = "ignoreComments" in o ? o.ignoreComments : undefined;
//   if (v is Boolean) ignoreComments = v;
//   ... the same for the other three flags ...
//   v = "prettyIndent" in o ? o.prettyIndent : undefined;
//   if (v is Number) prettyIndent = int(v);
// }
void XML_static_setSettings(qz::XMLClass* self, ScriptValue o_, MethodEnv* env) {
  AotBody cx(env);
  XMLClass xml(self);
  // Null resets all five settings, which is not the same as an empty object: {} has none of the
  // keys and so changes nothing.
  if (isNullOrUndefined(o_)) {
    xml.ignoreComments(true);
    xml.ignoreProcessingInstructions(true);
    xml.ignoreWhitespace(true);
    xml.prettyPrinting(true);
    xml.prettyIndent(qz::XMLClass::kDefaultPrettyIndent);
    return;
  }
  // Values of another type are skipped without an error.
  ScriptValue v = settingIn(cx, o_, "ignoreComments"_name);
  // Settings are applied one at a time. Passing {prettyIndent: 4} changes the indent alone, and
  // {ignoreComments: "true"} changes nothing because a string is not a Boolean. If a getter on
  // `o_` throws part of the way, the settings before it stay changed.
  if (isBooleanValue(v)) xml.ignoreComments(v == kTrueValue);
  v = settingIn(cx, o_, "ignoreProcessingInstructions"_name);
  if (isBooleanValue(v)) xml.ignoreProcessingInstructions(v == kTrueValue);
  v = settingIn(cx, o_, "ignoreWhitespace"_name);
  if (isBooleanValue(v)) xml.ignoreWhitespace(v == kTrueValue);
  v = settingIn(cx, o_, "prettyPrinting"_name);
  if (isBooleanValue(v)) xml.prettyPrinting(v == kTrueValue);
  v = settingIn(cx, o_, "prettyIndent"_name);
  // Any number is accepted and made an int first, so 3.7 sets an indent of 3.
  if (isNumberValue(v)) xml.prettyIndent(cx.toInt(v));
}

// The functions on the class object itself.

// function settingsFunction():Object { return XML.settings(); }
ScriptValue XML_closure_settingsFunction(ScriptValue, MethodEnv* env) {
  // The receiver is ignored and the class is found through the environment, so the function still
  // works after a script has stored it elsewhere and calls it detached.
  AotBody cx(env);
  return XMLClass::of(cx).settings();
}

// function setSettingsFunction(o:* = undefined):void { XML.setSettings(o); }, undefined made null
void XML_closure_setSettingsFunction(ScriptValue, ScriptValue o_, MethodEnv* env) {
  AotBody cx(env);
  // The AS3 parameter is typed Object, which cannot hold undefined. The conversion to null makes a
  // call without arguments reset the settings to their defaults.
  XMLClass::of(cx).setSettings(isUndefinedValue(o_) ? kNullObjectValue : o_);
}

// function defaultSettingsFunction():Object { return XML.defaultSettings(); }
ScriptValue XML_closure_defaultSettingsFunction(ScriptValue, MethodEnv* env) {
  AotBody cx(env);
  return XMLClass::of(cx).defaultSettings();
}

// Writes the markup whatever the content, whereas toString reduces simple content to its text: for
// <a>hi</a> this gives the whole element and toString gives "hi".
String* XML_toXMLString(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->toXMLString();
}
String* XML_toString(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->xmlStringValue();
}

XMLListObject* XML_children(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // A Multiname left in its initial state stands for any name, so this is the same read as x.*.
  Multiname any;
  return listOf(self->getE4X(any));
}

XMLListObject* XML_child(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // Turns the script's argument, which may be a string, a QName or "@name", into the form the E4X
  // reads understand.
  env->toplevel()->toXmlName(name, m);
  uint32_t index;
  // A numeric name selects by position among all children: child("1") gives the second one,
  // whatever its kind. The null test on the name has to come before toArrayIndex, because the
  // any-name "*" has no string.
  if (!m.isAttribute() && m.name() && m.name()->toArrayIndex(&index)) {
    XMLListObject* list = XMLListObject::create(env->toplevel(), nullptr, nullptr);
    // With no child at that position the list stays empty, so a script can test the length of the
    // result and need not handle null.
    if (XmlTreeNode* c = self->node() ? self->node()->childAt(index) : nullptr) list->appendNode(c);
    return list;
  }
  return listOf(self->getE4X(m));
}

XMLListObject* XML_attribute(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // The argument is made an attribute name before the general conversion, so attribute("id") reads
  // the same as x.@id and does not look among the child elements.
  env->toplevel()->toXmlName(env->toplevel()->toAttributeName(name)->toValue(), m);
  return listOf(self->getE4X(m));
}

XMLListObject* XML_attributes(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // The attribute flag on an otherwise empty name means any attribute, the same as x.@*.
  m.setAttribute(true);
  return listOf(self->getE4X(m));
}

XMLListObject* XML_elements(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // The name is used twice, as the filter and as the list's target property. The kind mask is what
  // sets this apart from child(): elements("*") leaves out text and comments.
  return childrenOfKinds(self, static_cast<uint32_t>(XmlNodeKind::Element), &m, &m);
}

XMLListObject* XML_descendants(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // Descendants come from many parents, so the list gets no target object or property to write
  // back to.
  XMLListObject* list = XMLListObject::create(env->toplevel(), nullptr, nullptr);
  self->descendantsE4X(m, list);
  return list;
}

XMLListObject* XML_comments(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return childrenOfKinds(self, static_cast<uint32_t>(XmlNodeKind::Comment), nullptr, nullptr);
}

XMLListObject* XML_text(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // CDATA sections count as text here, so both kinds are returned in document order.
  return childrenOfKinds(self, xml_kinds::kTextOrCData, nullptr, nullptr);
}

XMLListObject* XML_processingInstructions(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // An attribute name cannot select a processing instruction, so the answer is an empty list
  // without a walk over the children.
  if (m.isAttribute()) return XMLListObject::create(env->toplevel(), self, nullptr);
  XMLListObject* list = XMLListObject::create(env->toplevel(), self, nullptr);
  XmlTreeNode* n = self->node();
  for (uint32_t i = 0; n && i < n->childCount(); ++i) {
    XmlTreeNode* c = n->childAt(i);
    if (c->kind() != XmlNodeKind::ProcessingInstruction) continue;
    Multiname cn;
    bool named = c->getQName(cn, self->defaultNamespace());
    // The instruction's name is compared like an element name, so "*" selects every instruction
    // and "foo" just those named foo.
    if (m.matches(named ? &cn : nullptr)) list->appendNode(c);
  }
  return list;
}

ScriptValue XML_name(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return nameOf(env, self->node(), self->defaultNamespace());
}

// Reads the stored local name directly without building a QName, and gives null where there is no
// node or no name.
ScriptValue XML_localName(XMLObject* self, MethodEnv*) {
  String* local = self->node() ? self->node()->localName() : nullptr;
  return local ? stringToValue(local) : kNullObjectValue;
}

String* XML_nodeKind(XMLObject* self, MethodEnv* env) { return self->node()->nodeKindName(env->core()); }

XMLObject* XML_copy(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  qz::XMLClass* cls = xmlClass(env);
  // The copy follows the settings in force now, not those used when the node was parsed. With
  // ignoreComments set, comments in the source tree are left out of the copy.
  XmlParseSettings s = parseSettingsOf(cls);
  XmlTreeNode* c = deepCopyNode(env->core(), self->node(), self->defaultNamespace(),
                                XmlCopyOptions{s.ignoreComments, s.ignoreProcessingInstructions});
  return XMLObject::create(cls, c);
}

ScriptValue XML_parent(XMLObject* self, MethodEnv* env) {
  // The root of a tree gives undefined, not null. Otherwise a wrapper is created around the parent
  // node, so compare parents by node and not by wrapper identity.
  XmlElementNode* p = self->node() ? self->node()->parent() : nullptr;
  return p ? XMLObject::create(xmlClass(env), p)->toValue() : kUndefinedValue;
}

// This and the next two go straight to the node, so `self` has to have one.
bool XML_hasSimpleContent(XMLObject* self, MethodEnv*) { return self->node()->hasSimpleContent(); }
bool XML_hasComplexContent(XMLObject* self, MethodEnv*) { return self->node()->hasComplexContent(); }
int32_t XML_childIndex(XMLObject* self, MethodEnv*) { return self->node()->childIndex(); }

XMLObject* XML_appendChild(XMLObject* self, ScriptValue child, MethodEnv* env) {
  AotFrame frame(env);
  // Has to run before childCount is read. If the value is the first of three children and the
  // caller's flags ask for detaching, the count falls to 2 here and the node goes back in at index
  // 2, the new end.
  ScriptValue v = preparedChild(env, child);
  if (XmlElementNode* e = self->node()->asElement()) {
    insertValue(self, e->childCount(), v);
    // Sent after the insert, so a handler that looks at the element already sees the new child.
    notifyXmlChange(env->toplevel(), e, env->core()->nodeAddedStr, childNotice(v));
  }
  // Also the result when the node is not an element and nothing was inserted, which keeps call
  // chains working.
  return self;
}

XMLObject* XML_prependChild(XMLObject* self, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue v = preparedChild(env, value);
  // insertValue makes its own element test, so the test below only decides whether a notification
  // is due.
  insertValue(self, 0, v);
  if (XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr) {
    notifyXmlChange(env->toplevel(), e, env->core()->nodeAddedStr, childNotice(v));
  }
  return self;
}

bool XML_contains(XMLObject* self, ScriptValue value, MethodEnv* env) {
  if (XMLObject* other = XMLObject::ofValue(value)) {
    // This is equality, not a search among the children: it holds for the same object or for a
    // tree with equal content. A value that is not XML is not contained.
    return other == self || deepEqualsNodes(env->core(), self->node(), other->node());
  }
  return false;
}

XMLObject* XML_setChildren(XMLObject* self, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  Multiname any;
  // Equivalent to the assignment x.* = value, so replacing the old children follows the rules of
  // the E4X write and not those of preparedChild.
  self->putE4X(any, value);
  return self;
}

bool XML_hasOwnProperty(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  return self->hasByValue(name);
}

bool XML_propertyIsEnumerable(XMLObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  // An XML value behaves like a list of one item, so "0" is its one enumerable name. The number 0
  // passes too, because it is turned into a string first.
  return valueToString(env->core(), name)->equalsCString("0");
}

// AS3 function length():int { return 1; }
int32_t XML_length(XML, MethodEnv*) { return 1; }

// AS3 function valueOf():XML { return this; }
XML XML_valueOf(XML self, MethodEnv*) { return self; }

namespace {

// A namespace argument: a Namespace value as it is, anything else made from
// its value.
Namespace* namespaceArg(MethodEnv* env, ScriptValue v) {
  // A Namespace is used as it stands, prefix included. A string such as "u" goes through the
  // conversion and is taken as a URI.
  if (isNamespaceValue(v)) return valueNamespace(v);
  return env->core()->namespaceFromValue(v, 0);
}

ArrayObject* newArrayOf(MethodEnv* env, uint32_t capacity) {
  // `capacity` is room to start with and not a limit: one caller passes 0 and lets setByIndex grow
  // the array.
  return qz::ArrayClass::createArray(builtins::builtinClassOf(env, BuiltinClass::Array), capacity);
}

// Namespaces count as equal by URI alone, with the prefix left out of account. The pointer test
// comes first and also covers two null URIs, while a null URI and a present one differ.
bool sameUriOf(const Namespace* a, const Namespace* b) {
  String* ua = a ? a->uri() : nullptr;
  String* ub = b ? b->uri() : nullptr;
  if (ua == ub) return true;
  return ua && ub && ua->equals(ub);
}

// Whether both namespaces carry the same prefix value.
bool samePrefixOf(const Namespace* a, const Namespace* b) {
  // A prefix is a script value and need not be a string. Non-string prefixes match only when the
  // two values are identical, so the string comparison below is reached with two strings.
  ScriptValue pa = a->prefix(), pb = b->prefix();
  if (pa == pb) return true;
  if (!isStringValue(pa) || !isStringValue(pb)) return false;
  return valueString(pa)->equals(valueString(pb));
}

// Groups the kinds whose name and namespace the setters leave alone: text, CDATA and comments.
bool isTextLike(const XmlTreeNode* n) {
  return n->isKind(xml_kinds::kTextOrCData) || n->kind() == XmlNodeKind::Comment;
}

// The value a node notification carries for `node`.
ScriptValue nodeNotice(MethodEnv* env, XmlTreeNode* node) {
  // Undefined stands for no node, which happens when XML_replace is given an index where there was
  // no old child to report.
  return node ? XMLObject::create(xmlClass(env), node)->toValue() : kUndefinedValue;
}


// The node's name as a QName value, or null.
ScriptValue nameValue(MethodEnv* env, XmlTreeNode* n, Namespace* dns) { return nameOf(env, n, dns); }

// insertChildAfter and insertChildBefore.
ScriptValue insertRelative(XMLObject* self, ScriptValue ref, ScriptValue value, bool after, MethodEnv* env) {
  // Undefined is how the script learns that nothing was inserted, whereas success returns the XML
  // value itself.
  XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr;
  if (!e) return kUndefinedValue;
  XmlTreeNode* refNode = nullptr;
  // Only null means "no reference". An undefined reference is not null, finds no node below and so
  // ends the call.
  if (!isNullValue(ref)) {
    if (XMLObject* x = XMLObject::ofValue(ref)) {
      refNode = x->node();
    } else if (XMLListObject* l = XMLListObject::ofValue(ref); l && l->length() == 1) {
      refNode = l->nodeAt(0);
    }
    if (!refNode) return kUndefinedValue;
  }
  // Prepared before the position is looked up, because detaching may shift it. With children a, b,
  // c and insertChildAfter(c, a), detaching leaves b, c, then c is found at 1 and a goes in at 2,
  // giving b, c, a.
  ScriptValue v = preparedChild(env, value);
  uint32_t index;
  if (!refNode) {
    // Without a reference, "after nothing" is the start and "before nothing" is the end of the
    // children.
    index = after ? 0 : e->childCount();
  } else {
    int32_t at = -1;
    for (uint32_t i = 0; i < e->childCount(); ++i) {
      // Matches the very same node. A child with equal content is not taken for the reference.
      if (e->childAt(i) == refNode) {
        at = static_cast<int32_t>(i);
        break;
      }
    }
    // The reference exists but is not a direct child of this element, so there is no position to
    // insert at.
    if (at < 0) return kUndefinedValue;
    index = static_cast<uint32_t>(at) + (after ? 1 : 0);
  }
  insertValue(self, index, v);
  notifyXmlChange(env->toplevel(), e, env->core()->nodeAddedStr, childNotice(v));
  return self->toValue();
}

// The namespace the serialiser writes for the node's name: an in-scope
// declaration of its URI, else one made from the URI alone.
Namespace* printedNamespaceOf(MethodEnv* env, XmlTreeNode* n, Namespace* dns) {
  // A node without a namespace of its own has none to print, and the caller turns the null into a
  // script null.
  Namespace* own = n->nameNamespace(dns);
  if (!own) return nullptr;
  XmlNamespaceList scope(env->core()->gc());
  collectInScopeNamespaces(n, scope);
  for (uint32_t i = 0; i < scope.count(); ++i) {
    // The first declaration in scope with this URI wins, which is where the result gets its prefix
    // from.
    if (sameUriOf(scope.at(i), own)) return scope.at(i);
  }
  // No declaration fits, so the namespace is built from the URI and has no prefix. A null URI is
  // treated as the empty one.
  String* uri = own->uri() ? own->uri() : env->core()->emptyStr;
  return env->core()->namespaceFromValue(stringToValue(uri), 0);
}

// normalize of one element tree, without recursion. Adjacent text and CDATA
// merge into the first; empty or blank results go.
void normalizeTree(MethodEnv* env, XmlElementNode* root) {
  Toplevel* top = env->toplevel();
  VmCore* core = env->core();
  // Handlers run mid-walk and may cut waiting elements out of the tree.
  XmlElementStack work(core->gc());
  work.push(root);
  while (!work.empty()) {
    XmlElementNode* e = work.pop();
    uint32_t i = 0;
    // The count is read again on each turn because merging, removal and handlers all change it.
    while (i < e->childCount()) {
      XmlTreeNode* c = e->childAt(i);
      if (XmlElementNode* ce = c->asElement()) {
        // Child elements wait on the stack until the text in this element's own child list has
        // been dealt with, so deep nesting costs no native stack.
        work.push(ce);
        ++i;
        continue;
      }
      if (!c->isKind(xml_kinds::kTextOrCData)) {
        ++i;
        continue;
      }
      // A node with no value is treated as empty text, so it can take in the text that follows it
      // or be dropped.
      String* old = c->value() ? c->value() : core->emptyStr;
      String* merged = old;
      // Looks at the same position i + 1 until the run ends, since a removal moves the following
      // child there. Text "a", text "b" and CDATA "c" end up as "abc" in the first node.
      while (i + 1 < e->childCount() && e->childAt(i + 1)->isKind(xml_kinds::kTextOrCData)) {
        XmlTreeNode* next = e->childAt(i + 1);
        // The value is taken before the node is removed from the tree, and the handler is told
        // after the removal.
        if (next->value()) merged = String::concatenate(merged, next->value());
        e->removeChild(i + 1);
        notifyXmlChange(top, e, core->nodeRemovedStr, nodeNotice(env, next));
      }
      // Tested on the merged text and not on the parts, so a blank node beside real text keeps its
      // spaces in the result.
      if (merged->isEmpty() || merged->isAllWhitespace()) {
        e->removeChild(i);
        notifyXmlChange(top, e, core->nodeRemovedStr, nodeNotice(env, c));
        // The index stays where it is because the next child has moved into the freed place.
        // Advancing would skip that child.
        continue;
      }
      // Compares pointers: `merged` is still the old string when nothing was joined, so a lone
      // text node is neither written nor reported as changed.
      if (merged != old) {
        c->setValue(merged);
        notifyXmlChange(top, c, core->textSetStr, stringToValue(merged), stringToValue(old));
      }
      ++i;
    }
  }
}

// Whether `ns` is the namespace of the element's own name or of one of its
// attributes, as found among the element's declarations by URI.
bool namespaceInUse(const XmlElementNode* e, const Namespace* ns, Namespace* dns) {
  // The namespace counts as used when the name has the same URI and the element itself declares
  // that URI. A name that relies on a declaration further up does not count.
  auto uses = [&](const XmlTreeNode* n) {
    // The name test comes first, because asking for the namespace makes sense only for a node that
    // has a name.
    Namespace* own = n->hasName() ? n->nameNamespace(dns) : nullptr;
    if (!own || !sameUriOf(own, ns)) return false;
    for (uint32_t i = 0; i < e->namespaceCount(); ++i) {
      if (sameUriOf(e->namespaceAt(i), own)) return true;
    }
    return false;
  };
  if (uses(e)) return true;
  // Attributes are checked as well, since a prefix used by just one attribute still needs its
  // declaration.
  for (uint32_t i = 0; i < e->attributeCount(); ++i) {
    if (uses(e->attributeAt(i))) return true;
  }
  return false;
}

// The element that declares a namespace a node's new name needs: the parent
// of an attribute, the element itself otherwise.
XmlElementNode* declaringElement(XmlTreeNode* n) { return n->isAttribute() ? n->parent() : n->asElement(); }

// The value replace stores: copies of XML and lists, text turned into XML
// unless the calling code keeps values raw.
ScriptValue replacementValue(MethodEnv* env, XMLObject* self, ScriptValue value) {
  VmCore* core = env->core();
  if (XMLObject* x = XMLObject::ofValue(value)) {
    // XML is copied, so the value passed to replace keeps its place in its own tree. This differs
    // from the insert methods, which put the given node itself into the element. The copy follows
    // the current comment and instruction settings.
    XmlParseSettings s = parseSettingsOf(xmlClass(env));
    XmlTreeNode* c = deepCopyNode(core, x->node(), x->defaultNamespace(),
                                  XmlCopyOptions{s.ignoreComments, s.ignoreProcessingInstructions});
    return XMLObject::create(xmlClass(env), c)->toValue();
  }
  // A list is copied as a whole for the same reason.
  if (XMLListObject* l = XMLListObject::ofValue(value)) return l->copy()->toValue();
  ScriptValue text = stringToValue(valueToString(core, value));
  // With the raw bit the string is stored as plain text. Otherwise it is parsed, so "<b/>" becomes
  // an element.
  if (core->currentBehaviorFlags() & kBehaviorRawChildValues) return text;
  (void)self;
  return xmlClass(env)->toXML(text)->toValue();
}

}  // namespace

XMLObject* XML_addNamespace(XMLObject* self, ScriptValue ns, MethodEnv* env) {
  AotFrame frame(env);
  // The argument is converted before the node is looked at, so a conversion error appears even
  // where there is no element to change.
  Namespace* n = namespaceArg(env, ns);
  if (XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr) {
    e->addInScopeNamespace(env->core(), n);
    // Sent without asking whether the declaration was new, so a handler can hear of a namespace
    // the element already had.
    notifyXmlChange(env->toplevel(), e, env->core()->namespaceAddedStr, namespaceToValue(n));
  }
  return self;
}

ArrayObject* XML_inScopeNamespaces(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  XmlNamespaceList scope(env->core()->gc());
  if (self->node()) collectInScopeNamespaces(self->node(), scope);
  // Room for at least one entry, because an empty scope is answered with the public namespace and
  // not with an empty array.
  ArrayObject* a = newArrayOf(env, scope.count() ? scope.count() : 1);
  if (scope.count() == 0) a->setByIndex(0, namespaceToValue(env->core()->publicNamespaceForCurrentApi()));
  for (uint32_t i = 0; i < scope.count(); ++i) a->setByIndex(i, namespaceToValue(scope.at(i)));
  return a;
}

ScriptValue XML_insertChildAfter(XMLObject* self, ScriptValue child1, ScriptValue child2, MethodEnv* env) {
  AotFrame frame(env);
  return insertRelative(self, child1, child2, true, env);
}

ScriptValue XML_insertChildBefore(XMLObject* self, ScriptValue child1, ScriptValue child2, MethodEnv* env) {
  AotFrame frame(env);
  return insertRelative(self, child1, child2, false, env);
}

ScriptValue XML__namespace(XMLObject* self, ScriptValue prefix, int32_t given, MethodEnv* env) {
  AotFrame frame(env);
  XmlTreeNode* n = self->node();
  if (!n) return kUndefinedValue;
  // `given` tells a call with an argument from one without. With a prefix the answer is a
  // declaration in scope, and without one it is the namespace of the node's own name.
  if (given) {
    String* p = valueToString(env->core(), prefix);
    XmlNamespaceList scope(env->core()->gc());
    collectInScopeNamespaces(n, scope);
    for (uint32_t i = 0; i < scope.count(); ++i) {
      ScriptValue sp = scope.at(i)->prefix();
      // Declarations whose prefix is not a string are passed over, and the first match is
      // returned.
      if (isStringValue(sp) && valueString(sp)->equals(p)) return namespaceToValue(scope.at(i));
    }
    // An unknown prefix gives undefined, in contrast to the null below for a node that has no
    // namespace.
    return kUndefinedValue;
  }
  if (n->isKind(xml_kinds::kLeafValues)) return kNullObjectValue;
  Namespace* ns = printedNamespaceOf(env, n, self->defaultNamespace());
  return ns ? namespaceToValue(ns) : kNullObjectValue;
}

// AS3 function namespace(...args):* { return _namespace(args.length ? args[0] : null, args.length ? 1 : 0); }
// An argument of null is still one: the flag tells it from none.
ScriptValue XML_namespace(XML self, ScriptObject* args_, MethodEnv* env) {
  // The rest array holds the script's arguments. Extra ones after the first are ignored.
  AotBody cx(env);
  Array args(args_);
  bool given = args->getLength() > 0;
  return self._namespace(given ? args->getByIndex(0) : kNullObjectValue, given ? 1 : 0);
}

ArrayObject* XML_namespaceDeclarations(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // Starts empty and is returned that way for a node that is not an element.
  ArrayObject* a = newArrayOf(env, 0);
  XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr;
  if (!e) return a;
  // Holds what the parent already has in scope, so that the result lists just what this element
  // adds. For a root it stays empty.
  XmlNamespaceList parentScope(env->core()->gc());
  if (e->parent()) collectInScopeNamespaces(e->parent(), parentScope);
  uint32_t out = 0;
  for (uint32_t i = 0; i < e->namespaceCount(); ++i) {
    Namespace* d = e->namespaceAt(i);
    bool prefixed = d->hasUsablePrefix();
    bool known = false;
    for (uint32_t j = 0; j < parentScope.count() && !known; ++j) {
      Namespace* p = parentScope.at(j);
      // With a prefix, both prefix and URI have to match. If the parent binds prefix a to URI "u",
      // a child that binds a to "u" again adds nothing, while a child that binds b to "u" is
      // listed. Without a prefix the URI alone decides.
      known = prefixed ? samePrefixOf(p, d) && sameUriOf(p, d) : sameUriOf(p, d);
    }
    // An empty URI without a prefix means no namespace, so it is not a declaration worth
    // reporting.
    if (!prefixed && (!d->uri() || d->uri()->isEmpty())) known = true;
    // `out` advances only for entries that are kept, so the array has no holes where declarations
    // were skipped.
    if (!known) a->setByIndex(out++, namespaceToValue(d));
  }
  return a;
}

XMLObject* XML_normalize(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // A value that is not an element has no children to merge and is returned unchanged.
  if (XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr) normalizeTree(env, e);
  return self;
}

XMLObject* XML_removeNamespace(XMLObject* self, ScriptValue ns, MethodEnv* env) {
  AotFrame frame(env);
  XmlElementNode* root = self->node() ? self->node()->asElement() : nullptr;
  if (!root) return self;
  Namespace* n = namespaceArg(env, ns);
  Namespace* dns = self->defaultNamespace();
  XmlElementStack work(env->core()->gc());
  work.push(root);
  while (!work.empty()) {
    XmlElementNode* e = work.pop();
    // A namespace in use ends the walk for this branch: the declaration stays and the children are
    // not visited.
    if (namespaceInUse(e, n, dns)) continue;
    int32_t at = findNamespaceDeclaration(e, n);
    // A negative index means this element does not declare the namespace. The walk still goes on,
    // because an element below may.
    if (at >= 0) e->removeNamespaceAt(static_cast<uint32_t>(at));
    // Pushed last to first, so the stack hands them out in document order.
    for (uint32_t i = e->childCount(); i-- > 0;) {
      if (XmlElementNode* c = e->childAt(i)->asElement()) work.push(c);
    }
  }
  // One notification for the whole call, sent on the root whether or not a declaration was
  // removed.
  notifyXmlChange(env->toplevel(), root, env->core()->namespaceRemovedStr, namespaceToValue(n));
  return self;
}

XMLObject* XML_replace(XMLObject* self, ScriptValue propertyName, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr;
  if (!e) return self;
  Toplevel* top = env->toplevel();
  VmCore* core = env->core();
  // Built before the tree is touched, so text that fails to parse throws with the old children
  // still in place.
  ScriptValue v = replacementValue(env, self, value);
  uint32_t index;
  // A QName is a name even if its local part looks like a number, so it skips the index case.
  String* text = QNameObject::ofValue(propertyName) ? nullptr : valueToString(core, propertyName);
  if (text && text->toArrayIndex(&index)) {
    // Fetched before the replacement because the handler is told about it afterwards. It can be
    // null, which nodeNotice reports as undefined.
    XmlTreeNode* old = e->childAt(index);
    xmlReplaceChild(top, e, index, v);
    notifyXmlChange(top, e, core->nodeChangedStr, childNotice(v), nodeNotice(env, old));
    return self;
  }
  QNameObject* q = QNameObject::fromName(top, propertyName, false);
  int32_t match = -1;
  // Walks backwards to leave one match, the first in document order. For "a" and children a, b, a,
  // a: 3 is noted, 2 is found and 3 removed, then 0 is found and 2 removed. The new value goes in
  // at 0 and the result is the new value, b.
  for (uint32_t i = e->childCount(); i-- > 0;) {
    XmlTreeNode* c = e->childAt(i);
    Multiname cn;
    bool named = c->getQName(cn, self->defaultNamespace());
    if (!q->name().matches(named ? &cn : nullptr)) continue;
    if (match >= 0) {
      XmlTreeNode* gone = e->childAt(static_cast<uint32_t>(match));
      // The removed index lies above `i`, so the positions still to be visited do not shift.
      e->removeChild(static_cast<uint32_t>(match));
      // Only removed elements are reported. Surplus nodes of other kinds go without a
      // notification.
      if (gone->isElement()) notifyXmlChange(top, e, core->nodeRemovedStr, nodeNotice(env, gone));
    }
    match = static_cast<int32_t>(i);
  }
  // No child has that name: nothing is inserted and no handler is told.
  if (match < 0) return self;
  XmlTreeNode* old = e->childAt(static_cast<uint32_t>(match));
  xmlReplaceChild(top, e, static_cast<uint32_t>(match), v);
  notifyXmlChange(top, e, core->nodeChangedStr, childNotice(v), nodeNotice(env, old));
  return self;
}

void XML_setLocalName(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  XmlTreeNode* n = self->node();
  if (!n || isTextLike(n)) return;
  VmCore* core = env->core();
  String* local;
  if (QNameObject* q = QNameObject::ofValue(name)) {
    // The URI of a QName is ignored, as this method changes the local part alone.
    local = q->localName();
  } else {
    local = core->internValueString(name);
  }
  // Checked before the node is changed, and before the test for a name, so an invalid name throws
  // even for a node that has none.
  if (!isXMLName(core, stringToValue(local))) throwError(env, ErrorId::InvalidXmlName, local);
  if (!n->hasName()) return;
  // Has to be read before setQName, which overwrites it.
  ScriptValue old = nameValue(env, n, self->defaultNamespace());
  // The stored namespace is passed back in, so the node stays in the namespace it had.
  n->setQName(core, local, n->storedNamespace());
  // The handler gets the new name as a string but the old one as a QName.
  notifyXmlChange(env->toplevel(), n, core->nameSetStr, stringToValue(local), old);
}

void XML_setName(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  XmlTreeNode* n = self->node();
  if (!n || isTextLike(n)) return;
  VmCore* core = env->core();
  Toplevel* top = env->toplevel();
  // A QName without a URI stands for its local name.
  if (QNameObject* q = QNameObject::ofValue(name); q && isNullValue(q->uri())) {
    // Going back to the string lets fromName resolve the namespace as it does for an ordinary
    // name.
    name = stringToValue(q->localName());
  }
  QNameObject* q = QNameObject::fromName(top, name, false);
  String* local = q->name().name();
  // The any-name "*" has no local string, so it is rejected like a malformed name and shown as "*"
  // in the message.
  if (!local || !isXMLName(core, stringToValue(local))) {
    throwError(env, ErrorId::InvalidXmlName, local ? local : core->asteriskStr);
  }
  if (!n->hasName()) return;
  ScriptValue old = nameValue(env, n, self->defaultNamespace());
  if (n->kind() == XmlNodeKind::ProcessingInstruction) {
    // A processing instruction's name carries no namespace, so the URI of the given QName is
    // dropped.
    n->setQName(core, local, core->publicNamespaceForCurrentApi());
  } else {
    // A node can be in one namespace at most. A name that stands for a set of them is therefore
    // stored without a namespace.
    Namespace* ns = q->name().isNamespaceSet() ? nullptr : q->name().singleNamespace();
    n->setQName(core, local, ns);
    if (ns && ns->uri() && !ns->uri()->isEmpty()) {
      // The new URI needs a declaration or the name could not be written out. For an attribute
      // this goes on its parent, and an attribute without a parent has nowhere to put one.
      if (XmlElementNode* d = declaringElement(n)) d->addInScopeNamespace(core, ns);
    }
  }
  notifyXmlChange(top, n, core->nameSetStr, q->toValue(), old);
}

void XML_setNamespace(XMLObject* self, ScriptValue ns, MethodEnv* env) {
  AotFrame frame(env);
  XmlTreeNode* n = self->node();
  // Besides the text-like kinds, processing instructions are left out because their names have no
  // namespace.
  if (!n || isTextLike(n) || n->kind() == XmlNodeKind::ProcessingInstruction) return;
  VmCore* core = env->core();
  Namespace* space = namespaceArg(env, ns);
  // The local name stays and just the namespace is exchanged, the counterpart of XML_setLocalName.
  if (n->hasName()) n->setQName(core, n->localName(), space);
  if (XmlElementNode* d = declaringElement(n)) d->addInScopeNamespace(core, space);
  notifyXmlChange(env->toplevel(), n, core->namespaceSetStr, namespaceToValue(space));
}

FunctionObject* XML_notification(XMLObject* self, MethodEnv*) {
  // Null stands for both "no node" and "no handler set", so a script can test the result directly.
  ScriptObject* f = self->node() ? self->node()->notification() : nullptr;
  return f ? f->asFunctionObject() : nullptr;
}

ScriptValue XML_setNotification(XMLObject* self, ScriptValue f, MethodEnv* env) {
  AotFrame frame(env);
  bool isFunction = isObjectValue(f) && valueObject(f)->asFunctionObject();
  // Null and undefined are accepted and clear the handler. Other non-functions throw before the
  // node is examined, so the error does not depend on the kind of node.
  if (!isNullOrUndefined(f) && !isFunction) throwError(env, ErrorId::InvalidArgumentValue, "f");
  if (XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr) {
    // The default namespace of `self` is handed over along with the handler.
    e->setNotification(env->core(), isFunction ? valueObject(f) : nullptr, self->defaultNamespace());
  }
  return kUndefinedValue;
}

namespace {

// A forwarding prototype function: the receiver coerced to the class
// (TypeError 1034), then the class's AS3 method of the same name.
ScriptValue forward(MethodEnv* env, ScriptValue self, BuiltinClass c, const char* name, int32_t argc,
                    ScriptValue a1 = kUndefinedValue, ScriptValue a2 = kUndefinedValue) {
  AotFrame frame(env);
  ScriptValue receiver = builtins::coerceReceiver(env, self, c);
  // The array has room for the largest forwarded call. Places beyond `argc` hold undefined and are
  // not counted as arguments, so the same array serves zero, one and two.
  ScriptValue argv[3] = {receiver, a1, a2};
  // The method is found by name on the receiver, so `name` has to be spelled as the AS3 method is.
  return builtins::callAs3(env, receiver, name, argc, argv);
}

// The same with the caller's own arguments, the elements of its rest Array, so
// that no argument stays different from an undefined or null one. The
// coercion answers the receiver itself or throws, so the caller's argument
// words keep every value of the vector alive while the method runs.
ScriptValue forwardRest(MethodEnv* env, ScriptValue self, BuiltinClass c, const char* name, Array extra) {
  AotFrame frame(env);
  ScriptValue receiver = builtins::coerceReceiver(env, self, c);
  uint32_t count = extra->getLength();
  // One place more than the arguments, for the receiver at the front. With no arguments the vector
  // holds the receiver alone.
  std::vector<ScriptValue> argv(size_t{count} + 1);
  argv[0] = receiver;
  for (uint32_t i = 0; i < count; ++i) argv[i + 1] = extra->getByIndex(i);
  // The count leaves out the receiver, as in forward. This is how namespace() and namespace(null)
  // stay different calls.
  return builtins::callAs3(env, receiver, name, static_cast<int32_t>(count), argv.data());
}

}  // namespace

// AS3 function toJSON(k:String):* { return this.toJSON(k); }
// The public toJSON, called late bound: the prototype function answers unless a
// script replaced it (a call on XML looks at the prototype before the children).
ScriptValue XML_toJSON(XML self, String* k_, MethodEnv* env) {
  AotBody cx(env);
  return cx.call(self, "toJSON"_name, k_);
}
ScriptValue XMLList_toJSON(XMLList self, String* k_, MethodEnv* env) {
  AotBody cx(env);
  return cx.call(self, "toJSON"_name, k_);
}

// Each use defines two functions, one per class, that differ only in the class the receiver is
// coerced to. The names they form are those of the method ids in the forward tables.
#define QZ_FORWARD0(name)                                                  \
  ScriptValue XML_closure_##name(ScriptValue self, MethodEnv* env) {       \
    return forward(env, self, BuiltinClass::XML, #name, 0);                \
  }                                                                        \
  ScriptValue XMLList_closure_##name(ScriptValue self, MethodEnv* env) {   \
    return forward(env, self, BuiltinClass::XMLList, #name, 0);            \
  }
// A parameter the script left out arrives here as a value and is passed on with a count of 1, so
// the AS3 method cannot tell it from one that was given.
#define QZ_FORWARD1(name)                                                                 \
  ScriptValue XML_closure_##name(ScriptValue self, ScriptValue a, MethodEnv* env) {       \
    return forward(env, self, BuiltinClass::XML, #name, 1, a);                            \
  }                                                                                       \
  ScriptValue XMLList_closure_##name(ScriptValue self, ScriptValue a, MethodEnv* env) {   \
    return forward(env, self, BuiltinClass::XMLList, #name, 1, a);                        \
  }
#define QZ_FORWARD2(name)                                                                                \
  ScriptValue XML_closure_##name(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {       \
    return forward(env, self, BuiltinClass::XML, #name, 2, a, b);                                        \
  }                                                                                                      \
  ScriptValue XMLList_closure_##name(ScriptValue self, ScriptValue a, ScriptValue b, MethodEnv* env) {   \
    return forward(env, self, BuiltinClass::XMLList, #name, 2, a, b);                                    \
  }
// For methods that behave differently with no argument. The rest array keeps the true count, which
// the fixed forms would lose.
#define QZ_FORWARD_REST(name)                                                               \
  ScriptValue XML_closure_##name(ScriptValue self, ScriptObject* args_, MethodEnv* env) {     \
    return forwardRest(env, self, BuiltinClass::XML, #name, Array(args_));                   \
  }                                                                                         \
  ScriptValue XMLList_closure_##name(ScriptValue self, ScriptObject* args_, MethodEnv* env) { \
    return forwardRest(env, self, BuiltinClass::XMLList, #name, Array(args_));               \
  }
// Expands to nothing: `length` and `toXMLString` are in the shared list for the tables, but their
// bodies are written out below.
#define QZ_OWN(name)
// Generates the bodies from the list that filled the tables. A name added there gets its table
// rows and both functions together, as long as its group fits its argument count.
QZ_E4X_FORWARDS(QZ_FORWARD0, QZ_FORWARD1, QZ_FORWARD2, QZ_FORWARD_REST, QZ_OWN)
#undef QZ_FORWARD0
#undef QZ_FORWARD1
#undef QZ_FORWARD2
#undef QZ_FORWARD_REST
#undef QZ_OWN

// The prototype functions of both classes that do more than forward.
String* XML_closure_toString(ScriptValue self, MethodEnv* env) { return prototypeToString<XMLObject>(self, env); }
// Shares the template with XML, so both classes treat their own prototype alike and differ only in
// the text of an instance.
String* XMLList_closure_toString(ScriptValue self, MethodEnv* env) {
  return prototypeToString<XMLListObject>(self, env);
}
String* XML_closure_toXMLString(ScriptValue self, MethodEnv* env) {
  return prototypeToXMLString<XMLObject>(self, env);
}
String* XMLList_closure_toXMLString(ScriptValue self, MethodEnv* env) {
  return prototypeToXMLString<XMLListObject>(self, env);
}
// The native method is fixed at compile time, while the string is needed for the call by name made
// on the class's own prototype.
bool XML_closure_hasOwnProperty(ScriptValue self, ScriptValue name, MethodEnv* env) {
  return prototypeAsks<XMLObject, XML_hasOwnProperty>(self, name, env, "hasOwnProperty");
}
bool XMLList_closure_hasOwnProperty(ScriptValue self, ScriptValue name, MethodEnv* env) {
  return prototypeAsks<XMLListObject, XMLList_hasOwnProperty>(self, name, env, "hasOwnProperty");
}
bool XML_closure_propertyIsEnumerable(ScriptValue self, ScriptValue name, MethodEnv* env) {
  return prototypeAsks<XMLObject, XML_propertyIsEnumerable>(self, name, env, "propertyIsEnumerable");
}
bool XMLList_closure_propertyIsEnumerable(ScriptValue self, ScriptValue name, MethodEnv* env) {
  return prototypeAsks<XMLListObject, XMLList_propertyIsEnumerable>(self, name, env, "propertyIsEnumerable");
}
ScriptValue XML_closure_toJSON(ScriptValue, String*, MethodEnv* env) { return prototypeToJSON<XMLObject>(env); }
ScriptValue XMLList_closure_toJSON(ScriptValue, String*, MethodEnv* env) {
  return prototypeToJSON<XMLListObject>(env);
}
// Goes through the AS3 method and returns its result as a script value, where the XMLList version
// reads the native length and returns an int.
ScriptValue XML_closure_length(ScriptValue self, MethodEnv* env) {
  return forward(env, self, BuiltinClass::XML, "length", 0);
}
int32_t XMLList_closure_length(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return static_cast<int32_t>(coercedReceiver<XMLListObject>(env, self)->length());
}

// ---- XMLList -----------------------------------------------------------------------

// public function XMLList(value:* = undefined)
// The class's construct builds the value; the entry has called Object's constructor.
void XMLList_ctor(XMLList, ScriptValue, MethodEnv*) {}

// Has no functions to put on the class object, since the settings belong to XML. The rest follows
// XML_cinit in the same order.
void XMLList_cinit(qz::XMLListClass* self, MethodEnv* env) {
  AotFrame frame(env);
  installXmlServices();
  builtins::writeSlotDefaults(self);
  storePrototypeFunctions<XMLListObject>(self, env);
}

String* XMLList_toXMLString(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->toXMLString();
}
String* XMLList_toString(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->xmlStringValue();
}
int32_t XMLList_length(XMLListObject* self, MethodEnv*) { return static_cast<int32_t>(self->length()); }

namespace {

// A list (target: `self`) of the non-empty results of `each` on the items.
template <class Each>
XMLListObject* concatOverItems(XMLListObject* self, bool elementsOnly, const Multiname* target, Each&& each) {
  // `self` is recorded as the place the result came from, together with the name where there is
  // one.
  XMLListObject* result = XMLListObject::create(self->toplevel(), self, target);
  for (uint32_t i = 0; i < self->length(); ++i) {
    // Skips text and other childless kinds where the method would have nothing to find.
    if (elementsOnly && !self->nodeAt(i)->isElement()) continue;
    XMLListObject* part = each(self->xmlAt(i));
    // Empty parts are dropped, so the result holds the matches of the items in list order and
    // nothing in between.
    if (part && part->length()) result->append(part->toValue());
  }
  // Set again after the loop because, under the E4X rules, appending a list passes on the target
  // of that list. Without this the result would point at the source of the last part.
  result->setTarget(self, target);
  return result;
}

// An XML method on the only item; TypeError 1086 otherwise.
template <auto Method, class... Args>
auto onOnlyItem(XMLListObject* self, const char* method, MethodEnv* env, Args... args) {
  // Wraps an XML method for use on a list. `method` is used for the error text alone, and the
  // method actually called is the template argument. Returning the call's result also works for
  // the setters that return nothing.
  AotFrame frame(env);
  return Method(onlyItem(env, self, method), args..., env);
}

// The concatenation (target: `self`) of an XML method's results on the items.
enum class Items { All, Elements };
template <auto Method, class... Args>
XMLListObject* overItems(XMLListObject* self, Items items, MethodEnv* env, Args... args) {
  AotFrame frame(env);
  // Uses no target name. Where the name has to be recorded, as in XMLList_elements,
  // concatOverItems is called directly.
  return concatOverItems(self, items == Items::Elements, nullptr,
                         [&](XMLObject* x) { return Method(x, args..., env); });
}

}  // namespace

XMLListObject* XMLList_children(XMLListObject* self, MethodEnv* env) {
  return overItems<XML_children>(self, Items::Elements, env);
}
// Asks items of every kind, in contrast to most of its neighbours, which ask elements alone.
XMLListObject* XMLList_child(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  return overItems<XML_child>(self, Items::All, env, name);
}
XMLListObject* XMLList_attribute(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  return overItems<XML_attribute>(self, Items::Elements, env, name);
}
XMLListObject* XMLList_attributes(XMLListObject* self, MethodEnv* env) {
  return overItems<XML_attributes>(self, Items::Elements, env);
}
XMLListObject* XMLList_elements(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // The name is converted here for the target of the result. XML_elements gets the original
  // argument and converts it again for its own filter.
  env->toplevel()->toXmlName(name, m);
  return concatOverItems(self, true, &m, [&](XMLObject* x) { return XML_elements(x, name, env); });
}
XMLListObject* XMLList_descendants(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // One result list is filled for all items and, as in XML_descendants, has no target.
  XMLListObject* result = XMLListObject::create(env->toplevel(), nullptr, nullptr);
  self->descendantsE4X(m, result);
  return result;
}
XMLListObject* XMLList_text(XMLListObject* self, MethodEnv* env) {
  return overItems<XML_text>(self, Items::Elements, env);
}
XMLListObject* XMLList_copy(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->copy();
}
// The items have a common parent only if all of them have the same one. Two children of the same
// element give that element, children of different elements give undefined, and so do an empty
// list and items without a parent.
ScriptValue XMLList_parent(XMLListObject* self, MethodEnv* env) {
  if (self->length() == 0) return kUndefinedValue;
  XmlElementNode* p = self->nodeAt(0)->parent();
  for (uint32_t i = 1; i < self->length(); ++i) {
    if (self->nodeAt(i)->parent() != p) return kUndefinedValue;
  }
  return p ? XMLObject::create(xmlClass(env), p)->toValue() : kUndefinedValue;
}
bool XMLList_hasSimpleContent(XMLListObject* self, MethodEnv*) { return self->hasSimpleContent(); }
bool XMLList_hasComplexContent(XMLListObject* self, MethodEnv*) { return self->hasComplexContent(); }
bool XMLList_contains(XMLListObject* self, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  for (uint32_t i = 0; i < self->length(); ++i) {
    // Compares by the script's equality and not by the node comparison of XML_contains, so a value
    // that is not XML is compared too and not refused outright.
    if (valueEquals(env->core(), self->xmlAt(i)->toValue(), value) == kTrueValue) return true;
  }
  return false;
}
// The methods that make sense for one node go through onOnlyItem: on a list of two, or on an empty
// one, the call throws and names the method.
ScriptValue XMLList_name(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_name>(self, "name", env);
}
ScriptValue XMLList_localName(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_localName>(self, "localName", env);
}
String* XMLList_nodeKind(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_nodeKind>(self, "nodeKind", env);
}
XMLObject* XMLList_appendChild(XMLListObject* self, ScriptValue child, MethodEnv* env) {
  return onOnlyItem<XML_appendChild>(self, "appendChild", env, child);
}
XMLListObject* XMLList_comments(XMLListObject* self, MethodEnv* env) {
  return overItems<XML_comments>(self, Items::Elements, env);
}
XMLListObject* XMLList_processingInstructions(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  return overItems<XML_processingInstructions>(self, Items::Elements, env, name);
}
XMLListObject* XMLList_normalize(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  uint32_t i = 0;
  while (i < self->length()) {
    XmlTreeNode* n = self->nodeAt(i);
    if (XmlElementNode* e = n->asElement()) {
      // An element in the list is normalised with its whole subtree, under the rules of
      // normalizeTree.
      normalizeTree(env, e);
      ++i;
      continue;
    }
    if (!n->isKind(xml_kinds::kTextOrCData)) {
      ++i;
      continue;
    }
    String* old = n->value() ? n->value() : core->emptyStr;
    String* merged = old;
    // Neighbours here are neighbours in the list, which need not be next to each other in a
    // document. The first takes the text of the run and the others are deleted from the list.
    while (i + 1 < self->length() && self->nodeAt(i + 1)->isKind(xml_kinds::kTextOrCData)) {
      if (String* v = self->nodeAt(i + 1)->value()) merged = String::concatenate(merged, v);
      self->deleteByIndex(i + 1);
    }
    // Unlike XML's normalize, blank text stays; only empty text goes.
    if (merged->isEmpty()) {
      self->deleteByIndex(i);
      // The next item has moved to this index, so it is not advanced.
      continue;
    }
    // A pointer comparison, as in normalizeTree: a text item with nothing to join is left alone
    // and not reported.
    if (merged != old) {
      n->setValue(merged);
      notifyXmlChange(env->toplevel(), n, core->textSetStr, stringToValue(merged), stringToValue(old));
    }
    ++i;
  }
  return self;
}
XMLObject* XMLList_addNamespace(XMLListObject* self, ScriptValue ns, MethodEnv* env) {
  return onOnlyItem<XML_addNamespace>(self, "addNamespace", env, ns);
}
int32_t XMLList_childIndex(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_childIndex>(self, "childIndex", env);
}
ArrayObject* XMLList_inScopeNamespaces(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_inScopeNamespaces>(self, "inScopeNamespaces", env);
}
ScriptValue XMLList_insertChildAfter(XMLListObject* self, ScriptValue child1, ScriptValue child2, MethodEnv* env) {
  return onOnlyItem<XML_insertChildAfter>(self, "insertChildAfter", env, child1, child2);
}
ScriptValue XMLList_insertChildBefore(XMLListObject* self, ScriptValue child1, ScriptValue child2, MethodEnv* env) {
  return onOnlyItem<XML_insertChildBefore>(self, "insertChildBefore", env, child1, child2);
}
ScriptValue XMLList__namespace(XMLListObject* self, ScriptValue prefix, int32_t given, MethodEnv* env) {
  // The error names "namespace", the method a script calls, and not the internal helper.
  return onOnlyItem<XML__namespace>(self, "namespace", env, prefix, given);
}
// AS3 function namespace(...args):* { return _namespace(args.length ? args[0] : null, args.length ? 1 : 0); }
ScriptValue XMLList_namespace(XMLList self, ScriptObject* args_, MethodEnv* env) {
  AotBody cx(env);
  Array args(args_);
  // Repeats the XML version: the flag carries the difference between a null argument and none down
  // to the single item.
  bool given = args->getLength() > 0;
  return self._namespace(given ? args->getByIndex(0) : kNullObjectValue, given ? 1 : 0);
}
ArrayObject* XMLList_namespaceDeclarations(XMLListObject* self, MethodEnv* env) {
  return onOnlyItem<XML_namespaceDeclarations>(self, "namespaceDeclarations", env);
}
XMLObject* XMLList_prependChild(XMLListObject* self, ScriptValue value, MethodEnv* env) {
  return onOnlyItem<XML_prependChild>(self, "prependChild", env, value);
}
XMLObject* XMLList_removeNamespace(XMLListObject* self, ScriptValue ns, MethodEnv* env) {
  return onOnlyItem<XML_removeNamespace>(self, "removeNamespace", env, ns);
}
XMLObject* XMLList_replace(XMLListObject* self, ScriptValue propertyName, ScriptValue value, MethodEnv* env) {
  return onOnlyItem<XML_replace>(self, "replace", env, propertyName, value);
}
XMLObject* XMLList_setChildren(XMLListObject* self, ScriptValue value, MethodEnv* env) {
  return onOnlyItem<XML_setChildren>(self, "setChildren", env, value);
}
// The setters return nothing, but the rule is the same: the list has to hold exactly one item or
// the call throws.
void XMLList_setLocalName(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  onOnlyItem<XML_setLocalName>(self, "setLocalName", env, name);
}
void XMLList_setName(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  onOnlyItem<XML_setName>(self, "setName", env, name);
}
void XMLList_setNamespace(XMLListObject* self, ScriptValue ns, MethodEnv* env) {
  onOnlyItem<XML_setNamespace>(self, "setNamespace", env, ns);
}
bool XMLList_hasOwnProperty(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  return self->hasByValue(name);
}
// Unlike XML, where just "0" counts, the indexes of the list are enumerable. With two items "0"
// and "1" pass and "2" fails. A name such as "abc" becomes NaN, which fails both comparisons.
bool XMLList_propertyIsEnumerable(XMLListObject* self, ScriptValue name, MethodEnv*) {
  double n = valueToNumber(name);
  return n >= 0 && n < self->length();
}
// AS3 function valueOf():XMLList { return this; }
XMLList XMLList_valueOf(XMLList self, MethodEnv*) { return self; }

// ---- QName -------------------------------------------------------------------------

// public function QName(ns:* = undefined, name:* = undefined)
// The class's construct builds the name; the entry has called Object's constructor.
void QName_ctor(QName, ScriptValue, ScriptValue, MethodEnv*) {}

// QName shares none of the E4X forwards. Its prototype gets toString alone, which is then hidden
// from enumeration.
void QName_cinit(qz::QNameClass* self, MethodEnv* env) {
  AotFrame frame(env);
  installXmlServices();
  builtins::writeSlotDefaults(self);
  builtins::addPrototypeFunction(env, self, kMethod_QName_closure_toString, "toString");
  builtins::dontEnumPrototype(env, self->prototype());
}

String* QName_get_localName(QNameObject* self, MethodEnv*) { return self->localName(); }
// The URI is a script value because it can be null, which stands for any namespace, as well as a
// string that may be empty.
ScriptValue QName_get_uri(QNameObject* self, MethodEnv*) { return self->uri(); }

// AS3 function valueOf():QName { return this; }
QName QName_valueOf(QName self, MethodEnv*) { return self; }

// AS3 function toString():String {
//   var u:* = uri;
//   if (u === "") return localName;
//   if (u === null) return "*::" + localName;
//   if (u.charCodeAt(u.length - 1) >= 0xE000 && u.charCodeAt(u.length - 1) <= 0xF8FF) u = u.substr(0, u.length - 1);
//   return u == "" ? localName : u + "::" + localName;
// }
String* QName_toString(QName self, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue uri = self.uri();
  // Null has to be dealt with before the value is read as a string. A name foo in any namespace
  // prints as "*::foo".
  if (isNullValue(uri)) return cx.concat({"*::"_str, self.localName()});
  String* u = valueString(uri);
  // Also protects the next step, where length() - 1 would lie before the start of an empty string.
  if (u->isEmpty()) return self.localName();
  // A trailing private-use character marks an API version; it is not printed.
  char16_t last = u->charCodeAt(u->length() - 1);
  // A URI of "ab" followed by U+E001 is cut to "ab", so the name foo prints as "ab::foo".
  if (last >= 0xE000 && last <= 0xF8FF) u = u->substr(0, u->length() - 1);
  // Tested a second time because a URI made of the mark alone is empty once the mark is gone, and
  // then no "::" is wanted.
  if (u->isEmpty()) return self.localName();
  return cx.concat({u, "::"_str, self.localName()});
}

// function toString():String {
//   if (this === QName.prototype) return "";
//   if (!(this is QName)) throw new TypeError(1004, "QName.prototype.toString");
//   return QName(this).toString();
// }
String* QName_closure_toString(ScriptValue self, MethodEnv* env) {
  AotBody cx(env);
  // The prototype is asked about first. It has an answer of its own, the empty string, and would
  // otherwise have to pass the type test below.
  if (builtins::isClassPrototype(QNameClass::of(cx), self)) return env->core()->emptyStr;
  QNameObject* q = QNameObject::ofValue(self);
  // Throws, so `q` is not null where it is wrapped and handed to the AS3 toString.
  if (!q) builtins::throwIncompatibleReceiver(env, "QName.prototype.toString");
  return QName(q).toString();
}

}  // namespace qz::abc_builtin
