// XML, XMLList and QName objects: the E4X property protocol.
#include "vm/builtins/xml/XmlObject.h"

#include <utility>
#include <vector>

#include "vm/core/CallFrame.h"
#include "vm/core/String.h"
#include "vm/core/ThrowError.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/core/XmlText.h"
#include "vm/exec/AotSupport.h"
#include "vm/text/StringBuilder.h"
#include "vm/names/Namespace.h"
#include "vm/names/NamespaceSet.h"
#include "vm/runtime/Toplevel.h"
#include "vm/object/Traits.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlSerializer.h"
#include "vm/xml/XmlTreeNode.h"

namespace qz {

namespace {

// Gives script its view of XML trees: reading, writing, deleting and testing children and
// attributes by name, on one node or a list. Names given as values or in compiled form become E4X
// names first, then reach one set of E4X methods, and lists pass the work to the objects of their
// items. Objects are thin wrappers, so several can share one tree node. A list remembers the
// object and name it was queried from, which lets an assignment through an empty result create the
// missing node. Tree changes are announced to watching ancestors. installXmlServices must run
// before the class object can convert text.
constexpr int32_t kXmlClass = 40;
constexpr int32_t kXmlListClass = 41;
constexpr int32_t kQNameClass = 42;
// Behaviour bit: the values given to appendChild and the like are used as
// they are, without the XML conversion of text.
constexpr uint32_t kBehaviorRawChildValues = 0x0001;
// Behaviour bit: a node given to appendChild and the like leaves its former
// parent first.
constexpr uint32_t kBehaviorDetachOnInsert = 0x100000;

// The traits may ask for a larger instance than the C++ type, and the difference is passed as
// extra bytes. With an instance size of 96 and a sizeof(T) of 80, extra is 16. A smaller or
// missing size gives 0, since the unsigned subtraction would otherwise wrap.
template <class T>
T* allocateInstance(ClassClosure* cls, ScriptObject* delegate) {
  DispatchTable* table = cls->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(T) ? size - sizeof(T) : 0;
  return new (table->gc(), ScriptObject::kAllocFlags, extra) T(table, delegate);
}

ClassClosure* classOf(Toplevel* toplevel, int32_t number) { return toplevel->builtinClass(number); }

// An attribute name such as @0 is never an index, and neither is a name without text. On success
// the number is left in *index.
bool isArrayIndexName(const Multiname& n, uint32_t* index) {
  return !n.isAttribute() && n.name() && n.name()->toArrayIndex(index);
}

// Does the E4X name `pattern` select `node` (elements and attributes by
// their names, other kinds as a missing name)?
bool nameSelects(const Multiname& pattern, const XmlTreeNode* node, Namespace* dns) {
  // Child slots can be null, and a null node is never selected, not even by a wildcard.
  if (!node) return false;
  if (node->isElement() || node->isAttribute()) {
    Multiname target;
    // An element or attribute whose name cannot be read falls through and is treated like the
    // unnamed kinds.
    if (node->getQName(target, dns)) return pattern.matches(&target);
  }
  return pattern.matches(nullptr);
}

// The toplevel's E4X form of a compiled name.
void toE4X(Toplevel* toplevel, const Multiname* name, Multiname& out) { toplevel->toE4XMultiname(*name, out); }

// A call's function found on the prototype chain by the name's text, or
// undefined; E4X objects look there before their own children.
ScriptValue prototypeProperty(ScriptObject* self, const Multiname* name) {
  ScriptValue f = kUndefinedValue;
  if (!name->name()) return f;
  ScriptValue key = ScriptObject::dynamicKeyOf(stringToValue(name->name()));
  // The search starts at the delegate, so the object's own children are not consulted. The first
  // object holding the key ends it. A stored undefined also ends it, and callers then go on to the
  // children as if nothing had been found.
  for (ScriptObject* o = self->delegate(); o; o = o->delegate()) {
    if (o->getDynamicOwnProperty(key, &f)) break;
  }
  return f;
}

// Each call makes a new object. Two wrappers of one node are different objects to script but act
// on the same tree.
XMLObject* wrap(Toplevel* toplevel, XmlTreeNode* node) {
  return node ? XMLObject::create(classOf(toplevel, kXmlClass), node) : nullptr;
}

// Cycle check of child insertion: `candidate` may not be `element` or one
// of its ancestors.
void checkCycle(Toplevel* toplevel, const XmlTreeNode* candidate, const XmlTreeNode* element) {
  if (isSelfOrAncestor(candidate, element)) throwError(toplevel, BuiltinClass::TypeError, ErrorId::CyclicalXmlLoop);
}

// Inserts `value` (XML, list, or text) at `index` of `element`.
void insertChildren(Toplevel* toplevel, XmlElementNode* element, uint32_t index, ScriptValue value) {
  VmCore* core = toplevel->core();
  if (XMLListObject* list = XMLListObject::ofValue(value)) {
    // 1. An empty list adds nothing.
    uint32_t n = list->length();
    if (n == 0) return;
    // All items are checked before the first one is inserted, so a cyclic item leaves the element
    // as it was.
    for (uint32_t i = 0; i < n; ++i) checkCycle(toplevel, list->nodeAt(i), element);
    // 4. Items keep their former parent's entry as well.
    for (uint32_t i = 0; i < n; ++i) {
      XmlTreeNode* item = list->nodeAt(i);
      item->setParent(element);
      // Adding i keeps the list's order: three items inserted at 2 land at 2, 3 and 4, and what
      // stood at 2 moves to 5.
      element->insertChildAt(index + i, item);
    }
    return;
  }
  if (XMLObject* xml = XMLObject::ofValue(value)) {
    XmlTreeNode* node = xml->node();
    checkCycle(toplevel, node, element);
    node->setParent(element);
    element->insertChildAt(index, node);
    return;
  }
  // 3. Text.
  String* text = valueToString(core, value);
  element->insertChildAt(index, XmlTreeNode::createValue(core->gc(), XmlNodeKind::Text, element, text));
}

// Replaces child `index` of `element` by `value`; the old child loses its
// parent. Past the end the value is appended.
void replaceChild(Toplevel* toplevel, XmlElementNode* element, uint32_t index, ScriptValue value) {
  VmCore* core = toplevel->core();
  // 1.
  if (index >= element->childCount()) {
    // An index past the end is pulled back to the end and an empty slot is added there, so the
    // cases below can treat an append as a replacement with no old child. With three children,
    // index 9 becomes 3.
    index = element->childCount();
    element->insertChildAt(index, nullptr);
  }
  XmlTreeNode* old = element->childAt(index);
  // 2.
  if (XMLObject* xml = XMLObject::ofValue(value); xml && xml->node() && !xml->node()->isAttribute()) {
    XmlTreeNode* node = xml->node();
    // Only an element can have the target below it, so other kinds need no cycle check.
    if (node->isElement()) checkCycle(toplevel, node, element);
    node->setParent(element);
    // When a node is assigned over itself, old and node are the same. Clearing its parent then
    // would undo the link set on the line above.
    if (old && old != node) old->setParent(nullptr);
    element->setChildAt(index, node);
    return;
  }
  // 3.
  if (XMLListObject::ofValue(value)) {
    // The old child goes first and the items take its place. Replacing child 1 of [a, b, c] by a
    // list [x, y] gives [a, x, y, c]. An empty list just removes b.
    element->removeChild(index);
    insertChildren(toplevel, element, index, value);
    return;
  }
  // 4.
  String* text = valueToString(core, value);
  // An attribute's XML object arrives here too, since an attribute cannot be a child. Its text is
  // stored in a new node.
  XmlTreeNode* t = XmlTreeNode::createValue(core->gc(), XmlNodeKind::Text, element, text);
  if (old) old->setParent(nullptr);
  element->setChildAt(index, t);
}

// The value an assignment stores: strings for text-like values, copies of
// XML and lists.
ScriptValue assignedValue(Toplevel* toplevel, ScriptValue value) {
  VmCore* core = toplevel->core();
  if (XMLListObject* list = XMLListObject::ofValue(value)) {
    // A single attribute or text item counts as its string, so the caller takes its text path and
    // no node of the source is reused.
    if (list->length() == 1 && list->nodeAt(0)->isKind(xml_kinds::kAttributeOrText)) {
      return stringToValue(list->xmlAt(0)->xmlStringValue());
    }
    return list->copy()->toValue();
  }
  if (XMLObject* xml = XMLObject::ofValue(value)) {
    if (xml->node()->isKind(xml_kinds::kAttributeOrText)) return stringToValue(xml->xmlStringValue());
    // The copy has no link to the source tree: the source keeps its place, and later edits on one
    // side do not show on the other.
    XmlTreeNode* copy =
        deepCopyNode(core, xml->node(), xml->defaultNamespace(), XmlCopyOptions{});
    return XMLObject::create(classOf(toplevel, kXmlClass), copy)->toValue();
  }
  return stringToValue(valueToString(core, value));
}

// The value a node notification carries: the node's XML object.
ScriptValue nodeValue(Toplevel* toplevel, XmlTreeNode* node) {
  return node ? XMLObject::create(classOf(toplevel, kXmlClass), node)->toValue() : kUndefinedValue;
}

}  // namespace

void xmlReplaceChild(Toplevel* toplevel, XmlElementNode* element, uint32_t index, ScriptValue value) {
  replaceChild(toplevel, element, index, value);
}

// Tells whether the node or one of its ancestors has a notification function. Callers use it to
// avoid building event values that nobody would receive.
bool xmlChangeIsWatched(const XmlTreeNode* node) {
  for (const XmlTreeNode* n = node; n; n = n->parent()) {
    if (n->notification()) return true;
  }
  return false;
}

void notifyXmlChange(Toplevel* toplevel, XmlTreeNode* target, String* command, ScriptValue value,
                     ScriptValue detail) {
  // This test comes before the first wrapper is made, so a change in an unwatched tree allocates
  // nothing here.
  if (!xmlChangeIsWatched(target)) return;
  ScriptValue targetValue = nodeValue(toplevel, target);
  // Watchers are called from the target up to the root. The parent is read after the function has
  // returned, so a function that moves the node changes which watchers follow.
  for (XmlTreeNode* n = target; n; n = n->parent()) {
    ScriptObject* f = n->notification();
    if (!f) continue;
    ScriptValue holder = n == target ? targetValue : nodeValue(toplevel, n);
    // The function runs with the watching node's object as its receiver.
    ScriptValue argv[6] = {holder, holder, stringToValue(command), targetValue, value, detail};
    // The count is 5 although six values are passed, because argv[0] is the receiver. The
    // arguments are the watching node, the command, the changed node, the value and the detail.
    f->call(5, argv);
  }
}

XMLClass* xmlClassOf(Toplevel* toplevel) { return static_cast<XMLClass*>(toplevel->builtinClass(kXmlClass)); }

XmlParseSettings parseSettingsOf(const XMLClass* c) {
  return XmlParseSettings{c->setting(XMLClass::kIgnoreComments), c->setting(XMLClass::kIgnoreProcessingInstructions),
                          c->setting(XMLClass::kIgnoreWhitespace)};
}

XmlPrintSettings printSettingsOf(const XMLClass* c) {
  return XmlPrintSettings{c->setting(XMLClass::kPrettyPrinting), c->prettyIndent()};
}

// ---------------------------------------------------------------------------
// XMLObject

XMLObject::XMLObject(DispatchTable* table, ScriptObject* delegate, XmlTreeNode* node)
    : ScriptObject(table, delegate) {
  // A null node is accepted for the moment between creation and setNode, as in fromString. The
  // methods below therefore test node() before using it.
  if (node) node_.set(gc(), this, node);
  defaultNamespace_.set(gc(), this, core()->publicNamespaceForCurrentApi());
}

XMLObject::~XMLObject() { defaultNamespace_.clear(); }

bool XMLObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  gc->shadeObject(node_.get());
  gc->shadeObject(defaultNamespace_.get());
  return more;
}

XMLObject* XMLObject::create(ClassClosure* xmlClass, XmlTreeNode* node) {
  DispatchTable* table = xmlClass->instanceTable();
  Traits* t = table->traits();
  size_t size = t ? t->instanceSize() : 0;
  size_t extra = size > sizeof(XMLObject) ? size - sizeof(XMLObject) : 0;
  return new (table->gc(), kAllocFlags, extra) XMLObject(table, xmlClass->prototype(), node);
}

// Never without a node: an instance made through the generic path stands
// for an empty text, as XML() does.
ScriptObject* XMLObject::createInstance(ClassClosure* cls) {
  VmCore* core = cls->core();
  return create(cls, XmlTreeNode::createValue(core->gc(), XmlNodeKind::Text, nullptr, core->emptyStr));
}

XMLObject* XMLObject::fromString(ClassClosure* xmlClass, String* text, Namespace* defaultNamespace) {
  // 1.
  XMLObject* xml = create(xmlClass, nullptr);
  // The cast relies on the caller passing the XML class object itself, because the parse settings
  // are read from its fields.
  XmlParseSettings settings = parseSettingsOf(static_cast<XMLClass*>(xmlClass));
  XmlTreeNode* root = parseXmlText(xmlClass->toplevel(), text, settings, defaultNamespace);
  // When the parser returns no root the object stays without a node. It then reads as empty text
  // and ignores assignments.
  if (root) xml->setNode(root);
  return xml;
}

XMLObject* XMLObject::ofValue(ScriptValue value) {
  ScriptObject* o = asXMLObject(value);
  return o ? static_cast<XMLObject*>(o) : nullptr;
}

// False means that there is no node or that the node has no name, and callers use it to tell named
// nodes from text.
bool XMLObject::getQName(Multiname& out) const { return node() && node()->getQName(out, defaultNamespace()); }

// The print settings are read from the class object at each call, so a changed indent or
// pretty-printing flag takes effect with the next conversion.
String* XMLObject::toXMLString() {
  if (!node()) return core()->emptyStr;
  return xmlNodeToXmlString(core(), node(), printSettingsOf(xmlClassOf(toplevel())), defaultNamespace());
}

String* XMLObject::xmlStringValue() {
  if (!node()) return core()->emptyStr;
  return xmlNodeToString(core(), node(), printSettingsOf(xmlClassOf(toplevel())), defaultNamespace());
}

size_t XMLObject::memorySize() { return ScriptObject::memorySize(); }

void XMLObject::dispose() {
  if (XmlTreeNode* n = node()) n->dispose();
}

// Except for index names, the result is a list even when nothing matches. It is created with this
// object and the name as its target, and an empty list later uses that target to create the node
// it stands for.
ScriptValue XMLObject::getE4X(const Multiname& name) {
  // 1.
  uint32_t index;
  if (isArrayIndexName(name, &index)) return index == 0 ? toValue() : kUndefinedValue;
  // 2.
  XMLListObject* list = XMLListObject::create(toplevel(), this, &name);
  XmlTreeNode* n = node();
  if (!n) return list->toValue();
  // 3.
  if (name.isAttribute()) {
    for (uint32_t i = 0; i < n->attributeCount(); ++i) {
      if (nameSelects(name, n->attributeAt(i), defaultNamespace())) list->appendNode(n->attributeAt(i));
    }
  } else {
    for (uint32_t i = 0; i < n->childCount(); ++i) {
      if (nameSelects(name, n->childAt(i), defaultNamespace())) list->appendNode(n->childAt(i));
    }
  }
  return list->toValue();
}

// Assigns through a name in fixed stages: refuse indexes, convert the value, then handle
// attributes, then children. The value is converted before the tree is changed, and XML values are
// copied, so assigning part of a tree to itself does not alter the source halfway through.
void XMLObject::putE4X(const Multiname& name, ScriptValue value) {
  Toplevel* top = toplevel();
  VmCore* c = core();
  // 1.
  uint32_t index;
  if (isArrayIndexName(name, &index)) throwError(top, ErrorId::AssignToIndexedXml);
  XmlElementNode* element = node() ? node()->asElement() : nullptr;
  // Text, comments and attributes have no members, so the assignment is dropped without an error
  // and before the value is converted.
  if (!element) return;
  // 2.
  ScriptValue v = assignedValue(top, value);
  // 3. Attributes.
  if (name.isAttribute()) {
    // A list becomes its items' strings joined by single spaces: items "a" and "b" give "a b". An
    // empty list gives the empty string.
    String* text;
    if (XMLListObject* list = XMLListObject::ofValue(v)) {
      text = c->emptyStr;
      for (uint32_t i = 0; i < list->length(); ++i) {
        String* part = list->xmlAt(i)->xmlStringValue();
        text = i == 0 ? part : String::concatenate(String::concatenate(text, c->charString(' ')), part);
      }
    } else if (XMLObject* xml = XMLObject::ofValue(v)) {
      text = xml->xmlStringValue();
    } else {
      text = valueToString(c, v);
    }
    bool assigned = false;
    // The first matching attribute gets the text and further matches are removed. The index moves
    // on only when nothing was removed, because a removal shifts the next attribute into slot i.
    for (uint32_t i = 0; i < element->attributeCount();) {
      XmlTreeNode* a = element->attributeAt(i);
      if (!nameSelects(name, a, defaultNamespace())) {
        ++i;
        continue;
      }
      if (!assigned) {
        String* old = a->value();
        a->setValue(text);
        assigned = true;
        ++i;
        notifyXmlChange(top, element, c->attributeChangedStr, stringToValue(a->localName()),
                        old ? stringToValue(old) : kUndefinedValue);
      } else {
        String* old = a->value();
        a->setParent(nullptr);
        element->removeAttributeAt(i);
        notifyXmlChange(top, element, c->attributeRemovedStr, stringToValue(a->localName()),
                        old ? stringToValue(old) : kUndefinedValue);
      }
    }
    // A new attribute needs a definite name, so a wildcard that matched nothing adds none.
    if (!assigned && name.name()) {
      XmlTreeNode* a = XmlTreeNode::createValue(c->gc(), XmlNodeKind::Attribute, element, text);
      // A name with a set of namespaces does not say which one is meant, so the new attribute gets
      // no namespace.
      Namespace* ns = name.isNamespaceSet() ? nullptr : name.singleNamespace();
      a->setQName(c, name.name(), ns);
      element->addAttribute(a);
      notifyXmlChange(top, element, c->attributeAddedStr, stringToValue(a->localName()), stringToValue(text));
    }
    return;
  }
  // 4. Names that are no XML names are ignored.
  if (name.name()) {
    String* local = name.name();
    // The check reads the characters in the width the string is stored in, which avoids widening
    // it first.
    bool valid = local->is8Bit() ? isXMLNameUnits(local->units8(), static_cast<size_t>(local->length()))
                                 : isXMLNameUnits(local->units16(), static_cast<size_t>(local->length()));
    if (!valid) return;
  }
  // 5. The lowest match survives; later ones go.
  int32_t match = -1;
  // Walking down from the end means a removal at match, which is above i, does not shift the
  // children still to be visited. For [a, b, a] and the name a, match is first 2. At i = 0 child 2
  // is removed and match becomes 0.
  for (uint32_t i = element->childCount(); i-- > 0;) {
    if (!nameSelects(name, element->childAt(i), defaultNamespace())) continue;
    if (match >= 0) {
      XmlTreeNode* gone = element->childAt(static_cast<uint32_t>(match));
      element->removeChild(static_cast<uint32_t>(match));
      // The removal of an element is announced; text, comments and other kinds go silently.
      if (gone->isElement()) notifyXmlChange(top, element, c->nodeRemovedStr, nodeValue(top, gone));
    }
    match = static_cast<int32_t>(i);
  }
  bool isText = !XMLObject::ofValue(v) && !XMLListObject::ofValue(v);
  // 6. Text into a named child.
  if (isText && name.name()) {
    // assignedValue returns a string for whatever is not XML or a list, so isText guarantees that
    // valueString may be used on v.
    String* text = valueString(v);
    XmlElementNode* target;
    if (match >= 0) {
      target = element->childAt(static_cast<uint32_t>(match))->asElement();
      // A matched child that is not an element cannot hold text of its own, so it is itself
      // replaced by the text.
      if (!target) {
        replaceChild(top, element, static_cast<uint32_t>(match), v);
        return;
      }
      // The matched element stays, with its attributes and its identity, and loses just its
      // children. Taking them from the end avoids shifting the rest.
      while (target->childCount()) {
        XmlTreeNode* gone = target->childAt(target->childCount() - 1);
        target->removeChild(target->childCount() - 1);
        if (gone->isElement()) notifyXmlChange(top, target, c->nodeRemovedStr, nodeValue(top, gone));
      }
    } else {
      target = XmlElementNode::create(c->gc(), element);
      // Where an attribute would get no namespace, a new element named with a namespace set gets
      // the default XML namespace.
      Namespace* ns = name.isNamespaceSet() ? top->defaultXmlNamespace() : name.singleNamespace();
      target->setQName(c, name.name(), ns);
      element->appendChild(target);
      target->addInScopeNamespace(c, ns);
    }
    // Empty text adds no node, so assigning "" leaves an element without children. resolveValue
    // relies on this to create missing elements.
    if (!text->isEmpty()) replaceChild(top, target, 0, v);
    return;
  }
  // 7.
  uint32_t at = match >= 0 ? static_cast<uint32_t>(match) : element->childCount();
  // The old child is picked up before the replacement, since afterwards the element no longer
  // leads to it and the notification needs it as detail.
  XmlTreeNode* old = match >= 0 ? element->childAt(at) : nullptr;
  replaceChild(top, element, at, v);
  if (!isText) {
    XmlTreeNode* now = element->childAt(at);
    notifyXmlChange(top, element, old ? c->nodeChangedStr : c->nodeAddedStr, nodeValue(top, now),
                    old ? nodeValue(top, old) : kUndefinedValue);
  }
}

// Returns true in all cases, also when nothing matched or the node is not an element. An index
// name removes nothing.
bool XMLObject::deleteE4X(const Multiname& name) {
  uint32_t index;
  if (isArrayIndexName(name, &index)) return true;
  XmlElementNode* element = node() ? node()->asElement() : nullptr;
  if (!element) return true;
  Toplevel* top = toplevel();
  VmCore* c = core();
  if (name.isAttribute()) {
    for (uint32_t i = 0; i < element->attributeCount();) {
      XmlTreeNode* a = element->attributeAt(i);
      if (nameSelects(name, a, defaultNamespace())) {
        // The index stays put after a removal because the next attribute has moved into slot i.
        // The child loop below follows the same rule.
        a->setParent(nullptr);
        element->removeAttributeAt(i);
        String* old = a->value();
        notifyXmlChange(top, element, c->attributeRemovedStr, stringToValue(a->localName()),
                        old ? stringToValue(old) : kUndefinedValue);
      } else {
        ++i;
      }
    }
    return true;
  }
  for (uint32_t i = 0; i < element->childCount();) {
    XmlTreeNode* child = element->childAt(i);
    if (nameSelects(name, child, defaultNamespace())) {
      element->removeChild(i);
      if (child->isElement()) notifyXmlChange(top, element, c->nodeRemovedStr, nodeValue(top, child));
    } else {
      ++i;
    }
  }
  return true;
}

// Stops at the first match and builds no list, which makes it cheaper than testing the result of
// getE4X. As an index, just 0 exists: an XML object acts as a list of itself.
bool XMLObject::hasE4X(const Multiname& name) {
  uint32_t index;
  if (isArrayIndexName(name, &index)) return index == 0;
  XmlTreeNode* n = node();
  if (!n) return false;
  if (name.isAttribute()) {
    for (uint32_t i = 0; i < n->attributeCount(); ++i) {
      if (nameSelects(name, n->attributeAt(i), defaultNamespace())) return true;
    }
    return false;
  }
  for (uint32_t i = 0; i < n->childCount(); ++i) {
    if (nameSelects(name, n->childAt(i), defaultNamespace())) return true;
  }
  return false;
}

void XMLObject::descendantsE4X(const Multiname& name, XMLListObject* out) {
  // Pre-order without recursion: each element's matching attributes, then
  // per child the child (when it matches) and its own descendants.
  XmlTreeNode* start = node();
  if (!start) return;
  Namespace* dns = defaultNamespace();
  const bool attributes = name.isAttribute();
  // A plain element name is looked for by its interned local name first (node
  // names are always interned): most nodes then cost one compare, not a
  // name built and matched.
  String* want = !attributes && name.name() && name.name()->isInterned() ? name.name() : nullptr;
  auto selects = [&](const XmlTreeNode* c) {
    // The pointer comparison only rules nodes out quickly. Namespaces still have to agree, so
    // nameSelects has the last word.
    if (want) return c->isElement() && c->localName() == want && nameSelects(name, c, dns);
    return nameSelects(name, c, dns);
  };
  // The walk allocates nothing, so no collection can run while `found`
  // holds nodes the collector does not see (they stay reachable through the
  // tree); the list then grows once instead of step by step, each step
  // paying the collector for a bigger copy.
  std::vector<XmlTreeNode*> found;
  std::vector<std::pair<XmlElementNode*, uint32_t>> stack;
  // Attributes are collected when an element is entered, which puts them before those of its
  // descendants. The root's own attributes are included.
  auto enter = [&](XmlElementNode* e) {
    if (attributes) {
      for (uint32_t i = 0; i < e->attributeCount(); ++i) {
        if (nameSelects(name, e->attributeAt(i), dns)) found.push_back(e->attributeAt(i));
      }
    }
    stack.emplace_back(e, 0);
  };
  // The starting element is not tested against the name itself, because it is not its own
  // descendant. A start that is not an element adds nothing.
  XmlElementNode* root = start->asElement();
  if (!root) return;
  enter(root);
  while (!stack.empty()) {
    // Both names refer into the vector's storage. enter may grow the vector and invalidate them,
    // so next is advanced before that call and neither is used after it.
    auto& [e, next] = stack.back();
    if (next >= e->childCount()) {
      stack.pop_back();
      continue;
    }
    XmlTreeNode* child = e->childAt(next++);
    if (!child) continue;
    if (!attributes && selects(child)) found.push_back(child);
    if (XmlElementNode* ce = child->asElement()) enter(ce);
  }
  out->appendNodes(found.data(), static_cast<uint32_t>(found.size()));
}

// The result is created without a target. When it is empty, an assignment through it has nothing
// to resolve and does nothing.
ScriptValue XMLObject::getDescendants(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  XMLListObject* list = XMLListObject::create(toplevel(), nullptr, nullptr);
  descendantsE4X(n, list);
  return list->toValue();
}

ScriptValue XMLObject::callProperty(const Multiname* name, int32_t argc, ScriptValue* argv) {
  Toplevel* top = toplevel();
  // 1. The prototype chain first.
  ScriptValue f = prototypeProperty(this, name);
  if (isUndefinedValue(f)) {
    Multiname n;
    toE4X(top, name, n);
    f = getE4X(n);
    XMLListObject* list = XMLListObject::ofValue(f);
    // With no child of that name and simple content, the call goes to the text. For <a>hi</a>, a
    // String method missing from the XML prototype chain, such as toUpperCase, runs on "hi".
    if (list && list->length() == 0 && node() && node()->hasSimpleContent()) {
      // String methods work on simple content.
      ScriptValue text = stringToValue(xmlStringValue());
      argv[0] = text;
      return top->callProperty(text, name, argc, argv, top->dispatchTableOf(text));
    }
  }
  // 2.
  if (!isObjectValue(f)) throwError(top, ErrorId::NotAFunction, "value");
  // Slot 0 is the receiver and is overwritten in the caller's array, so argv needs room for it
  // even when argc is 0.
  argv[0] = toValue();
  return valueObject(f)->call(argc, argv);
}

// The value forms and the compiled-name forms differ just in how the name is converted. Both end
// in the same E4X methods, so a rule changed there applies to both.
ScriptValue XMLObject::getByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return getE4X(n);
}

void XMLObject::setByValue(ScriptValue name, ScriptValue value) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  putE4X(n, value);
}

bool XMLObject::deleteByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return deleteE4X(n);
}

bool XMLObject::hasByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return hasE4X(n);
}

ScriptValue XMLObject::getByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return getE4X(n);
}

void XMLObject::setByMultiname(const Multiname* name, ScriptValue value) {
  Multiname n;
  toE4X(toplevel(), name, n);
  putE4X(n, value);
}

bool XMLObject::deleteByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return deleteE4X(n);
}

bool XMLObject::hasByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return hasE4X(n);
}

ScriptValue XMLObject::getByIndex(uint32_t index) { return index == 0 ? toValue() : kUndefinedValue; }

void XMLObject::setByIndex(uint32_t, ScriptValue) { throwError(toplevel(), ErrorId::AssignToIndexedXml); }

// Reports success without removing anything, in line with deleteE4X for an index name.
bool XMLObject::deleteByIndex(uint32_t) { return true; }

bool XMLObject::hasByIndex(uint32_t index) { return index == 0; }

String* XMLObject::toStringPrimitive() { return xmlStringValue(); }

// Enumeration starts at 0: nextNameIndex gives 1, then 0, which ends it. The single step has the
// object itself as its value.
ScriptValue XMLObject::nextName(int32_t index) {
  return index == 1 ? stringToValue(core()->zeroStr) : kNullStringValue;
}

ScriptValue XMLObject::nextValue(int32_t index) { return index == 1 ? toValue() : kUndefinedValue; }

int32_t XMLObject::nextNameIndex(int32_t index) { return index == 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// XMLListObject

XMLListObject::XMLListObject(DispatchTable* table, ScriptObject* delegate)
    : ScriptObject(table, delegate), items_(table->gc(), 0) {}

XMLListObject::~XMLListObject() {
  targetObject_.clear();
  targetProperty_.clear();
}

bool XMLListObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  items_.trace(gc);
  gc->shadeObject(targetObject_.get());
  gc->shadeObject(targetProperty_.name());
  // The property holds either one namespace or a set. The flag decides which accessor may be used,
  // so it is tested before anything is shaded.
  if (!targetProperty_.isNamespaceSet()) gc->shadeObject(targetProperty_.singleNamespace());
  else gc->shadeObject(targetProperty_.namespaceSet());
  return more;
}

XMLListObject* XMLListObject::create(Toplevel* toplevel, ScriptObject* targetObject,
                                     const Multiname* targetProperty) {
  ClassClosure* cls = classOf(toplevel, kXmlListClass);
  auto* list = allocateInstance<XMLListObject>(cls, cls->prototype());
  list->setTarget(targetObject, targetProperty);
  return list;
}

ScriptObject* XMLListObject::createInstance(ClassClosure* cls) {
  return allocateInstance<XMLListObject>(cls, cls->prototype());
}

XMLListObject* XMLListObject::ofValue(ScriptValue value) {
  ScriptObject* o = asXMLListObject(value);
  return o ? static_cast<XMLListObject*>(o) : nullptr;
}

// Clears the stale mark, because a target given here is exact. Otherwise refreshTarget would later
// replace it by one derived from the last item.
void XMLListObject::setTarget(ScriptObject* targetObject, const Multiname* targetProperty) {
  targetStale_ = false;
  targetObject_.set(gc(), this, targetObject);
  if (targetProperty) {
    targetProperty_.assign(*targetProperty);
    hasTargetProperty_ = true;
  } else {
    targetProperty_.clear();
    hasTargetProperty_ = false;
  }
}

namespace {

// An item is either an XML object value or a tree node pointer with this tag in its low bits. The
// pointer must have those bits clear beforehand. Code that reads items_ directly has to call
// isBareNode before it treats an entry as an object.
constexpr ScriptValue kBareNodeTag = 7;
bool isBareNode(ScriptValue v) { return (v & kTagMask) == kBareNodeTag; }
XmlTreeNode* bareNode(ScriptValue v) { return reinterpret_cast<XmlTreeNode*>(v & ~kTagMask); }

}  // namespace

// Wraps a bare node on first use, so this const method can allocate and can change items_. It
// returns null past the end. Where the node alone is enough, nodeAt avoids creating the wrapper.
XMLObject* XMLListObject::xmlAt(uint32_t index) const {
  if (index >= items_.length()) return nullptr;
  ScriptValue v = items_.at(index);
  if (!isBareNode(v)) return static_cast<XMLObject*>(valueObject(v));
  // The wrapper replaces the bare node, so later reads get the same object.
  Toplevel* top = const_cast<XMLListObject*>(this)->toplevel();
  XMLObject* x = XMLObject::create(classOf(top, kXmlClass), bareNode(v));
  ScriptValue w = x->toValue();
  items_.splice(index, 1, 1, &w);
  return x;
}

XmlTreeNode* XMLListObject::nodeAt(uint32_t index) const {
  if (index >= items_.length()) return nullptr;
  ScriptValue v = items_.at(index);
  return isBareNode(v) ? bareNode(v) : static_cast<XMLObject*>(valueObject(v))->node();
}

void XMLListObject::append(ScriptValue value) {
  if (XMLListObject* other = ofValue(value)) {
    // Taking in another list also takes over its target, so the last list appended decides where
    // later assignments go. Appending a list to itself leaves the target alone.
    if (other != this) setTarget(other->targetObject(), other->targetProperty());
    targetStale_ = false;
    // The count is read once, which lets a list be appended to itself: [a, b] becomes [a, b, a, b]
    // and the loop ends.
    uint32_t n = other->length();
    for (uint32_t i = 0; i < n; ++i) items_.add(other->items_.at(i));
    return;
  }
  // A value that is neither a list nor XML is ignored.
  if (XMLObject* xml = XMLObject::ofValue(value)) {
    items_.add(xml->toValue());
    targetStale_ = true;
  }
}

void XMLListObject::appendNode(XmlTreeNode* node) {
  // Storing the tagged pointer puts off making a wrapper until script asks for the item, which
  // keeps large query results cheap.
  items_.add(reinterpret_cast<ScriptValue>(node) | kBareNodeTag);
  targetStale_ = true;
}

void XMLListObject::refreshTarget() {
  // Appending only marks the target stale, and the work is done here when an assignment needs the
  // target. An empty list keeps the target it was created with, since it has no last node to
  // derive one from.
  if (!targetStale_ || length() == 0) return;
  targetStale_ = false;
  XmlTreeNode* last = nodeAt(length() - 1);
  // 1. The last node's parent, where the target was an object of another
  //    node; no target without a parent.
  if (XmlElementNode* parent = last->parent()) {
    XMLObject* t = XMLObject::ofValue(targetObject_ ? targetObject_->toValue() : kNullObjectValue);
    // Only a target that is an XML object of a different node is exchanged. A list target and a
    // missing target stay as they are.
    if (t && t->node() != parent) targetObject_.set(gc(), this, wrap(toplevel(), parent));
  } else {
    targetObject_.clear();
  }
  // 2. Its name, unless it is a processing instruction.
  if (last->kind() != XmlNodeKind::ProcessingInstruction) {
    // The name follows the last node, and a node without a name, such as text, leaves the list
    // with no target property.
    Multiname name;
    if (last->getQName(name, core()->publicNamespaceForCurrentApi())) {
      targetProperty_.assign(name);
      hasTargetProperty_ = true;
    } else {
      targetProperty_.clear();
      hasTargetProperty_ = false;
    }
  }
}

void XMLListObject::appendNodes(XmlTreeNode* const* nodes, uint32_t count) {
  if (count == 0) return;
  targetStale_ = true;
  // The tagged values are prepared in a buffer and inserted with one call, so the list grows once
  // for the whole batch.
  std::vector<ScriptValue> tagged(count);
  for (uint32_t i = 0; i < count; ++i) tagged[i] = reinterpret_cast<ScriptValue>(nodes[i]) | kBareNodeTag;
  items_.insertValues(items_.length(), tagged.data(), count);
}

bool XMLListObject::hasSimpleContent() const {
  uint32_t n = length();
  // An empty list counts as simple, and hasComplexContent returns false for it, so the two stay
  // opposites. A single item answers for itself, while several are simple as long as none is an
  // element.
  if (n == 0) return true;
  if (n == 1) return nodeAt(0)->hasSimpleContent();
  for (uint32_t i = 0; i < n; ++i) {
    if (nodeAt(i)->isElement()) return false;
  }
  return true;
}

bool XMLListObject::hasComplexContent() const {
  uint32_t n = length();
  if (n == 0) return false;
  if (n == 1) return nodeAt(0)->hasComplexContent();
  for (uint32_t i = 0; i < n; ++i) {
    if (nodeAt(i)->isElement()) return true;
  }
  return false;
}

String* XMLListObject::toXMLString() {
  StringBuilder builder(core());
  XmlPrintSettings settings = printSettingsOf(xmlClassOf(toplevel()));
  for (uint32_t i = 0; i < length(); ++i) {
    if (i) builder.writeChar('\n');
    XMLObject* x = xmlAt(i);
    // The namespace list is fresh for each item, so declarations met in one item are not taken to
    // be in scope for the next.
    XmlNamespaceList ancestors(gc());
    serialiseXml(core(), x->node(), builder, ancestors, 0, XmlContent::Whole, settings, x->defaultNamespace());
  }
  return builder.toString();
}

String* XMLListObject::xmlStringValue() {
  // Complex content is given as markup. Otherwise the strings are joined with nothing between
  // them: texts "1" and "2" give "12", and comments and processing instructions are left out.
  if (!hasSimpleContent()) return toXMLString();
  String* result = core()->emptyStr;
  for (uint32_t i = 0; i < length(); ++i) {
    if (nodeAt(i)->isKind(xml_kinds::kCommentOrPI)) continue;
    String* part = xmlAt(i)->xmlStringValue();
    result = result->isEmpty() ? part : String::concatenate(result, part);
  }
  return result;
}

XMLListObject* XMLListObject::copy() {
  XMLListObject* result = create(toplevel(), targetObject(), targetProperty());
  for (uint32_t i = 0; i < length(); ++i) {
    XMLObject* x = xmlAt(i);
    XMLClass* cls = xmlClassOf(toplevel());
    XmlParseSettings s = parseSettingsOf(cls);
    // Each item's tree is copied with the comment and processing-instruction settings in force at
    // the moment, so the result shares no nodes with this list.
    XmlTreeNode* c = deepCopyNode(core(), x->node(), x->defaultNamespace(),
                                  XmlCopyOptions{s.ignoreComments, s.ignoreProcessingInstructions});
    result->appendNode(c);
  }
  return result;
}

ScriptValue XMLListObject::getDescendants(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  XMLListObject* result = create(toplevel(), nullptr, nullptr);
  descendantsE4X(n, result);
  return result->toValue();
}

ScriptValue XMLListObject::callProperty(const Multiname* name, int32_t argc, ScriptValue* argv) {
  Toplevel* top = toplevel();
  ScriptValue f = prototypeProperty(this, name);
  if (isUndefinedValue(f)) {
    f = getByMultiname(name);
    XMLListObject* list = ofValue(f);
    // A list of one passes the call on to its item, whose callProperty can then fall back to the
    // String methods for simple content.
    if (list && list->length() == 0 && length() == 1) return xmlAt(0)->callProperty(name, argc, argv);
  }
  if (!isObjectValue(f)) throwError(top, ErrorId::NotAFunction, "value");
  argv[0] = toValue();
  return valueObject(f)->call(argc, argv);
}

ScriptValue XMLListObject::getE4X(const Multiname& name) {
  uint32_t index;
  if (isArrayIndexName(name, &index)) return getByIndex(index);
  // The target is this list, not one of its items. Queries in a row thus form a chain that
  // resolveValue can follow back.
  XMLListObject* result = create(toplevel(), this, &name);
  for (uint32_t i = 0; i < length(); ++i) {
    if (!nodeAt(i)->isElement()) continue;
    // The entries are added straight to items_, without append, so the target set above is neither
    // replaced nor marked stale.
    if (XMLListObject* part = ofValue(xmlAt(i)->getE4X(name))) result->items_.addAll(part->items_);
  }
  return result->toValue();
}

void XMLListObject::putE4X(const Multiname& name, ScriptValue value) {
  // 1.
  uint32_t index;
  if (isArrayIndexName(name, &index)) {
    setByIndex(index, value);
    return;
  }
  // 2.
  if (length() > 1) throwError(toplevel(), ErrorId::AssignToMultiItemList);
  // 3. An empty query result stands for the node it names: made when missing.
  if (length() == 0) {
    // For x.a.b = "1" with no a in x, this list is the empty x.a. resolveValue creates the element
    // a in x, append takes it into this list, and the last line then sets b on it.
    ScriptValue resolved = resolveValue();
    XMLListObject* list = ofValue(resolved);
    // When no single node can be found or made, the assignment is dropped without an error.
    if (isNullOrUndefined(resolved) || (list && list->length() != 1)) return;
    append(resolved);
  }
  // 4.
  xmlAt(0)->putE4X(name, value);
}

bool XMLListObject::deleteE4X(const Multiname& name) {
  uint32_t index;
  if (isArrayIndexName(name, &index)) return deleteByIndex(index);
  for (uint32_t i = 0; i < length(); ++i) {
    // Items that are not elements are passed over. Names are deleted inside the items and the list
    // itself keeps its length.
    if (nodeAt(i)->isElement()) xmlAt(i)->deleteE4X(name);
  }
  return true;
}

bool XMLListObject::hasE4X(const Multiname& name) {
  uint32_t index;
  if (isArrayIndexName(name, &index)) return index < length();
  for (uint32_t i = 0; i < length(); ++i) {
    if (nodeAt(i)->isElement() && xmlAt(i)->hasE4X(name)) return true;
  }
  return false;
}

void XMLListObject::descendantsE4X(const Multiname& name, XMLListObject* out) {
  // All items write to the same output in list order. When one item lies inside another, nodes
  // below the inner one are added twice.
  for (uint32_t i = 0; i < length(); ++i) {
    if (nodeAt(i)->isElement()) xmlAt(i)->descendantsE4X(name, out);
  }
}

ScriptValue XMLListObject::resolveValue() {
  // 1.
  if (length() > 0) return toValue();
  // 2. A chain of lists built one query on another resolves from its far end.
  core()->checkStackLimit(nullptr);
  refreshTarget();
  // A missing node can be created only for a known owner and a definite element name. Attributes,
  // wildcards and lists without a target give null, which callers take as nothing to assign to.
  if (!targetObject() || !hasTargetProperty_ || targetProperty_.isAttribute() || !targetProperty_.name()) {
    return kNullObjectValue;
  }
  // 3.
  ScriptValue base = targetObject()->toValue();
  // An empty base list is resolved first, so for x.a.b the element a exists before b is looked up
  // in it. The depth of recursion follows the length of the chain, hence the stack check above.
  if (XMLListObject* list = ofValue(base)) base = list->resolveValue();
  if (isNullOrUndefined(base)) return kNullObjectValue;
  // 4. The base is an XML value or a list with items.
  XMLObject* baseXml = XMLObject::ofValue(base);
  XMLListObject* baseList = ofValue(base);
  if (!baseXml && !baseList) return kNullObjectValue;
  auto get = [&] { return baseXml ? baseXml->getE4X(targetProperty_) : baseList->getE4X(targetProperty_); };
  ScriptValue found = get();
  if (XMLListObject* list = ofValue(found); list && list->length() == 0) {
    // With several base items it is undecided which one should get the new child, so this raises
    // instead of choosing.
    if (baseList && baseList->length() > 1) throwError(toplevel(), ErrorId::AssignToMultiItemList);
    ScriptValue empty = stringToValue(core()->emptyStr);
    if (baseXml) {
      // Assigning the empty string creates the named element without a text child. The second get
      // below then returns it as a node inside the tree.
      baseXml->putE4X(targetProperty_, empty);
    } else {
      baseList->putE4X(targetProperty_, empty);
    }
    found = get();
  }
  return found;
}

// Assigns one item and keeps the tree and this list in step. An index past the end first gets a
// placeholder node, so the later steps always replace an existing item. Depending on item and
// value, they then set an attribute, splice in a list, replace an element's children or swap a
// single node.
void XMLListObject::setByIndex(uint32_t index, ScriptValue value) {
  Toplevel* top = toplevel();
  VmCore* c = core();
  refreshTarget();
  // 1. The target: an XML value as it is, a list resolved.
  ScriptValue target = kNullObjectValue;
  if (ScriptObject* t = targetObject()) {
    target = t->toValue();
    if (XMLListObject* list = ofValue(target)) target = list->resolveValue();
    // The list has a target that leads to no node, so there is nowhere to put the value. A list
    // with no target at all goes on and changes only itself.
    if (isNullOrUndefined(target)) return;
  }
  // 2. Past the end a new node joins the target.
  if (index >= length()) {
    if (XMLListObject* list = ofValue(target)) {
      if (list->length() != 1) return;
      target = list->xmlAt(0)->toValue();
    }
    XMLObject* targetXml = XMLObject::ofValue(target);
    // Only an element can take a new child or attribute, so a target of another kind ends the
    // assignment silently.
    if (targetXml && !(targetXml->node() && targetXml->node()->isElement())) return;
    // A null parent means the list is not tied to a tree: the new node joins the list alone.
    XmlElementNode* parent = targetXml ? targetXml->node()->asElement() : nullptr;
    XMLObject* vx = XMLObject::ofValue(value);
    if (hasTargetProperty_ && targetProperty_.isAttribute()) {
      // b. Announced here, added by the assignment of step 4.
      if (!parent || !targetProperty_.name()) return;
      // An attribute name occurs once on its element, so when the target already has it, an index
      // past the end adds nothing.
      if (XMLListObject* had = ofValue(targetXml->getE4X(targetProperty_)); had && had->length()) return;
      XmlTreeNode* a = XmlTreeNode::createValue(c->gc(), XmlNodeKind::Attribute, parent, c->emptyStr);
      a->setQName(c, targetProperty_.name(), targetProperty_.isNamespaceSet() ? nullptr : targetProperty_.singleNamespace());
      appendNode(a);
      notifyXmlChange(top, parent, c->attributeAddedStr, stringToValue(a->localName()), stringToValue(c->emptyStr));
    } else {
      // c.
      XmlTreeNode* fresh;
      // The placeholder is a text node when no element name is known or when the value is itself
      // text or an attribute. Otherwise it is an element named after the target property.
      if (!hasTargetProperty_ || !targetProperty_.name() || (vx && vx->node()->isKind(xml_kinds::kAttributeOrText))) {
        fresh = XmlTreeNode::createValue(c->gc(), XmlNodeKind::Text, parent, c->emptyStr);
      } else {
        XmlElementNode* e = XmlElementNode::create(c->gc(), parent);
        e->setQName(c, targetProperty_.name(),
                    targetProperty_.isNamespaceSet() ? nullptr : targetProperty_.singleNamespace());
        fresh = e;
      }
      // d. Right after the list's last item when that is the parent's child.
      if (fresh->isElement()) {
        Multiname vn;
        // The value's own name takes precedence over the target property, so an assigned <b/>
        // makes the placeholder a b. A list value offers the name it was queried by.
        if (vx && vx->getQName(vn)) {
          fresh->setQName(c, vn.name(), vn.singleNamespace());
        } else if (XMLListObject* vl = ofValue(value); vl && vl->targetProperty() && vl->targetProperty()->name()) {
          fresh->setQNameFromMultiname(c, vl->targetProperty());
        }
      }
      if (parent) {
        uint32_t at = parent->childCount();
        // In a parent with children [a, b, a, c] and a list of both a elements, the last item is
        // at 2 and the new node goes to 3, before c. A list whose last item has another parent, or
        // no items, adds at the end.
        if (XmlTreeNode* last = length() ? nodeAt(length() - 1) : nullptr; last && last->parent() == parent) {
          int32_t lastAt = last->childIndex();
          if (lastAt >= 0) at = static_cast<uint32_t>(lastAt) + 1;
        }
        parent->insertChildAt(at, fresh);
      }
      appendNode(fresh);
    }
    // However far past the end the index was, the node became the last item. With two items, index
    // 7 is now 2.
    index = length() - 1;
  }
  // 3. Text-like values are assigned as their text.
  if (XMLListObject* vl = ofValue(value); vl && vl->length() == 1 && vl->nodeAt(0)->isKind(xml_kinds::kAttributeOrText)) {
    value = stringToValue(vl->xmlAt(0)->xmlStringValue());
  } else if (XMLObject* vx = XMLObject::ofValue(value); vx && vx->node()->isKind(xml_kinds::kAttributeOrText)) {
    value = stringToValue(vx->xmlStringValue());
  } else if (!vl && !vx) {
    value = stringToValue(valueToString(c, value));
  }
  // From here on the value is a string, a list, or an XML object that is neither text nor
  // attribute, and index names an existing item.
  XmlTreeNode* item = nodeAt(index);
  XmlElementNode* parent = item->parent();
  // 4. An attribute: assigned on its element, then read back.
  if (item->isAttribute()) {
    // Without an owning element there is nothing to assign the attribute on.
    if (!parent) return;
    Multiname an;
    item->getQName(an, xmlAt(index)->defaultNamespace());
    XMLObject* owner = wrap(top, parent);
    // Going through putE4X gives the attribute the same joining, duplicate removal and
    // notifications as an assignment by name.
    owner->putE4X(an, value);
    // The item is read again because the element may now hold a different node than the one in
    // this list. The length is checked once more since a notification can run script that shortens
    // the list.
    if (XMLListObject* back = ofValue(owner->getE4X(an)); back && back->length() && index < length()) {
      ScriptValue now = back->items_.at(0);
      items_.splice(index, 1, 1, &now);
    }
    return;
  }
  // 5. A list takes the item's place, in the tree and in this list. Its
  // items are read once: the list may be this one.
  if (XMLListObject* vl = ofValue(value)) {
    // The entries are copied first. When the value is this very list, the splice below would
    // otherwise change what it is reading.
    ValueList entries(c->gc(), 0);
    entries.addAll(vl->items_);
    int32_t at = parent ? item->childIndex() : -1;
    // An index of -1 means that the item is not among a parent's children, and then just the list
    // is changed.
    if (at >= 0) replaceChild(top, parent, static_cast<uint32_t>(at), value);
    items_.spliceFrom(index, entries.length(), 1, entries, 0);
    if (at >= 0 && xmlChangeIsWatched(parent)) {
      for (uint32_t i = 0; i < entries.length(); ++i) {
        XmlTreeNode* n = nodeAt(index + i);
        // The first entry is announced as a change from the old item and the rest as additions.
        // Replacing one item by three gives one change and two additions, provided the first is a
        // different node.
        if (i == 0 && n != item) {
          notifyXmlChange(top, parent, c->nodeChangedStr, getByIndex(index), nodeValue(top, item));
        } else if (i > 0 && n->parent() == parent) {
          notifyXmlChange(top, parent, c->nodeAddedStr, getByIndex(index + i));
        }
      }
    }
    return;
  }
  // 6. Text into an element replaces its children.
  XMLObject* vx = XMLObject::ofValue(value);
  if (!vx && item->isElement()) {
    // The empty name selects all children, so putE4X reduces them to this text while the element
    // keeps its name and attributes.
    Multiname all;
    xmlAt(index)->putE4X(all, value);
    return;
  }
  // 7.
  ScriptValue stored = vx ? value : xmlClassOf(top)->toXML(value)->toValue();
  int32_t at = parent ? item->childIndex() : -1;
  if (at >= 0) {
    replaceChild(top, parent, static_cast<uint32_t>(at), stored);
    // replaceChild may have stored a node of its own making, so the list takes what the tree now
    // holds in that place.
    stored = wrap(top, parent->childAt(static_cast<uint32_t>(at)))->toValue();
  }
  items_.splice(index, 1, 1, &stored);
  if (at >= 0) notifyXmlChange(top, parent, c->nodeAddedStr, stored);
}

// The value forms convert the name as a value, the compiled-name forms keep
// its namespaces; both then take the E4X name.
ScriptValue XMLListObject::getByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return getE4X(n);
}

void XMLListObject::setByValue(ScriptValue name, ScriptValue value) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  putE4X(n, value);
}

bool XMLListObject::deleteByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return deleteE4X(n);
}

bool XMLListObject::hasByValue(ScriptValue name) {
  Multiname n;
  toplevel()->toXmlName(name, n);
  return hasE4X(n);
}

ScriptValue XMLListObject::getByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return getE4X(n);
}

void XMLListObject::setByMultiname(const Multiname* name, ScriptValue value) {
  Multiname n;
  toE4X(toplevel(), name, n);
  putE4X(n, value);
}

bool XMLListObject::deleteByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return deleteE4X(n);
}

bool XMLListObject::hasByMultiname(const Multiname* name) {
  Multiname n;
  toE4X(toplevel(), name, n);
  return hasE4X(n);
}

ScriptValue XMLListObject::getByIndex(uint32_t index) {
  XMLObject* x = xmlAt(index);
  return x ? x->toValue() : kUndefinedValue;
}

bool XMLListObject::deleteByIndex(uint32_t index) {
  if (index >= length()) return true;
  XmlTreeNode* item = nodeAt(index);
  if (XmlElementNode* parent = item->parent()) {
    // An attribute is removed by name through its element, because it has no position among the
    // children. Other kinds leave by child index, and just elements are announced.
    if (item->isAttribute()) {
      Multiname an;
      item->getQName(an, xmlAt(index)->defaultNamespace());
      wrap(toplevel(), parent)->deleteE4X(an);
    } else {
      int32_t at = item->childIndex();
      if (at >= 0) {
        parent->removeChild(static_cast<uint32_t>(at));
        if (item->isElement()) notifyXmlChange(toplevel(), parent, core()->nodeRemovedStr, nodeValue(toplevel(), item));
      }
    }
  }
  // The item leaves the list in either case, also when it had no parent.
  items_.removeAt(index);
  return true;
}

bool XMLListObject::hasByIndex(uint32_t index) { return index < length(); }

String* XMLListObject::toStringPrimitive() { return xmlStringValue(); }

ScriptValue XMLListObject::nextName(int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > length()) return kNullStringValue;
  // Enumeration indexes are one higher than item positions because 0 means start or end. For two
  // items the sequence is 0, 1, 2, 0 and the names are "0" and "1".
  return stringToValue(core()->uniqueIntString(index - 1));
}

ScriptValue XMLListObject::nextValue(int32_t index) {
  if (index <= 0 || static_cast<uint32_t>(index) > length()) return kUndefinedValue;
  return xmlAt(static_cast<uint32_t>(index - 1))->toValue();
}

int32_t XMLListObject::nextNameIndex(int32_t index) {
  if (index < 0 || static_cast<uint32_t>(index) >= length()) return 0;
  return index + 1;
}

// ---------------------------------------------------------------------------
// QNameObject

QNameObject::QNameObject(DispatchTable* table, ScriptObject* delegate) : ScriptObject(table, delegate) {}

QNameObject::~QNameObject() { name_.clear(); }

bool QNameObject::trace(GC* gc, size_t cursor) {
  bool more = ScriptObject::trace(gc, cursor);
  gc->shadeObject(name_.name());
  if (name_.isNamespaceSet()) gc->shadeObject(name_.namespaceSet());
  else gc->shadeObject(name_.singleNamespace());
  return more;
}

QNameObject* QNameObject::create(Toplevel* toplevel, const Multiname& name) {
  ClassClosure* cls = classOf(toplevel, kQNameClass);
  auto* q = allocateInstance<QNameObject>(cls, cls->prototype());
  q->setName(name);
  return q;
}

ScriptObject* QNameObject::createInstance(ClassClosure* cls) {
  return allocateInstance<QNameObject>(cls, cls->prototype());
}

QNameObject* QNameObject::ofValue(ScriptValue value) {
  ScriptObject* o = asQNameObject(value);
  return o ? static_cast<QNameObject*>(o) : nullptr;
}

namespace {

// A QName's local name from a value: a QName's own, "" for undefined, else
// the interned text; "*" is the any name (null).
String* qnameLocalFromValue(VmCore* core, ScriptValue value) {
  String* local;
  if (QNameObject* q = QNameObject::ofValue(value)) {
    local = q->name().name();
    // A QName holding the any name gives null at once, since there is no string to examine or
    // intern.
    if (!local) return nullptr;
  } else if (isUndefinedValue(value)) {
    local = core->emptyStr;
  } else {
    local = core->internValueString(value);
  }
  // Just the single character counts as the wildcard. A longer text such as "a*" stays an ordinary
  // name.
  if (local->length() == 1 && local->charCodeAt(0) == u'*') return nullptr;
  return core->internString(local);
}

}  // namespace

QNameObject* QNameObject::fromNamespaceAndName(Toplevel* toplevel, Namespace* ns, ScriptValue name, int32_t flags) {
  VmCore* core = toplevel->core();
  Multiname m;
  m.setName(qnameLocalFromValue(core, name));
  m.setFlags(flags);
  if (ns) {
    // The qualified flag goes with a given namespace. A null ns leaves the name without either,
    // and uri() then reports null.
    m.setNamespace(core->uniqueNamespace(ns));
    m.setFlags(flags | Multiname::kQualified);
  } else {
    m.setNamespace(nullptr);
  }
  return create(toplevel, m);
}

QNameObject* QNameObject::fromName(Toplevel* toplevel, ScriptValue name, bool attribute) {
  VmCore* core = toplevel->core();
  Multiname m;
  if (QNameObject* q = ofValue(name)) {
    // Flags, name and namespaces are copied from the source QName, which itself stays unchanged
    // even when the attribute flag is added below.
    const Multiname& src = q->name();
    m.setFlags(src.flags());
    m.setName(src.name());
    if (src.isNamespaceSet()) m.setNamespaceSet(src.namespaceSet());
    else m.setNamespace(src.singleNamespace());
  } else {
    String* local = qnameLocalFromValue(core, name);
    m.setName(local);
    // A plain name gets the default XML namespace in force now, so a later change does not affect
    // this QName. The any name gets no namespace and is not marked qualified.
    if (local) {
      Namespace* dxns = toplevel->defaultXmlNamespace();
      m.setNamespace(core->versionNamespace(dxns, core->currentApiVersion()));
      m.setFlags(Multiname::kQualified);
    }
  }
  // The flag is only added: a QName that already names an attribute stays one when attribute is
  // false.
  if (attribute) m.setFlags(m.flags() | Multiname::kAttribute);
  return create(toplevel, m);
}

String* QNameObject::localName() const {
  String* n = name_.name();
  return n ? n : core()->asteriskStr;
}

ScriptValue QNameObject::uri() const {
  if (name_.isNamespaceSet()) {
    NamespaceSet* set = name_.namespaceSet();
    // Two or more namespaces have no single URI and give the empty string. One namespace gives its
    // own URI, and an empty set gives null.
    if (set && set->count() >= 2) return stringToValue(core()->emptyStr);
    Namespace* first = set && set->count() ? set->namespaceAt(0) : nullptr;
    return first && first->uri() ? stringToValue(first->uri()) : kNullStringValue;
  }
  Namespace* ns = name_.singleNamespace();
  // Null stands for any namespace, while the empty string stands for a namespace without a URI, so
  // the two results must be kept apart.
  if (!ns) return kNullStringValue;
  return stringToValue(ns->uri() ? ns->uri() : core()->emptyStr);
}

ScriptValue QNameObject::nextName(int32_t index) {
  if (index == 1) return stringToValue(core()->uriStr);
  if (index == 2) return stringToValue(core()->localNameStr);
  return kNullStringValue;
}

ScriptValue QNameObject::nextValue(int32_t index) {
  if (index == 1) return stringToValue(localName());
  if (index == 2) return uri();
  return kUndefinedValue;
}

int32_t QNameObject::nextNameIndex(int32_t index) { return index == 0 ? 1 : index == 1 ? 2 : 0; }

// ---------------------------------------------------------------------------
// Class objects

ClassClosure* XMLListClass::create(DispatchTable* classTable) { return allocate<XMLListClass>(classTable); }

XMLListClass::XMLListClass(DispatchTable* classTable)
    : ClassClosure(classTable, &XMLListObject::createInstance) {
  createPrototypeObject();
}

ScriptValue XMLListClass::call(int32_t argc, ScriptValue* argv) {
  // A list argument comes back as the same object, whereas construct makes a new list for it.
  if (argc >= 1 && !isNullOrUndefined(argv[1])) return toXMLList(argv[1])->toValue();
  return toXMLList(stringToValue(core()->emptyStr))->toValue();
}

ScriptValue XMLListClass::construct(int32_t argc, ScriptValue* argv) {
  if (argc >= 1 && !isNullOrUndefined(argv[1])) {
    if (XMLListObject* list = XMLListObject::ofValue(argv[1])) {
      // A new list sharing the items.
      XMLListObject* result = XMLListObject::create(toplevel(), nullptr, nullptr);
      // The nodes are shared and not copied: an edit inside an item shows in both lists, while
      // adding or removing items affects just one.
      for (uint32_t i = 0; i < list->length(); ++i) result->append(list->xmlAt(i)->toValue());
      return result->toValue();
    }
    return toXMLList(argv[1])->toValue();
  }
  return XMLListObject::create(toplevel(), nullptr, nullptr)->toValue();
}

XMLListObject* XMLListClass::toXMLList(ScriptValue value) {
  Toplevel* top = toplevel();
  VmCore* c = core();
  // 1.
  if (isUndefinedValue(value)) throwError(top, ErrorId::UndefinedTerm);
  if (isNullValue(value)) throwError(top, ErrorId::NullObjectReference);
  // 2.
  if (XMLListObject* list = XMLListObject::ofValue(value)) return list;
  if (XMLObject* xml = XMLObject::ofValue(value)) {
    XmlTreeNode* parent = xml->node() ? xml->node()->parent() : nullptr;
    Multiname name;
    bool named = xml->getQName(name);
    // The parent and name become the list's target, so an index past the end can add a sibling
    // next to the given node.
    XMLListObject* list = XMLListObject::create(top, parent ? wrap(top, parent) : nullptr, named ? &name : nullptr);
    list->append(value);
    return list;
  }
  // 3.
  String* text = valueToString(c, value);
  int32_t n = text->length();
  // "<><a/></>" has nine characters, so substring(2, 6) leaves "<a/>". The shortest form, "<></>",
  // has five and leaves empty text. The length test keeps n - 3 from going negative and the two
  // marks from overlapping.
  if (n >= 5 && text->matchesCStringAt("<>", 2, 0) && text->matchesCStringAt("</>", 3, n - 3)) {
    text = text->substring(2, n - 3);
  }
  Namespace* dxns = top->defaultXmlNamespace();
  XMLObject* parsed = XMLObject::fromString(classOf(top, kXmlClass), text, dxns);
  XmlTreeNode* wrapper = parsed->node();
  XMLListObject* list = XMLListObject::create(top, nullptr, nullptr);
  // Unlike XMLClass::toXML, this accepts any number of top-level nodes, and each becomes an item.
  for (uint32_t i = 0; wrapper && i < wrapper->childCount(); ++i) {
    XmlTreeNode* child = wrapper->childAt(i);
    // Clearing the parent link does not take the child out of the wrapper's child list, so the
    // loop index stays right. The items then act as roots.
    child->setParent(nullptr);
    if (XmlElementNode* e = child->asElement()) e->addInScopeNamespace(c, dxns);
    list->appendNode(child);
  }
  return list;
}

ClassClosure* QNameClass::create(DispatchTable* classTable) { return allocate<QNameClass>(classTable); }

QNameClass::QNameClass(DispatchTable* classTable) : ClassClosure(classTable, &QNameObject::createInstance) {
  createPrototypeObject();
}

ScriptValue QNameClass::call(int32_t argc, ScriptValue* argv) {
  if (argc == 1 && QNameObject::ofValue(argv[1])) return argv[1];
  return construct(argc, argv);
}

ScriptValue QNameClass::construct(int32_t argc, ScriptValue* argv) {
  Toplevel* top = toplevel();
  if (argc == 1 && QNameObject::ofValue(argv[1])) return argv[1];
  if (argc >= 2 && !isUndefinedValue(argv[1])) {
    Namespace* ns = nullptr;
    if (!isNullValue(argv[1])) {
      // A namespace value is used as it is, and other values are converted to one. Null leaves ns
      // null, which makes a QName for any namespace.
      ns = isNamespaceValue(argv[1]) ? const_cast<Namespace*>(valueNamespace(argv[1]))
                                     : core()->namespaceFromValue(argv[1], 0);
    }
    return QNameObject::fromNamespaceAndName(top, ns, argv[2], 0)->toValue();
  }
  // With argv[0] as the receiver, argv[argc] is the last argument. For QName(undefined, "a") that
  // is argv[2], so an undefined namespace selects the default one. Without arguments the local
  // name becomes the empty string.
  ScriptValue last = argc >= 1 ? argv[argc] : kUndefinedValue;
  return QNameObject::fromName(top, last, false)->toValue();
}

// ---------------------------------------------------------------------------
// Conversions for other subsystems

XMLObject* xmlChildByName(VmCore* core, XMLObject* xml, const char* name) {
  if (!xml || !name) return nullptr;
  Multiname m;
  m.setName(core->internLatin1Chars(name));
  Multiname own;
  // The child is looked for in the namespace of xml itself, so plain names work in documents with
  // a default namespace. An unnamed node uses the object's default namespace instead.
  if (xml->getQName(own)) {
    m.setNamespace(own.singleNamespace());
    m.setFlags(Multiname::kQualified);
  } else {
    m.setNamespace(xml->defaultNamespace());
    m.setFlags(Multiname::kQualified);
  }
  XMLListObject* list = XMLListObject::ofValue(xml->getE4X(m));
  // With several matches the first in document order is returned, and null when there is none.
  return list && list->length() ? list->xmlAt(0) : nullptr;
}

String* xmlToString(VmCore*, XMLObject* xml) { return xml ? xml->xmlStringValue() : nullptr; }

// ---------------------------------------------------------------------------
// The VM's hooks

namespace {

// The cast is unchecked: callers have to know that the object is an XML object.
XMLObject* xmlOf(ScriptObject* o) { return static_cast<XMLObject*>(o); }

// The entries are filled by position, so their order must follow the fields of XmlClassServices.
// Swapping childCount and nodeKind would still compile, as their types are the same.
const XmlClassServices kClassServices = {
    [](ClassClosure* cls, String* text, Namespace* ns) -> ScriptObject* {
      return XMLObject::fromString(cls, text, ns);
    },
    [](ScriptObject* xml) -> void* { return xmlOf(xml)->node(); },
    [](ScriptObject* xml, void* node) { xmlOf(xml)->setNode(static_cast<XmlTreeNode*>(node)); },
    [](void* node) -> uint32_t { return node ? static_cast<XmlTreeNode*>(node)->childCount() : 0; },
    [](void* node, uint32_t i) -> void* { return static_cast<XmlTreeNode*>(node)->childAt(i); },
    [](void* node) -> uint32_t { return static_cast<XmlTreeNode*>(node)->kindBit(); },
    [](void* node) -> String* { return static_cast<XmlTreeNode*>(node)->value(); },
    [](void* node) { static_cast<XmlTreeNode*>(node)->setParent(nullptr); },
    [](VmCore* core, String* text) -> void* {
      return XmlTreeNode::createValue(core->gc(), XmlNodeKind::Text, nullptr, text);
    },
    [](ScriptObject* xml) -> ScriptObject* {
      XMLObject* x = xmlOf(xml);
      XMLClass* cls = xmlClassOf(x->toplevel());
      XmlParseSettings s = parseSettingsOf(cls);
      XmlTreeNode* copy = deepCopyNode(x->core(), x->node(), x->defaultNamespace(),
                                       XmlCopyOptions{s.ignoreComments, s.ignoreProcessingInstructions});
      return XMLObject::create(cls, copy);
    },
};

// Also filled by position. The item entry goes through xmlAt and can therefore allocate a wrapper
// for a bare node.
const XmlValueServices kValueServices = {
    [](ScriptObject* list) -> uint32_t { return static_cast<XMLListObject*>(list)->length(); },
    [](ScriptObject* list, uint32_t i) -> ScriptObject* { return static_cast<XMLListObject*>(list)->xmlAt(i); },
    [](ScriptObject* xml) -> void* { return xmlOf(xml)->node(); },
    [](void* node) -> uint32_t { return static_cast<XmlTreeNode*>(node)->kindBit(); },
    [](ScriptObject* xml) -> bool { return xmlOf(xml)->node() && xmlOf(xml)->node()->hasSimpleContent(); },
    [](void* node, VmCore* core, void* other) -> bool {
      return deepEqualsNodes(core, static_cast<XmlTreeNode*>(node), static_cast<XmlTreeNode*>(other));
    },
    [](ScriptObject* qname) -> ScriptValue { return static_cast<QNameObject*>(qname)->uri(); },
    [](ScriptObject* qname) -> String* { return static_cast<QNameObject*>(qname)->localName(); },
};

const ToplevelXmlServices kToplevelServices = {
    [](ScriptObject* qname) -> bool { return static_cast<QNameObject*>(qname)->name().isAttribute(); },
    [](Toplevel* toplevel, ScriptValue name) -> ScriptObject* {
      return QNameObject::fromName(toplevel, name, true);
    },
};

String* xmlObjectText(VmCore*, ScriptObject* object) {
  ScriptValue v = object->toValue();
  if (XMLObject* xml = XMLObject::ofValue(v)) return xml->toXMLString();
  if (XMLListObject* list = XMLListObject::ofValue(v)) return list->toXMLString();
  // Null tells the caller that the object is neither XML nor a list and that its text has to come
  // from elsewhere.
  return nullptr;
}

ScriptValue xmlListOfPair(Toplevel* toplevel, ScriptValue left, ScriptValue right) {
  XMLListObject* list = XMLListObject::create(toplevel, nullptr, nullptr);
  // append flattens lists, so joining [a, b] with c gives three items. Values that are neither XML
  // nor lists add nothing.
  list->append(left);
  list->append(right);
  return list->toValue();
}

}  // namespace

void installXmlServices() {
  // The "+" of two XML values joins them in a new list; the other entries
  // of the table stay as they are.
  static AotPoolServices pool = [] {
    // The table in force is copied on the first call and one entry is changed. Static storage
    // keeps its address valid for as long as the VM may use it.
    AotPoolServices table = aotPoolServices();
    table.xmlListOfPair = &xmlListOfPair;
    return table;
  }();
  // The test makes a repeated call harmless: when the entry is already this function, the table is
  // left alone.
  if (aotPoolServices().xmlListOfPair != &xmlListOfPair) setAotPoolServices(&pool);
  setXmlClassServices(&kClassServices);
  setXmlValueServices(&kValueServices);
  setToplevelXmlServices(&kToplevelServices);
  setXmlObjectTextHook(&xmlObjectText);
}

}  // namespace qz
