// Position queries of a classic text field: the line and character under a
// point, a character's box, and paragraph starts and lengths.

#include <algorithm>
#include <cmath>

#include "text/fields/TextFieldCore.h"

namespace qz {

namespace {

// Field twips to layout units and back for device fonts (the matrix's scales).
double scaleOf(const TextFieldCore& f, bool vertical) {
  // With embedded fonts the layout already works in field twips, so nothing is converted.
  if (f.usesEmbeddedFonts()) return 1;
  FixedMatrix m = f.deviceMatrix;
  if (!m.isFloat()) FixedMatrix::toFloat(m);
  double d[6];
  FixedMatrix::toDoubles(d, m);
  const double s = vertical ? d[3] : d[0];
  // The result is used as a divisor by charBounds and caretRectForHost, so a zero scale becomes 1.
  return s != 0 ? s : 1;
}

}  // namespace

int32_t TextFieldCore::lineAtY(int32_t y, bool* below) {
  if (below) *below = false;
  int64_t top = textRect.ymin;
  for (int32_t i = std::max(scrollLine, 0); i < lineCount(); ++i) {
    const FieldLineMetrics m = lineMetrics(i);
    // The walk stops at the line that reaches the rectangle's bottom edge, even if it shows only
    // in part, so lines scrolled out below are not found.
    const bool last = i == lineCount() - 1 || top + m.height >= textRect.ymax;
    if (y >= top && y < top + m.height) return i;
    if (last) {
      if (below) *below = y >= top + m.height;
      return i;
    }
    top += m.height;
  }
  return lineCount() - 1;
}

int64_t TextFieldCore::charIndexAtPoint(int32_t x, int32_t y) {
  if (lines.empty()) return 0;
  x = std::clamp(x, textRect.xmin, textRect.xmax);
  y = std::clamp(y, textRect.ymin, textRect.ymax);
  const int32_t line = lineAtY(y, nullptr);
  if (line < 0) return 0;
  // Line positions are unscrolled, so the horizontal scroll is added before comparing.
  const int32_t at = x + hScroll;
  int32_t o = charAtX(line, at);
  const int32_t n = lines[size_t(line)]->count();
  if (o > 0 && o <= n) {
    const int32_t left = int32_t(charX(line, o - 1)), right = int32_t(charX(line, o));
    // Picks the nearer edge of the character: between edges 100 and 200, a point at 140 gives the
    // index before it and one at 160 the index after it.
    if (at < (left + right) / 2) --o;
  }
  return indexOf(line, o);
}

// With `nearest`, a point off the text is still given an index; without it, a point outside the
// rectangle or beyond the line's ends gives -1.
int64_t TextFieldCore::charIndexAtPixel(double px, double py, bool nearest, int32_t* lineOut) {
  if (lineOut) *lineOut = -1;
  if (lines.empty()) return nearest ? 0 : -1;
  const int32_t v = governingSwfVersion();
  // A placed field from SWF 9 on measures from its text rectangle's corner, others from one pixel left and two up.
  const bool placed = definitionStatus != EditTextDefinition::Status::Missing;
  const double ox = placed && v >= 9 ? 1 : -1, oy = placed && v >= 9 ? -1 : -2;
  // One pixel is 20 twips: at scale 1, px 10 becomes 220 in a placed field from SWF 9 on and 180
  // otherwise.
  const int32_t x = int32_t(std::lround(20 * (px + ox) * scaleOf(*this, false)));
  const int32_t y = int32_t(std::lround(20 * (py + oy) * scaleOf(*this, true)));
  // x and y are still relative to the rectangle's corner here; the sums are 64-bit so that a
  // far-off point cannot overflow.
  if (!nearest && (textRect.xmin + int64_t(x) < textRect.xmin || textRect.xmin + int64_t(x) > textRect.xmax || y < 0 ||
                   textRect.ymin + int64_t(y) > textRect.ymax))
    return -1;
  bool below = false;
  const int32_t line = lineAtY(textRect.ymin + y, &below);
  if (lineOut) *lineOut = line;
  const int32_t at = textRect.xmin + x + hScroll;
  // Below the last visible line, the answer is the index just past that line's characters.
  if (nearest && below) return indexOf(line, 0) + lines[size_t(line)]->count();
  if (!nearest) {
    int32_t end = 0;
    const double start = charX(line, 0, &end);
    if (at < start || at > end) return -1;
  }
  const int32_t o = charAtX(line, at);
  int64_t first = 0;
  for (int32_t i = 0; i < line; ++i) first += lines[size_t(i)]->count();
  // charAtX answers one more than the offset of the character hit, so 0 and 1 both mean the line's
  // first character.
  return first + std::max(o - 1, 0);
}

// A caret box has no width and may stand at textLength, after the last character; a character box
// needs a character at `a`.
bool TextFieldCore::charBounds(int64_t a, bool caret, SRECT* out) {
  if (a < 0 || a > textLength || (a == textLength && !caret)) return false;
  const int32_t v = governingSwfVersion();
  int64_t y = textRect.ymin, start = 0;
  int32_t line = 0;
  for (; line < lineCount(); ++line) {
    const int32_t n = lines[size_t(line)]->count();
    // A caret at a line's end stays there if the line merely wrapped, but moves to the next line
    // after a break. After a four-character line, caret 4 is on that line when it wrapped and on
    // the following one when it ends with a break.
    if (a < start + n || (caret && a == start + n && (line == lineCount() - 1 || !lines[size_t(line)]->endsWithBreak())))
      break;
    // Before SWF 13 the lines scrolled off above still count towards y; caretRectForHost takes
    // them off again.
    if (v < 13 || line >= scrollLine) y += lineMetrics(line).height;
    start += n;
  }
  if (line >= lineCount()) return false;
  if (line < scrollLine || line > scrollLine + visibleLineCount()) return false;
  const double x = charX(line, int32_t(a - start));
  const double right = caret ? x : charX(line, int32_t(a - start + 1));
  // A character whose edges truncate to the same twip has no box.
  if (!caret && int32_t(x) == int32_t(right)) return false;
  const FieldLineMetrics m = lineMetrics(line);
  const double sx = scaleOf(*this, false), sy = scaleOf(*this, true);
  const int32_t shift = definitionStatus != EditTextDefinition::Status::Missing && v >= 9 ? 40 : 0;
  out->xmin = int32_t(std::lround(x / sx)) + shift;
  out->xmax = int32_t(std::lround(right / sx)) + shift;
  out->ymin = int32_t(std::lround(double(y) / sy)) + shift;
  out->ymax = int32_t(std::lround(double(y + m.ascent + m.descent) / sy)) + shift;
  return true;
}

bool TextFieldCore::caretRectForHost(SRECT* out) {
  SRECT r{};
  if (!charBounds(selectionEnd, true, &r)) return false;
  // The box as shown: less the horizontal scroll and, where the box counts them, the lines above the view.
  const int32_t dx = int32_t(std::lround(hScroll / scaleOf(*this, false)));
  int64_t above = 0;
  if (governingSwfVersion() < 13)
    for (int32_t i = 0; i < std::min(scrollLine, lineCount()); ++i) above += lineMetrics(i).height;
  const int32_t dy = int32_t(std::clamp<double>(std::lround(double(above) / scaleOf(*this, true)), -1e9, 1e9));
  const SRECT room{bounds.xmin + 40, bounds.xmax - 40, bounds.ymin + 40, bounds.ymax - 40};
  // std::clamp requires lo <= hi, which fails once the margins exceed the field's size; the low
  // edge is used then.
  auto cut = [](int32_t v, int32_t lo, int32_t hi) { return lo <= hi ? std::clamp(v, lo, hi) : lo; };
  out->xmin = cut(r.xmin - dx, room.xmin, room.xmax);
  out->xmax = cut(r.xmax - dx, room.xmin, room.xmax);
  out->ymin = cut(r.ymin - dy, room.ymin, room.ymax);
  out->ymax = cut(r.ymax - dy, room.ymin, room.ymax);
  return true;
}

// Walks back over wrapped lines until the line before is empty or ends with a break. An index
// equal to textLength is accepted.
int64_t TextFieldCore::paragraphStart(int64_t i) const {
  if (i < 0 || i > textLength) return -1;
  auto [line, offset] = lineOf(i);
  (void)offset;
  if (line >= lineCount()) return -1;
  while (line > 0 && lines[size_t(line - 1)]->count() > 0 && !lines[size_t(line - 1)]->endsWithBreak()) --line;
  int64_t at = 0;
  for (int32_t k = 0; k < line; ++k) at += lines[size_t(k)]->count();
  return at;
}

int64_t TextFieldCore::paragraphLength(int64_t i) const {
  const int64_t start = paragraphStart(i);
  if (start < 0) return -1;
  if (i >= textLength) return i - start;
  // The paragraph ends with the first line from i's on that has a break, is empty or is the last: one walk,
  // where asking each index's paragraph start took a long paragraph's length times its lines.
  const auto [line, offset] = lineOf(i);
  // The first index of i's line, from which whole line counts are added.
  int64_t end = i - offset;
  for (int32_t l = line; l < lineCount(); ++l) {
    const FieldLine& run = *lines[size_t(l)];
    end += run.count();
    if (run.count() == 0 || run.endsWithBreak()) break;
  }
  return std::min(end, textLength) - start;
}

}  // namespace qz
