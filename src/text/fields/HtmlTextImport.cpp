// The characters and formats of a field's HTML text: the markup is cut into
// text runs and tags by the player's tag scanner; the tags push and pop
// formats on a stack (a pop restores what the push saw), set the insertion
// format's face, size, colour, style bits and link, the paragraph's
// alignment, margins, indents, leading, tab stops and bullet, and stand for
// line breaks and tabs. Unclosed tags leave their formats in force for
// what is typed or appended, not for the next markup set.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory/base/XmlTagScanner.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

namespace qz {

namespace {

// Only `name` is folded to lower case, so `tag` has to be given in lower case. The fold covers
// ASCII letters and nothing else.
bool nameIs(const char* name, const char* tag) {
  for (; *name && *tag; ++name, ++tag) {
    const char a = (*name >= 'A' && *name <= 'Z') ? char(*name + 32) : *name;
    if (a != *tag) return false;
  }
  // The loop stops at the end of the shorter string, so the names match only if both ended there:
  // "b" against "br" compares 0 with 'r' and fails.
  return *name == *tag;
}

std::string lowered(const char* s) {
  // A null pointer counts as an empty string, which lets callers pass a missing attribute straight
  // in.
  std::string out(s ? s : "");
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}

// A number after optional white space and sign; false without a digit.
bool readNumber(const char* s, int base, long* out) {
  if (!s) return false;
  while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r') ++s;
  const char* start = s;
  if (*s == '+' || *s == '-') ++s;
  const char* digits = s;
  long value = 0;
  for (;; ++s) {
    int d = -1;
    if (*s >= '0' && *s <= '9') d = *s - '0';
    else if (base == 16 && *s >= 'a' && *s <= 'f') d = *s - 'a' + 10;
    else if (base == 16 && *s >= 'A' && *s <= 'F') d = *s - 'A' + 10;
    // The first character that is no digit ends the number without an error, so "12px" reads as
    // 12.
    if (d < 0) break;
    if (value < (1L << 40)) value = value * base + d;
  }
  // Without a digit `*out` is not written, and the caller's old value stands.
  if (s == digits) return false;
  *out = *start == '-' ? -value : value;
  return true;
}

int32_t alignOf(const char* value) {
  // A missing or unknown value gives 0, the same as "left".
  const std::string v = lowered(value);
  if (v == "right") return 1;
  if (v == "center") return 2;
  if (v == "justify") return 3;
  return 0;
}

}  // namespace

// The tags change newTextFormat and defaultParagraph directly; the stack holds only the copies to
// put back. Each text run is stored with the formats in force at that moment, and the field's
// lines are replaced once, after the last tag.
void TextFieldCore::importHtmlText(std::string_view markup) {
  const int32_t v = governingSwfVersion();
  // The old images go before the scan, because img tags below add to the same list and a later
  // clearing would drop the new ones.
  removeImages(0, INT64_MAX);
  // Paragraph breaks of p, br and li: always before SWF 7, later only in a multiline field.
  const bool breaks = v < 7 || (flags & kMultiline);
  // Tags the last import left open stop at its end: this text starts from the formats that one began with.
  if (htmlFormatCarried) {
    // This has to come before the bottom stack entry is made. After "<b>x" the insertion format is
    // still bold, and the entry would otherwise take bold as the base of the new text.
    newTextFormat = htmlBaseFormat;
    defaultParagraph = htmlBaseParagraph;
    htmlFormatCarried = false;
  }
  // The two formats are those in force before the element opened, not the element's own, so
  // closing it is a plain copy back.
  struct Entry {
    std::string name;
    ECharFormat format;
    ParagraphFormat paragraph;
    int32_t display = 0;  ///< 0 block, 1 inline, 2 none, 3 other.
  };
  std::vector<Entry> stack;
  stack.push_back(Entry{std::string(), newTextFormat, defaultParagraph, 0});
  // The format a paragraph's line feed will carry. In `<p><font size="20">x</font></p>` the end of
  // font stores the size 20 format here, and the end of p gives it to the line feed although font
  // is already popped.
  ECharFormat closing = newTextFormat;
  bool paragraphOpen = false, styled = false;
  std::vector<CharRecord> records;
  auto hidden = [&] { return stack.back().display == 2; };
  auto insert = [&](std::u16string_view units) {
    // An empty run leaves before the formats are interned, so it registers none.
    if (units.empty()) return;
    const uint16_t c = internCharFormat(newTextFormat), p = internParagraphFormat(defaultParagraph);
    for (char16_t u : units) records.push_back(CharRecord{u, c, p});
  };
  // Empty text does not count as open, so a first p or li puts no blank line at the top.
  auto endsOpen = [&] { return !records.empty() && records.back().code != 10 && records.back().code != 13; };
  // Call this before changing any format for the tag; otherwise the pop brings back the changed
  // one.
  auto push = [&](const char* name) { stack.push_back(Entry{name, newTextFormat, defaultParagraph, 0}); };
  // A pop restores the formats the entry saw; the bottom entry stays.
  auto pop = [&] {
    if (stack.size() <= 1) return;
    newTextFormat = stack.back().format;
    defaultParagraph = stack.back().paragraph;
    stack.pop_back();
  };
  // The attached sheet's style `name` into the insertion formats; its display kind to the top entry.
  auto applyStyle = [&](const std::string& name) {
    TextFormatRecord style;
    // Without a sheet or a matching style nothing has been touched yet, so callers can try another
    // name.
    if (!styleSheet || !styleSheet->style(name, &style)) return false;
    style.applyTo(newTextFormat, v, v >= 12);
    style.applyTo(defaultParagraph);
    newTextFormat.invalidateMetrics();
    // The display kind goes to the top entry, so the element must be pushed before its style is
    // applied; otherwise its parent would be marked.
    stack.back().display = style.display == 1 ? 1 : style.display == 2 ? 2 : 0;
    return true;
  };
  auto applyClass = [&](XmlTag& t) {
    const char* cls = t.getAttribute("class");
    return cls && applyStyle("." + lowered(cls));
  };
  auto popIf = [&](const char* name) {
    // Only the top entry can match. In "<b><i>x</b>" the top is "i", so the end of b pops nothing
    // and both formats stay.
    if (stack.size() > 1 && stack.back().name == name) pop();
  };
  // The paragraph's end takes `format`; its line feed goes in inside a pushed and popped entry.
  auto endParagraph = [&](const ECharFormat& format, bool lineFeed) {
    // The format is set before the push, so the pop leaves `format` in force; the caller then pops
    // the paragraph itself.
    newTextFormat = format;
    push("");
    if (lineFeed) insert(u"\n");
    pop();
  };
  // The scanner takes a null-terminated string, which a string_view does not promise. The copy
  // lives as long as the scan.
  const std::string text(markup);
  XmlTagScanner scanner;
  scanner.setText(text.c_str(), v, false, XmlTagScanner::CopyText::No, v == 6 || v == 7);
  scanner.setCondenseWhite(condenseWhite);
  XmlTag tag;
  // A damaged tag ends the import; what came before it stays.
  while (scanner.nextTag(&tag) == kXmlOk) {
    if (tag.kind == kXmlText) {
      if (hidden()) continue;
      std::u16string units = decodeBytes(tag.text ? tag.text : "");
      // White space that spans two runs shrinks to what the first one held: "a <b> b</b>" becomes
      // "a b".
      if (v >= 8 && condenseWhite && (records.empty() || records.back().code == 9 || records.back().code == 10 ||
                                      records.back().code == 13 || records.back().code == 32)) {
        size_t k = 0;
        while (k < units.size() && (units[k] == 9 || units[k] == 10 || units[k] == 13 || units[k] == 32)) ++k;
        units.erase(0, k);
      }
      insert(units);
      continue;
    }
    if (tag.kind != kXmlElement || !tag.text) continue;
    const char* name = tag.text;
    if (nameIs(name, "p")) {
      // This line feed goes in before the push, so it takes the formats from outside the new
      // paragraph.
      if (htmlParagraphBehavior && (flags & kMultiline) && endsOpen()) insert(u"\n");
      push("p");
      // The "body" style is tried only when there is no "p" style. The class goes over either, and
      // the align attribute comes last and wins.
      styled = applyStyle("p") || applyStyle("body");
      if (applyClass(tag)) styled = true;
      if (const char* a = tag.getAttribute("align")) defaultParagraph.align = alignOf(a);
      paragraphOpen = true;
    } else if (nameIs(name, "/p")) {
      // A styled paragraph ends in its own format; an unstyled one ends in that of the font or
      // span closed last, if there was one.
      if (styled) closing = newTextFormat;
      // The line feed goes in before the p entry is popped, so it still carries this paragraph's
      // alignment.
      if (paragraphOpen) endParagraph(closing, breaks);
      popIf("p");
      paragraphOpen = styled = false;
    } else if (nameIs(name, "br")) {
      if (!hidden() && breaks) insert(u"\n");
    } else if (nameIs(name, "sbr")) {
      // Unlike br, this does not look at `breaks`, so the carriage return goes in for a
      // single-line field too.
      if (!hidden()) insert(u"\r");
    } else if (nameIs(name, "tab")) {
      if (!hidden()) insert(u"\t");
    } else if (nameIs(name, "a")) {
      push("a");
      applyStyle("a:link");
      applyClass(tag);
      if (const char* href = tag.getAttribute("href")) newTextFormat.setUrl(href, v >= 8);
      if (const char* target = tag.getAttribute("target")) newTextFormat.setTarget(target);
    } else if (nameIs(name, "font")) {
      push("font");
      if (const char* face = tag.getAttribute("face")) newTextFormat.setFace(face, v);
      if (const char* color = tag.getAttribute("color")) {
        long n = 0;
        // "#FF0000" becomes 0xFFFF0000, with the top byte filled in. A value without "#" leaves
        // the colour in force.
        if (color[0] == '#' && readNumber(color + 1, 16, &n)) newTextFormat.color = uint32_t(n) | 0xFF000000u;
      }
      if (const char* size = tag.getAttribute("size")) {
        long n = 0;
        if (readNumber(size, 10, &n)) {
          // Sizes are kept in twentieths and stored negative: "12" gives 240, stored as -240.
          int64_t s = 20 * int64_t(n);
          const char* first = size;
          while (*first == ' ' || *first == '\t') ++first;
          // A sign makes the size relative to the one in force, whose stored value is negative,
          // hence the abs. With -240 in force, "+2" gives 40 + 240 = 280 and "-2" gives 200.
          if (*first == '+' || *first == '-') s += std::abs(int64_t(newTextFormat.size));
          // 2540 is 127 * 20, so sizes stop at 127 below SWF 12. The lower limit of 20 keeps a
          // size of at least 1.
          if (v < 12) s = std::min<int64_t>(s, 2540);
          s = std::clamp<int64_t>(s, 20, INT32_MAX);
          newTextFormat.size = int32_t(-s);
        }
      }
      if (v >= 8) {
        double spacing = 0;
        if (tag.getAttributeNumber("letterspacing", &spacing))
          newTextFormat.letterSpacing = int32_t(std::nearbyint(spacing * 20));
        if (const char* kerning = tag.getAttribute("kerning")) {
          long n = 0;
          // "true" or a non-zero number sets the flag and 0 clears it; other values keep what was
          // inherited.
          if (lowered(kerning) == "true") newTextFormat.flags |= ECharFormat::kKerning;
          else if (readNumber(kerning, 10, &n))
            newTextFormat.flags = n ? (newTextFormat.flags | ECharFormat::kKerning)
                                    : (newTextFormat.flags & ~ECharFormat::kKerning);
        }
      }
      newTextFormat.invalidateMetrics();
    } else if (nameIs(name, "b") || nameIs(name, "i") || nameIs(name, "u")) {
      // The entry is named in lower case because popIf compares exactly; "<B>" is then closed by
      // "</b>".
      const std::string n = lowered(name);
      push(n.c_str());
      newTextFormat.flags |= n == "b" ? ECharFormat::kBold : n == "i" ? ECharFormat::kItalic : ECharFormat::kUnderline;
      newTextFormat.invalidateMetrics();
    } else if (nameIs(name, "/b") || nameIs(name, "/i") || nameIs(name, "/a") || nameIs(name, "/u") ||
               nameIs(name, "/textformat")) {
      popIf(lowered(name + 1).c_str());
    } else if (nameIs(name, "/font") || nameIs(name, "/span")) {
      // Taken before the pop, which would replace this format with the outer one.
      closing = newTextFormat;
      popIf(lowered(name + 1).c_str());
    } else if (nameIs(name, "li")) {
      if (endsOpen() && !hidden() && breaks) insert(u"\n");
      push("li");
      defaultParagraph.bullet = true;
    } else if (nameIs(name, "/li")) {
      if (styled) closing = newTextFormat;
      if (stack.size() > 1 && stack.back().name == "li") {
        // The break goes in before the pop, so it belongs to the bulleted paragraph.
        if (!hidden() && breaks) insert(u"\n");
        pop();
      }
      styled = false;
    } else if (nameIs(name, "textformat")) {
      push("textformat");
      int32_t n = 0;
      // Lengths are scaled by 20, so a margin of 10 is stored as 200. An absent attribute keeps
      // the inherited value.
      if (tag.getAttributeInt("leftmargin", &n)) defaultParagraph.leftMargin = 20 * n;
      if (tag.getAttributeInt("rightmargin", &n)) defaultParagraph.rightMargin = 20 * n;
      if (tag.getAttributeInt("indent", &n)) defaultParagraph.indent = 20 * n;
      if (tag.getAttributeInt("blockindent", &n)) defaultParagraph.blockIndent = uint32_t(20 * n);
      if (tag.getAttributeInt("leading", &n)) defaultParagraph.leading = 20 * n;
      if (const char* stops = tag.getAttribute("tabstops")) defaultParagraph.parseTabStops(stops);
    } else if (nameIs(name, "img")) {
      // An image (SWF 7 on): one small space stands for it, with the tag's text in its format.
      const char* src = tag.getAttribute("src");
      // A refused image leaves before anything is pushed or added. Without a host there is no
      // check of the source.
      if (v < 7 || !src || (imageHost && !imageHost->allowsImageSource(src))) continue;
      auto image = std::make_unique<EmbeddedImage>();
      // The index that the placeholder space takes when it is inserted below.
      image->position = int64_t(records.size());
      image->atStart = records.empty();
      image->source = src;
      static const char* const kFiles[] = {".jpg", ".JPG", ".png", ".PNG", ".gif", ".GIF", ".swf", ".SWF"};
      const std::string source = src;
      for (const char* suffix : kFiles) {
        const size_t n = std::strlen(suffix);
        if (source.size() >= n && source.compare(source.size() - n, n, suffix) == 0) image->isFile = true;
      }
      // The tag is written anew with its attributes in a fixed order. The image's numbers are
      // clamped at 0 while the text keeps them as read: a width of -5 gives 0 and WIDTH="-5".
      std::string text = "<IMG SRC=\"" + source + "\"";
      int32_t n = 0;
      if (tag.getAttributeInt("width", &n)) {
        image->width = std::max(n, 0);
        text += " WIDTH=\"" + std::to_string(n) + "\"";
      }
      if (tag.getAttributeInt("height", &n)) {
        image->height = std::max(n, 0);
        text += " HEIGHT=\"" + std::to_string(n) + "\"";
      }
      if (const char* alt = tag.getAttribute("alt")) {
        image->alt = alt;
        text += std::string(" ALT=\"") + alt + "\"";
      }
      if (const char* id = tag.getAttribute("id")) {
        image->id = id;
        image->hasId = true;
        text += std::string(" ID=\"") + id + "\"";
      }
      if (const char* align = tag.getAttribute("align")) {
        image->alignRight = std::strcmp(align, "right") == 0;
        text += image->alignRight ? " ALIGN=\"right\"" : " ALIGN=\"left\"";
      }
      if (tag.getAttributeInt("vspace", &n)) {
        image->vspace = std::max(n, 0);
        text += " VSPACE=\"" + std::to_string(n) + "\"";
      }
      if (tag.getAttributeInt("hspace", &n)) {
        image->hspace = std::max(n, 0);
        text += " HSPACE=\"" + std::to_string(n) + "\"";
      }
      if (const char* check = tag.getAttribute("checkpolicyfile"); check && lowered(check) == "true") {
        image->checkPolicyFile = true;
        text += " CHECKPOLICYFILE=\"true\"";
      }
      text += ">";
      // An image inside an a element takes over the link set on the insertion format.
      if (newTextFormat.url.length() > 0)
        image->url.assign(newTextFormat.url.text(), size_t(newTextFormat.url.length()));
      image->target = newTextFormat.target;
      // The push and pop keep the image tag and the tiny size of 40 twentieths from spilling into
      // the text that follows.
      push("img");
      newTextFormat.imageTag.assign(text.c_str(), int32_t(text.size()));
      newTextFormat.size = -40;
      newTextFormat.invalidateMetrics();
      if (!hidden()) insert(u" ");
      pop();
      images.push_back(std::move(image));
    } else if (nameIs(name, "span")) {
      push("span");
      // A class whose style is a block still leaves a span inline, as 0 is raised to 1; a display
      // of none stays 2.
      if (applyClass(tag)) stack.back().display = std::max(stack.back().display, 1);
    } else if (name[0] == '/' && stack.size() > 1 && stack.back().name == lowered(name + 1)) {
      // The end of an element no table names closes it.
      const int32_t display = stack.back().display;
      if (display == 1) closing = newTextFormat;
      // This is the end of a block. It asks for the line feed without looking at `breaks`, unlike
      // the end of p.
      if (display != 1 && display != 3) {
        if (styled) closing = newTextFormat;
        if (paragraphOpen) endParagraph(closing, true);
        paragraphOpen = styled = false;
      }
      pop();
    } else if (name[0] != '/' && styleSheet) {
      // An element the sheet names takes its style (a block by default); others change nothing.
      push(lowered(name).c_str());
      const bool found = applyStyle(lowered(name));
      // applyClass stands first so that it runs even when the element's own style was found; the
      // other order would skip the class.
      if (applyClass(tag) || found) {
        if (stack.back().display == 0) {
          if (htmlParagraphBehavior && (flags & kMultiline) && endsOpen()) insert(u"\n");
          paragraphOpen = true;
          styled = true;
        }
      } else {
        // Marks an element without a style, so that its end tag neither ends a paragraph nor
        // changes `closing`.
        stack.back().display = 3;
      }
    }
  }
  replaceAllRecords(records);
  // Something was left open. The formats in force stay for typing, and the bottom entry is saved
  // as the start for the next import.
  if (stack.size() > 1) {
    htmlBaseFormat = stack.front().format;
    htmlBaseParagraph = stack.front().paragraph;
    htmlFormatCarried = true;
  }
}

}  // namespace qz
