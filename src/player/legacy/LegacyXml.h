#pragma once
// The AS1/AS2 XML and XMLNode classes: native class 253. A node object
// (kind 11, a document kind 10) has a native node of a tree of sibling,
// parent and child links. Parsed nodes refer into the document's source
// text; names, values, script objects, attribute objects and childNodes
// arrays are made when first needed.
//
// Lifetime: the script objects of a tree hold its nodes; each one's trace
// reaches every other script object of the connected tree (through the
// nodes that have none), so a tree lives while any of its script objects
// is reachable. The tree's root counts the script objects it holds; the
// tree goes when the last of them is finalised.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

constexpr int32_t kLegacyXmlClassId = 253;

/// One scanned item of XML text.
struct LegacyXmlToken {
  static constexpr int32_t kTag = 1;
  static constexpr int32_t kText = 3;
  static constexpr int32_t kXmlDeclaration = 4;
  static constexpr int32_t kDocType = 5;
  static constexpr int32_t kCdata = 6;
  int32_t kind = 0;
  bool empty = false;
  bool hasEntities = false;
  bool endTag = false;
  int32_t start = 0;   ///< in UTF-16 units from the start of the text
  int32_t length = 0;
  struct Attribute {
    std::u16string name, value;
  };
  /// In reverse document order (each new pair goes to the front).
  std::vector<Attribute> attributes;
};

/// The tokenizer of XML text. The text ends at its first U+0000.
class LegacyXmlScanner {
 public:
  LegacyXmlScanner(const std::u16string& text, bool ignoreWhite, int32_t swfVersion, bool useCodePage);
  /// 0 with a token, -1 at the end, or a negative status (-2 to -8).
  int32_t nextToken(LegacyXmlToken* token);

 private:
  bool at(const char* prefix) const;
  int32_t scanTag(LegacyXmlToken* token);
  const std::u16string& text_;
  size_t end_ = 0;
  size_t position_ = 0;
  bool ignoreWhite_ = false;
  int32_t swfVersion_ = 0;
  bool useCodePage_ = false;
};

/// Decodes the XML entities of `text` in place (the named five and nbsp,
/// decimal and lower-case hexadecimal character references).
void decodeLegacyXmlEntities(std::u16string& text, int32_t swfVersion, bool useCodePage);
/// The text with the double quote, "&", apostrophe, "<" and ">" escaped.
std::u16string escapeLegacyXmlText(const std::u16string& text);

class LegacyXmlNode;

/// The dispatcher of class 253 (0 XMLNode, 1-8 node methods, 9 XML, 10-12
/// document methods, 13 LoadVars).
void legacyXmlDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 253 (once).
void ensureLegacyXmlNatives();
/// Stores the global "XMLNode" and "XML" classes (XML's prototype inheriting
/// XMLNode's) with their methods (a global installer).
void installLegacyXmlClasses(LegacyRuntime& rt);

/// The native node of a kind-10 or kind-11 object; null for other objects.
LegacyXmlNode* legacyXmlNodeOf(LegacyObject* object);
/// Replaces the tree of a document object (kind 10) by the parse of `text`
/// (UTF-8) and sets its status; false for other objects.
bool legacyXmlParseDocument(LegacyRuntime& rt, LegacyObject* document, const std::string& text);
/// The status of the document object's last parse (0 for other objects).
int32_t legacyXmlStatus(LegacyObject* document);

}  // namespace qz::legacy
