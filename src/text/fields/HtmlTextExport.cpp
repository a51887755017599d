// A field's text as the HTML its importer reads: upper-case markup with
// every format attribute written at each paragraph's start, FONT tags kept
// on a stack so that returning to an enclosing format closes only what lies
// above it, and the five entity characters escaped in text and attribute
// values alike.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

constexpr size_t kMaxOpenFonts = 256;
const char* const kAlignNames[] = {"LEFT", "RIGHT", "CENTER", "JUSTIFY"};

std::string faceOf(const ECharFormat& f, int32_t v) {
  const PryleString& face = f.font->faceFor(v);
  return face.length() > 0 ? std::string(face.text(), size_t(face.length())) : std::string();
}

bool sameCaseless(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Integral values in decimal, others with 15 significant digits.
std::string legacyNumber(double d) {
  char buffer[40];
  if (d == double(int64_t(d))) std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(d));
  else std::snprintf(buffer, sizeof buffer, "%.15g", d);
  return buffer;
}

// A surrogate without its partner takes the three-byte branch like any other value there: D800
// becomes ED A0 80.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The entity of a character that would start or end markup, or null.
const char* markupEntity(uint16_t c) {
  switch (c) {
    case '&': return "&amp;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

// An attribute value with the characters that would end or break it written
// as entities, which the importer decodes: a link, target or face holding a
// quote or '<' must read back as itself, not as other markup. Line ends go as
// numeric references, which older content's attribute values cannot hold raw.
std::string attributeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    if (const char* entity = markupEntity(uint8_t(c))) {
      out += entity;
    } else if (c == '\n') {
      out += "&#10;";
    } else if (c == '\r') {
      out += "&#13;";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Clamps the range to the text, then walks the records once, writing tags as paragraphs start and
// end and as the format index changes. openFormat is the format whose link and style tags are
// open, -1 for none; fontStack holds the formats whose FONT tags are open, innermost last. The
// governing version selects the dialect: TEXTFORMAT, LI and UTF-8 from 6 on, another FONT closing
// count and image position from 8 on.
std::string TextFieldCore::exportHtml(int64_t first, int64_t end) const {
  std::string out;
  if (end > textLength) end = textLength;
  if (first < 0) first = 0;
  if (first >= end) return out;
  const int32_t v = governingSwfVersion();
  std::vector<int32_t> fontStack;
  int32_t openFormat = -1;
  bool inParagraph = false, listItem = false, textFormatOpen = false;
  // Closes in the reverse of the order in which step 2 opens: A, B, I, U. It leaves openFormat
  // alone, so the caller must set it afterwards or the same tags would be closed twice.
  auto closeStyles = [&] {
    if (openFormat < 0) return;
    const ECharFormat& f = charFormat(uint16_t(openFormat));
    if (f.flags & ECharFormat::kUnderline) out += "</U>";
    if (f.flags & ECharFormat::kItalic) out += "</I>";
    if (f.flags & ECharFormat::kBold) out += "</B>";
    if (f.url.length() > 0) out += "</A>";
  };
  auto closeFonts = [&] {
    for (size_t i = 0; i < fontStack.size(); ++i) out += "</FONT>";
    fontStack.clear();
  };
  int64_t at = 0;
  for (const auto& line : lines) {
    for (int32_t k = 0; k < line->count() && at < end; ++k, ++at) {
      // Skipped characters still count in at. Since inParagraph starts false, a range that begins
      // inside a paragraph opens with its own paragraph and format tags.
      if (at < first) continue;
      const CharRecord& r = line->chars[size_t(k)];
      // 1. A paragraph's start.
      if (!inParagraph) {
        const ParagraphFormat& p = paragraphFormat(r.paraFormat);
        listItem = false;
        bool paragraphTag = true;
        if (v >= 6) {
          // The previous TEXTFORMAT stays open past its paragraph's end and is closed here or
          // after the loop, so it encloses the whole P or LI.
          if (textFormatOpen) out += "</TEXTFORMAT>";
          textFormatOpen = !p.isDefault();
          if (textFormatOpen) {
            out += "<TEXTFORMAT";
            auto attribute = [&](const char* name, int64_t twips) {
              // The remainder of the division is dropped: 50 twips are written as 2. Zero leaves
              // the attribute out.
              if (twips != 0) out += std::string(" ") + name + "=\"" + std::to_string(twips / 20) + "\"";
            };
            attribute("LEFTMARGIN", p.leftMargin);
            attribute("RIGHTMARGIN", p.rightMargin);
            attribute("INDENT", p.indent);
            attribute("LEADING", p.leading);
            attribute("BLOCKINDENT", int64_t(p.blockIndent));
            if (!p.tabStops.empty()) out += " TABSTOPS=\"" + p.printTabStops() + "\"";
            out += ">";
          }
          if (p.bullet) {
            out += "<LI>";
            listItem = true;
            paragraphTag = false;
          }
        }
        if (paragraphTag) {
          out += "<P ALIGN=\"";
          if (p.align >= 0 && p.align <= 3) out += kAlignNames[p.align];
          out += "\">";
        }
        inParagraph = true;
        // Forces step 2 for the first character, where the five comparison flags stay true and the
        // FONT tag carries all its attributes.
        openFormat = -1;
      }
      // 2. A change of format.
      if (int32_t(r.charFormat) != openFormat) {
        const ECharFormat& f = charFormat(r.charFormat);
        bool face = true, size = true, color = true, spacing = true, kerning = true;
        if (openFormat >= 0) {
          closeStyles();
          const ECharFormat& o = charFormat(uint16_t(openFormat));
          face = !sameCaseless(faceOf(o, v), faceOf(f, v));
          size = o.size != f.size;
          color = o.color != f.color;
          spacing = o.letterSpacing != f.letterSpacing;
          kerning = (o.flags & ECharFormat::kKerning) != (f.flags & ECharFormat::kKerning);
        }
        // A change in just the link, image or style bits leaves the FONT stack as it is.
        if (face || size || color || spacing || kerning) {
          int32_t found = -1;
          for (int32_t i = int32_t(fontStack.size()) - 1; i >= 0; --i)
            if (fontStack[size_t(i)] == int32_t(r.charFormat)) {
              found = i;
              break;
            }
          if (found >= 0) {
            const size_t n = fontStack.size();
            // From version 8 on this closes what lies above the match: with four tags open and the
            // match at index 0, three close and one stays. Below 8 it is half the entries from the
            // match upward, rounded up, so the same stack closes two and keeps two.
            const size_t closed = v >= 8 ? n - 1 - size_t(found) : (n - size_t(found) + 1) / 2;
            for (size_t i = 0; i < closed; ++i) out += "</FONT>";
            fontStack.resize(n - closed);
          } else {
            if (fontStack.size() < kMaxOpenFonts) fontStack.push_back(r.charFormat);
            out += "<FONT";
            if (face) out += " FACE=\"" + attributeText(faceOf(f, v)) + "\"";
            if (size) {
              // Negative sizes are twips, so -240 gives 12; positive ones are divided by 10, so
              // 120 gives 12 too. Widening before the negation keeps the smallest int32 from
              // overflowing.
              const uint32_t points = f.size < 0 ? uint32_t(-int64_t(f.size)) / 20 : uint32_t(f.size) / 10;
              out += " SIZE=\"" + std::to_string(points) + "\"";
            }
            if (color) {
              // Seven characters and the terminator fill the buffer exactly. Alpha is left out:
              // 0xFF3366CC is written as #3366CC.
              char hex[8];
              std::snprintf(hex, sizeof hex, "#%02X%02X%02X", (f.color >> 16) & 0xFF, (f.color >> 8) & 0xFF,
                            f.color & 0xFF);
              out += std::string(" COLOR=\"") + hex + "\"";
            }
            if (spacing) out += " LETTERSPACING=\"" + legacyNumber(f.letterSpacing / 20.0) + "\"";
            if (kerning) out += std::string(" KERNING=\"") + ((f.flags & ECharFormat::kKerning) ? "1" : "0") + "\"";
            out += ">";
          }
        }
        // The image text is markup itself and goes out unescaped. Below 8 it precedes the link,
        // from 8 on it sits inside it.
        if (v < 8 && f.imageTag.length() > 0) out.append(f.imageTag.text(), size_t(f.imageTag.length()));
        if (f.url.length() > 0)
          out += "<A HREF=\"" + attributeText(std::string_view(f.url.text(), size_t(f.url.length()))) +
                 "\" TARGET=\"" + attributeText(f.target) + "\">";
        if (v >= 8 && f.imageTag.length() > 0) out.append(f.imageTag.text(), size_t(f.imageTag.length()));
        if (f.flags & ECharFormat::kBold) out += "<B>";
        if (f.flags & ECharFormat::kItalic) out += "<I>";
        if (f.flags & ECharFormat::kUnderline) out += "<U>";
        openFormat = r.charFormat;
      }
      // 3. A line break ends the paragraph.
      if (r.code == 10 || r.code == 13) {
        // The break itself opened a paragraph if none was open, so an empty line still yields one.
        // The next paragraph waits for another character, so a break at the end adds no empty one.
        closeStyles();
        closeFonts();
        out += listItem ? "</LI>" : "</P>";
        openFormat = -1;
        inParagraph = false;
        continue;
      }
      // The character.
      const uint16_t c = r.code;
      if (const char* entity = markupEntity(c)) {
        out += entity;
        continue;
      }
      if (v < 6) {
        // A unit above 255 goes out as two bytes, the high one first: 0x82A0 gives 82 A0.
        if (c >= 256) out.push_back(char(c >> 8));
        out.push_back(char(c & 0xFF));
        continue;
      }
      uint32_t cp = c;
      // Both halves must lie in the same line and inside the range; otherwise the high one is
      // encoded by itself. The extra steps of k and at keep the low half from being written again.
      if (c >= 0xD800 && c <= 0xDBFF && k + 1 < line->count() && at + 1 < end) {
        const uint16_t low = line->chars[size_t(k + 1)].code;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (low - 0xDC00u);
          ++k;
          ++at;
        }
      }
      appendUtf8(out, cp);
    }
    if (at >= end) break;
  }
  // 4. What is still open.
  closeStyles();
  // After a final line break the stack is empty and openFormat is -1, so just a TEXTFORMAT can
  // still be open.
  closeFonts();
  if (inParagraph) out += listItem ? "</LI>" : "</P>";
  if (textFormatOpen) out += "</TEXTFORMAT>";
  return out;
}

}  // namespace qz
