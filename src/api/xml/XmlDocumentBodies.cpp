// The compiled bodies and natives of xml_document.as: XMLNode's tree of
// sibling links (with the childNodes array kept in step), XMLDocument's parse
// loop over XMLParser and XMLTag, and the printed forms.
#include <cstdint>

#include "api/xml/XmlDocumentObjects.h"
#include "apilib/XMLDocument.h"
#include "apilib/XMLNode.h"
#include "apilib/XMLNodeType.h"
#include "apilib/XMLParser.h"
#include "apilib/XMLTag.h"
#include "apilib/xml_document_script.h"
#include "apilib_block.h"
#include "player/api/ApiScripts.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/builtins/array/ArrayNatives.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotFrame.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/MethodEnv.h"
#include "vm/object/ScriptObject.h"
#include "vm/runtime/Toplevel.h"
#include "vm/xml/XmlTokenizer.h"

namespace qz::abc_apilib {

using api::XmlParserObject;
using builtins::builtinClassOf;
using builtins::callAs3;
using builtins::internText;
using builtins::throwErrorOfType;
using api::XmlTagObject;
namespace N = XMLNode_;

namespace {

[[noreturn]] void throwXmlError(MethodEnv* env, uint32_t id) {
  throwErrorOfType(env, builtinClassOf(env, BuiltinClass::Error), id, nullptr, 0);
}

[[noreturn]] void throwNull(MethodEnv* env) { throwError(ErrorOrigin(env), ErrorId::NullObjectReference); }

String* text(MethodEnv* env, const char* t) { return internText(env->core(), t); }

// Builds an Object by constructing the class itself. Slot 0 of argv holds the class as receiver
// and is not counted, hence an argument count of 0.
ScriptObject* newPlainObject(MethodEnv* env) {
  ClassClosure* object = builtinClassOf(env, BuiltinClass::Object);
  ScriptValue argv[1] = {objectToValue(object)};
  return valueObject(object->construct(0, argv));
}

// new XMLNode(type, value), through the class object (a compiler's construct).
ScriptObject* newNode(MethodEnv* env, uint32_t type, String* value) {
  // A null value is passed on as script null, so XMLNode_init stores a null name or value. The
  // count of 2 leaves out the receiver in argv[0].
  ClassClosure* cls = apiBaseClass(env, kClass_XMLNode);
  ScriptValue argv[3] = {objectToValue(cls), uintToValue(type),
                         value ? stringToValue(value) : kNullObjectValue};
  return valueObject(cls->construct(2, argv));
}

// array.splice(args...) as compiled code calls it.
void splice(MethodEnv* env, ArrayObject* array, std::initializer_list<ScriptValue> args) {
  // One slot for the receiver plus three arguments, which is the most a caller here passes
  // (insertBefore: index, 0, node). A longer list would need a larger array.
  ScriptValue argv[4] = {objectToValue(array)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  callAs3(env, objectToValue(array), "splice", argc, argv);
}

// The index of the first entry loosely equal to `node`, or -1.
int32_t indexIn(MethodEnv* env, ArrayObject* array, ScriptObject* node) {
  uint32_t n = array->getLength();
  for (uint32_t i = 0; i < n; ++i) {
    // valueEquals answers with a script value, not a C++ bool, so the result is compared with
    // kTrueValue.
    if (valueEquals(env->core(), array->getByIndex(i), objectToValue(node)) == kTrueValue) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Tests only the first five characters. Callers then look at index 5 for a colon to tell a
// prefixed declaration from a default one.
bool startsWithXmlns(String* name) { return name->length() >= 5 && name->substring(0, 5)->equalsCString("xmlns"); }

// True when `node` is `self` or one of its ancestors: linking it below
// `self` would close a loop.
bool isSelfOrAncestor(ScriptObject* self, ScriptObject* node) {
  // The walk starts at `self`, so a node counts as its own ancestor and cannot be appended to
  // itself. It ends only because the parent links never form a loop, which is the rule the callers
  // use this to keep.
  for (ScriptObject* p = self; p; p = N::get_parentNode(p)) {
    if (p == node) return true;
  }
  return false;
}

String* concat(String* a, String* b) { return String::concatenate(a, b); }

// String(node), through the node's own toString (a subclass's answers).
String* printed(MethodEnv* env, ScriptObject* node) {
  // Looks up "toString" by its public name at run time, so an override in a script subclass is
  // what runs. The receiver is argv[0] and there are no arguments.
  Toplevel* top = env->toplevel();
  Multiname name(env->core()->publicNamespaceForCurrentApi(), text(env, "toString"));
  ScriptValue argv[1] = {objectToValue(node)};
  return valueToString(env->core(), top->callProperty(argv[0], &name, 0, argv, top->dispatchTableOf(argv[0])));
}

// The names of the object's enumerable properties, in enumeration order.
template <class Visit>
void forEachName(MethodEnv* env, ScriptValue object, Visit&& visit) {
  // A value that is not an object yields no names, so callers may pass null attributes without a
  // check of their own. Enumeration starts from index 0 and ends when nextNameIndex returns 0. The
  // visitor returns false to stop early, true to go on.
  if (!isObjectValue(object)) return;
  for (int32_t i = env->nextNameIndex(object, 0); i > 0; i = env->nextNameIndex(object, i)) {
    ScriptValue name = env->nextName(object, i);
    if (!visit(valueToString(env->core(), name))) return;
  }
}

}  // namespace

// XMLNode is defined before XMLDocument because the latter's base list looks it up.
void xml_document_init(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* object = builtinBaseClass(env, BuiltinClass::Object);
  defineApiClass(self, env, kClass_XMLNodeType, 0, {object});
  defineApiClass(self, env, kClass_XMLNode, 1, {object});
  defineApiClass(self, env, kClass_XMLDocument, 2, {object, apiBaseClass(env, kClass_XMLNode)});
  defineApiClass(self, env, kClass_XMLTag, 3, {object});
  defineApiClass(self, env, kClass_XMLParser, 4, {object});
}

void XMLNodeType_ctor(ScriptObject*, MethodEnv* env) { AotFrame frame(env); }

// ---- XMLNode ----------------------------------------------------------------

void XMLNode_ctor(ScriptObject* self, uint32_t type_, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  // The fields are set up before anything is stored in them. Attributes start as null rather than
  // as an empty object; the getter makes one when script first asks.
  N::XMLNode_initFields(self);
  N::set__attributes(self, kNullObjectValue);
  XMLNode_init(self, type_, value_, env);
}

// The type decides where the value goes. Type 1 with "a" gives nodeName "a", and type 3 with "hi"
// gives nodeValue "hi"; the other field is left as it was.
void XMLNode_init(ScriptObject* self, uint32_t type_, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  N::set_nodeType(self, type_);
  if (type_ == 1) {
    N::set_nodeName(self, value_);
  } else {
    N::set_nodeValue(self, value_);
  }
}

// The sibling links are the tree itself and this array is a cache of them, built on the first
// request. From then on appendChild, insertBefore and removeNode update it in place. Script
// receives the cached array, not a copy, so it can change the array without changing the links.
ArrayObject* XMLNode_get_childNodes(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ArrayObject* children = N::get__childNodes(self);
  if (!children) {
    children = newArray(env, 0);
    for (ScriptObject* c = N::get_firstChild(self); c; c = N::get_nextSibling(c)) {
      children->setByIndex(children->getLength(), objectToValue(c));
    }
    N::set__childNodes(self, children);
  }
  return children;
}

// Creates and stores an empty object when there is none, so script can set attributes on a new
// node straight away. Code in this file that only wants to look reads the _attributes field
// directly, which avoids creating that object.
ScriptValue XMLNode_get_attributes(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue attributes = N::get__attributes(self);
  if (isNullOrUndefined(attributes)) {
    attributes = objectToValue(newPlainObject(env));
    N::set__attributes(self, attributes);
  }
  return attributes;
}

void XMLNode_set_attributes(ScriptObject* self, ScriptValue value_, MethodEnv* env) {
  AotFrame frame(env);
  // The object is stored as given, not copied, so the node and the caller share it.
  N::set__attributes(self, value_);
}

bool XMLNode_hasChildNodes(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  return N::get_firstChild(self) != nullptr;
}

// Links the node in as last child, taking it out of its former parent first, so a node is never in
// two trees. The loop check runs before any link changes, so a refused call leaves both trees as
// they were.
void XMLNode_appendChild(ScriptObject* self, ScriptObject* node_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. No loops: the node may not be this node or an ancestor.
  if (node_ && isSelfOrAncestor(self, node_)) throwXmlError(env, 2103);
  // 2. Null.
  if (!node_) throwNull(env);
  // 3. A child of this node stays where it is.
  if (N::get_parentNode(node_) == self) return;
  // Must come before the new links are set, since it reads the node's old parent and siblings to
  // close the gap there and then clears them. A node without a parent passes through unchanged.
  XMLNode_removeNode(node_, env);
  ScriptObject* last = N::get_lastChild(self);
  N::set_previousSibling(node_, last);
  N::set_nextSibling(node_, nullptr);
  N::set_parentNode(node_, self);
  if (last) {
    N::set_nextSibling(last, node_);
  } else {
    N::set_firstChild(self, node_);
  }
  N::set_lastChild(self, node_);
  // Only an array that already exists is extended. If none was built, the getter will later
  // collect this node from the links.
  if (ArrayObject* children = N::get__childNodes(self)) children->setByIndex(children->getLength(), objectToValue(node_));
}

// The order of the checks decides which error is reported: a node that is already a child of this
// one, including `before_` itself, gives 2102 before the loop check can give 2103. With children A
// and C, inserting B before C finds A as `previous`, links A to B and B to C, and splices B into
// the cached array at index 1.
void XMLNode_insertBefore(ScriptObject* self, ScriptObject* node_, ScriptObject* before_, MethodEnv* env) {
  AotFrame frame(env);
  // 1. No reference node: at the end.
  if (!before_) {
    XMLNode_appendChild(self, node_, env);
    return;
  }
  // 2. The reference must be a child; the node must not be one yet.
  if (N::get_parentNode(before_) != self) throwXmlError(env, 2102);
  if (!node_) throwNull(env);
  if (N::get_parentNode(node_) == self) throwXmlError(env, 2102);
  // An ancestor moved below its descendant would close a loop that every
  // walk of the tree (printing, cloning) would follow for ever.
  if (isSelfOrAncestor(self, node_)) throwXmlError(env, 2103);
  // 3. Unlink, then link before the reference node.
  XMLNode_removeNode(node_, env);
  ScriptObject* previous = N::get_previousSibling(before_);
  N::set_previousSibling(node_, previous);
  N::set_nextSibling(node_, before_);
  if (previous) {
    N::set_nextSibling(previous, node_);
  } else {
    N::set_firstChild(self, node_);
  }
  N::set_previousSibling(before_, node_);
  N::set_parentNode(node_, self);
  // 4. The cache follows.
  if (ArrayObject* children = N::get__childNodes(self)) {
    // The position is searched for because links carry no index. Script holds this same array and
    // may have taken entries out, so the reference node can be absent from it even though it is
    // linked.
    int32_t at = indexIn(env, children, before_);
    if (at < 0) throwXmlError(env, 2102);
    splice(env, children, {intToValue(at), intToValue(0), objectToValue(node_)});
  }
}

// Closes the gap between the neighbours, or moves the parent's first or last link when there is no
// neighbour on that side. Removing B from A, B, C links A and C to each other; removing an only
// child sets both parent links to null. The node keeps its own children and attributes, so a whole
// subtree can be moved. Without a parent nothing happens.
void XMLNode_removeNode(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ScriptObject* parent = N::get_parentNode(self);
  if (!parent) return;
  ScriptObject* previous = N::get_previousSibling(self);
  // Both neighbours are read up front, as the node's own links are cleared at the end.
  ScriptObject* next = N::get_nextSibling(self);
  if (previous) {
    N::set_nextSibling(previous, next);
  } else {
    N::set_firstChild(parent, next);
  }
  if (next) {
    N::set_previousSibling(next, previous);
  } else {
    N::set_lastChild(parent, previous);
  }
  if (ArrayObject* children = N::get__childNodes(parent)) {
    int32_t at = indexIn(env, children, self);
    // An entry that script already took out of the array is not an error here; the links are still
    // undone.
    if (at >= 0) splice(env, children, {intToValue(at), intToValue(1)});
  }
  // Cleared last. A null parent is what lets a second removeNode call return at once and
  // appendChild treat the node as free.
  N::set_parentNode(self, nullptr);
  N::set_previousSibling(self, nullptr);
  N::set_nextSibling(self, nullptr);
}

// The copy is made through the XMLNode class whatever the class of `self`, and it has no parent or
// siblings. Attributes go into a new object, so later changes to one node's set do not show in the
// other, though attribute values that are objects are shared. With `deep_` the children are cloned
// recursively and appended in order; otherwise the clone has none.
ScriptObject* XMLNode_cloneNode(ScriptObject* self, bool deep_, MethodEnv* env) {
  AotFrame frame(env);
  uint32_t type = N::get_nodeType(self);
  ScriptObject* clone = newNode(env, type, type == 1 ? N::get_nodeName(self) : N::get_nodeValue(self));
  ScriptValue attributes = N::get__attributes(self);
  // A node without attributes gives a clone without them, not one with an empty object.
  if (!isNullOrUndefined(attributes)) {
    ScriptObject* copy = newPlainObject(env);
    Toplevel* top = env->toplevel();
    forEachName(env, attributes, [&](String* name) {
      top->setPublicProperty(objectToValue(copy), name, top->getPublicProperty(attributes, name));
      return true;
    });
    XMLNode_set_attributes(clone, objectToValue(copy), env);
  }
  if (deep_) {
    for (ScriptObject* c = N::get_firstChild(self); c; c = N::get_nextSibling(c)) {
      XMLNode_appendChild(clone, XMLNode_cloneNode(c, true, env), env);
    }
  }
  return clone;
}

// Splits at the first colon: "a:b" gives "b", and "a:b:c" gives "b:c". A name without a colon
// comes back whole, and a node without a name answers null.
String* XMLNode_get_localName(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  String* name = N::get_nodeName(self);
  if (!name) return nullptr;
  int32_t colon = name->indexOfUnit(u':');
  return colon < 0 ? name : name->substring(colon + 1, name->length());
}

// The counterpart of localName: "a:b" gives "a". The empty string means a name without a prefix,
// while null means no name at all; get_namespaceURI relies on the difference.
String* XMLNode_get_prefix(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  String* name = N::get_nodeName(self);
  if (!name) return nullptr;
  int32_t colon = name->indexOfUnit(u':');
  return colon < 0 ? env->core()->emptyString() : name->substring(0, colon);
}

// An unprefixed name passes the empty string on, which makes the search look for a default
// declaration.
String* XMLNode_get_namespaceURI(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  if (!N::get_nodeName(self)) return nullptr;
  String* prefix = XMLNode_get_prefix(self, env);
  return XMLNode_getNamespaceForPrefix(self, prefix, env);
}

// Searches this node's own attributes, then goes up through the parents, so the nearest
// declaration wins. Prefix "a" matches the attribute "xmlns:a", and the empty prefix matches plain
// "xmlns". Null means no node up to the root declares it.
String* XMLNode_getNamespaceForPrefix(ScriptObject* self, String* prefix_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue attributes = N::get__attributes(self);
  Toplevel* top = env->toplevel();
  String* answer = nullptr;
  bool found = false;
  forEachName(env, attributes, [&](String* name) {
    if (!startsWithXmlns(name)) return true;
    bool matches;
    if (name->length() <= 5 || name->charCodeAt(5) != u':') {
      // A null prefix throws only when a default declaration is reached. Against a prefixed one it
      // just fails to match.
      if (!prefix_) throwNull(env);
      matches = prefix_->length() == 0;
    } else {
      // Index 6 is the first character after "xmlns:", so "xmlns:a" is compared as "a".
      matches = String::equalsAllowingNull(name->substring(6, name->length()), prefix_);
    }
    if (!matches) return true;
    answer = valueToString(env->core(), top->getPublicProperty(attributes, name));
    found = true;
    return false;
  });
  if (found) return answer;
  ScriptObject* parent = N::get_parentNode(self);
  return parent ? XMLNode_getNamespaceForPrefix(parent, prefix_, env) : nullptr;
}

// The reverse search: finds a declaration by its value and returns the prefix from its name, with
// nearer nodes again winning. "xmlns:a" gives "a" and plain "xmlns" gives the empty string, so an
// empty answer is a match and only null means not found.
String* XMLNode_getPrefixForNamespace(ScriptObject* self, String* ns_, MethodEnv* env) {
  AotFrame frame(env);
  ScriptValue attributes = N::get__attributes(self);
  Toplevel* top = env->toplevel();
  String* answer = nullptr;
  bool found = false;
  ScriptValue nsValue = ns_ ? stringToValue(ns_) : kNullObjectValue;
  forEachName(env, attributes, [&](String* name) {
    if (!startsWithXmlns(name)) return true;
    if (valueEquals(env->core(), top->getPublicProperty(attributes, name), nsValue) != kTrueValue) return true;
    answer = name->length() <= 5 || name->charCodeAt(5) != u':' ? env->core()->emptyString()
                                                                 : name->substring(6, name->length());
    found = true;
    return false;
  });
  if (found) return answer;
  ScriptObject* parent = N::get_parentNode(self);
  return parent ? XMLNode_getPrefixForNamespace(parent, ns_, env) : nullptr;
}

// Nodes of a type other than 1 print as their escaped value. An element prints its name, its
// attributes in enumeration order with escaped values, then its children. The child links are
// walked, not the childNodes array, so changes script makes to that array do not show.
String* XMLNode_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  ClassClosure* nodeClass = apiBaseClass(env, kClass_XMLNode);
  if (N::get_nodeType(self) != 1) return XMLNode_static_escapeXML(nodeClass, N::get_nodeValue(self), env);
  String* name = N::get_nodeName(self);
  String* out = env->core()->emptyString();
  if (name) out = concat(text(env, "<"), name);
  ScriptValue attributes = N::get__attributes(self);
  Toplevel* top = env->toplevel();
  forEachName(env, attributes, [&](String* attr) {
    String* value = valueToString(env->core(), top->getPublicProperty(attributes, attr));
    out = concat(concat(concat(out, text(env, " ")), attr), text(env, "=\""));
    out = concat(concat(out, XMLNode_static_escapeXML(nodeClass, value, env)), text(env, "\""));
    return true;
  });
  bool hasChildren = N::get_firstChild(self) != nullptr;
  // Without children the tag closes itself here, and the end tag below is left out on the same
  // condition. A node with a null name prints neither.
  if (name) out = concat(out, text(env, hasChildren ? ">" : " />"));
  for (ScriptObject* c = N::get_firstChild(self); c; c = N::get_nextSibling(c)) {
    // A subclass's printed form answers (the call is late bound).
    out = concat(out, printed(env, c));
  }
  if (hasChildren && name) out = concat(concat(concat(out, text(env, "</")), name), text(env, ">"));
  return out;
}

// Scans once for the first special character, then copies the text in runs between special
// characters. For "a&b" the scan stops at index 1, `out` starts as "a", the entity is added,
// runStart becomes 2, and "b" is added after the loop. Null gives the empty string.
String* XMLNode_static_escapeXML(ClassClosure*, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  if (!value_) return env->core()->emptyString();
  // Text without any of the five comes back as it is.
  int32_t n = value_->length();
  int32_t first = 0;
  auto special = [](char16_t c) { return c == u'"' || c == u'&' || c == u'\'' || c == u'<' || c == u'>'; };
  while (first < n && !special(value_->charCodeAt(first))) ++first;
  if (first == n) return value_;
  String* out = value_->substring(0, first);
  int32_t runStart = first;
  for (int32_t i = first; i < n; ++i) {
    char16_t c = value_->charCodeAt(i);
    if (!special(c)) continue;
    // Two special characters side by side leave an empty run between them, which is skipped.
    if (i > runStart) out = concat(out, value_->substring(runStart, i));
    const char* entity = c == u'"' ? "&quot;" : c == u'&' ? "&amp;" : c == u'\'' ? "&apos;" : c == u'<' ? "&lt;" : "&gt;";
    out = concat(out, text(env, entity));
    runStart = i + 1;
  }
  if (runStart < n) out = concat(out, value_->substring(runStart, n));
  return out;
}

// ---- XMLDocument -------------------------------------------------------------

namespace {

namespace D = XMLDocument_;

// parseXML reads tokens for as long as XMLParser_getNext returns this value, so it must stay equal
// to the tokenizer's kToken.
constexpr int32_t kNoError = 0;
constexpr int32_t kEndOfDocument = -1;
// This code and the next are set by parseXML itself from its record of the open element.
constexpr int32_t kUnterminatedElement = -9;
constexpr int32_t kElementNeverBegun = -10;

// The error id a parse outcome is reported with.
uint32_t parseErrorId(int32_t outcome) {
  switch (outcome) {
    case -2: return 1091;   // unterminated CDATA
    case -3: return 1092;   // unterminated XML declaration
    case -4: return 1093;   // unterminated DOCTYPE
    case -5: return 1094;   // unterminated comment
    case -6: return 1090;   // malformed element
    case -7: return 1000;   // out of memory
    case -8: return 1095;   // unterminated attribute value
    case -9: return 1096;   // unterminated element
    case -10: return 2070;  // an end tag whose element never began
    default: return 2071;
  }
}

// Splice with only a start index removes everything from there on. The array is emptied in place,
// so script that holds it sees it empty too. Call this after firstChild is set to null, so that an
// array not built yet is not first filled with the old children.
void clearChildNodes(ScriptObject* self, MethodEnv* env) {
  splice(env, XMLNode_get_childNodes(self, env), {intToValue(0)});
}

ScriptObject* newNative(MethodEnv* env, int32_t classIndex) {
  ClassClosure* cls = apiBaseClass(env, classIndex);
  ScriptValue argv[1] = {objectToValue(cls)};
  return valueObject(cls->construct(0, argv));
}

}  // namespace

// Sets up the document's own fields, then runs the XMLNode constructor as type 1. The id map must
// exist before the parse, which writes into it. A null source skips the parse and leaves an empty
// document.
void XMLDocument_ctor(ScriptObject* self, String* source_, MethodEnv* env) {
  AotFrame frame(env);
  D::XMLDocument_initFields(self);
  D::set_xmlDecl(self, kNullObjectValue);
  D::set_docTypeDecl(self, kNullObjectValue);
  D::set_idMap(self, objectToValue(newPlainObject(env)));
  XMLNode_ctor(self, 1, env->core()->emptyString(), builtins::superConstructorEnv(env));
  // Replaces the empty name just given to the base constructor with null, so localName, prefix and
  // namespaceURI all answer null for a new document.
  N::set_nodeName(self, nullptr);
  if (source_) XMLDocument_parseXML(self, source_, env);
}

ScriptObject* XMLDocument_createElement(ScriptObject*, String* name_, MethodEnv* env) {
  AotFrame frame(env);
  // The element has no parent until the caller appends it; nothing in the document refers to it.
  return newNode(env, 1, name_);
}

ScriptObject* XMLDocument_createTextNode(ScriptObject*, String* text_, MethodEnv* env) {
  AotFrame frame(env);
  return newNode(env, 3, text_);
}

// Prints the XML declaration and the DOCTYPE when present, then the children in order. The
// document's own name and attributes do not appear.
String* XMLDocument_toString(ScriptObject* self, MethodEnv* env) {
  AotFrame frame(env);
  String* out = env->core()->emptyString();
  ScriptValue decl = D::get_xmlDecl(self);
  if (!isNullOrUndefined(decl)) out = concat(out, valueToString(env->core(), decl));
  ScriptValue docType = D::get_docTypeDecl(self);
  if (!isNullOrUndefined(docType)) out = concat(out, valueToString(env->core(), docType));
  if (!N::get_firstChild(self)) return concat(out, text(env, "<>"));
  for (ScriptObject* c = N::get_firstChild(self); c; c = N::get_nextSibling(c)) {
    out = concat(out, printed(env, c));
  }
  return out;
}

// Builds the tree with `v` as the innermost open element, starting at the document. For a start
// tag a, an empty tag b and an end tag a, `v` moves to a, stays there while b is appended, and
// returns to the document. A well-formed source therefore ends with `v` equal to `self`.
void XMLDocument_parseXML(ScriptObject* self, String* source_, MethodEnv* env) {
  AotFrame frame(env);
  VmCore* core = env->core();
  // 1. Reset; the old children keep their own links.
  N::set_firstChild(self, nullptr);
  N::set_lastChild(self, nullptr);
  clearChildNodes(self, env);
  XMLNode_set_attributes(self, kNullObjectValue, env);
  D::set_xmlDecl(self, kNullObjectValue);
  D::set_docTypeDecl(self, kNullObjectValue);
  // 2. A parser and a token record of this parse's own.
  auto* parser = static_cast<XmlParserObject*>(newNative(env, kClass_XMLParser));
  auto* tag = static_cast<XmlTagObject*>(newNative(env, kClass_XMLTag));
  // A null source throws here, after the reset above, so the document has already been emptied.
  XMLParser_startParse(parser, source_, D::get_ignoreWhite(self), env);
  int32_t status = kNoError;
  ScriptObject* v = self;
  Toplevel* top = env->toplevel();
  // 3. Token by token.
  int32_t r;
  while ((r = XMLParser_getNext(parser, tag, env)) == kNoError) {
    switch (tag->type) {
      case 1: {
        String* name = tag->value();
        // A closing tag gets an element too, since the tokenizer reports it as type 1 with a name
        // that starts with a slash; that element is never appended.
        ScriptObject* element = newNode(env, 1, name);
        ScriptValue attrs = tag->attrs();
        if (!isNullOrUndefined(attrs)) {
          String* id = text(env, "id");
          ScriptValue idValue = top->getPublicProperty(attrs, id);
          // Undefined means there is no id attribute. When two elements carry the same id, the
          // later one takes the entry.
          if (idValue != kUndefinedValue) {
            top->setPublicProperty(D::get_idMap(self), valueToString(core, idValue), objectToValue(element));
          }
          // The object can be handed over without a copy because XMLParser_getNext makes a new one
          // for each token that has attributes.
          XMLNode_set_attributes(element, attrs, env);
        }
        if (name && name->length() > 0 && name->charCodeAt(0) == u'/') {
          // A closing tag: it ends the open element of its name, else the
          // parse goes on and reports the mismatch at the end.
          String* open = N::get_nodeName(v);
          if (String::equalsAllowingNull(name->substring(1, name->length()), open)) {
            v = N::get_parentNode(v);
          } else {
            // Remembered, not thrown: a tokenizer error or an element left open takes precedence
            // at the end. Start a, end b, end a returns to the document and reports 2070; without
            // the last tag a is still open and 1096 is reported.
            status = kElementNeverBegun;
          }
        } else {
          XMLNode_appendChild(v, element, env);
          // An empty element gets no closing tag, so it must not become the open one.
          if (!tag->empty) v = element;
        }
        break;
      }
      case 3:
      case 4:
        // Both kinds become nodes of type 3, so they print alike, as escaped text.
        XMLNode_appendChild(v, newNode(env, 3, tag->value()), env);
        break;
      case 10:
        // A later DOCTYPE replaces an earlier one, whereas the declarations below are strung
        // together.
        D::set_docTypeDecl(self, tag->value() ? stringToValue(tag->value()) : kNullObjectValue);
        break;
      case 13: {
        ScriptValue old = D::get_xmlDecl(self);
        String* decl = isNullOrUndefined(old) ? core->emptyString() : valueToString(core, old);
        decl = concat(concat(concat(decl, text(env, "<?")), tag->value() ? tag->value() : core->emptyString()),
                      text(env, "?>"));
        D::set_xmlDecl(self, stringToValue(decl));
        break;
      }
      default:
        break;  // processing instructions and comments
    }
  }
  int32_t outcome = r;
  // A code other than the end of the document is a tokenizer failure and is reported as it is. At
  // the end, an element still open comes before a remembered mismatch.
  if (r == kEndOfDocument) outcome = v != self ? kUnterminatedElement : status;
  // 4. A failed parse leaves an empty document behind.
  if (outcome == kNoError) return;
  N::set_nodeType(self, 1);
  N::set_previousSibling(self, nullptr);
  N::set_nextSibling(self, nullptr);
  N::set_parentNode(self, nullptr);
  N::set_firstChild(self, nullptr);
  N::set_lastChild(self, nullptr);
  clearChildNodes(self, env);
  XMLNode_set_attributes(self, kNullObjectValue, env);
  N::set_nodeName(self, core->emptyString());
  N::set_nodeValue(self, nullptr);
  // Thrown last, so script that catches the error finds the document already reset.
  throwXmlError(env, parseErrorId(outcome));
}

// ---- XMLTag and XMLParser ------------------------------------------------------

void XMLTag_ctor(XmlTagObject*, MethodEnv* env) { AotFrame frame(env); }
// These accessors work on the same native fields that XMLParser_getNext fills and parseXML reads
// directly.
uint32_t XMLTag_get_type(XmlTagObject* self, MethodEnv*) { return self->type; }
void XMLTag_set_type(XmlTagObject* self, uint32_t value_, MethodEnv*) { self->type = value_; }
bool XMLTag_get_empty(XmlTagObject* self, MethodEnv*) { return self->empty; }
void XMLTag_set_empty(XmlTagObject* self, bool value_, MethodEnv*) { self->empty = value_; }
String* XMLTag_get_value(XmlTagObject* self, MethodEnv*) { return self->value(); }
void XMLTag_set_value(XmlTagObject* self, String* v_, MethodEnv*) { self->setValue(v_); }
ScriptValue XMLTag_get_attrs(XmlTagObject* self, MethodEnv*) { return self->attrs(); }
void XMLTag_set_attrs(XmlTagObject* self, ScriptValue value_, MethodEnv*) { self->setAttrs(value_); }

void XMLParser_ctor(XmlParserObject*, MethodEnv* env) { AotFrame frame(env); }

void XMLParser_startParse(XmlParserObject* self, String* source_, bool ignoreWhite_, MethodEnv* env) {
  if (!source_) throwError(ErrorOrigin(env), ErrorId::NullParameter, "source");
  self->start(source_, ignoreWhite_);
}

// Reads one token into the caller's record, which is reused from call to call. On the end of the
// document or an error the code is returned and the record still holds the previous token, so
// callers must check the result before reading it.
int32_t XMLParser_getNext(XmlParserObject* self, XmlTagObject* tag_, MethodEnv* env) {
  if (!tag_) throwError(ErrorOrigin(env), ErrorId::NullParameter, "tag");
  XmlTokenizer* tokenizer = self->tokenizer();
  // There is no tokenizer to read from until startParse has run.
  if (!tokenizer) throwError(ErrorOrigin(env), ErrorId::NullParameter, "parser");
  XmlToken token(env->core()->gc());
  int32_t code = tokenizer->nextToken(token);
  if (code != xml_token::kToken) return code;
  // The token kind is passed on as a plain number, and the cases in parseXML depend on those
  // numbers.
  tag_->type = static_cast<uint32_t>(token.kind);
  tag_->setValue(token.text);
  tag_->empty = token.emptyElement;
  if (token.attributeCount() == 0) {
    // Null, not an empty object, marks a tag without attributes. It also clears those of the
    // previous token, and parseXML then leaves the new node's attributes unset.
    tag_->setAttrs(kNullObjectValue);
    return code;
  }
  ScriptObject* attrs = newPlainObject(env);
  Toplevel* top = env->toplevel();
  uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  while (token.nextAttribute(&cursor, &name, &value)) {
    // If a name occurs twice in one tag, the later value replaces the earlier one.
    top->setPublicProperty(objectToValue(attrs), name, value ? stringToValue(value) : kNullObjectValue);
  }
  tag_->setAttrs(objectToValue(attrs));
  return code;
}

}  // namespace qz::abc_apilib
