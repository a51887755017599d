#pragma once
// The script objects of E4X values: XMLObject (class XML) over one tree
// node, XMLListObject (class XMLList) over a list of XML objects with the
// target it came from, QNameObject (class QName) over one name, and the
// class objects of XMLList and QName. The property protocol (reading
// children and attributes by name, assignment, deletion, descendants,
// calls, enumeration) lives here; the tree is XmlTreeNode's.
//
// Everything runs on the thread that has entered the objects' GC.
// Operations that may run script (conversions, notifications, method
// calls) or raise say so; they unwind with a C++ exception.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/containers/VmLists.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/object/ScriptObject.h"
#include "vm/builtins/xml/XmlClass.h"

namespace qz {

class XmlTreeNode;
class XmlElementNode;
class XMLListObject;
struct XmlPrintSettings;
struct XmlParseSettings;

/// Installs the XML subsystem's hooks into the VM (the class object's
/// conversions, comparisons, E4X names, the XML text of values, the "+" of
/// XML values). Idempotent; the E4X class initialisers call it.
void installXmlServices();

/// The XML class of `toplevel` (builtin class 40).
XMLClass* xmlClassOf(Toplevel* toplevel);
XmlParseSettings parseSettingsOf(const XMLClass* xmlClass);
XmlPrintSettings printSettingsOf(const XMLClass* xmlClass);

class XMLObject : public ScriptObject {
 public:
  /// A new XML object of `xmlClass` standing for `node` (may be null).
  static XMLObject* create(ClassClosure* xmlClass, XmlTreeNode* node);
  /// The instance creator of the class (a node-less object).
  static ScriptObject* createInstance(ClassClosure* cls);
  /// A new XML object over the parse of `text`: with `defaultNamespace`
  /// the node is the wrapper element of the parse, else the document's root
  /// (null when the text yields none). Raises the parser's TypeErrors.
  static XMLObject* fromString(ClassClosure* xmlClass, String* text, Namespace* defaultNamespace);
  /// The object for `value`, or null when it is not an XML object.
  static XMLObject* ofValue(ScriptValue value);

  XMLObject(DispatchTable* table, ScriptObject* delegate, XmlTreeNode* node);
  ~XMLObject() override;
  bool trace(GC* gc, size_t cursor) override;

  XmlTreeNode* node() const { return node_.get(); }
  void setNode(XmlTreeNode* node) { node_.set(gc(), this, node); }
  /// The public namespace current when the object was made; bare node names
  /// read in it.
  Namespace* defaultNamespace() const { return defaultNamespace_.get(); }
  /// The node's name as an E4X name; false without a name.
  bool getQName(Multiname& out) const;

  /// Breaks the node's tree apart below it (XmlTreeNode::dispose).
  void dispose();

  /// The XML text (serialiser) and the string value. May raise 1023.
  String* toXMLString();
  String* xmlStringValue();

  // ---- the E4X property protocol (may run script: conversions) ----
  /// [[Get]] of an E4X name: a list with this object as target.
  ScriptValue getE4X(const Multiname& name);
  /// [[Put]]: attributes, children, "*".
  void putE4X(const Multiname& name, ScriptValue value);
  bool deleteE4X(const Multiname& name);
  bool hasE4X(const Multiname& name);
  /// [[Descendants]] into `out`.
  void descendantsE4X(const Multiname& name, XMLListObject* out);

  size_t memorySize() override;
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
  /// TypeError 1087.
  void setByIndex(uint32_t index, ScriptValue value) override;
  bool deleteByIndex(uint32_t index) override;
  bool hasByIndex(uint32_t index) override;
  String* toStringPrimitive() override;
  String* toString() override { return xmlStringValue(); }
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;

 private:
  BarrierPointer<XmlTreeNode> node_;              ///< the node; null only before a parse fills it
  CountedBarrierPointer<Namespace> defaultNamespace_;
};

class XMLListObject : public ScriptObject {
 public:
  /// A new empty list of the toplevel's XMLList class with the target
  /// object and property (either may be null).
  static XMLListObject* create(Toplevel* toplevel, ScriptObject* targetObject, const Multiname* targetProperty);
  static ScriptObject* createInstance(ClassClosure* cls);
  static XMLListObject* ofValue(ScriptValue value);

  XMLListObject(DispatchTable* table, ScriptObject* delegate);
  ~XMLListObject() override;
  bool trace(GC* gc, size_t cursor) override;

  uint32_t length() const { return items_.length(); }
  /// Item `index` as an XML object; null past the end.
  XMLObject* xmlAt(uint32_t index) const;
  XmlTreeNode* nodeAt(uint32_t index) const;
  /// A list value: its items appended and its target taken; an XML value
  /// appended; anything else ignored.
  void append(ScriptValue value);
  void appendNode(XmlTreeNode* node);
  /// `count` bare nodes at once (one growth of the item block).
  void appendNodes(XmlTreeNode* const* nodes, uint32_t count);
  void setTarget(ScriptObject* targetObject, const Multiname* targetProperty);
  /// The target, brought up to date with the nodes appended since it was
  /// last taken (the last one's parent and name). May allocate.
  ScriptObject* targetObject() {
    refreshTarget();
    return targetObject_.get();
  }
  const Multiname* targetProperty() {
    refreshTarget();
    return hasTargetProperty_ ? &targetProperty_ : nullptr;
  }

  String* toXMLString();
  String* xmlStringValue();
  bool hasSimpleContent() const;
  bool hasComplexContent() const;
  /// A new list with the same target and deep copies of the items.
  XMLListObject* copy();

  // ---- the E4X property protocol over the items (may run script) ----
  /// An index reads that item; else the concatenated [[Get]] of the
  /// element items, in a list whose target is this list and `name`.
  ScriptValue getE4X(const Multiname& name);
  /// An index assigns that item; else the only item's [[Put]] (TypeError
  /// 1089 for more items; an empty list first resolves its value).
  void putE4X(const Multiname& name, ScriptValue value);
  bool deleteE4X(const Multiname& name);
  bool hasE4X(const Multiname& name);
  /// [[Descendants]] of every element item into `out`.
  void descendantsE4X(const Multiname& name, XMLListObject* out);
  /// The list itself when it has items; else the nodes its target property
  /// names in its (resolved) target, made there when missing; null when
  /// there is no such target. TypeError 1089 from a target of several items.
  ScriptValue resolveValue();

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
  String* toStringPrimitive() override;
  String* toString() override { return xmlStringValue(); }
  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;

 private:
  /// XML object values, or bare nodes (the pointer with tag 7) that queries
  /// add without making an object per node; xmlAt wraps them on demand.
  mutable ValueList items_;
  CountedBarrierPointer<ScriptObject> targetObject_;
  StoredMultiname targetProperty_;
  bool hasTargetProperty_ = false;
  /// Single nodes were appended since the target was last taken: the next
  /// use of the target takes it from the last item first.
  bool targetStale_ = false;

  void refreshTarget();
};

class QNameObject : public ScriptObject {
 public:
  static QNameObject* create(Toplevel* toplevel, const Multiname& name);
  static ScriptObject* createInstance(ClassClosure* cls);
  static QNameObject* ofValue(ScriptValue value);
  /// name: a QName's name, "" for undefined, "*" the any name; `ns` null
  /// stays any namespace, else interned and flag 0x02 added.
  static QNameObject* fromNamespaceAndName(Toplevel* toplevel, Namespace* ns, ScriptValue name, int32_t flags);
  /// A QName copied, "*" any name in any namespace, else the name in the
  /// default XML namespace; `attribute` adds the attribute flag.
  static QNameObject* fromName(Toplevel* toplevel, ScriptValue name, bool attribute);

  QNameObject(DispatchTable* table, ScriptObject* delegate);
  ~QNameObject() override;
  bool trace(GC* gc, size_t cursor) override;

  const Multiname& name() const { return name_; }
  /// "*" for the any name.
  String* localName() const;
  /// Null without a namespace, "" for a set, else the URI.
  ScriptValue uri() const;

  ScriptValue nextName(int32_t index) override;
  ScriptValue nextValue(int32_t index) override;
  int32_t nextNameIndex(int32_t index) override;

 private:
  void setName(const Multiname& name) { name_.assign(name); }
  StoredMultiname name_;
};

/// The XMLList class object: call and construct convert values to lists.
class XMLListClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit XMLListClass(DispatchTable* classTable);
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
  /// TypeError 1009/1010; lists as they are; XML in a one-item list; text
  /// parsed (a "<>...</>" wrapper removed). May run script.
  XMLListObject* toXMLList(ScriptValue value);
};

class QNameClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit QNameClass(DispatchTable* classTable);
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;
};

/// Announces a change to the notification functions of `target` and of its
/// ancestors, nearest first: each gets (its own node's XML object, command,
/// target's XML object, value, detail). Nothing is made when no function is
/// set. Runs script; an exception ends the announcement.
void notifyXmlChange(Toplevel* toplevel, XmlTreeNode* target, String* command, ScriptValue value,
                     ScriptValue detail = kUndefinedValue);
/// Replaces child `index` of `element` by `value` (XML, list or text; past
/// the end it is appended). TypeError 1118 for cycles. May run script.
void xmlReplaceChild(Toplevel* toplevel, XmlElementNode* element, uint32_t index, ScriptValue value);

/// Whether `node` or an ancestor has a notification function.
bool xmlChangeIsWatched(const XmlTreeNode* node);

// ---- conversions for other subsystems ----

/// The first child element of `xml` named `name` in the namespace of the
/// object's own name, or null.
XMLObject* xmlChildByName(VmCore* core, XMLObject* xml, const char* name);
/// The string value of `xml`; null for null.
String* xmlToString(VmCore* core, XMLObject* xml);

}  // namespace qz
