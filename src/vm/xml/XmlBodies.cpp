// Compiled bodies and natives of XML, XMLList and QName (xml.as).
#include "builtin/QName.h"
#include "builtin/XML.h"
#include "builtin/XMLList.h"
#include "builtin_block.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/exec/AotSupport.h"
#include "vm/names/Multiname.h"
#include "vm/names/Namespace.h"
#include "vm/names/Toplevel.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/FunctionObject.h"
#include "vm/xml/XmlObject.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz::abc_builtin {

namespace {

// The five settings in the order a settings object lists them.
struct SettingKey {
  // Property name as scripts see it, used both to build a settings object and to read one.
  const char* name;
  uint8_t bit;  ///< 0: prettyIndent
};
// `settingsObject` has the count of five written into its loop and its array, so a new entry here
// needs a change there; `XML_static_setSettings` walks the table at whatever length it has.
constexpr SettingKey kSettingKeys[] = {
    {"ignoreComments", XMLClass::kIgnoreComments},
    {"ignoreProcessingInstructions", XMLClass::kIgnoreProcessingInstructions},
    {"ignoreWhitespace", XMLClass::kIgnoreWhitespace},
    {"prettyPrinting", XMLClass::kPrettyPrinting},
    {"prettyIndent", 0},
};

// Builds a script object from the table. The array is flat, with the name of entry i at 2 * i and
// its value at 2 * i + 1, so prettyIndent sits at 8 and 9. With `defaults` set, `cls` is not read.
ScriptValue settingsObject(MethodEnv* env, bool defaults, XMLClass* cls) {
  AotFrame frame(env);
  ScriptValue pairs[10];
  for (int i = 0; i < 5; ++i) {
    const SettingKey& k = kSettingKeys[i];
    pairs[2 * i] = stringToValue(builtins::internText(env->core(), k.name));
    if (k.bit) {
      // The four flags are all reported as true in the default object.
      pairs[2 * i + 1] = booleanToValue(defaults ? true : cls->setting(k.bit));
    } else {
      pairs[2 * i + 1] = intToValue(defaults ? XMLClass::kDefaultPrettyIndent : cls->prettyIndent());
    }
  }
  // The 10 counts array entries, names and values together, not properties.
  return aotNewObject(frame, 10, pairs)->toValue();
}

// The cast is unchecked and rests on the lookup giving the class closure that belongs to XML.
XMLClass* xmlClass(MethodEnv* env) { return static_cast<XMLClass*>(builtins::builtinClassOf(env, BuiltinClass::XML)); }

// `getE4X` gives a plain script value; this turns it back into the list that the callers return,
// without testing for null.
XMLListObject* listOf(ScriptValue v) { return XMLListObject::ofValue(v); }

// A list of the children of `self` whose kinds are in `mask` and whose names
// `name` selects (null: any).
XMLListObject* childrenOfKinds(XMLObject* self, uint32_t mask, const Multiname* name, const Multiname* target) {
  // The list remembers `self` and `target` as the place it came from. A receiver without a node
  // skips the loop and gives an empty list.
  XMLListObject* list = XMLListObject::create(self->toplevel(), self, target);
  XmlTreeNode* n = self->node();
  for (uint32_t i = 0; n && i < n->childCount(); ++i) {
    XmlTreeNode* c = n->childAt(i);
    if (!c->isKind(mask)) continue;
    if (name) {
      Multiname cn;
      // Nodes without a name reach `matches` as null, so the multiname itself decides whether it
      // accepts them. The receiver's default namespace is used for naming the child.
      bool named = c->getQName(cn, self->defaultNamespace());
      if (!name->matches(named ? &cn : nullptr)) continue;
    }
    list->appendNode(c);
  }
  return list;
}

// The child value a mutator inserts: XML and lists as they are, text parsed
// unless the calling code keeps values raw; a node with a parent leaves it
// first when the calling code asks for that.
ScriptValue preparedChild(MethodEnv* env, ScriptValue value) {
  constexpr uint32_t kRaw = 0x0001;
  constexpr uint32_t kDetach = 0x100000;
  VmCore* core = env->core();
  // The flags come from the code that is calling into the VM, so the same mutator can act
  // differently for two callers.
  uint32_t flags = core->currentBehaviorFlags();
  // Anything that is neither XML nor a list goes through its string form: the number 5 becomes the
  // text "5" and then whatever `toXML` makes of that.
  if (!(flags & kRaw) && !XMLObject::ofValue(value) && !XMLListObject::ofValue(value)) {
    value = xmlClass(env)->toXML(stringToValue(valueToString(core, value)))->toValue();
  }
  if (flags & kDetach) {
    // Detaching covers a single XML value; for a list the condition fails and the value is passed
    // on as it is.
    if (XMLObject* x = XMLObject::ofValue(value)) {
      XmlTreeNode* n = x->node();
      if (XmlElementNode* p = n ? n->parent() : nullptr) {
        int32_t at = n->childIndex();
        // The index is signed, and a negative one must not reach the cast, where it would turn
        // into a huge unsigned position.
        if (at >= 0) p->removeChild(static_cast<uint32_t>(at));
      }
    }
  }
  return value;
}

// Inserts `value` at `index` of the element behind `self`.
void insertValue(XMLObject* self, uint32_t index, ScriptValue value) {
  // Receivers that are not elements, such as text or comments, cannot hold children; the insert is
  // then dropped without an error.
  XmlElementNode* e = self->node() ? self->node()->asElement() : nullptr;
  if (!e) return;
  Toplevel* top = self->toplevel();
  auto insertOne = [&](XmlTreeNode* n) {
    // An element must not end up below itself, or walks up and down the tree would not end. The
    // test comes before the node is touched, but list items handled in earlier rounds are already
    // inserted.
    if (isSelfOrAncestor(n, e)) throwError(top, BuiltinClass::TypeError, ErrorId::CyclicalXmlLoop);
    n->setParent(e);
    // `index` moves on with each insert, which keeps the order of a list: two items inserted at 0
    // land at 0 and 1.
    e->insertChildAt(index++, n);
  };
  if (XMLListObject* list = XMLListObject::ofValue(value)) {
    for (uint32_t i = 0; i < list->length(); ++i) insertOne(list->nodeAt(i));
  } else if (XMLObject* x = XMLObject::ofValue(value)) {
    insertOne(x->node());
  } else {
    // Reached by values that `preparedChild` left unparsed for a raw caller. Their string form
    // becomes one text node, so markup in it is not interpreted.
    String* text = valueToString(self->core(), value);
    insertOne(XmlTreeNode::createValue(self->core()->gc(), XmlNodeKind::Text, e, text));
  }
}

// The receiver of a forwarding prototype function: coerced to the class.
ScriptValue receiverOf(MethodEnv* env, ScriptValue self, BuiltinClass c) {
  // The callers use `ofValue` on the result without a null test, so they depend on getting an
  // instance of class `c` back, or on not getting control back at all.
  return builtins::coerceReceiver(env, self, c);
}

// Gives null both for a missing node and for a node kind without a name; otherwise wraps the name
// in a QName object.
ScriptValue nameOf(MethodEnv* env, XmlTreeNode* n, Namespace* dns) {
  Multiname m;
  if (!n || !n->getQName(m, dns)) return kNullObjectValue;
  return QNameObject::create(env->toplevel(), m)->toValue();
}

// Gate for the list methods that make sense for one item only. Empty lists and lists of two or
// more throw, with `method` filling in the message; the access to item 0 relies on `throwError`
// not returning.
XMLObject* onlyItem(MethodEnv* env, XMLListObject* self, const char* method) {
  if (self->length() != 1) throwError(env->toplevel(), ErrorId::NeedsSingleItemList, method);
  return self->xmlAt(0);
}

}  // namespace

// ---- XML ---------------------------------------------------------------------------

void XML_ctor(XMLObject*, ScriptValue, MethodEnv*) {}

// Sets up the class object first and the prototype after it. The settings functions go on the
// class, so scripts reach them as XML.settings(), while the rest go on the prototype and are
// reached through instances.
void XML_cinit(XMLClass* self, MethodEnv* env) {
  AotFrame frame(env);
  // The initializers of XMLList and QName make the same call, so it does not matter which of the
  // three classes is set up first, and the call has to tolerate being repeated.
  installXmlServices();
  builtins::writeSlotDefaults(self);
  self->setLengthValue(intToValue(1));
  // The settings functions live on the class object itself.
  ScriptValue cls = self->toValue();
  auto onClass = [&](int32_t method, const char* name) {
    FunctionObject* f = builtins::newPrototypeFunction(env, self, method);
    builtins::setPublic(env, cls, name, objectToValue(f));
  };
  onClass(kMethod_XML_closure_settingsFunction, "settings");
  onClass(kMethod_XML_closure_setSettingsFunction, "setSettings");
  onClass(kMethod_XML_closure_defaultSettingsFunction, "defaultSettings");
  // valueOf is Object's own function.
  ScriptObject* objectProto = builtins::builtinClassOf(env, BuiltinClass::Object)->prototype();
  // The function value is read from Object's prototype and stored again here, so both prototypes
  // refer to one function.
  builtins::setPublic(env, self->prototype()->toValue(), "valueOf",
                      builtins::getPublic(env, objectProto->toValue(), "valueOf"));
  builtins::addPrototypeFunction(env, self, kMethod_XML_closure_hasOwnProperty, "hasOwnProperty");
  builtins::addPrototypeFunction(env, self, kMethod_XML_closure_propertyIsEnumerable, "propertyIsEnumerable");
  builtins::addPrototypeFunction(env, self, kMethod_XML_closure_toString, "toString");
  builtins::addPrototypeFunction(env, self, kMethod_XML_closure_toXMLString, "toXMLString");
  builtins::addPrototypeFunction(env, self, kMethod_XML_closure_toJSON, "toJSON");
  // Has to stay last: it works on the prototype as it stands, so functions added after it would
  // not be covered.
  builtins::dontEnumPrototype(env, self->prototype());
}

// The four boolean settings are bits of one flag set on the class object, and each getter and
// setter pair handles a single bit. They are therefore shared by all XML values of this class, not
// kept per instance.
bool XML_static_get_ignoreComments(XMLClass* self, MethodEnv*) { return self->setting(XMLClass::kIgnoreComments); }
void XML_static_set_ignoreComments(XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(XMLClass::kIgnoreComments, on);
}
bool XML_static_get_ignoreProcessingInstructions(XMLClass* self, MethodEnv*) {
  return self->setting(XMLClass::kIgnoreProcessingInstructions);
}
void XML_static_set_ignoreProcessingInstructions(XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(XMLClass::kIgnoreProcessingInstructions, on);
}
bool XML_static_get_ignoreWhitespace(XMLClass* self, MethodEnv*) { return self->setting(XMLClass::kIgnoreWhitespace); }
void XML_static_set_ignoreWhitespace(XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(XMLClass::kIgnoreWhitespace, on);
}
bool XML_static_get_prettyPrinting(XMLClass* self, MethodEnv*) { return self->setting(XMLClass::kPrettyPrinting); }
void XML_static_set_prettyPrinting(XMLClass* self, bool on, MethodEnv*) {
  self->setSetting(XMLClass::kPrettyPrinting, on);
}
// The indent is a number and is stored apart from the flag bits, which is why resetting the
// settings takes two calls.
int32_t XML_static_get_prettyIndent(XMLClass* self, MethodEnv*) { return self->prettyIndent(); }
void XML_static_set_prettyIndent(XMLClass* self, int32_t indent, MethodEnv*) { self->setPrettyIndent(indent); }

ScriptValue XML_static_settings(XMLClass* self, MethodEnv* env) { return settingsObject(env, false, self); }
ScriptValue XML_static_defaultSettings(XMLClass* self, MethodEnv* env) { return settingsObject(env, true, self); }

// Applies whatever the object offers and leaves the rest alone: an object with only prettyIndent 4
// changes the indent and none of the flags. A value of the wrong type, such as the string "4", is
// skipped without an error.
void XML_static_setSettings(XMLClass* self, ScriptValue o, MethodEnv* env) {
  AotFrame frame(env);
  // 1. Null and undefined restore the defaults.
  if (isNullOrUndefined(o)) {
    self->setSettings(XMLClass::kDefaultSettings);
    self->setPrettyIndent(XMLClass::kDefaultPrettyIndent);
    return;
  }
  Toplevel* top = env->toplevel();
  for (const SettingKey& k : kSettingKeys) {
    ScriptValue key = stringToValue(builtins::internText(env->core(), k.name));
    // The lookup answers with a script value, not a C++ bool, hence the comparison. A missing key
    // must be skipped here so that it keeps its current setting.
    if (top->hasPropertyIn(key, o) != kTrueValue) continue;
    ScriptValue v = builtins::getPublic(env, o, k.name);
    if (k.bit) {
      // 2. Booleans only.
      if (isBooleanValue(v)) self->setSetting(k.bit, v == kTrueValue);
    } else if (isIntValue(v) || isDoubleValue(v)) {
      // 3. Numbers only, as ToInt32.
      self->setPrettyIndent(valueToInt32(v));
    }
  }
}

// The receiver is ignored; the settings always come from the XML class that belongs to `env`, even
// if the function was copied to another object.
ScriptValue XML_closure_settingsFunction(ScriptValue, MethodEnv* env) {
  return settingsObject(env, false, xmlClass(env));
}
void XML_closure_setSettingsFunction(ScriptValue, ScriptValue o, MethodEnv* env) {
  // Undefined is turned into null before the call; the static method restores the defaults for
  // either one.
  XML_static_setSettings(xmlClass(env), isUndefinedValue(o) ? kNullObjectValue : o, env);
}
ScriptValue XML_closure_defaultSettingsFunction(ScriptValue, MethodEnv* env) {
  return settingsObject(env, true, xmlClass(env));
}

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
  // A multiname with nothing set serves as the wildcard, so the lookup selects children of any
  // name. `XML_setChildren` uses the same form for writing.
  Multiname any;
  return listOf(self->getE4X(any));
}

XMLListObject* XML_child(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  uint32_t index;
  // A numeric name is a position, not a name: "2" picks the third child, whatever its kind.
  // Attribute names are kept out of this path, and a wildcard has no name string, so `m.name()` is
  // tested before it is used.
  if (!m.isAttribute() && m.name() && m.name()->toArrayIndex(&index)) {
    XMLListObject* list = XMLListObject::create(env->toplevel(), nullptr, nullptr);
    // A position past the end relies on `childAt` giving null, and the result is then an empty
    // list, not an error.
    if (XmlTreeNode* c = self->node() ? self->node()->childAt(index) : nullptr) list->appendNode(c);
    return list;
  }
  return listOf(self->getE4X(m));
}

XMLListObject* XML_attribute(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // Two steps: the value is first made an attribute name, and that is then converted to a
  // multiname. Converting `name` directly would look up child elements for a plain string.
  env->toplevel()->toXmlName(env->toplevel()->toAttributeName(name)->toValue(), m);
  return listOf(self->getE4X(m));
}

XMLListObject* XML_attributes(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  // Attribute flag set and no name given: this selects every attribute, as the empty multiname
  // does for children.
  m.setAttribute(true);
  return listOf(self->getE4X(m));
}

XMLListObject* XML_elements(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // The multiname serves twice, as the filter and as the target name the list remembers.
  return childrenOfKinds(self, static_cast<uint32_t>(XmlNodeKind::Element), &m, &m);
}

XMLListObject* XML_descendants(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  XMLListObject* list = XMLListObject::create(env->toplevel(), nullptr, nullptr);
  // The walk appends its matches to the list passed in, which is why `XMLList_descendants` can
  // collect from several items into one list.
  self->descendantsE4X(m, list);
  return list;
}

XMLListObject* XML_comments(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // No name filter: comments are chosen by kind alone.
  return childrenOfKinds(self, static_cast<uint32_t>(XmlNodeKind::Comment), nullptr, nullptr);
}

XMLListObject* XML_text(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  // The mask covers two kinds, so CDATA sections are returned along with ordinary text.
  return childrenOfKinds(self, xml_kinds::kTextOrCData, nullptr, nullptr);
}

XMLListObject* XML_processingInstructions(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // Processing instructions are children, so an attribute name cannot select any; the answer is an
  // empty list.
  if (m.isAttribute()) return XMLListObject::create(env->toplevel(), self, nullptr);
  XMLListObject* list = XMLListObject::create(env->toplevel(), self, nullptr);
  XmlTreeNode* n = self->node();
  for (uint32_t i = 0; n && i < n->childCount(); ++i) {
    XmlTreeNode* c = n->childAt(i);
    if (c->kind() != XmlNodeKind::ProcessingInstruction) continue;
    Multiname cn;
    bool named = c->getQName(cn, self->defaultNamespace());
    // The name tested is that of the instruction itself; a wildcard `name` takes them all.
    if (m.matches(named ? &cn : nullptr)) list->appendNode(c);
  }
  return list;
}

ScriptValue XML_name(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return nameOf(env, self->node(), self->defaultNamespace());
}

// Null stands for "no local name", for example on a text node, and also for a receiver without a
// node.
ScriptValue XML_localName(XMLObject* self, MethodEnv*) {
  String* local = self->node() ? self->node()->localName() : nullptr;
  return local ? stringToValue(local) : kNullObjectValue;
}

// Precondition: the receiver has a node, since it is dereferenced directly here and in the content
// and index queries below.
String* XML_nodeKind(XMLObject* self, MethodEnv* env) { return self->node()->nodeKindName(env->core()); }

XMLObject* XML_copy(XMLObject* self, MethodEnv* env) {
  AotFrame frame(env);
  XMLClass* cls = xmlClass(env);
  // Takes the class settings as they are at the moment of the call. The two ignore flags are
  // passed to the copy, so the same node may copy differently after a script changes them.
  XmlParseSettings s = parseSettingsOf(cls);
  XmlTreeNode* c = deepCopyNode(env->core(), self->node(), self->defaultNamespace(),
                                XmlCopyOptions{s.ignoreComments, s.ignoreProcessingInstructions});
  return XMLObject::create(cls, c);
}

ScriptValue XML_parent(XMLObject* self, MethodEnv* env) {
  XmlElementNode* p = self->node() ? self->node()->parent() : nullptr;
  // A root gives undefined, not null, so scripts can tell it from a null value.
  return p ? XMLObject::create(xmlClass(env), p)->toValue() : kUndefinedValue;
}

bool XML_hasSimpleContent(XMLObject* self, MethodEnv*) { return self->node()->hasSimpleContent(); }
bool XML_hasComplexContent(XMLObject* self, MethodEnv*) { return self->node()->hasComplexContent(); }
int32_t XML_childIndex(XMLObject* self, MethodEnv*) { return self->node()->childIndex(); }

XMLObject* XML_appendChild(XMLObject* self, ScriptValue child, MethodEnv* env) {
  AotFrame frame(env);
  // Must come before `childCount()` is read, because detaching can shorten this very element. With
  // children a, b, c, appending a leaves two after the detach, and inserting at 2 gives b, c, a.
  ScriptValue v = preparedChild(env, child);
  if (XmlElementNode* e = self->node()->asElement()) insertValue(self, e->childCount(), v);
  return self;
}

XMLObject* XML_prependChild(XMLObject* self, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  // Position 0 applies to the first item; a list is placed in front in its own order.
  insertValue(self, 0, preparedChild(env, value));
  return self;
}

// Compares the receiver itself with `value` and does not search its children. Identity is tried
// first, which saves the deep comparison; a value that is not XML gives false.
bool XML_contains(XMLObject* self, ScriptValue value, MethodEnv* env) {
  if (XMLObject* other = XMLObject::ofValue(value)) {
    return other == self || deepEqualsNodes(env->core(), self->node(), other->node());
  }
  return false;
}

XMLObject* XML_setChildren(XMLObject* self, ScriptValue value, MethodEnv* env) {
  AotFrame frame(env);
  Multiname any;
  self->putE4X(any, value);
  return self;
}

bool XML_hasOwnProperty(XMLObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  return self->hasByValue(name);
}

bool XML_propertyIsEnumerable(XMLObject*, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  // A single XML value behaves like a list of one item, so 0 is the only enumerable index. The
  // comparison is on text: the number 0 and "0" match, while "00" does not.
  return valueToString(env->core(), name)->equalsCString("0");
}

int32_t XML_length(XMLObject*, MethodEnv*) { return 1; }
XMLObject* XML_valueOf(XMLObject* self, MethodEnv*) { return self; }

String* XML_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XML);
  // The prototype is answered before the coercion, which expects an XML instance as its receiver.
  if (builtins::isClassPrototype(cls, self)) return env->core()->emptyStr;
  return XMLObject::ofValue(receiverOf(env, self, BuiltinClass::XML))->xmlStringValue();
}

String* XML_closure_toXMLString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return XMLObject::ofValue(receiverOf(env, self, BuiltinClass::XML))->toXMLString();
}

bool XML_closure_hasOwnProperty(ScriptValue self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XML);
  if (builtins::isClassPrototype(cls, self)) {
    // The prototype is treated as a plain object, and the question goes to its own method. Slot 0
    // holds the receiver and is not part of the argument count, hence 1 with an array of two.
    ScriptValue argv[2] = {self, name};
    return valueToBoolean(builtins::callAs3(env, self, "hasOwnProperty", 1, argv));
  }
  return XMLObject::ofValue(receiverOf(env, self, BuiltinClass::XML))->hasByValue(name);
}

bool XML_closure_propertyIsEnumerable(ScriptValue self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XML);
  if (builtins::isClassPrototype(cls, self)) {
    ScriptValue argv[2] = {self, name};
    return valueToBoolean(builtins::callAs3(env, self, "propertyIsEnumerable", 1, argv));
  }
  // Called only for its check of the receiver; the result is dropped because the answer depends on
  // `name` alone.
  receiverOf(env, self, BuiltinClass::XML);
  return valueToString(env->core(), name)->equalsCString("0");
}

// The answer is a fixed word; neither the receiver's content nor the key argument is looked at.
ScriptValue XML_closure_toJSON(ScriptValue, String*, MethodEnv* env) {
  return stringToValue(builtins::internText(env->core(), "XML"));
}

// ---- XMLList -----------------------------------------------------------------------

void XMLList_ctor(XMLListObject*, ScriptValue, MethodEnv*) {}

// Follows the order used for XML, but has no settings functions and adds `length` to the
// prototype, since here the count varies.
void XMLList_cinit(XMLListClass* self, MethodEnv* env) {
  AotFrame frame(env);
  installXmlServices();
  builtins::writeSlotDefaults(self);
  ScriptObject* objectProto = builtins::builtinClassOf(env, BuiltinClass::Object)->prototype();
  builtins::setPublic(env, self->prototype()->toValue(), "valueOf",
                      builtins::getPublic(env, objectProto->toValue(), "valueOf"));
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_hasOwnProperty, "hasOwnProperty");
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_propertyIsEnumerable, "propertyIsEnumerable");
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_toString, "toString");
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_toXMLString, "toXMLString");
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_length, "length");
  builtins::addPrototypeFunction(env, self, kMethod_XMLList_closure_toJSON, "toJSON");
  builtins::dontEnumPrototype(env, self->prototype());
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
  // Shared by the list methods that run an XML method on each item and join the answers in item
  // order.
  XMLListObject* result = XMLListObject::create(self->toplevel(), self, target);
  for (uint32_t i = 0; i < self->length(); ++i) {
    // The kind is tested on the node, so `xmlAt` is called only for items that take part.
    if (elementsOnly && !self->nodeAt(i)->isElement()) continue;
    XMLListObject* part = each(self->xmlAt(i));
    // Items without a match add nothing, so a null or empty part never reaches `append`.
    if (part && part->length()) result->append(part->toValue());
  }
  // Set once more after the appends, so the result points back to `self` and `target` whatever
  // `append` did with them.
  result->setTarget(self, target);
  return result;
}

}  // namespace

XMLListObject* XMLList_children(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return concatOverItems(self, true, nullptr, [&](XMLObject* x) { return XML_children(x, env); });
}
XMLListObject* XMLList_child(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  // Items that are not elements take part here, unlike in the neighbouring methods. A numeric name
  // counts within each item: on a list of two elements, 0 gives the first child of each, not the
  // first item.
  return concatOverItems(self, false, nullptr, [&](XMLObject* x) { return XML_child(x, name, env); });
}
XMLListObject* XMLList_attribute(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  return concatOverItems(self, true, nullptr, [&](XMLObject* x) { return XML_attribute(x, name, env); });
}
XMLListObject* XMLList_attributes(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return concatOverItems(self, true, nullptr, [&](XMLObject* x) { return XML_attributes(x, env); });
}
XMLListObject* XMLList_elements(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // `m` is needed only as the result's target; `XML_elements` converts `name` again for each item.
  return concatOverItems(self, true, &m, [&](XMLObject* x) { return XML_elements(x, name, env); });
}
XMLListObject* XMLList_descendants(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  Multiname m;
  env->toplevel()->toXmlName(name, m);
  // All items write into this one list, so nothing has to be joined afterwards. It is created
  // without a target.
  XMLListObject* result = XMLListObject::create(env->toplevel(), nullptr, nullptr);
  for (uint32_t i = 0; i < self->length(); ++i) {
    if (self->nodeAt(i)->isElement()) self->xmlAt(i)->descendantsE4X(m, result);
  }
  return result;
}
XMLListObject* XMLList_text(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return concatOverItems(self, true, nullptr, [&](XMLObject* x) { return XML_text(x, env); });
}
XMLListObject* XMLList_copy(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return self->copy();
}
// Gives a parent only if all items share it. An empty list, items with different parents and items
// that are roots all give undefined.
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
    // Uses the script equality test, where `XML_contains` compares nodes, so `value` need not be
    // XML to be found. The result is a script value, hence the comparison with `kTrueValue`.
    if (valueEquals(env->core(), self->xmlAt(i)->toValue(), value) == kTrueValue) return true;
  }
  return false;
}
// This and the next three methods forward to the XML version through `onlyItem`. The string passed
// along is the method name shown in the error, so it should match the method.
ScriptValue XMLList_name(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return XML_name(onlyItem(env, self, "name"), env);
}
ScriptValue XMLList_localName(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return XML_localName(onlyItem(env, self, "localName"), env);
}
String* XMLList_nodeKind(XMLListObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return XML_nodeKind(onlyItem(env, self, "nodeKind"), env);
}
XMLObject* XMLList_appendChild(XMLListObject* self, ScriptValue child, MethodEnv* env) {
  AotFrame frame(env);
  return XML_appendChild(onlyItem(env, self, "appendChild"), child, env);
}
bool XMLList_hasOwnProperty(XMLListObject* self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  return self->hasByValue(name);
}
bool XMLList_propertyIsEnumerable(XMLListObject* self, ScriptValue name, MethodEnv*) {
  // Compares numbers where the XML version compares text. In a list of three, 0 to 2 give true and
  // 3 gives false; a name that is no number becomes NaN, fails the first test and gives false.
  double n = valueToNumber(name);
  return n >= 0 && n < self->length();
}
XMLListObject* XMLList_valueOf(XMLListObject* self, MethodEnv*) { return self; }

String* XMLList_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XMLList);
  // As for XML, the prototype itself gives the empty string before any coercion.
  if (builtins::isClassPrototype(cls, self)) return env->core()->emptyStr;
  return XMLListObject::ofValue(receiverOf(env, self, BuiltinClass::XMLList))->xmlStringValue();
}
String* XMLList_closure_toXMLString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  return XMLListObject::ofValue(receiverOf(env, self, BuiltinClass::XMLList))->toXMLString();
}
int32_t XMLList_closure_length(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  // The receiver must be a list: there is no special case for the prototype, so it goes through
  // the same coercion as any other value.
  return static_cast<int32_t>(XMLListObject::ofValue(receiverOf(env, self, BuiltinClass::XMLList))->length());
}
bool XMLList_closure_hasOwnProperty(ScriptValue self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XMLList);
  if (builtins::isClassPrototype(cls, self)) {
    // Same layout as in the XML version: receiver first, and a count that covers `name` only.
    ScriptValue argv[2] = {self, name};
    return valueToBoolean(builtins::callAs3(env, self, "hasOwnProperty", 1, argv));
  }
  return XMLListObject::ofValue(receiverOf(env, self, BuiltinClass::XMLList))->hasByValue(name);
}
bool XMLList_closure_propertyIsEnumerable(ScriptValue self, ScriptValue name, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::XMLList);
  if (builtins::isClassPrototype(cls, self)) {
    ScriptValue argv[2] = {self, name};
    return valueToBoolean(builtins::callAs3(env, self, "propertyIsEnumerable", 1, argv));
  }
  // After the coercion the instance method does the range test, so both ways of calling give the
  // same answer.
  return XMLList_propertyIsEnumerable(XMLListObject::ofValue(receiverOf(env, self, BuiltinClass::XMLList)), name,
                                      env);
}
ScriptValue XMLList_closure_toJSON(ScriptValue, String*, MethodEnv* env) {
  return stringToValue(builtins::internText(env->core(), "XMLList"));
}

// ---- QName -------------------------------------------------------------------------

void QName_ctor(QNameObject*, ScriptValue, ScriptValue, MethodEnv*) {}

void QName_cinit(QNameClass* self, MethodEnv* env) {
  AotFrame frame(env);
  installXmlServices();
  builtins::writeSlotDefaults(self);
  // Only `toString` is added; no `valueOf` is copied from Object's prototype as for the other two
  // classes.
  builtins::addPrototypeFunction(env, self, kMethod_QName_closure_toString, "toString");
  builtins::dontEnumPrototype(env, self->prototype());
}

String* QName_get_localName(QNameObject* self, MethodEnv*) { return self->localName(); }
// A script value and not a string, because null is a meaningful answer: it stands for any
// namespace and prints as "*".
ScriptValue QName_get_uri(QNameObject* self, MethodEnv*) { return self->uri(); }
QNameObject* QName_valueOf(QNameObject* self, MethodEnv*) { return self; }

// Prints one of three forms: "*::name" for a null uri, "name" for an empty one, and "uri::name"
// otherwise.
String* QName_toString(QNameObject* self, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  String* local = self->localName();
  ScriptValue uri = self->uri();
  // 1-2.
  if (isNullValue(uri)) return String::concatenate(builtins::internText(core, "*::"), local);
  String* u = valueString(uri);
  // Has to come before the last character is read, since `length() - 1` has no valid value for an
  // empty string.
  if (u->isEmpty()) return local;
  // 3. A trailing private-use character marks a version; it is not printed.
  char16_t last = u->charCodeAt(u->length() - 1);
  // Takes off one character at most: "urn:a" followed by U+E001 prints as "urn:a::b" for the local
  // name b. A uri that held nothing else is empty now, which is why emptiness is tested a second
  // time.
  if (last >= 0xE000 && last <= 0xF8FF) u = u->substr(0, u->length() - 1);
  // 4.
  if (u->isEmpty()) return local;
  return String::concatenate(String::concatenate(u, builtins::internText(core, "::")), local);
}

String* QName_closure_toString(ScriptValue self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* cls = builtins::builtinClassOf(env, BuiltinClass::QName);
  if (builtins::isClassPrototype(cls, self)) return env->core()->emptyStr;
  QNameObject* q = QNameObject::ofValue(self);
  // Receivers are not coerced here; anything that is neither the prototype nor a QName ends in
  // this error, and the next line relies on it not returning.
  if (!q) builtins::throwIncompatibleReceiver(env, "QName.prototype.toString");
  return QName_toString(q, env);
}

}  // namespace qz::abc_builtin
