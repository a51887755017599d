// The compiled bodies and natives of xml_document.as: XMLNode's tree of
// sibling links (with the childNodes array kept in step), XMLDocument's parse
// loop over XMLParser and XMLTag, and the printed forms.
#include <cstdint>

#include "player/legacy/XmlDocumentObjects.h"
#include "apilib/XMLDocument.h"
#include "apilib/XMLNode.h"
#include "apilib/XMLNodeType.h"
#include "apilib/XMLParser.h"
#include "apilib/XMLTag.h"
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
using api::XmlTagObject;
using builtins::callAs3;
using namespace as;

namespace {

// Error.throwError(Error, id): the number under Error, whatever its row's class.
[[noreturn]] void throwXmlError(MethodEnv* env, ErrorId id) { throwError(env, BuiltinClass::Error, id); }

// array.splice(args...) as compiled code calls it.
void splice(MethodEnv* env, ArrayObject* array, std::initializer_list<ScriptValue> args) {
  ScriptValue argv[4] = {objectToValue(array)};
  int32_t argc = 0;
  for (ScriptValue a : args) argv[++argc] = a;
  callAs3(env, objectToValue(array), "splice", argc, argv);
}

// new Object(), for the natives.
ScriptObject* newPlainObject(MethodEnv* env) {
  ClassClosure* object = builtins::builtinClassOf(env, BuiltinClass::Object);
  ScriptValue argv[1] = {objectToValue(object)};
  return valueObject(object->construct(0, argv));
}

// array.push(node).
void push(ArrayObject* array, XMLNode node) { array->setByIndex(array->getLength(), node.value()); }

// The index of the first entry loosely equal to `node`, or -1.
int32_t indexIn(MethodEnv* env, ArrayObject* array, XMLNode node) {
  uint32_t n = array->getLength();
  for (uint32_t i = 0; i < n; ++i) {
    if (valueEquals(env->core(), array->getByIndex(i), node.value()) == kTrueValue) return static_cast<int32_t>(i);
  }
  return -1;
}

bool startsWithXmlns(String* name) { return name->length() >= 5 && name->substring(0, 5)->equalsCString("xmlns"); }

// True when `node` is `self` or one of its ancestors: linking it below
// `self` would close a loop.
bool isSelfOrAncestor(XMLNode self, XMLNode node) {
  for (XMLNode p = self; p; p = p.parentNode()) {
    if (p == node) return true;
  }
  return false;
}

// for (var name:String in object) visit(name): the names of the object's
// enumerable properties, in enumeration order, until visit answers false.
template <class Visit>
void forEachName(MethodEnv* env, ScriptValue object, Visit&& visit) {
  if (!isObjectValue(object)) return;
  for (int32_t i = env->nextNameIndex(object, 0); i > 0; i = env->nextNameIndex(object, i)) {
    ScriptValue name = env->nextName(object, i);
    if (!visit(valueToString(env->core(), name))) return;
  }
}

// object[name] and object[name] = value, with a name known only at run time.
ScriptValue getNamed(MethodEnv* env, ScriptValue object, String* name) {
  return env->toplevel()->getPublicProperty(object, name);
}
void setNamed(MethodEnv* env, ScriptValue object, String* name, ScriptValue value) {
  env->toplevel()->setPublicProperty(object, name, value);
}

}  // namespace

// public final class XMLNodeType { ... }  (constants only)
void XMLNodeType_ctor(XMLNodeType, MethodEnv*) {}

// ---- XMLNode ----------------------------------------------------------------

// public function XMLNode(type:uint, value:String) { _attributes = null; init(type, value); }
void XMLNode_ctor(XMLNode self, uint32_t type_, String* value_, MethodEnv* env) {
  AotBody cx(env);
  self._attributes(kNullObjectValue);
  self.init(type_, value_);
}

// private function init(type:uint, value:String):void {
//   nodeType = type;
//   if (type == XMLNodeType.ELEMENT_NODE) nodeName = value; else nodeValue = value;
// }
void XMLNode_init(XMLNode self, uint32_t type_, String* value_, MethodEnv*) {
  self.nodeType(type_);
  if (type_ == XMLNodeType::ELEMENT_NODE) {
    self.nodeName(value_);
  } else {
    self.nodeValue(value_);
  }
}

// public function get childNodes():Array {
//   if (_childNodes == null) {
//     _childNodes = [];
//     for (var c:XMLNode = firstChild; c != null; c = c.nextSibling) _childNodes.push(c);
//   }
//   return _childNodes;
// }
ArrayObject* XMLNode_get_childNodes(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  if (!self._childNodes()) {
    ArrayObject* children = self._childNodes(newArray(env, 0));
    for (XMLNode c = self.firstChild(); c; c = c.nextSibling()) push(children, c);
  }
  return self._childNodes();
}

// public function get attributes():Object { if (_attributes == null) _attributes = {}; return _attributes; }
ScriptValue XMLNode_get_attributes(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  if (isNullOrUndefined(self._attributes())) self._attributes(cx.newObject());
  return self._attributes();
}

// public function set attributes(value:Object):void { _attributes = value; }
void XMLNode_set_attributes(XMLNode self, ScriptValue value_, MethodEnv*) { self._attributes(value_); }

// public function hasChildNodes():Boolean { return firstChild != null; }
bool XMLNode_hasChildNodes(XMLNode self, MethodEnv*) { return self.firstChild() != nullptr; }

// public function appendChild(node:XMLNode):void {
//   if (node != null && (node == this || node is an ancestor)) Error.throwError(Error, 2103);
//   if (node.parentNode == this) return;
//   node.removeNode();
//   ... link node after lastChild, and push it onto the childNodes cache when there is one
// }
void XMLNode_appendChild(XMLNode self, XMLNode node_, MethodEnv* env) {
  AotBody cx(env);
  // 1. No loops: the node may not be this node or an ancestor.
  if (node_ && isSelfOrAncestor(self, node_)) throwXmlError(env, ErrorId::XmlNodeWouldLoop);
  // 2. Null: node.parentNode raises 1009.
  // 3. A child of this node stays where it is.
  if (node_.parentNode() == self) return;
  node_.removeNode();
  XMLNode last = self.lastChild();
  node_.previousSibling(last);
  node_.nextSibling(nullptr);
  node_.parentNode(self);
  if (last) {
    last.nextSibling(node_);
  } else {
    self.firstChild(node_);
  }
  self.lastChild(node_);
  if (ArrayObject* children = self._childNodes()) push(children, node_);
}

// public function insertBefore(node:XMLNode, before:XMLNode):void {
//   if (before == null) { appendChild(node); return; }
//   if (before.parentNode != this || node.parentNode == this) Error.throwError(Error, 2102);
//   ... unlink node, link it before `before`, splice it into the childNodes cache
// }
void XMLNode_insertBefore(XMLNode self, XMLNode node_, XMLNode before_, MethodEnv* env) {
  AotBody cx(env);
  // 1. No reference node: at the end.
  if (!before_) {
    self.appendChild(node_);
    return;
  }
  // 2. The reference must be a child; the node must not be one yet.
  if (before_.parentNode() != self) throwXmlError(env, ErrorId::XmlNodeNotAChild);
  if (node_.parentNode() == self) throwXmlError(env, ErrorId::XmlNodeNotAChild);
  // An ancestor moved below its descendant would close a loop that every
  // walk of the tree (printing, cloning) would follow for ever.
  if (isSelfOrAncestor(self, node_)) throwXmlError(env, ErrorId::XmlNodeWouldLoop);
  // 3. Unlink, then link before the reference node.
  node_.removeNode();
  XMLNode previous = before_.previousSibling();
  node_.previousSibling(previous);
  node_.nextSibling(before_);
  if (previous) {
    previous.nextSibling(node_);
  } else {
    self.firstChild(node_);
  }
  before_.previousSibling(node_);
  node_.parentNode(self);
  // 4. The cache follows.
  if (ArrayObject* children = self._childNodes()) {
    int32_t at = indexIn(env, children, before_);
    if (at < 0) throwXmlError(env, ErrorId::XmlNodeNotAChild);
    splice(env, children, {intToValue(at), intToValue(0), node_.value()});
  }
}

// public function removeNode():void {
//   if (parentNode == null) return;
//   ... unlink from the siblings and the parent, and from the parent's childNodes cache
// }
void XMLNode_removeNode(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  XMLNode parent = self.parentNode();
  if (!parent) return;
  XMLNode previous = self.previousSibling();
  XMLNode next = self.nextSibling();
  if (previous) {
    previous.nextSibling(next);
  } else {
    parent.firstChild(next);
  }
  if (next) {
    next.previousSibling(previous);
  } else {
    parent.lastChild(previous);
  }
  if (ArrayObject* children = parent._childNodes()) {
    int32_t at = indexIn(env, children, self);
    if (at >= 0) splice(env, children, {intToValue(at), intToValue(1)});
  }
  self.parentNode(nullptr);
  self.previousSibling(nullptr);
  self.nextSibling(nullptr);
}

// public function cloneNode(deep:Boolean):XMLNode {
//   var clone:XMLNode = new XMLNode(nodeType, nodeType == XMLNodeType.ELEMENT_NODE ? nodeName : nodeValue);
//   if (_attributes != null) {
//     var copy:Object = {};
//     for (var name:String in _attributes) copy[name] = _attributes[name];
//     clone.attributes = copy;
//   }
//   if (deep) for (var c:XMLNode = firstChild; c != null; c = c.nextSibling) clone.appendChild(c.cloneNode(true));
//   return clone;
// }
XMLNode XMLNode_cloneNode(XMLNode self, bool deep_, MethodEnv* env) {
  AotBody cx(env);
  uint32_t type = self.nodeType();
  XMLNode clone = XMLNode::make(cx, type, type == XMLNodeType::ELEMENT_NODE ? self.nodeName() : self.nodeValue());
  ScriptValue attributes = self._attributes();
  if (!isNullOrUndefined(attributes)) {
    ScriptValue copy = cx.newObject();
    forEachName(env, attributes, [&](String* name) {
      setNamed(env, copy, name, getNamed(env, attributes, name));
      return true;
    });
    clone.attributes(copy);
  }
  if (deep_) {
    for (XMLNode c = self.firstChild(); c; c = c.nextSibling()) clone.appendChild(c.cloneNode(true));
  }
  return clone;
}

// public function get localName():String {
//   if (nodeName == null) return null;
//   var colon:int = nodeName.indexOf(":");
//   return colon < 0 ? nodeName : nodeName.substring(colon + 1);
// }
String* XMLNode_get_localName(XMLNode self, MethodEnv*) {
  String* name = self.nodeName();
  if (!name) return nullptr;
  int32_t colon = name->indexOfUnit(u':');
  return colon < 0 ? name : name->substring(colon + 1, name->length());
}

// public function get prefix():String {
//   if (nodeName == null) return null;
//   var colon:int = nodeName.indexOf(":");
//   return colon < 0 ? "" : nodeName.substring(0, colon);
// }
String* XMLNode_get_prefix(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  String* name = self.nodeName();
  if (!name) return nullptr;
  int32_t colon = name->indexOfUnit(u':');
  return colon < 0 ? cx.str(""_str) : name->substring(0, colon);
}

// public function get namespaceURI():String { return nodeName == null ? null : getNamespaceForPrefix(prefix); }
String* XMLNode_get_namespaceURI(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  if (!self.nodeName()) return nullptr;
  return self.getNamespaceForPrefix(self.prefix());
}

// public function getNamespaceForPrefix(prefix:String):String {
//   for (var name:String in _attributes) {
//     if (name.indexOf("xmlns") != 0) continue;
//     if (name == "xmlns" or no colon at 5 ? prefix == "" : name.substring(6) == prefix) return String(_attributes[name]);
//   }
//   return parentNode == null ? null : parentNode.getNamespaceForPrefix(prefix);
// }
String* XMLNode_getNamespaceForPrefix(XMLNode self, String* prefix_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue attributes = self._attributes();
  String* answer = nullptr;
  bool found = false;
  forEachName(env, attributes, [&](String* name) {
    if (!startsWithXmlns(name)) return true;
    bool matches;
    if (name->length() <= 5 || name->charCodeAt(5) != u':') {
      // prefix.length: 1009 for a null prefix.
      if (!prefix_) throwError(env, ErrorId::NullObjectReference);
      matches = prefix_->length() == 0;
    } else {
      matches = String::equalsAllowingNull(name->substring(6, name->length()), prefix_);
    }
    if (!matches) return true;
    answer = valueToString(env->core(), getNamed(env, attributes, name));
    found = true;
    return false;
  });
  if (found) return answer;
  XMLNode parent = self.parentNode();
  return parent ? parent.getNamespaceForPrefix(prefix_) : nullptr;
}

// public function getPrefixForNamespace(ns:String):String {
//   for (var name:String in _attributes) {
//     if (name.indexOf("xmlns") == 0 && _attributes[name] == ns) return no colon at 5 ? "" : name.substring(6);
//   }
//   return parentNode == null ? null : parentNode.getPrefixForNamespace(ns);
// }
String* XMLNode_getPrefixForNamespace(XMLNode self, String* ns_, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue attributes = self._attributes();
  String* answer = nullptr;
  bool found = false;
  ScriptValue nsValue = cx.box(ns_);
  forEachName(env, attributes, [&](String* name) {
    if (!startsWithXmlns(name)) return true;
    if (valueEquals(env->core(), getNamed(env, attributes, name), nsValue) != kTrueValue) return true;
    answer = name->length() <= 5 || name->charCodeAt(5) != u':' ? cx.str(""_str) : name->substring(6, name->length());
    found = true;
    return false;
  });
  if (found) return answer;
  XMLNode parent = self.parentNode();
  return parent ? parent.getPrefixForNamespace(ns_) : nullptr;
}

// public function toString():String {
//   if (nodeType != XMLNodeType.ELEMENT_NODE) return escapeXML(nodeValue);
//   var out:String = nodeName != null ? "<" + nodeName : "";
//   for (var attr:String in _attributes) out += " " + attr + "=\"" + escapeXML(String(_attributes[attr])) + "\"";
//   if (nodeName != null) out += firstChild != null ? ">" : " />";
//   for (var c:XMLNode = firstChild; c != null; c = c.nextSibling) out += c.toString();
//   if (firstChild != null && nodeName != null) out += "</" + nodeName + ">";
//   return out;
// }
String* XMLNode_toString(XMLNode self, MethodEnv* env) {
  AotBody cx(env);
  XMLNodeClass node = XMLNodeClass::of(cx);
  if (self.nodeType() != XMLNodeType::ELEMENT_NODE) return node.escapeXML(self.nodeValue());
  String* name = self.nodeName();
  String* out = cx.str(""_str);
  if (name) out = cx.concat({"<"_str, name});
  ScriptValue attributes = self._attributes();
  forEachName(env, attributes, [&](String* attr) {
    String* value = valueToString(env->core(), getNamed(env, attributes, attr));
    out = cx.concat({out, " "_str, attr, "=\""_str});
    out = cx.concat({out, node.escapeXML(value), "\""_str});
    return true;
  });
  bool hasChildren = self.firstChild() != nullptr;
  if (name) out = cx.concat({out, hasChildren ? ">"_str : " />"_str});
  // A subclass's printed form answers (the call dispatches).
  for (XMLNode c = self.firstChild(); c; c = c.nextSibling()) out = cx.concat({out, c.toString()});
  if (hasChildren && name) out = cx.concat({out, "</"_str, name, ">"_str});
  return out;
}

String* XMLNode_static_escapeXML(ClassClosure*, String* value_, MethodEnv* env) {
  AotFrame frame(env);
  String* empty = env->core()->emptyString();
  if (!value_) return empty;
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
    if (i > runStart) out = String::concatenate(out, value_->substring(runStart, i));
    const char* entity = c == u'"' ? "&quot;" : c == u'&' ? "&amp;" : c == u'\'' ? "&apos;" : c == u'<' ? "&lt;" : "&gt;";
    out = String::concatenate(out, builtins::internText(env->core(), entity));
    runStart = i + 1;
  }
  if (runStart < n) out = String::concatenate(out, value_->substring(runStart, n));
  return out;
}

// ---- XMLDocument -------------------------------------------------------------

namespace {

// The error a parse outcome is reported with.
ErrorId parseError(int32_t outcome) {
  switch (outcome) {
    case XMLDocument::kUnterminatedCdata: return ErrorId::UnterminatedXmlCdata;
    case XMLDocument::kUnterminatedXmlDeclaration: return ErrorId::UnterminatedXmlDeclaration;
    case XMLDocument::kUnterminatedDoctypeDeclaration: return ErrorId::UnterminatedXmlDoctype;
    case XMLDocument::kUnterminatedComment: return ErrorId::UnterminatedXmlComment;
    case XMLDocument::kMalformedElement: return ErrorId::MalformedXmlElement;
    case XMLDocument::kOutOfMemory: return ErrorId::OutOfMemory;
    case XMLDocument::kUnterminatedAttributeValue: return ErrorId::UnterminatedXmlAttribute;
    case XMLDocument::kUnterminatedElement: return ErrorId::UnterminatedXmlElement;
    // an end tag whose element never began
    case XMLDocument::kElementNeverBegun: return ErrorId::StageOwnerNotAccessible;
    default: return ErrorId::StageMemberNotImplemented;
  }
}

// _childNodes.splice(0): the cache emptied in place (callers may hold it).
void clearChildNodes(MethodEnv* env, XMLNode self) { splice(env, self.childNodes(), {intToValue(0)}); }

}  // namespace

// public function XMLDocument(source:String = null) {
//   xmlDecl = null; docTypeDecl = null; idMap = {};
//   super(XMLNodeType.ELEMENT_NODE, "");
//   nodeName = null;
//   if (source != null) parseXML(source);
// }
void XMLDocument_ctor(XMLDocument self, String* source_, MethodEnv* env) {
  AotBody cx(env);
  self.xmlDecl(kNullObjectValue);
  self.docTypeDecl(kNullObjectValue);
  self.idMap(cx.newObject());
  XMLNode::constructSuper(env, self, XMLNodeType::ELEMENT_NODE, cx.str(""_str));
  self.nodeName(nullptr);
  if (source_) self.parseXML(source_);
}

// public function createElement(name:String):XMLNode { return new XMLNode(XMLNodeType.ELEMENT_NODE, name); }
XMLNode XMLDocument_createElement(XMLDocument, String* name_, MethodEnv* env) {
  AotBody cx(env);
  return XMLNode::make(cx, XMLNodeType::ELEMENT_NODE, name_);
}

// public function createTextNode(text:String):XMLNode { return new XMLNode(XMLNodeType.TEXT_NODE, text); }
XMLNode XMLDocument_createTextNode(XMLDocument, String* text_, MethodEnv* env) {
  AotBody cx(env);
  return XMLNode::make(cx, XMLNodeType::TEXT_NODE, text_);
}

// public override function toString():String {
//   var out:String = "";
//   if (xmlDecl != null) out += xmlDecl;
//   if (docTypeDecl != null) out += docTypeDecl;
//   if (firstChild == null) return out + "<>";
//   for (var c:XMLNode = firstChild; c != null; c = c.nextSibling) out += c.toString();
//   return out;
// }
String* XMLDocument_toString(XMLDocument self, MethodEnv* env) {
  AotBody cx(env);
  String* out = cx.str(""_str);
  ScriptValue decl = self.xmlDecl();
  if (!isNullOrUndefined(decl)) out = cx.concat({out, decl});
  ScriptValue docType = self.docTypeDecl();
  if (!isNullOrUndefined(docType)) out = cx.concat({out, docType});
  if (!self.firstChild()) return cx.concat({out, "<>"_str});
  for (XMLNode c = self.firstChild(); c; c = c.nextSibling()) out = cx.concat({out, c.toString()});
  return out;
}

// public function parseXML(source:String):void: the document emptied, then
// built token by token from an XMLParser; a failed parse empties it again
// and throws the parse's error.
void XMLDocument_parseXML(XMLDocument self, String* source_, MethodEnv* env) {
  AotBody cx(env);
  // 1. Reset; the old children keep their own links.
  self.firstChild(nullptr);
  self.lastChild(nullptr);
  clearChildNodes(env, self);
  self.attributes(kNullObjectValue);
  self.xmlDecl(kNullObjectValue);
  self.docTypeDecl(kNullObjectValue);
  // 2. A parser and a token record of this parse's own.
  XMLParser parser = XMLParser::make(cx);
  XMLTag tag = XMLTag::make(cx);
  parser.startParse(source_, self.ignoreWhite());
  int32_t status = XMLDocument::kNoError;
  XMLNode v = self;
  // 3. Token by token.
  int32_t r;
  while ((r = parser.getNext(tag)) == XMLDocument::kNoError) {
    switch (tag.type()) {
      case XMLNodeType::ELEMENT_NODE: {
        String* name = tag.value_();
        XMLNode element = XMLNode::make(cx, XMLNodeType::ELEMENT_NODE, name);
        ScriptValue attrs = tag.attrs();
        if (!isNullOrUndefined(attrs)) {
          ScriptValue id = cx.get(attrs, "id"_name);
          if (id != kUndefinedValue) setNamed(env, self.idMap(), valueToString(env->core(), id), element.value());
          element.attributes(attrs);
        }
        if (name && name->length() > 0 && name->charCodeAt(0) == u'/') {
          // A closing tag: it ends the open element of its name, else the
          // parse goes on and reports the mismatch at the end.
          if (String::equalsAllowingNull(name->substring(1, name->length()), v.nodeName())) {
            v = v.parentNode();
          } else {
            status = XMLDocument::kElementNeverBegun;
          }
        } else {
          v.appendChild(element);
          if (!tag.empty()) v = element;
        }
        break;
      }
      case XMLNodeType::TEXT_NODE:
      case XMLNodeType::CDATA_NODE:
        v.appendChild(XMLNode::make(cx, XMLNodeType::TEXT_NODE, tag.value_()));
        break;
      case XMLNodeType::DOCUMENT_TYPE_NODE:
        self.docTypeDecl(cx.box(tag.value_()));
        break;
      case XMLNodeType::XML_DECLARATION: {
        ScriptValue old = self.xmlDecl();
        String* decl = isNullOrUndefined(old) ? cx.str(""_str) : valueToString(env->core(), old);
        String* text = tag.value_();
        self.xmlDecl(cx.box(cx.concat({decl, "<?"_str, text ? text : cx.str(""_str), "?>"_str})));
        break;
      }
      default:
        break;  // processing instructions and comments
    }
  }
  int32_t outcome = r;
  if (r == XMLDocument::kEndOfDocument) outcome = v != self ? XMLDocument::kUnterminatedElement : status;
  // 4. A failed parse leaves an empty document behind.
  if (outcome == XMLDocument::kNoError) return;
  self.nodeType(XMLNodeType::ELEMENT_NODE);
  self.previousSibling(nullptr);
  self.nextSibling(nullptr);
  self.parentNode(nullptr);
  self.firstChild(nullptr);
  self.lastChild(nullptr);
  clearChildNodes(env, self);
  self.attributes(kNullObjectValue);
  self.nodeName(cx.str(""_str));
  self.nodeValue(nullptr);
  throwXmlError(env, parseError(outcome));
}

// ---- XMLTag and XMLParser ------------------------------------------------------

void XMLTag_ctor(XMLTag, MethodEnv*) {}
uint32_t XMLTag_get_type(XmlTagObject* self, MethodEnv*) { return self->type; }
void XMLTag_set_type(XmlTagObject* self, uint32_t value_, MethodEnv*) { self->type = value_; }
bool XMLTag_get_empty(XmlTagObject* self, MethodEnv*) { return self->empty; }
void XMLTag_set_empty(XmlTagObject* self, bool value_, MethodEnv*) { self->empty = value_; }
String* XMLTag_get_value(XmlTagObject* self, MethodEnv*) { return self->value(); }
void XMLTag_set_value(XmlTagObject* self, String* v_, MethodEnv*) { self->setValue(v_); }
ScriptValue XMLTag_get_attrs(XmlTagObject* self, MethodEnv*) { return self->attrs(); }
void XMLTag_set_attrs(XmlTagObject* self, ScriptValue value_, MethodEnv*) { self->setAttrs(value_); }

void XMLParser_ctor(XMLParser, MethodEnv*) {}

void XMLParser_startParse(XmlParserObject* self, String* source_, bool ignoreWhite_, MethodEnv* env) {
  if (!source_) throwError(ErrorOrigin(env), ErrorId::NullParameter, "source");
  self->start(source_, ignoreWhite_);
}

int32_t XMLParser_getNext(XmlParserObject* self, XmlTagObject* tag_, MethodEnv* env) {
  if (!tag_) throwError(ErrorOrigin(env), ErrorId::NullParameter, "tag");
  XmlTokenizer* tokenizer = self->tokenizer();
  if (!tokenizer) throwError(ErrorOrigin(env), ErrorId::NullParameter, "parser");
  XmlToken token(env->core()->gc());
  int32_t code = tokenizer->nextToken(token);
  if (code != xml_token::kToken) return code;
  tag_->type = static_cast<uint32_t>(token.kind);
  tag_->setValue(token.text);
  tag_->empty = token.emptyElement;
  if (token.attributeCount() == 0) {
    tag_->setAttrs(kNullObjectValue);
    return code;
  }
  ScriptObject* attrs = newPlainObject(env);
  Toplevel* top = env->toplevel();
  uint32_t cursor = 0;
  String* name = nullptr;
  String* value = nullptr;
  while (token.nextAttribute(&cursor, &name, &value)) {
    top->setPublicProperty(objectToValue(attrs), name, value ? stringToValue(value) : kNullObjectValue);
  }
  tag_->setAttrs(objectToValue(attrs));
  return code;
}

}  // namespace qz::abc_apilib
