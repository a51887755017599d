#pragma once

#include <cstdint>

namespace qz {

/// Token kinds of XmlTag::kind.
enum XmlTagKind : int32_t {
  kXmlElement = 1,         ///< start, empty-element or end tag (end tags keep their '/')
  kXmlText = 3,            ///< text run, entities decoded
  kXmlDeclaration = 4,     ///< "<?xml ... ?>" whole
  kXmlDoctype = 5,         ///< "<!DOCTYPE ... >" whole
  kXmlCData = 6,           ///< content of a CDATA section
};

/// Result codes of XmlTagScanner::nextTag.
enum XmlScanResult : int {
  kXmlOk = 0,
  kXmlEnd = -1,
  kXmlUnterminatedCData = -2,
  kXmlUnterminatedDeclaration = -3,
  kXmlUnterminatedDoctype = -4,
  kXmlUnterminatedComment = -5,
  kXmlMalformedElement = -6,
  kXmlNoMemory = -7,
  kXmlBadAttributeValue = -8,
};

/// Entity table: entries of one replacement byte, the entity name and a 0
/// byte, ended by an empty entry. The player's table: amp, quot, apos, lt,
/// gt and nbsp (0xA0).
extern const char kXmlDefaultEntities[];

/// One attribute of an XmlTag; name and value are runtime-allocated and
/// owned by the tag.
struct XmlAttribute {
  XmlAttribute* next;
  char* name;
  char* value;
};

/// One token read by XmlTagScanner. Owns its text (when not inline) and its
/// attributes; attributes are listed in reverse document order.
struct XmlTag {
  XmlTag();
  ~XmlTag();
  XmlTag(const XmlTag&) = delete;
  XmlTag& operator=(const XmlTag&) = delete;

  /// Frees text and attributes; kind and selfClosing become 0.
  void clear();
  /// Links a new attribute at the head; takes ownership of both strings
  /// (frees them when no node can be had).
  void addAttribute(char* name, char* value);
  /// The value of the first attribute whose name matches ignoring ASCII
  /// case, or null.
  const char* getAttribute(const char* name) const;
  /// True when found and its value reads as a decimal number.
  bool getAttributeNumber(const char* name, double* out) const;
  /// True when found and its value reads as a decimal integer.
  bool getAttributeInt(const char* name, int32_t* out) const;

  char inlineText[32];          ///< Holds texts of up to 31 bytes.
  char* text;                   ///< inlineText or an owned copy; null when cleared.
  int32_t kind;                 ///< XmlTagKind, 0 when cleared.
  int32_t selfClosing;          ///< 1 when an element ended with "/>".
  XmlAttribute* attributes;     ///< Owned list, newest first.
};

/// The player's small, forgiving XML tokenizer: cuts a NUL-terminated text
/// into tags and text runs, one per call, decoding character entities; it
/// builds no tree. SWF version 6 and later means UTF-8 text, earlier
/// versions text in the system code page.
/// One scanner and its tags belong to one thread.
class XmlTagScanner {
 public:
  XmlTagScanner() = default;
  ~XmlTagScanner();
  XmlTagScanner(const XmlTagScanner&) = delete;
  XmlTagScanner& operator=(const XmlTagScanner&) = delete;

  enum class CopyText : uint8_t { No, Yes };

  /// Starts scanning text (a copy of it with CopyText::Yes, else the
  /// caller's text, which must outlive the scan).
  void setText(const char* text, int32_t swfVersion, bool useCodePage, CopyText copy, bool ignoreWhite);
  /// Reads one token into tag (cleared first); an XmlScanResult. On an
  /// error the cursor stays where the error was found.
  int nextTag(XmlTag* tag, const char* entities = kXmlDefaultEntities);
  /// Decodes character entities of text in place (the text never grows).
  /// Numeric references outside Unicode, surrogates and 0 become U+FFFD
  /// in UTF-8 text and '?' in code-page text.
  void decodeEntities(char* text, const char* entities) const;

  /// Collapse white-space runs of text runs into one space.
  void setCondenseWhite(bool on) { condenseWhite_ = on; }
  /// The next character to read (null when no text is set).
  const char* cursor() const { return cursor_; }

 private:
  int storeText(XmlTag* tag, const char* begin, const char* end, bool decode, bool condense);
  char* copyDecoded(const char* begin, const char* end) const;
  int readElement(XmlTag* tag, const char* p);
  bool decodeNumeric(const char* name, const char* nameEnd, char** out, const char* limit) const;

  char* text_ = nullptr;        ///< Scanned text; owned when ownsText_.
  bool ownsText_ = false;
  const char* cursor_ = nullptr;
  bool ignoreWhite_ = false;
  int32_t swfVersion_ = 0;
  bool useCodePage_ = false;
  bool condenseWhite_ = false;
  const char* currentEntities_ = kXmlDefaultEntities;  ///< Table of the running nextTag.
};

}  // namespace qz
