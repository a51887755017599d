// XML text through the E4X parser and its tokenizer, then through the E4X
// classes. First the tree: text to a tree, the tree back to text, and that
// text parsed again. Compact output of a tree must read back into a tree
// that prints the same, so a printing or parsing slip that loses or changes
// data is a finding, not just a crash. Then the same text as a script
// value: XML or XMLList construction under the same settings, serialising,
// a descendants query and a deep copy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/names/Namespace.h"
#include "vm/xml/XmlParser.h"
#include "vm/xml/XmlSerializer.h"
#include "vm/xml/XmlTreeNode.h"

namespace {

// Behaviour flags the parser reads: strict end tags; text past a U+0000.
constexpr uint32_t kStrictEndTags = 0x4000;
constexpr uint32_t kTextPastNul = 0x0080;

// Names the tokenizer would cut differently when read back: it takes any
// text up to white space as a name (decoding references in it), so a name
// holding markup characters prints as something else. Trees with such names
// (or with empty text nodes) skip the round trip.
bool plainName(const qz::String* name) {
  if (name == nullptr || name->isEmpty()) return false;
  for (int32_t i = 0; i < name->length(); ++i) {
    const uint32_t c = name->charCodeAt(i);
    if (c <= 0x20 || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'' || c == '=' || c == '/' ||
        c == '?' || c == '!' || c == ':') {
      return false;
    }
  }
  return true;
}

bool plainNames(const qz::XmlTreeNode* root) {
  using namespace qz;
  std::vector<const XmlTreeNode*> todo{root};
  while (!todo.empty()) {
    const XmlTreeNode* node = todo.back();
    todo.pop_back();
    // An empty text node prints as nothing and reads back as no node.
    if (node->kind() == XmlNodeKind::Text && (!node->value() || node->value()->isEmpty())) return false;
    if (node->isKind(xml_kinds::kCommentOrPI) && node->kind() != XmlNodeKind::ProcessingInstruction) continue;
    if (node->isElement() || node->kind() == XmlNodeKind::ProcessingInstruction) {
      if (!plainName(node->localName())) return false;
    }
    // "<?xml?>" reads as a PI named "xml"; it prints as "<?xml ?>", which
    // reads back as an XML declaration, and those are dropped.
    if (node->kind() == XmlNodeKind::ProcessingInstruction && node->localName()->equalsCString("xml")) return false;
    if (!node->isElement()) continue;
    for (uint32_t i = 0; i < node->attributeCount(); ++i) {
      if (!plainName(node->attributeAt(i)->localName())) return false;
    }
    for (uint32_t i = 0; i < node->namespaceCount(); ++i) {
      ScriptValue prefix = node->namespaceAt(i)->prefix();
      if (isStringValue(prefix) && !valueString(prefix)->isEmpty() && !plainName(valueString(prefix))) return false;
    }
    for (uint32_t i = 0; i < node->childCount(); ++i) todo.push_back(node->childAt(i));
  }
  return true;
}

// The units of `s`, those outside printable ASCII as \uXXXX.
std::string escaped(const qz::String* s) {
  std::string out;
  for (int32_t i = 0; i < s->length(); ++i) {
    const uint32_t c = s->charCodeAt(i);
    char buf[8];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > (128u << 10)) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  XmlParseSettings parse;
  parse.ignoreComments = (choice & 1) != 0;
  parse.ignoreProcessingInstructions = (choice & 2) != 0;
  parse.ignoreWhitespace = (choice & 4) != 0;
  const bool wrapped = (choice & 8) != 0;
  XmlPrintSettings print;
  print.prettyPrinting = (choice & 16) != 0;
  print.prettyIndent = (choice & 128) ? 0 : 2;
  uint32_t flags = 0;
  if (choice & 32) flags |= kStrictEndTags;
  if (choice & 64) flags |= kTextPastNul;
  VmCore* core = w.core();
  String* once = nullptr;  // compact text of the parsed element
  w.withBehaviorFlags(flags, (kStrictEndTags | kTextPastNul) & ~flags, [&] {
    // The classes read the settings from the XML class; a list when wrapped.
    w.caught([&] {
      ScriptValue xmlClass = w.classValue(BuiltinClass::XML);
      w.set(xmlClass, "ignoreComments", parse.ignoreComments ? kTrueValue : kFalseValue);
      w.set(xmlClass, "ignoreProcessingInstructions", parse.ignoreProcessingInstructions ? kTrueValue : kFalseValue);
      w.set(xmlClass, "ignoreWhitespace", parse.ignoreWhitespace ? kTrueValue : kFalseValue);
      w.set(xmlClass, "prettyPrinting", print.prettyPrinting ? kTrueValue : kFalseValue);
      w.set(xmlClass, "prettyIndent", w.num((choice & 128) ? -1 : 2));
      ScriptValue text = stringToValue(w.utf8(in.rest(), in.restSize()));
      ScriptValue value = w.construct(wrapped ? BuiltinClass::XMLList : BuiltinClass::XML, {text});
      (void)w.callAs3(value, "toXMLString");
      (void)w.callAs3(value, "toString");
      (void)w.callAs3(w.callAs3(value, "descendants", {w.s("*")}), "length");
      (void)w.callAs3(w.callAs3(value, "copy"), "toXMLString");
    });
    w.caught([&] {
      w.inScript([&] {
        Namespace* dns = core->publicNamespaceForCurrentApi();
        String* text = w.utf8(in.rest(), in.restSize());
        XmlTreeNode* tree = parseXmlText(w.top(), text, parse, wrapped ? core->publicNamespace() : nullptr);
        if (!tree) return;
        (void)xmlNodeToXmlString(core, tree, print, dns);
        (void)xmlNodeToString(core, tree, print, dns);
        if (tree->isElement() && plainNames(tree)) once = xmlNodeToXmlString(core, tree, XmlPrintSettings{false, 0}, dns);
      });
    });
    if (!once) return;
    // What we printed must read back, and print the same.
    String* twice = nullptr;
    auto reread = w.thrown([&] {
      w.inScript([&] {
        Namespace* dns = core->publicNamespaceForCurrentApi();
        XmlTreeNode* again = parseXmlText(w.top(), once, parse, nullptr);
        if (again) twice = xmlNodeToXmlString(core, again, XmlPrintSettings{false, 0}, dns);
      });
    });
    if (reread.thrown || !String::equalsAllowingNull(once, twice)) {
      std::fprintf(stderr, "xml round trip changed (%d %s):\n%s\n%s\n", reread.id, reread.message.c_str(),
                   escaped(once).c_str(), twice ? escaped(twice).c_str() : "<no tree>");
      std::abort();
    }
  });
  return 0;
}
