#pragma once
// The XML tokenizer shared by E4X and the legacy XML document classes: cuts
// XML text into tags (with their attributes), text, CDATA sections,
// comments, processing instructions, DOCTYPE and XML declarations, and
// decodes character and entity references. A forgiving scanner, not a
// validating parser: no DTD, no character classes in names, any text
// between tags. Malformed input is reported through negative codes; the
// tokenizer never raises errors itself and never recurses.
//
// Used on the thread that has entered the core's GC. Tokens and the
// tokenizer live on the C++ stack (the stack scan keeps their strings
// alive), or inside a collected object that traces them.

#include <cstdint>

#include "vm/containers/VmLists.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Token kinds (the legacy classes expose these numbers).
enum class XmlTokenKind : int32_t {
  None = 0,
  Tag = 1,
  Text = 3,
  CData = 4,
  ProcessingInstruction = 7,
  Comment = 8,
  Doctype = 10,
  XmlDeclaration = 13,
};

/// nextToken results.
namespace xml_token {
inline constexpr int32_t kToken = 0;
inline constexpr int32_t kEnd = -1;
inline constexpr int32_t kUnterminatedCData = -2;
inline constexpr int32_t kUnterminatedXmlDeclaration = -3;
inline constexpr int32_t kUnterminatedDoctype = -4;
inline constexpr int32_t kUnterminatedComment = -5;
inline constexpr int32_t kMalformedElement = -6;
inline constexpr int32_t kUnterminatedAttribute = -8;
inline constexpr int32_t kUnterminatedProcessingInstruction = -11;
}  // namespace xml_token

/// One token. `text` is the tag name as written (an end tag keeps its "/",
/// interned), the decoded text, or a section's body. `attributes` holds
/// name and value strings alternately (names interned).
struct XmlToken {
  explicit XmlToken(GC* gc) : attributes(gc, 0) {}
  String* text = nullptr;
  XmlTokenKind kind = XmlTokenKind::None;
  bool emptyElement = false;
  RcPointerList attributes;

  uint32_t attributeCount() const { return attributes.length() / 2; }
  String* attributeName(uint32_t i) const { return static_cast<String*>(attributes.at(2 * i)); }
  String* attributeValue(uint32_t i) const { return static_cast<String*>(attributes.at(2 * i + 1)); }
  /// Pair at `*cursor` (advanced by 2); false past the end.
  bool nextAttribute(uint32_t* cursor, String** name, String** value) const;
};

class XmlTokenizer {
 public:
  /// Over `text` (null reads as empty), position 0. Unless behaviour flag
  /// 0x0080 of the calling code is set, the text ends at its first U+0000.
  XmlTokenizer(VmCore* core, String* text);

  /// Back to position 0 with `ignoreWhite`; trimText is untouched.
  void setOptions(bool ignoreWhite);
  void setTrimText(bool on) { trimText_ = on; }
  bool ignoreWhite() const { return ignoreWhite_; }

  /// The next token into `token`: 0, -1 at the end, or a negative error
  /// code (xml_token). Allocates strings; runs no script.
  int32_t nextToken(XmlToken& token);

  /// Decodes the references of text[start, end) that are well formed;
  /// everything else is copied. Interned when asked.
  enum class Intern { No, Yes };
  String* decodeRange(int32_t start, int32_t end, Intern intern);

  String* text() const { return text_; }
  int32_t position() const { return position_; }

 private:
  template <class Unit>
  int32_t scan(const Unit* u, XmlToken& token);
  template <class Unit>
  String* decode(const Unit* u, int32_t start, int32_t end, Intern intern);

  VmCore* core_;
  String* text_;            ///< the text scanned (kept alive by the caller)
  int32_t length_ = 0;      ///< units scanned (up to a cut at U+0000)
  int32_t position_ = 0;    ///< next unread unit
  bool ignoreWhite_ = false;
  bool trimText_ = false;
};

/// True for TAB, LF, CR and SPACE: the only whitespace XML text knows here.
inline bool isXmlWhitespace(uint32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

}  // namespace qz
