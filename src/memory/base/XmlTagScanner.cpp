#include "memory/base/XmlTagScanner.h"

#include <cstring>

#include "memory/base/CStringUtil.h"
#include "memory/base/LegacyNumberText.h"
#include "memory/base/TextEncoding.h"
#include "memory/base/internal/StreamRuntime.h"
#include "memory/base/internal/XmlCodePage.h"

namespace qz {

using base_internal::kAllocMayFail;
using base_internal::rtAlloc;
using base_internal::rtFree;

const char kXmlDefaultEntities[] = "&amp\0\"quot\0'apos\0<lt\0>gt\0\xA0nbsp\0";

namespace {

constexpr size_t kInlineTextMax = 31;
constexpr uint32_t kMaxCodePoint = 0x10FFFF;

bool isWhite(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool startsWithIgnoreCase(const char* p, const char* prefix) {
  for (; *prefix; ++p, ++prefix)
    if (lowerAscii(*p) != lowerAscii(*prefix)) return false;
  return true;
}

// Entity names compare ignoring ASCII case; name is not NUL-terminated.
bool entityNameEquals(const char* name, size_t len, const char* entry) {
  size_t i = 0;
  for (; i < len; ++i)
    if (!entry[i] || lowerAscii(name[i]) != lowerAscii(entry[i])) return false;
  return entry[i] == 0;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whole code points through the UTF-16 encoder: values above 0xFFFF as a
// surrogate pair. out has room for 4 bytes.
size_t encodeUtf8(uint32_t v, char* out) {
  char16_t unit = char16_t(v), following = 0;
  if (v >= 0x10000) {
    unit = char16_t(0xD800 + ((v - 0x10000) >> 10));
    following = char16_t(0xDC00 + ((v - 0x10000) & 0x3FF));
  }
  auto* o = reinterpret_cast<uint8_t*>(out);
  return size_t(utf8EncodeCodePoint(unit, following, o, o + 4));
}

char* copyRange(const char* begin, const char* end) {
  size_t n = size_t(end - begin);
  auto* copy = static_cast<char*>(rtAlloc(n + 1, kAllocMayFail));
  if (!copy) return nullptr;
  std::memcpy(copy, begin, n);
  copy[n] = 0;
  return copy;
}

}  // namespace

// ---- XmlTag ----

XmlTag::XmlTag() : inlineText{}, text(nullptr), kind(0), selfClosing(0), attributes(nullptr) {}

XmlTag::~XmlTag() { clear(); }

void XmlTag::clear() {
  if (text != inlineText) rtFree(text);
  text = nullptr;
  inlineText[0] = 0;
  while (attributes) {
    XmlAttribute* next = attributes->next;
    rtFree(attributes->name);
    rtFree(attributes->value);
    rtFree(attributes);
    attributes = next;
  }
  kind = 0;
  selfClosing = 0;
}

void XmlTag::addAttribute(char* name, char* value) {
  auto* node = static_cast<XmlAttribute*>(rtAlloc(sizeof(XmlAttribute), kAllocMayFail));
  if (!node) {
    rtFree(name);
    rtFree(value);
    return;
  }
  node->next = attributes;
  node->name = name;
  node->value = value;
  attributes = node;
}

const char* XmlTag::getAttribute(const char* name) const {
  for (const XmlAttribute* a = attributes; a; a = a->next)
    if (equalsIgnoreCase(a->name, name)) return a->value;
  return nullptr;
}

bool XmlTag::getAttributeNumber(const char* name, double* out) const {
  const char* value = getAttribute(name);
  return value && parseDecimalCString(value, out, TrailingText::Allowed);
}

bool XmlTag::getAttributeInt(const char* name, int32_t* out) const {
  const char* value = getAttribute(name);
  return value && parseIntegerInRadix(value, out, 10, TrailingText::Allowed);
}

// ---- XmlTagScanner ----

XmlTagScanner::~XmlTagScanner() {
  if (ownsText_) rtFree(text_);
}

void XmlTagScanner::setText(const char* text, int32_t swfVersion, bool useCodePage, CopyText copy, bool ignoreWhite) {
  if (ownsText_) rtFree(text_);
  text_ = nullptr;
  ownsText_ = false;
  if (text && copy == CopyText::Yes) {
    size_t n = std::strlen(text);
    text_ = static_cast<char*>(rtAlloc(n + 1, 0));
    std::memcpy(text_, text, n + 1);
    ownsText_ = true;
  } else {
    text_ = const_cast<char*>(text);  // read only; never written
  }
  cursor_ = text_;
  swfVersion_ = swfVersion;
  ignoreWhite_ = ignoreWhite;
  if (swfVersion >= 6) useCodePage_ = useCodePage;
}

// Decodes one numeric reference ('#' digits or '#x' hex digits between name
// and nameEnd) at *out. False when the name is not a well-formed number; the
// caller then keeps the '&'. limit is the '&' itself: what is written never
// passes the reference's own bytes.
bool XmlTagScanner::decodeNumeric(const char* name, const char* nameEnd, char** out, const char* limit) const {
  const char* p = name + 1;
  bool hex = p < nameEnd && *p == 'x';
  if (hex) ++p;
  if (p == nameEnd) return false;
  // Saturate instead of wrapping so that huge numbers stay invalid.
  uint32_t v = 0;
  bool tooBig = false;
  for (; p < nameEnd; ++p) {
    int d = hex ? hexDigit(*p) : ((*p >= '0' && *p <= '9') ? *p - '0' : -1);
    if (d < 0) return false;
    if (!tooBig) {
      v = v * (hex ? 16 : 10) + uint32_t(d);
      if (v > kMaxCodePoint) tooBig = true;
    }
  }
  const size_t room = size_t(nameEnd + 1 - limit);  // "&...;" bytes
  char* o = *out;
  const bool codePage = swfVersion_ <= 5 || useCodePage_;
  if (codePage) {
    // Code-page text holds at most 16-bit values, as one byte or a
    // high/low pair; a 0 byte would cut the text short.
    char bytes[3] = {0, 0, 0};
    bool valid = !tooBig && v != 0 && v <= 0xFFFF && (v < 256 || (v & 0xFF) != 0);
    if (!valid) {
      bytes[0] = '?';
    } else if (v < 256) {
      bytes[0] = char(v);
    } else {
      bytes[0] = char(v >> 8);
      bytes[1] = char(v & 0xFF);
    }
    if (swfVersion_ <= 5) {
      size_t n = std::strlen(bytes);
      std::memcpy(o, bytes, n);
      *out = o + n;
      return true;
    }
    char* utf8 = base_internal::xmlCodePageToUtf8(bytes);
    size_t n = std::strlen(utf8);
    if (n > room) {
      *o = '?';
      n = 1;
    } else {
      std::memcpy(o, utf8, n);
    }
    rtFree(utf8);
    *out = o + n;
    return true;
  }
  // UTF-8 text: whole code points; 0, surrogates and values beyond Unicode
  // become U+FFFD.
  if (tooBig || v == 0 || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  *out = o + encodeUtf8(v, o);
  return true;
}

void XmlTagScanner::decodeEntities(char* text, const char* entities) const {
  if (!text) return;
  char* out = text;
  const char* in = text;
  const char* semi = nullptr;  // next ';' at or after in, cached
  bool noMoreSemi = false;
  while (*in) {
    if (*in == '&' && !noMoreSemi) {
      if (!semi || semi <= in) {
        semi = std::strchr(in + 1, ';');
        if (!semi) noMoreSemi = true;
      }
      if (semi) {
        const char* name = in + 1;
        size_t len = size_t(semi - name);
        bool done = false;
        if (len > 0 && name[0] == '#') {
          done = decodeNumeric(name, semi, &out, in);
        } else if (len > 0 && entities) {
          for (const char* e = entities; *e; e += std::strlen(e + 1) + 2) {
            if (entityNameEquals(name, len, e + 1)) {
              *out++ = *e;
              done = true;
              break;
            }
          }
        }
        if (done) {
          in = semi + 1;
          continue;
        }
      }
    }
    *out++ = *in++;
  }
  *out = 0;
}

char* XmlTagScanner::copyDecoded(const char* begin, const char* end) const {
  char* copy = copyRange(begin, end);
  if (copy) decodeEntities(copy, currentEntities_);
  return copy;
}

// Stores [begin, end) as the tag's text, optionally condensing white space
// and decoding entities.
int XmlTagScanner::storeText(XmlTag* tag, const char* begin, const char* end, bool decode, bool condense) {
  char* copy = copyRange(begin, end);
  if (!copy) return kXmlNoMemory;
  if (condense) {
    char* o = copy;
    bool inRun = false;
    for (const char* p = copy; *p; ++p) {
      if (isWhite(*p)) {
        if (!inRun) *o++ = ' ';
        inRun = true;
      } else {
        *o++ = *p;
        inRun = false;
      }
    }
    *o = 0;
  }
  if (decode) decodeEntities(copy, currentEntities_);
  size_t n = std::strlen(copy);
  if (n <= kInlineTextMax) {
    std::memcpy(tag->inlineText, copy, n + 1);
    rtFree(copy);
    tag->text = tag->inlineText;
  } else {
    tag->text = copy;
  }
  return kXmlOk;
}

int XmlTagScanner::readElement(XmlTag* tag, const char* p) {
  // The name runs to white space, '>' or "/>".
  const char* name = p + 1;
  const char* q = name;
  while (*q && !isWhite(*q) && *q != '>' && !(q[0] == '/' && q[1] == '>')) ++q;
  if (!*q || q == name) {
    cursor_ = q;
    return kXmlMalformedElement;
  }
  tag->kind = kXmlElement;
  if (int rc = storeText(tag, name, q, true, false); rc != kXmlOk) {
    cursor_ = q;
    return rc;
  }
  for (;;) {
    // 1. White space, then the end of the tag.
    while (isWhite(*q)) ++q;
    if (!*q) {
      cursor_ = q;
      return kXmlMalformedElement;
    }
    if (q[0] == '/' && q[1] == '>') {
      tag->selfClosing = 1;
      cursor_ = q + 2;
      return kXmlOk;
    }
    if (*q == '>') {
      cursor_ = q + 1;
      return kXmlOk;
    }
    // 2. The attribute name.
    const char* attrName = q;
    while (*q && !isWhite(*q) && *q != '=' && *q != '>') ++q;
    if (!*q || q == attrName) {
      cursor_ = q;
      return kXmlMalformedElement;
    }
    const char* attrNameEnd = q;
    // 3. '=' and an opening quote.
    while (isWhite(*q)) ++q;
    if (*q != '=') {
      cursor_ = q;
      return kXmlMalformedElement;
    }
    ++q;
    while (isWhite(*q)) ++q;
    if (*q != '"' && *q != '\'') {
      cursor_ = q;
      return kXmlMalformedElement;
    }
    // 4. The value up to the same quote.
    const char quote = *q++;
    const char* value = q;
    while (*q != quote) {
      if (!*q || *q == '<' || (swfVersion_ < 7 && (*q == '\n' || *q == '\r'))) {
        cursor_ = q;
        return kXmlBadAttributeValue;
      }
      ++q;
    }
    char* nameCopy = copyDecoded(attrName, attrNameEnd);
    char* valueCopy = nameCopy ? copyDecoded(value, q) : nullptr;
    if (nameCopy && valueCopy) {
      tag->addAttribute(nameCopy, valueCopy);
    } else {
      rtFree(nameCopy);  // no memory: the attribute is dropped
    }
    ++q;
  }
}

int XmlTagScanner::nextTag(XmlTag* tag, const char* entities) {
  tag->clear();
  currentEntities_ = entities;
  for (;;) {
    // 1. End of the text.
    if (!cursor_ || !*cursor_) return kXmlEnd;
    const char* p = cursor_;
    // 2. Stand-alone white space between tags.
    if (ignoreWhite_) {
      const char* q = p;
      while (isWhite(*q)) ++q;
      if (*q == '<' || !*q) {
        p = cursor_ = q;
        if (!*q) {
          if (swfVersion_ >= 6) return kXmlEnd;
          tag->kind = kXmlText;
          return storeText(tag, q, q, false, false);
        }
      }
    }
    // 3. A text run.
    if (*p != '<') {
      const char* q = p;
      while (*q && *q != '<') ++q;
      tag->kind = kXmlText;
      cursor_ = q;
      return storeText(tag, p, q, true, condenseWhite_);
    }
    // 4. XML declaration, whole.
    if (startsWithIgnoreCase(p, "<?xml")) {
      const char* end = std::strstr(p + 5, "?>");
      if (!end) {
        cursor_ = p + std::strlen(p);
        return kXmlUnterminatedDeclaration;
      }
      tag->kind = kXmlDeclaration;
      cursor_ = end + 2;
      return storeText(tag, p, end + 2, false, false);
    }
    // 5. Document type declaration, with nested brackets.
    if (startsWithIgnoreCase(p, "<!DOCTYPE")) {
      const char* q = p + 9;
      int depth = 1;
      for (; *q; ++q) {
        if (*q == '<') ++depth;
        if (*q == '>' && --depth == 0) break;
      }
      if (!*q) {
        cursor_ = q;
        return kXmlUnterminatedDoctype;
      }
      tag->kind = kXmlDoctype;
      cursor_ = q + 1;
      return storeText(tag, p, q + 1, false, false);
    }
    // 6. CDATA section, not decoded.
    if (startsWithIgnoreCase(p, "<![CDATA[")) {
      const char* end = std::strstr(p + 9, "]]>");
      if (!end) {
        cursor_ = p + std::strlen(p);
        return kXmlUnterminatedCData;
      }
      tag->kind = kXmlCData;
      cursor_ = end + 3;
      return storeText(tag, p + 9, end, false, false);
    }
    // 7. Comments give no token.
    if (std::strncmp(p, "<!--", 4) == 0) {
      const char* end = std::strstr(p + 4, "-->");
      if (!end) {
        cursor_ = p + std::strlen(p);
        return kXmlUnterminatedComment;
      }
      cursor_ = end + 3;
      continue;
    }
    // 8. An element.
    return readElement(tag, p);
  }
}

}  // namespace qz
