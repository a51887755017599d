// The characters of a field's HTML text: the markup is cut into text runs
// and tags by the player's tag scanner; the tags that stand for characters
// become them.

#include <cstring>
#include <string>
#include <vector>

#include "memory/base/XmlTagScanner.h"
#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

bool nameIs(const char* name, const char* tag) {
  for (; *name && *tag; ++name, ++tag) {
    const char a = (*name >= 'A' && *name <= 'Z') ? char(*name + 32) : *name;
    if (a != *tag) return false;
  }
  return *name == *tag;
}

}  // namespace

void TextFieldCore::importHtmlText(std::string_view markup) {
  const int32_t v = governingSwfVersion();
  // Paragraph breaks of p, br and li: always before SWF 7, later only in a multiline field.
  const bool breaks = v < 7 || (flags & kMultiline);
  std::u16string units;
  auto endsOpen = [&] { return !units.empty() && units.back() != u'\n' && units.back() != u'\r'; };
  const std::string text(markup);
  XmlTagScanner scanner;
  scanner.setText(text.c_str(), v, false, XmlTagScanner::CopyText::No, v == 6 || v == 7);
  scanner.setCondenseWhite(condenseWhite);
  // The names of the open elements, innermost last.
  std::vector<std::string> open;
  bool paragraphOpen = false;
  XmlTag tag;
  // A damaged tag ends the import; what came before it stays.
  while (scanner.nextTag(&tag) == kXmlOk) {
    if (tag.kind == kXmlText) {
      units += decodeBytes(tag.text ? tag.text : "");
      continue;
    }
    if (tag.kind != kXmlElement || !tag.text) continue;
    const char* name = tag.text;
    auto popIf = [&](const char* n) {
      if (!open.empty() && open.back() == n) open.pop_back();
    };
    if (nameIs(name, "p")) {
      open.push_back("p");
      paragraphOpen = true;
    } else if (nameIs(name, "/p")) {
      if (paragraphOpen && breaks) units += u'\n';
      popIf("p");
      paragraphOpen = false;
    } else if (nameIs(name, "br")) {
      if (breaks) units += u'\n';
    } else if (nameIs(name, "sbr")) {
      units += u'\r';
    } else if (nameIs(name, "tab")) {
      units += u'\t';
    } else if (nameIs(name, "li")) {
      if (endsOpen() && breaks) units += u'\n';
      open.push_back("li");
    } else if (nameIs(name, "/li")) {
      if (!open.empty() && open.back() == "li") {
        if (breaks) units += u'\n';
        open.pop_back();
      }
    } else {
      // FIXME: formats, links, style classes and images come with character formats and embedded images.
      for (const char* n : {"a", "font", "b", "i", "u", "textformat", "span"}) {
        if (nameIs(name, n)) open.push_back(n);
        else if (name[0] == '/' && nameIs(name + 1, n)) popIf(n);
      }
    }
  }
  replaceAllUnits(units);
}

}  // namespace qz
