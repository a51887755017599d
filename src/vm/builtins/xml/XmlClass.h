#pragma once
// The class object of XML (builtin class 40), its XML settings, and the
// name record XML nodes use for qualified names. The XML parser and node
// tree live above the VM: they install XmlClassServices, through which
// XMLClass::toXML parses text and picks the node a new XML object stands
// for. Without them, converting text raises VerifyError 1107.
//
// Everything runs on the thread that has entered the object's GC.

#include <cstdint>

#include "memory/gc/GC.h"
#include "vm/object/ClassClosure.h"

namespace qz {

/// Node kinds the class object looks at.
inline constexpr uint32_t kXmlNodeText = 4;
inline constexpr uint32_t kXmlNodeElement = 64;

/// What the XML class object needs of the XML subsystem. Node pointers are
/// the subsystem's tree nodes.
struct XmlClassServices {
  /// A new XML object of `xmlClass` whose node is the top node of the
  /// parsed `text`. Raises its own parse errors. Runs no script.
  ScriptObject* (*fromString)(ClassClosure* xmlClass, String* text, Namespace* defaultNamespace) = nullptr;
  void* (*nodeOf)(ScriptObject* xml) = nullptr;
  /// Makes `xml` stand for `node`.
  void (*setNode)(ScriptObject* xml, void* node) = nullptr;
  uint32_t (*childCount)(void* node) = nullptr;
  void* (*childAt)(void* node, uint32_t index) = nullptr;
  uint32_t (*nodeKind)(void* node) = nullptr;
  /// The text of a text node.
  String* (*textOf)(void* node) = nullptr;
  /// Clears the node's parent link.
  void (*detach)(void* node) = nullptr;
  /// A new text node without parent.
  void* (*newTextNode)(VmCore* core, String* text) = nullptr;
  /// An XML object with a copied node tree.
  ScriptObject* (*deepCopy)(ScriptObject* xml) = nullptr;
};
void setXmlClassServices(const XmlClassServices* services);
const XmlClassServices* xmlClassServices();

class XMLClass : public ClassClosure {
 public:
  /// Settings bits.
  static constexpr uint8_t kIgnoreComments = 1;
  static constexpr uint8_t kIgnoreProcessingInstructions = 2;
  static constexpr uint8_t kIgnoreWhitespace = 4;
  static constexpr uint8_t kPrettyPrinting = 8;
  static constexpr uint8_t kDefaultSettings = 15;
  static constexpr int32_t kDefaultPrettyIndent = 2;

  /// The builtin creator.
  static ClassClosure* create(DispatchTable* classTable);
  /// `length` the null object, a plain prototype, every setting on, indent 2.
  explicit XMLClass(DispatchTable* classTable);
  /// Clears the settings and the indent and releases `length`.
  ~XMLClass() override;
  bool trace(GC* gc, size_t cursor) override;

  /// toXML of argv[1], or of the empty string when it is missing, null or
  /// undefined. May run script (ToString).
  ScriptValue call(int32_t argc, ScriptValue* argv) override;
  /// The same; an XML or XMLList argument gives a deep copy of the result.
  ScriptValue construct(int32_t argc, ScriptValue* argv) override;

  /// The XML object a value stands for: TypeError 1010 for undefined, 1009
  /// for null, an XML object unchanged, the item of a one-item XMLList (1088
  /// otherwise), else the parse of its text (see the .cpp). May run script.
  ScriptObject* toXML(ScriptValue value);

  uint8_t settings() const { return settings_; }
  void setSettings(uint8_t bits) { settings_ = bits; }
  bool setting(uint8_t bit) const { return (settings_ & bit) != 0; }
  void setSetting(uint8_t bit, bool on) { settings_ = static_cast<uint8_t>(on ? settings_ | bit : settings_ & ~bit); }
  int32_t prettyIndent() const { return prettyIndent_; }
  void setPrettyIndent(int32_t indent) { prettyIndent_ = indent; }
  /// The class constant `length` (set by the compiled class initialiser).
  ScriptValue lengthValue() const { return length_; }
  void setLengthValue(ScriptValue value);

 private:
  int32_t prettyIndent_ = kDefaultPrettyIndent;
  uint8_t settings_ = kDefaultSettings;
  ScriptValue length_ = kNullObjectValue;  ///< counted value slot
};

/// A node's qualified name when a bare local name is not enough: the local
/// name, its namespace and the notification function, each counted.
class XmlNameRecord : public FinalizableObject {
 public:
  static XmlNameRecord* create(GC* gc, String* localName, Namespace* ns, ScriptObject* notification);
  ~XmlNameRecord() override;
  bool trace(GC* gc, size_t cursor) override;

  String* localName() const { return localName_.get(); }
  Namespace* ns() const { return ns_.get(); }
  ScriptObject* notification() const { return notification_.get(); }
  void setLocalName(String* name) { localName_.set(GC::of(this), this, name); }
  void setNamespace(Namespace* ns) { ns_.set(GC::of(this), this, ns); }
  void setNotification(ScriptObject* f) { notification_.set(GC::of(this), this, f); }
  /// The record's own size plus that of each reference present.
  size_t memorySize() const;

  /// A node's name word: a bare String, or a record tagged with bit 0.
  static bool isRecordWord(uintptr_t nameWord) { return (nameWord & 1) != 0; }
  static XmlNameRecord* ofWord(uintptr_t nameWord) {
    return isRecordWord(nameWord) ? reinterpret_cast<XmlNameRecord*>(nameWord & ~uintptr_t{1}) : nullptr;
  }
  uintptr_t toWord() const { return reinterpret_cast<uintptr_t>(this) | 1; }
  /// Whether a node in `ns` needs a record (not null, not public, not the
  /// empty prefix with the empty URI).
  static bool namespaceNeedsRecord(Namespace* ns);

 private:
  XmlNameRecord() = default;
  CountedBarrierPointer<String> localName_;
  CountedBarrierPointer<Namespace> ns_;
  CountedBarrierPointer<ScriptObject> notification_;
};

}  // namespace qz
