// The XML tokenizer: one pass over the text's 8-bit or 16-bit units.
#include "vm/xml/XmlTokenizer.h"

#include <string>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz {

namespace {

// Behaviour bit: text after a U+0000 is kept.
constexpr uint32_t kBehaviorKeepTextAfterNul = 0x0080;

// Units are compared with the literal's bytes widened as unsigned, so one helper serves 8-bit and
// 16-bit text. A literal that would run past `length` fails instead of reading beyond the scanned
// part.
template <class Unit>
bool matchesAt(const Unit* u, int32_t length, int32_t at, const char* lit) {
  for (int32_t i = 0; lit[i]; ++i) {
    if (at + i >= length || u[at + i] != static_cast<unsigned char>(lit[i])) return false;
  }
  return true;
}

template <class Unit>
int32_t find(const Unit* u, int32_t length, int32_t from, const char* lit) {
  char16_t first = static_cast<unsigned char>(lit[0]);
  for (int32_t i = from; i < length; ++i) {
    if (u[i] == first && matchesAt(u, length, i, lit)) return i;
  }
  return -1;
}

int32_t hexValue(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  return -1;
}

// The six entities every core knows.
template <class Unit>
int32_t entityValue(const Unit* body, int32_t n) {
  // A match needs both the body and the table name to end together: "am" stops with "p" left over
  // and fails, as does any name with extra letters.
  struct Entity {
    const char* name;
    char16_t value;
  };
  static constexpr Entity kEntities[] = {{"amp", u'&'}, {"quot", u'"'}, {"apos", u'\''},
                                         {"lt", u'<'},  {"gt", u'>'},   {"nbsp", u'\u00A0'}};
  for (const Entity& e : kEntities) {
    int32_t i = 0;
    while (i < n && e.name[i] && body[i] == static_cast<unsigned char>(e.name[i])) ++i;
    if (i == n && !e.name[i]) return e.value;
  }
  return -1;
}

// The character a reference body (the text between "&" and ";") stands
// for, or -1 when it stays verbatim.
template <class Unit>
int32_t referenceValue(const Unit* body, int32_t n) {
  // Bodies of zero or one unit stay verbatim, which also makes the read of body[1] below valid.
  if (n <= 1) return -1;
  if (body[0] == '#') {
    // "#x" alone is not taken as hex; its "x" then fails as a decimal digit, so "&#x;" is copied
    // as written.
    bool hex = body[1] == 'x' && n > 2;
    int32_t value = 0;
    for (int32_t i = hex ? 2 : 1; i < n; ++i) {
      int32_t d = hex ? hexValue(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
      if (d < 0) return -1;
      value = value * (hex ? 16 : 10) + d;
      // Checked after each digit, so `value` cannot overflow and the result fits one 16-bit unit.
      // "#x41" goes 4, then 4 * 16 + 1 = 65, which is "A"; "#65536" is rejected on its last digit.
      if (value >= 0x10000) return -1;
    }
    return value;
  }
  // The table's names have two to four letters, so other lengths skip the lookup.
  if (n >= 2 && n <= 4) return entityValue(body, n);
  return -1;
}

}  // namespace

bool XmlToken::nextAttribute(uint32_t* cursor, String** name, String** value) const {
  // Needs a whole name and value pair at the cursor. With two attributes the list holds four
  // strings: cursors 0 and 2 succeed, 4 ends the walk.
  if (*cursor + 1 >= attributes.length()) return false;
  *name = static_cast<String*>(attributes.at(*cursor));
  *value = static_cast<String*>(attributes.at(*cursor + 1));
  *cursor += 2;
  return true;
}

XmlTokenizer::XmlTokenizer(VmCore* core, String* text) : core_(core), text_(text ? text : core->emptyStr) {
  text_->flatten();
  length_ = text_->length();
  // Only the scan length is shortened; text_ stays whole, so offsets found while scanning remain
  // valid for substring.
  if ((core->currentBehaviorFlags() & kBehaviorKeepTextAfterNul) == 0) {
    int32_t nul = text_->indexOfUnit(0);
    if (nul >= 0) length_ = nul;
  }
}

void XmlTokenizer::setOptions(bool ignoreWhite) {
  position_ = 0;
  ignoreWhite_ = ignoreWhite;
}

// Resets the token so it can be reused across calls, then picks the scan for the string's unit
// width. After an error position_ is not moved past the bad construct, so calling again reports
// the same error; a caller must stop on a negative code.
int32_t XmlTokenizer::nextToken(XmlToken& token) {
  // 1.
  token.text = nullptr;
  token.kind = XmlTokenKind::None;
  token.emptyElement = false;
  token.attributes.clear();
  if (position_ >= length_) return xml_token::kEnd;
  if (text_->is8Bit()) return scan(text_->units8(), token);
  return scan(text_->units16(), token);
}

template <class Unit>
int32_t XmlTokenizer::scan(const Unit* u, XmlToken& token) {
  const int32_t n = length_;
  int32_t p = position_;
  // 2.
  if (ignoreWhite_) {
    while (p < n && isXmlWhitespace(u[p])) ++p;
    // Stored at once, so skipped whitespace stays consumed even if the markup after it is
    // malformed.
    position_ = p;
    if (p >= n) return xml_token::kEnd;
  }
  // 4. Text up to the next "<".
  if (u[p] != '<') {
    int32_t end = p;
    while (end < n && u[end] != '<') ++end;
    String* t = decodeRange(p, end, Intern::No);
    // Trimming works on the decoded text, so whitespace written as a reference, such as "&#32;",
    // is trimmed too. With trimText_ off, only the leading whitespace skipped above is lost.
    if (ignoreWhite_ && trimText_) {
      int32_t a = 0;
      int32_t b = t->length();
      while (a < b && isXmlWhitespace(t->charCodeAt(a))) ++a;
      while (b > a && isXmlWhitespace(t->charCodeAt(b - 1))) --b;
      if (a != 0 || b != t->length()) t = t->substring(a, b);
    }
    token.text = t;
    token.kind = XmlTokenKind::Text;
    position_ = end;
    return xml_token::kToken;
  }
  // A section from `open` to the next `close`: the text between them
  // (kXmlDeclaration keeps "xml" and what follows "<?").
  auto section = [&](int32_t openLength, const char* close, int32_t closeLength, XmlTokenKind kind,
                     int32_t textStart, int32_t unterminated) {
    // The search starts behind the opening mark, so the two cannot overlap: "<!-->" is an
    // unterminated comment, not an empty one.
    int32_t at = find(u, n, p + openLength, close);
    if (at < 0) return unterminated;
    token.text = text_->substring(textStart, at);
    token.kind = kind;
    position_ = at + closeLength;
    return xml_token::kToken;
  };
  // 3a. XML declaration.
  if (matchesAt(u, n, p, "<?xml ")) {
    // Tested before the general "<?" case, which would match too. The literal includes a space, so
    // "<?xml-stylesheet" falls through to the processing instruction.
    return section(6, "?>", 2, XmlTokenKind::XmlDeclaration, p + 2, xml_token::kUnterminatedXmlDeclaration);
  }
  // 3b. DOCTYPE, with its bracketed or nested parts.
  if (matchesAt(u, n, p, "<!DOCTYP")) {
    // Counts nested "<" after the opening one. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the inner pair
    // takes depth to 1 and back to 0, so the last ">" ends the token. The text keeps the outer
    // brackets, unlike the sections.
    int32_t depth = 0;
    for (int32_t i = p + 1; i < n; ++i) {
      if (u[i] == '<') {
        ++depth;
      } else if (u[i] == '>') {
        if (depth > 0) {
          --depth;
        } else {
          token.text = text_->substring(p, i + 1);
          token.kind = XmlTokenKind::Doctype;
          position_ = i + 1;
          return xml_token::kToken;
        }
      }
    }
    return xml_token::kUnterminatedDoctype;
  }
  // 3c. CDATA.
  if (matchesAt(u, n, p, "<![CDATA[")) {
    return section(9, "]]>", 3, XmlTokenKind::CData, p + 9, xml_token::kUnterminatedCData);
  }
  // 3d. Processing instruction.
  if (matchesAt(u, n, p, "<?")) {
    return section(2, "?>", 2, XmlTokenKind::ProcessingInstruction, p + 2,
                   xml_token::kUnterminatedProcessingInstruction);
  }
  // 3e. Comment.
  if (matchesAt(u, n, p + 1, "!--")) {
    return section(4, "-->", 3, XmlTokenKind::Comment, p + 4, xml_token::kUnterminatedComment);
  }
  ++p;
  // 3f. A tag.
  if (p >= n) return xml_token::kMalformedElement;
  int32_t nameStart = p;
  while (p < n && u[p] != '>' && !isXmlWhitespace(u[p]) && !(u[p] == '/' && p + 1 < n && u[p + 1] == '>')) ++p;
  // An empty name is malformed: "<>", "< a>" and "</>" all end here. In "</a>" the slash is not
  // followed by ">", so it becomes part of the name "/a".
  if (p >= n || p == nameStart) return xml_token::kMalformedElement;
  token.text = decodeRange(nameStart, p, Intern::Yes);
  token.kind = XmlTokenKind::Tag;
  auto skipWhite = [&] {
    while (p < n && isXmlWhitespace(u[p])) ++p;
    return p < n;
  };
  if (!skipWhite()) return xml_token::kMalformedElement;
  for (;;) {
    if (u[p] == '/' && p + 1 < n && u[p + 1] == '>') {
      token.emptyElement = true;
      // Steps onto the ">" so that both ways out of the loop leave p there, as the final p + 1
      // expects.
      ++p;
      break;
    }
    if (u[p] == '>') break;
    // An attribute: name, "=", quoted value.
    int32_t attrStart = p;
    while (p < n && u[p] != '=' && u[p] != '>' && !isXmlWhitespace(u[p])) ++p;
    if (p >= n || p == attrStart) return xml_token::kMalformedElement;
    int32_t attrEnd = p;
    if (!skipWhite() || u[p] != '=') return xml_token::kMalformedElement;
    ++p;
    if (!skipWhite()) return xml_token::kMalformedElement;
    Unit quote = u[p];
    if (quote != '"' && quote != '\'') return xml_token::kMalformedElement;
    int32_t valueStart = ++p;
    while (p < n && u[p] != quote) {
      // A raw "<" ends the value as unterminated, so a missing closing quote is caught at the next
      // tag instead of swallowing it.
      if (u[p] == '<') return xml_token::kUnterminatedAttribute;
      ++p;
    }
    if (p >= n) return xml_token::kUnterminatedAttribute;
    // Name and value are added together, only once the closing quote is found, so the list keeps
    // its alternating pairs even when a later attribute fails.
    token.attributes.add(decodeRange(attrStart, attrEnd, Intern::Yes));
    token.attributes.add(decodeRange(valueStart, p, Intern::No));
    ++p;
    if (!skipWhite()) return xml_token::kMalformedElement;
  }
  position_ = p + 1;
  return xml_token::kToken;
}

String* XmlTokenizer::decodeRange(int32_t start, int32_t end, Intern intern) {
  if (start >= end) return core_->emptyStr;
  if (text_->is8Bit()) return decode(text_->units8(), start, end, intern);
  return decode(text_->units16(), start, end, intern);
}

template <class Unit>
String* XmlTokenizer::decode(const Unit* u, int32_t start, int32_t end, Intern intern) {
  // 1. Nothing to decode.
  int32_t amp = start;
  while (amp < end && u[amp] != '&') ++amp;
  if (amp == end) {
    return intern == Intern::Yes ? core_->internSubstring(text_, start, end) : text_->substring(start, end);
  }
  // 2-6. Copy, decoding each well-formed reference.
  std::u16string out;
  // A decoded reference takes at least four units and yields one, so the source length is always
  // enough room.
  out.reserve(static_cast<size_t>(end - start));
  // Start of the run not yet written to `out`. For "a&lt;b" the reference at 1 flushes "a", adds
  // "<" and moves `copied` to 5; the loop after it adds "b". A rejected reference leaves `copied`
  // alone, so it goes out verbatim with the next run.
  int32_t copied = start;
  while (amp < end) {
    int32_t semi = amp + 1;
    while (semi < end && u[semi] != ';') ++semi;
    if (semi >= end) break;
    int32_t value = referenceValue(u + amp + 1, semi - amp - 1);
    if (value >= 0) {
      for (int32_t i = copied; i < amp; ++i) out.push_back(static_cast<char16_t>(u[i]));
      out.push_back(static_cast<char16_t>(value));
      copied = semi + 1;
    }
    amp = semi + 1;
    while (amp < end && u[amp] != '&') ++amp;
  }
  for (int32_t i = copied; i < end; ++i) out.push_back(static_cast<char16_t>(u[i]));
  int32_t length = static_cast<int32_t>(out.size());
  if (intern == Intern::Yes) return core_->internUtf16Chars(out.data(), length);
  return core_->makeStringFrom16Bit(out.data(), length);
}

}  // namespace qz
