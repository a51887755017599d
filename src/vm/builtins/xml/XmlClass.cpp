// The XML class object: conversion of values to XML objects, and the XML
// name record.
#include "vm/builtins/xml/XmlClass.h"

#include <atomic>

#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"

namespace qz {

namespace {

// Turns script values into XML objects for the XML class and keeps qualified node names in
// collected records. Calls and `new` both go through toXML, which hands XML back, unwraps a
// one-item list, or has the installed service table parse text and then picks one node of the
// result. The table pointer is process-wide state, published with release and read with acquire,
// and it has to be set before text can be converted. Settings, indent and `length` belong to the
// class object.
std::atomic<const XmlClassServices*> gXmlClassServices{nullptr};

const XmlClassServices& services(XMLClass* cls) {
  const XmlClassServices* s = gXmlClassServices.load(std::memory_order_acquire);
  // All ten entries are tested at once, so callers use the returned table without null checks of
  // their own. In toXML a partly filled table fails here, before any parsing starts.
  if (!s || !s->fromString || !s->nodeOf || !s->setNode || !s->childCount || !s->childAt || !s->nodeKind ||
      !s->textOf || !s->detach || !s->newTextNode || !s->deepCopy) {
    throwError(cls, ErrorId::CorruptAbc);
  }
  return *s;
}

bool isBuiltinType(ScriptValue v, BuiltinType type) {
  if (!isObjectValue(v)) return false;
  Traits* t = valueObject(v)->traits();
  return t && t->builtinType() == type;
}

// Text made only of tab, line feed, carriage return and space.
bool isBlankText(const String* s) {
  // A null or empty string runs no iteration and counts as blank.
  for (int32_t i = 0; s && i < s->length(); ++i) {
    char16_t c = s->charCodeAt(i);
    if (c != 9 && c != 10 && c != 13 && c != 32) return false;
  }
  return true;
}

}  // namespace

void setXmlClassServices(const XmlClassServices* services) {
  // Only the pointer is stored, so the table must outlive each later conversion.
  gXmlClassServices.store(services, std::memory_order_release);
}

const XmlClassServices* xmlClassServices() { return gXmlClassServices.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------
// XMLClass

ClassClosure* XMLClass::create(DispatchTable* classTable) { return allocate<XMLClass>(classTable); }

XMLClass::XMLClass(DispatchTable* classTable) : ClassClosure(classTable) {
  length_ = kNullObjectValue;
  createPrototypeObject();
  settings_ = kDefaultSettings;
  prettyIndent_ = kDefaultPrettyIndent;
}

XMLClass::~XMLClass() {
  settings_ = 0;
  prettyIndent_ = 0;
  releaseValueRangeToNull(&length_, 1);
}

bool XMLClass::trace(GC* gc, size_t cursor) {
  bool more = ClassClosure::trace(gc, cursor);
  if (cursor == 0) gc->shadeValue(length_);
  return more;
}

void XMLClass::setLengthValue(ScriptValue value) { storeValueWithBarrier(gc(), this, &length_, value); }

ScriptValue XMLClass::call(int32_t argc, ScriptValue* argv) {
  // argv[0] is the receiver and argc does not count it, so the first argument is argv[1].
  ScriptValue arg = argc >= 1 && !isNullOrUndefined(argv[1]) ? argv[1] : stringToValue(core()->emptyStr);
  return toXML(arg)->toValue();
}

ScriptValue XMLClass::construct(int32_t argc, ScriptValue* argv) {
  ScriptValue arg = argc >= 1 && !isNullOrUndefined(argv[1]) ? argv[1] : stringToValue(core()->emptyStr);
  ScriptObject* xml = toXML(arg);
  // `new XML(x)` never shares x's tree.
  if (isBuiltinType(arg, BuiltinType::XML) || isBuiltinType(arg, BuiltinType::XMLList)) {
    // In these two cases toXML gave back the argument itself or the list's own item. Parsed text
    // already has a tree of its own and needs no copy.
    xml = services(this).deepCopy(xml);
  }
  return xml->toValue();
}

ScriptObject* XMLClass::toXML(ScriptValue value) {
  // 1. Undefined and null have no XML.
  if (value == kUndefinedValue) throwError(this, ErrorId::UndefinedTerm);
  if (isNullValue(value)) throwError(this, ErrorId::NullObjectReference);
  // 2. XML stays itself.
  if (isBuiltinType(value, BuiltinType::XML)) return valueObject(value);
  // 3. A list stands for its only item.
  if (isBuiltinType(value, BuiltinType::XMLList)) {
    const XmlValueServices* list = xmlValueServices();
    if (!list || !list->listLength || !list->listItem) throwError(this, ErrorId::CorruptAbc);
    ScriptObject* l = valueObject(value);
    // An empty list raises here just as a list of two or more does.
    if (list->listLength(l) != 1) throwError(this, ErrorId::MarkupAfterXmlRoot);
    return list->listItem(l, 0);
  }
  // 4. Anything else is parsed from its text.
  const XmlClassServices& s = services(this);
  // The namespace is picked before the conversion to text, which may run script, so that script
  // does not decide which one this parse uses.
  Namespace* dxns = currentDefaultXmlNamespace(core(), core()->publicNamespace());
  if (!dxns) throwError(this, ErrorId::NoDefaultXmlNamespace);
  String* text = valueToString(core(), value);
  ScriptObject* xml = s.fromString(this, text, dxns);
  void* parsed = s.nodeOf(xml);
  uint32_t n = s.childCount(parsed);
  void* chosen = nullptr;
  if (n == 0) {
    // With no top-level node an empty text node is made, so the object still gets a node to stand
    // for.
    chosen = s.newTextNode(core(), core()->emptyStr);
  } else if (n == 1) {
    chosen = s.childAt(parsed, 0);
  } else {
    // Several nodes: exactly one element, and nothing but blank text beside it.
    for (uint32_t i = 0; i < n; ++i) {
      void* node = s.childAt(parsed, i);
      uint32_t kind = s.nodeKind(node);
      if (kind == kXmlNodeElement) {
        // With blank text kept, " <a/> " gives three nodes: both texts pass as blank and the
        // element is chosen. "<a/><b/>" raises at b because chosen is already set. Comments and
        // processing instructions match neither test and are passed over.
        if (chosen) throwError(this, ErrorId::MarkupAfterXmlRoot);
        chosen = node;
      } else if (kind == kXmlNodeText && !isBlankText(s.textOf(node))) {
        throwError(this, ErrorId::MarkupAfterXmlRoot);
      }
    }
    if (!chosen) throwError(this, ErrorId::MarkupAfterXmlRoot);
  }
  // Without this the chosen node would still name the parse's top node as its parent, and a walk
  // up the parents would reach it.
  s.detach(chosen);
  s.setNode(xml, chosen);
  return xml;
}

// ---------------------------------------------------------------------------
// XmlNameRecord

XmlNameRecord* XmlNameRecord::create(GC* gc, String* localName, Namespace* ns, ScriptObject* notification) {
  auto* record = new (gc, HoldsPointers) XmlNameRecord();
  record->localName_.set(gc, record, localName);
  record->ns_.set(gc, record, ns);
  record->notification_.set(gc, record, notification);
  return record;
}

XmlNameRecord::~XmlNameRecord() {
  localName_.clear();
  ns_.clear();
  notification_.clear();
}

bool XmlNameRecord::trace(GC* gc, size_t) {
  gc->shadeObject(localName_.get());
  gc->shadeObject(ns_.get());
  gc->shadeObject(notification_.get());
  return false;
}

size_t XmlNameRecord::memorySize() const {
  size_t size = GC::sizeOf(this);
  // A string or namespace shared by several records is counted in each of them.
  if (String* s = localName()) size += s->memorySize();
  if (Namespace* n = ns()) size += n->memorySize();
  if (ScriptObject* f = notification()) size += f->memorySize();
  return size;
}

bool XmlNameRecord::namespaceNeedsRecord(Namespace* ns) {
  if (!ns) return false;
  if (ns->isPublic()) return false;
  const String* uri = ns->uri();
  bool emptyUri = !uri || uri->isEmpty();
  // A prefix that is not a string does not count as empty: with the empty URI it still needs a
  // record, while prefix "" with URI "" needs none.
  bool emptyPrefix = isStringValue(ns->prefix()) && valueString(ns->prefix())->isEmpty();
  return !(emptyPrefix && emptyUri);
}

}  // namespace qz
