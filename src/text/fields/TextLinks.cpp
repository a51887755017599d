// Links of an HTML field under the pointer: the character a point falls on,
// the run of neighbours sharing its URL, and the hover and active styles a
// style sheet gives that run while the pointer is over it.

#include <algorithm>
#include <cstring>

#include "text/fields/TextFieldCore.h"
#include "text/fields/TextFormatRecord.h"

namespace qz {

namespace {

const CharRecord* recordAt(const TextFieldCore& field, int64_t index) {
  const auto [line, offset] = field.lineOf(index);
  if (line < 0 || line >= field.lineCount() || offset < 0 || offset >= field.lines[size_t(line)]->count())
    return nullptr;
  return &field.lines[size_t(line)]->chars[size_t(offset)];
}

bool sameUrl(const ECharFormat& a, const ECharFormat& b) {
  return a.url.length() == b.url.length() && std::memcmp(a.url.text(), b.url.text(), size_t(a.url.length())) == 0;
}

}  // namespace

int64_t TextFieldCore::charUnderPoint(int32_t x, int32_t y) {
  if (!(flags & kHtml) || lines.empty()) return -1;
  const SRECT& r = textRect;
  if (x < r.xmin || x > r.xmax || y < r.ymin || y > r.ymax) return -1;
  bool below = false;
  const int32_t line = lineAtY(y, &below);
  if (below || line < 0 || line >= lineCount()) return -1;
  int32_t end = 0;
  charX(line, 0, &end);
  const int32_t at = x + hScroll;
  if (at >= end) return -1;
  const int32_t o = charAtX(line, at) - 1;
  if (o < 0 || o >= lines[size_t(line)]->count()) return -1;
  return indexOf(line, o);
}

bool TextFieldCore::linkRange(int64_t index, int64_t* start, int64_t* end) const {
  const CharRecord* c = recordAt(*this, index);
  if (!c) return false;
  const ECharFormat& format = charFormat(c->charFormat);
  if (format.url.length() == 0) return false;
  auto linked = [&](int64_t i) {
    const CharRecord* n = recordAt(*this, i);
    return n && sameUrl(charFormat(n->charFormat), format);
  };
  int64_t a = index, b = index + 1;
  while (a > 0 && linked(a - 1)) --a;
  while (b < textLength && linked(b)) ++b;
  *start = a;
  *end = b;
  return true;
}

bool TextFieldCore::updateLinkHover(int32_t x, int32_t y, bool over, bool buttonDown) {
  // 1. The link under the point, if any.
  LinkHover now;
  const int64_t at = over ? charUnderPoint(x, y) : -1;
  if (at >= 0 && linkRange(at, &now.start, &now.end)) now.kind = buttonDown ? 2 : 1;
  if (now.kind == linkHover.kind && now.start == linkHover.start && now.end == linkHover.end) return false;
  // 2. The characters of the link left behind get their own formats back, and their lines are placed again.
  if (!linkHover.saved.empty()) {
    int64_t i = linkHover.start;
    for (const CharRecord& saved : linkHover.saved) {
      const auto [line, offset] = lineOf(i++);
      if (line < 0 || line >= lineCount() || offset < 0 || offset >= lines[size_t(line)]->count()) break;
      CharRecord& c = lines[size_t(line)]->chars[size_t(offset)];
      if (c.code != saved.code) break;  // the text changed under the link
      c.charFormat = saved.charFormat;
      c.paraFormat = saved.paraFormat;
      lines[size_t(line)]->invalidate();
    }
    relayoutFrom(std::max(lineOf(linkHover.start).first - 1, 0), 0);
  }
  linkHover = now;
  if (now.kind == 0) return true;
  // 3. The new link's characters are kept, then styled by the sheet.
  for (int64_t i = now.start; i < now.end; ++i)
    if (const CharRecord* c = recordAt(*this, i)) linkHover.saved.push_back(*c);
  if (hasStyleSheet && styleSheet) {
    TextFormatRecord style;
    // May run script: the sheet's styles object is script's.
    if (styleSheet->style(now.kind == 2 ? "a:active" : "a:hover", &style))
      style.applyToRange(*this, now.start, now.end, governingSwfVersion() >= 12);
  }
  return true;
}

}  // namespace qz
