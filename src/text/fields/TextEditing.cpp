// Editing a classic text field: the selection setter, deletion and
// insertion at the caret over the line store, the restriction, and the key
// binding and edit command tables that turn keys into edits.

#include "text/fields/TextEditing.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRestrict.h"
#include "text/fields/TextRunRenderer.h"

namespace qz {

namespace {

bool isBreak(char16_t c) { return c == 10 || c == 13; }
bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// A line's break is its last record, so this is the last offset a caret can take before the break.
int32_t textCount(const FieldLine& line) { return line.count() - (line.endsWithBreak() ? 1 : 0); }

char16_t otherCase(char16_t u) {
  if (u >= 'A' && u <= 'Z') return char16_t(u + 32);
  if (u >= 'a' && u <= 'z') return char16_t(u - 32);
  // 0 means that the unit has no other case; callers test for it.
  return 0;
}

// Whether the embedded font of the insertion format has a glyph for `u`.
bool hasGlyph(TextFieldCore& f, char16_t u) {
  // Without a renderer no glyph is reported as found.
  if (!f.renderer) return false;
  // The record's format indices are fillers; the font comes from the insertion format passed
  // beside it.
  CharRecord record{u, 0, 0};
  uint16_t* glyphs = f.renderer->glyphIndicesFor(f.newTextFormat, &record, 1);
  const bool found = glyphs && glyphs[0] != 0xFFFF;
  // The array belongs to this function once returned. It may be null, which delete[] accepts.
  delete[] glyphs;
  return found;
}

// A caret position between the halves of a surrogate pair moves left or right of the pair.
int64_t fixSurrogate(const TextFieldCore& f, int64_t p, bool rightward) {
  // With a pair at 4 and 5, position 5 becomes 4 or 6. The two ends of the text cannot split a
  // pair and are not tested.
  if (p > 0 && p < f.textLength && isHigh(f.codeAt(p - 1)) && isLow(f.codeAt(p))) return rightward ? p + 1 : p - 1;
  return p;
}

}  // namespace

// ---- Selection --------------------------------------------------------------------------------

void TextFieldCore::setSelection(int64_t a, int64_t b, CaretView view, bool takeFormat) {
  // `a` is the anchor and `b` the caret. They are clamped but not ordered, so the start may be
  // greater than the end when the selection runs backwards.
  a = std::clamp<int64_t>(a, 0, textLength);
  b = std::clamp<int64_t>(b, 0, textLength);
  selectionStart = a;
  selectionEnd = b;
  savedSelectionStart = a;
  savedSelectionEnd = b;
  auto [line, offset] = lineOf(b);
  // caretX is the column that moves up and down aim for. keepCaretX holds for a single call:
  // moveVertically sets it so that passing through a short line does not lose the column.
  if (!keepCaretX && line < lineCount()) caretX = int32_t(charX(line, offset));
  keepCaretX = false;
  // The character before the caret gives the format of what is typed next
  // (the first character when the caret is at the start).
  const int64_t m = std::max<int64_t>(b - 1, 0);
  // In an empty text m is 0 and so is textLength, and the insertion format stays as it is.
  if (takeFormat && m < textLength) {
    auto [l, o] = lineOf(m);
    if (l < lineCount() && o < lines[size_t(l)]->count()) {
      const CharRecord& r = lines[size_t(l)]->chars[size_t(o)];
      // The formats are saved only on the first take. Further caret moves would otherwise
      // overwrite them with formats picked up from the text, and restoreCaretFormat could not
      // bring back the field's own.
      if (!caretFormatTaken) {
        savedTextFormat = newTextFormat;
        savedParagraph = defaultParagraph;
      }
      newTextFormat = charFormat(r.charFormat);
      // Below SWF 9 the paragraph format is not taken from the text.
      if (governingSwfVersion() >= 9) defaultParagraph = paragraphFormat(r.paraFormat);
      caretFormatTaken = true;
    }
  }
  if (view == CaretView::Scroll) scrollCaretIntoView();
}

// Unit 0 keeps the range as given, 1 widens it to words and 2 to paragraphs; other units change
// nothing. The caller passes `a` and `b` in rising order, and the direction comes from `focus` and
// `anchor`.
void TextFieldCore::selectByUnit(int32_t unit, int64_t a, int64_t b) {
  int64_t start = a, end = b;
  // The unit at the end is the one of the character before it: an end already on a boundary stays there.
  const int64_t last = b > a ? b - 1 : b;
  CaretView view = CaretView::Scroll;
  if (unit == 0) {
    view = CaretView::Quiet;
  } else if (unit == 1 && (flags & kPassword)) {
    // A password field shows no words: its one word is the whole text.
    start = 0, end = textLength;
  } else if (unit == 1) {
    // The scan looks at the unit before its position, so a + 1 makes it start with the unit at
    // `a`. Starting from `a` on a word's first letter would find the word before.
    start = wordStartBefore(*this, std::min(a + 1, textLength));
    end = wordEndAfter(*this, last);
  } else if (unit == 2) {
    start = paragraphStart(a);
    const int64_t from = paragraphStart(last);
    // A negative result means there is no such paragraph, and the selection is left alone.
    if (start < 0 || from < 0) return;
    end = from + std::max<int64_t>(paragraphLength(last), 0);
  } else {
    return;
  }
  // The caret stays on the pointer's side, so a drag back past its press keeps the caret under the pointer.
  if (focus < anchor) std::swap(start, end);
  // For a word selection in a password field the insertion format is not taken from the text.
  setSelection(start, end, view, !(unit == 1 && (flags & kPassword)));
}

void TextFieldCore::restoreCaretFormat() {
  // Does nothing unless setSelection took a format, so it can be called more than once.
  if (!caretFormatTaken) return;
  newTextFormat = savedTextFormat;
  defaultParagraph = savedParagraph;
  caretFormatTaken = false;
}

void TextFieldCore::scrollCaretIntoView() {
  // The caret may stand after a final break, where no line exists yet; there is then nothing to
  // scroll to.
  auto [c, k] = lineOf(selectionEnd);
  if (c >= lineCount()) return;
  if (c < scrollLine) {
    scrollLine = c;
  } else {
    const int32_t v = visibleLineCount();
    if (c - scrollLine >= v) scrollLine = v == c + 1 ? 0 : std::max(0, std::min(maxScrollLine(), c - v + 1));
  }
  if (flags & kWordWrap) return;
  const int32_t width = textRect.xmax - textRect.xmin;
  if (textWidth() < width) {
    setHScroll(0);
    return;
  }
  // A step is a quarter of the width, such as 100 for 400, and 16 for fields of at most 67 units.
  const int32_t step = width > 67 ? width / 4 : 16;
  const bool right = defaultParagraph.align == 1;
  const int32_t x = int32_t(charX(c, k)) - hScroll;
  const int32_t left = textRect.xmin;
  // The caret has to stay 4 units inside the right edge, or 1 when right-aligned. An autosized
  // field from SWF 9 uses the edge itself.
  const int32_t limit = autoSize != 0 && governingSwfVersion() >= 9 ? textRect.xmax : textRect.xmax - (right ? 1 : 4);
  // Rounding up to whole steps keeps the text from shifting with each typed character: an overrun
  // of 130 with a step of 100 scrolls by 200.
  auto roundUp = [step](int32_t d) { return (d + step - 1) / step * step; };
  if (x < left) setHScroll(hScroll - (right ? left - x : roundUp(left - x)));
  else if (x < limit) {
    // Right-aligned text is pulled back so that the caret sits on the limit: x = 300 with a limit
    // of 396 changes the scroll by -96.
    if (right) setHScroll(hScroll + (x - limit));
  } else if (x > limit) {
    setHScroll(hScroll + (right ? x - limit : roundUp(x - limit)));
  }
}

bool TextFieldCore::autoScrollTick(int32_t x, int32_t y, int32_t now) {
  // 1. Only outside the text rectangle, and 2. one step in 100 ms.
  if (flags & kNoSelect) return false;
  const SRECT& r = textRect;
  if (x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax) return false;
  // INT32_MIN stands for "not scrolled yet". The subtraction is done in 64 bits so that distant
  // times cannot overflow; a gap of 99 waits and 100 goes on.
  if (lastAutoScrollTime != INT32_MIN && int64_t(now) - lastAutoScrollTime <= 99) return false;
  // The time is taken even if no scrolling follows, for instance at the last line.
  lastAutoScrollTime = now;
  // 3. A line up or down.
  const int32_t line = scrollLine, h = hScroll;
  if (y < r.ymin && scrollLine > 0) --scrollLine;
  else if (y > r.ymax && scrollLine < maxScrollLine()) ++scrollLine;
  // 4. Sideways on the caret's line, without word wrap.
  if (!(flags & kWordWrap)) {
    const auto [c, k] = lineOf(selectionEnd);
    if (c < lineCount()) {
      const FieldLine& l = *lines[size_t(c)];
      const int32_t length = l.count() - (l.endsWithBreak() ? 1 : 0);
      int32_t end = 0;
      const int32_t start = int32_t(charX(c, 0, &end));
      const int32_t width = r.xmax - r.xmin;
      const int32_t step = width > 67 ? width / 4 : 16;
      // Scrolling right needs text after the caret on its line, and scrolling left needs text
      // before it.
      if (x > r.xmax && k < length) setHScroll(std::min(hScroll + step, std::max(0, end - step - start)));
      else if (x < r.xmin && k > 0) setHScroll(hScroll - step);
    }
  }
  // Compares with the positions noted above, so the result is true only for a real change.
  return scrollLine != line || hScroll != h;
}

// ---- Deletion and insertion -------------------------------------------------------------------

void TextFieldCore::deleteRange(int64_t first, int64_t end) {
  // The range is half open and is cut to the text; an empty or reversed one changes nothing. The
  // selection is not adjusted here, so callers have to set it afterwards.
  first = std::max<int64_t>(first, 0);
  end = std::min(end, textLength);
  if (first >= end || lines.empty()) return;
  // Images are found by character position, so they go while the positions still match the text.
  removeImages(first, end);
  boundsValid = false;
  maxLineWidth = -1;
  // Both ends are looked up before any line changes, since the first removal would shift the
  // second.
  auto [l1, o1] = lineOf(first);
  auto [l2, o2] = lineOf(end);
  if (l1 >= lineCount()) return;
  FieldLine* line = lines[size_t(l1)].get();
  if (l1 == l2) {
    line->remove(o1, int32_t(end - first));
  } else {
    line->remove(o1, line->count() - o1);
    if (l2 < lineCount()) lines[size_t(l2)]->remove(0, o2);
    // `l2` equals the line count when the range ends after a final break; the min then makes the
    // last line the last one removed. For neighbouring lines the range is empty.
    removeLines(l1 + 1, std::min(l2, lineCount()) - 1);
  }
  // A line that lost its break takes the line after it back.
  if (!line->endsWithBreak() && l1 + 1 < lineCount()) {
    FieldLine* next = lines[size_t(l1 + 1)].get();
    std::vector<CharRecord> moved = std::move(next->chars);
    next->chars.clear();
    // The records were taken out by hand, so the length is corrected here, before the emptied line
    // is removed and its records are inserted again.
    textLength -= int64_t(moved.size());
    removeLines(l1 + 1, l1 + 1);
    line->insert(line->count(), moved.data(), int32_t(moved.size()));
  }
  // Content below SWF 7 wraps the line before and the line of the change again.
  if (governingSwfVersion() < 7 && images.empty()) {
    if (l1 > 0) rewrapFrom(l1 - 1);
    // The line is looked up again, because wrapping the line before may have moved the place of
    // the change.
    rewrapFrom(std::min(lineOf(first).first, lineCount() - 1));
    return;
  }
  // Starts one line early, since a shortened word may now fit on the line before.
  relayoutFrom(std::max(l1 - 1, 0), 0);
}

void TextFieldCore::deleteSelection() {
  const int64_t a = std::min(selectionStart, selectionEnd), b = std::max(selectionStart, selectionEnd);
  if (a == b) return;
  deleteRange(a, b);
  // The insertion format is kept, in contrast to deleteSpan, which takes it from the text left
  // before the caret.
  setSelection(a, a, CaretView::Scroll, false);
}

// `typed` turns on the restriction, the length limit and the change of case for missing glyphs;
// `overwrite` replaces what follows the caret on its line. The units are filtered first, then
// counted against the limit, and only then put into the lines.
void TextFieldCore::insertChars(const char16_t* units, int32_t n, bool typed, bool overwrite) {
  const int32_t v = governingSwfVersion();
  // 1. Nothing to insert leaves a selected range in place before SWF 8.
  if (n <= 0 && v < 8) return;
  // 2. The selection goes first; the caret stays at its start.
  if (selectionStart != selectionEnd) {
    const int64_t a = std::min(selectionStart, selectionEnd), b = std::max(selectionStart, selectionEnd);
    deleteRange(a, b);
    // The fields are set directly. Going through setSelection could change the insertion format
    // before the new text is given it below.
    selectionStart = selectionEnd = a;
  }
  if (n <= 0) return;
  // 3. The caret's line; the empty position after a final break gets its line.
  if (lines.empty()) insertLine(0);
  const int64_t caret = std::clamp<int64_t>(selectionEnd, 0, textLength);
  auto [line, offset] = lineOf(caret);
  if (line >= lineCount()) {
    line = lineCount();
    offset = 0;
    insertLine(line);
  }
  // `line` moves on to the end of the inserted text later; the layout needs the line where it
  // began.
  const int32_t firstLine = line;
  // 4. The insertion formats.
  const uint16_t c = internCharFormat(newTextFormat);
  const uint16_t p = internParagraphFormat(defaultParagraph);
  // 5. Filtering: glyphs of an embedded font, the restriction for typed text.
  RestrictTable restriction;
  // The restriction is parsed at most once per insertion, and not at all for text that was not
  // typed.
  const bool restricted = typed && restrictSet && [&] {
    restriction.parse(restrictText, true, v);
    return restriction.active();
  }();
  std::vector<CharRecord> records;
  records.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    char16_t u = units[i];
    // Line breaks pass without a glyph or a restriction test.
    if (!isBreak(u)) {
      if (usesEmbeddedFonts() && !hasGlyph(*this, u)) {
        const char16_t other = otherCase(u);
        // A typed 'a' that the font lacks becomes 'A' if that one exists. With neither, the unit
        // is dropped when typed or below SWF 6, and kept otherwise.
        if (typed && other && hasGlyph(*this, other)) u = other;
        else if (typed || v < 6) continue;
      }
      // The restriction may hand back a different unit, which is then the one stored; 0 means
      // refused.
      if (restricted && (u = restriction.admit(u)) == 0) continue;
    }
    records.push_back(CharRecord{u, c, p});
  }
  // 6. Cached widths go with the change.
  maxLineWidth = -1;
  boundsValid = false;
  // 7. Piece by piece, each ending after a line break: how much each piece takes under maxChars
  // (overwritten characters make room), counted first so the lines change once.
  FieldLine* target = lines[size_t(line)].get();
  // Overwriting is limited to the text after the caret on this line, so it leaves the line's break
  // and the lines below alone.
  const int32_t room = textCount(*target) - offset;
  int64_t total = textLength;
  int32_t taken = 0, overwritten = 0;
  while (size_t(taken) < records.size()) {
    size_t end = size_t(taken);
    while (end < records.size() && !isBreak(records[end].code)) ++end;
    if (end < records.size()) ++end;
    const int32_t whole = int32_t(end - size_t(taken));
    int32_t piece = whole;
    const int32_t left = room - overwritten;
    if (typed && maxChars > 0) {
      if (overwrite) {
        // Only units beyond the overwritten ones make the text longer. With maxChars 10, a length
        // of 9, 2 units left to overwrite and a piece of 4, the text would grow to 11, so the
        // piece is cut to 3; the total is then 9 + 3 - 2 = 10.
        const int64_t grown = total + std::max(0, piece - left);
        if (grown > maxChars) piece -= int32_t(std::min<int64_t>(grown - maxChars, piece));
      } else {
        // With maxChars 10 and a length of 8, a piece of 5 is cut to 2. If the text is already
        // over the limit the result is negative and the loop ends.
        piece = int32_t(std::min<int64_t>(piece, maxChars - total));
      }
      if (piece <= 0) break;
    }
    const int32_t replaced = overwrite ? std::max(0, std::min(piece, left)) : 0;
    overwritten += replaced;
    total += piece - replaced;
    taken += piece;
    // maxChars cut the piece, or it is the last one and ends without a break.
    if (piece < whole || !isBreak(records[size_t(taken) - 1].code)) break;
  }
  // 8. The text goes in at the caret; after its first break the lines it makes go in at once,
  // the last of them taking what followed the caret.
  const int64_t index = caret + taken;
  // The overwritten units go first, as the new ones are put in at the same offset.
  if (overwritten > 0) target->remove(offset, overwritten);
  size_t firstBreak = 0;
  while (firstBreak < size_t(taken) && !isBreak(records[firstBreak].code)) ++firstBreak;
  // Text without a break stays in one line, and no line has to be added.
  if (firstBreak == size_t(taken)) {
    target->insert(offset, records.data(), taken);
  } else {
    // Noted before lines are added, when the answer would change.
    const bool lastLine = line + 1 == lineCount();
    // What followed the caret, with its break, has to move behind the new text. Inserting
    // "X\nY\nZ" between "ab" and "cd" gives "abX\n", "Y\n" and "Zcd".
    std::vector<CharRecord> tail(target->chars.begin() + offset, target->chars.end());
    target->remove(offset, int32_t(tail.size()));
    target->insert(offset, records.data(), int32_t(firstBreak + 1));
    std::vector<std::unique_ptr<FieldLine>> made;
    for (size_t at = firstBreak + 1; at < size_t(taken);) {
      size_t end = at;
      while (end < size_t(taken) && !isBreak(records[end].code)) ++end;
      // The part after the last break is left out here, because it is joined with the tail below.
      if (end == size_t(taken)) break;
      made.push_back(std::make_unique<FieldLine>(this));
      made.back()->insert(0, records.data() + at, int32_t(end + 1 - at));
      at = end + 1;
    }
    size_t lastStart = firstBreak + 1;
    for (size_t i = firstBreak + 1; i < size_t(taken); ++i)
      if (isBreak(records[i].code)) lastStart = i + 1;
    // A final break with nothing after it ends on an empty line only where more text was
    // offered or the text ends there.
    if (lastStart < size_t(taken) || !tail.empty() || size_t(taken) < records.size() || lastLine) {
      made.push_back(std::make_unique<FieldLine>(this));
      made.back()->insert(0, records.data() + lastStart, int32_t(size_t(taken) - lastStart));
      made.back()->insert(made.back()->count(), tail.data(), int32_t(tail.size()));
    }
    // Counts the lines that the insertion shifts down.
    lineMoves += uint64_t(lineCount() - line - 1);
    // All new lines go in with one insert, so the lines after them are moved once and not once per
    // break.
    lines.insert(lines.begin() + line + 1, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  }
  // The line the last of the text went into, or the one after its final break.
  line += int32_t(std::count_if(records.begin(), records.begin() + taken, [](const CharRecord& r) { return isBreak(r.code); }));
  // 9. Images after the caret move with the text; the lines are placed again from the line before the caret's.
  shiftImages(caret, index - caret);
  if (v >= 7 || !(flags & kWordWrap)) {
    relayoutFrom(v >= 7 ? std::max(firstLine - 1, 0) : firstLine, 0);
  } else {
    // Below SWF 7 the lines after the last one the text went into stay; the line before is wrapped again.
    relayoutFrom(firstLine, std::max(lineCount() - 1 - line, 0));
    // The line before is wrapped after the others are laid out, since the start of the new text
    // may now fit on it.
    if (firstLine > 0) rewrapFrom(firstLine - 1);
  }
  // 10. The caret follows the text, unless the whole text is being set.
  if (!settingText && index != caret) setSelection(index, index, CaretView::Quiet, true);
}

void TextFieldCore::setRestrict(const std::u16string* source) {
  // Null and an empty string differ: null takes the restriction away, while an empty string is
  // kept as a restriction that is set.
  if (!source) {
    restrictSet = false;
    restrictText.clear();
    return;
  }
  restrictText = *source;
  restrictSet = true;
}

bool TextFieldCore::restrictAllows(std::u16string_view units) const {
  // Empty text passes whatever the restriction says.
  if (units.empty()) return true;
  RestrictTable table;
  table.parse(restrictSet ? std::u16string_view(restrictText) : std::u16string_view(), restrictSet,
              governingSwfVersion());
  return table.allows(units);
}

// ---- Words ------------------------------------------------------------------------------------

namespace {

bool spaceOrHyphen(uint16_t c) { return c == 0x20 || c == 0x2D; }

// Records by index from a line kept between reads: the word scans step a unit at a time, and
// asking the field for each index walked the lines from the first, a long word's length times
// its lines.
class RecordWalk {
 public:
  // The walk keeps a reference and a cached place in the lines, so the field's text must not
  // change while it is in use.
  explicit RecordWalk(const TextFieldCore& f) : f_(f) {}
  const CharRecord* at(int64_t i) {
    // Indices outside the text give null, which code() turns into 0 and boundaryAfter() into
    // false.
    if (i < 0 || i >= f_.textLength) return nullptr;
    while (i < start_ && line_ > 0) start_ -= f_.lines[size_t(--line_)]->count();
    while (line_ < f_.lineCount() && i >= start_ + f_.lines[size_t(line_)]->count())
      start_ += f_.lines[size_t(line_++)]->count();
    if (line_ >= f_.lineCount()) return nullptr;
    // The loops above moved line_ and start_ so that `i` falls within this line. Steps to a
    // neighbouring index rarely leave it.
    return &f_.lines[size_t(line_)]->chars[size_t(i - start_)];
  }
  uint16_t code(int64_t i) {
    const CharRecord* r = at(i);
    return r ? r->code : 0;
  }
  bool boundaryAfter(int64_t i) {
    const CharRecord* r = at(i);
    // Looking up i + 1 may move the walk to another line, but the first pointer stays valid, since
    // the lines themselves do not change. At the last unit the second argument is null.
    return r && f_.isWordBoundaryBetween(*r, at(i + 1));
  }

 private:
  const TextFieldCore& f_;
  int32_t line_ = 0;
  int64_t start_ = 0;  ///< the index of line_'s first unit
};

}  // namespace

// Goes back over spaces and hyphens, then to the start of the word before them. For "ab cd" with
// boundaries on both sides of the space, position 3 steps over the space to 2, enters the word and
// ends at 0.
int64_t wordStartBefore(const TextFieldCore& f, int64_t p) {
  RecordWalk w(f);
  p = std::clamp<int64_t>(p, 0, f.textLength);
  while (p > 0) {
    if (w.boundaryAfter(p - 1)) {
      if (spaceOrHyphen(w.code(p - 1))) {
        --p;
        continue;
      }
      if (p <= 1) {
        p -= 1;
        break;
      }
      --p;
    }
    while (p > 0 && !w.boundaryAfter(p - 1)) --p;
    break;
  }
  // Moves left if the result falls inside a surrogate pair, so that the pair belongs to the word.
  return fixSurrogate(f, p, false);
}

// The counterpart of wordStartBefore: it passes spaces and hyphens first, then runs to the word's
// end. In "ab cd" with boundaries around the space, 0 gives 2 and 2 gives 5.
int64_t wordEndAfter(const TextFieldCore& f, int64_t p) {
  RecordWalk w(f);
  const int64_t n = f.textLength;
  p = std::clamp<int64_t>(p, 0, n);
  while (p < n && w.boundaryAfter(p) && spaceOrHyphen(w.code(p))) ++p;
  while (p < n && !w.boundaryAfter(p)) ++p;
  // The scan stops on the unit before a boundary. A letter there belongs to the word, so the end
  // is one further; a space or hyphen does not.
  int64_t end = p >= n ? n : spaceOrHyphen(w.code(p)) ? p : p + 1;
  return fixSurrogate(f, std::min(end, n), true);
}

// ---- Typing ----------------------------------------------------------------------------------

bool typeCharacter(TextFieldCore& f, std::u16string_view character, TextEditHost& host) {
  // A blocked field reports true although nothing was inserted.
  if (f.isEditingBlocked()) return true;
  bool inserted = true;
  if (f.governingSwfVersion() >= 6) {
    // The host is asked from SWF 6 on, and a true answer from textInput means that the text must
    // not go in. Below that only empty text and a zero unit are refused.
    inserted = !host.textInput(character);
  } else if (character.empty() || character[0] == 0) {
    inserted = false;
  }
  // Overwriting is the reverse of the host's insert mode.
  if (inserted) f.insertChars(character.data(), int32_t(character.size()), true, !host.insertMode());
  // The caret is brought into view even if the host refused the text.
  f.scrollCaretIntoView();
  return inserted;
}

bool typeText(TextFieldCore& f, std::u16string_view text, TextEditHost& host) {
  if (f.isEditingBlocked()) return false;
  for (size_t i = 0; i < text.size();) {
    // A surrogate pair is passed on as one character; split up, each half would be offered to the
    // host and filtered separately.
    const size_t n = i + 1 < text.size() && isHigh(text[i]) && isLow(text[i + 1]) ? 2 : 1;
    char16_t unit = text[i];
    // A line break from the text input is a paragraph break; a single-line field takes none.
    if (isBreak(unit)) {
      if (f.flags & TextFieldCore::kMultiline) typeCharacter(f, u"\n", host);
    } else {
      // Each character goes through typeCharacter, so the host is asked once per character and may
      // refuse some of them.
      typeCharacter(f, text.substr(i, n), host);
    }
    i += n;
  }
  return true;
}

// ---- Commands --------------------------------------------------------------------------------

namespace {

using Field = TextFieldCore;

bool editable(Field& f) { return !f.isEditingBlocked(); }
bool selectable(Field& f) { return !(f.flags & Field::kNoSelect); }
bool hasRange(Field& f) { return f.selectionStart != f.selectionEnd; }
bool password(Field& f) { return (f.flags & Field::kPassword) != 0; }

// The condition a command has to meet before it runs; passes() evaluates it.
enum class Test : uint8_t { Editable, Selectable, Copy, Cut, Clear, Paste };

bool passes(Test t, Field& f, TextEditHost& host) {
  switch (t) {
    case Test::Editable: return editable(f);
    case Test::Selectable: return selectable(f);
    // Copying works in a field that cannot be edited; cutting needs editing as well. A password
    // field allows neither.
    case Test::Copy: return !password(f) && hasRange(f);
    case Test::Cut: return !password(f) && editable(f) && hasRange(f);
    case Test::Clear: return hasRange(f) && editable(f);
    case Test::Paste: return editable(f) && host.clipboardHasText();
  }
  return false;
}

// The selection's end is the caret and its start the anchor, in either order. lowEnd and highEnd
// give the same two in rising order.
int64_t caretOf(Field& f) { return f.selectionEnd; }
int64_t anchorOf(Field& f) { return f.selectionStart; }
int64_t lowEnd(Field& f) { return std::min(f.selectionStart, f.selectionEnd); }
int64_t highEnd(Field& f) { return std::max(f.selectionStart, f.selectionEnd); }

// Every caret change: through the selection setter, the caret scrolled into view.
bool moveCaret(Field& f, int64_t caret, bool keepAnchor) {
  if (!selectable(f)) return false;
  // Without keepAnchor both ends become the caret and the selection collapses.
  f.setSelection(keepAnchor ? anchorOf(f) : caret, caret, Field::CaretView::Scroll, true);
  return true;
}

bool moveLeft(Field& f, bool extend) {
  int64_t c = caretOf(f);
  // With a range and no extension the caret goes to the range's left end and no further: 3 to 7
  // becomes 3. Otherwise it steps one unit, and past a whole surrogate pair.
  c = !hasRange(f) || extend ? fixSurrogate(f, std::max<int64_t>(c - 1, 0), false) : lowEnd(f);
  return moveCaret(f, c, extend);
}

bool moveRight(Field& f, bool extend) {
  int64_t c = caretOf(f);
  // The mirror of moveLeft: a range from 3 to 7 collapses to 7.
  c = !hasRange(f) || extend ? fixSurrogate(f, std::min(c + 1, f.textLength), true) : highEnd(f);
  return moveCaret(f, c, extend);
}

// The offset in `line` nearest to x (layout units), before the line's break.
int32_t offsetAtX(Field& f, int32_t line, int32_t x) {
  const FieldLine& l = *f.lines[size_t(line)];
  // The min keeps a point far to the right from giving a place behind the line's break.
  int32_t o = std::min(f.charAtX(line, x), textCount(l));
  if (o > 0) {
    const int32_t left = int32_t(f.charX(line, o - 1)), right = int32_t(f.charX(line, o));
    // The middle of the character decides. With its edges at 100 and 140, x = 115 lies before 120
    // and takes the offset before it.
    if (x < (left + right) / 2) --o;
  }
  return o;
}

bool moveVertically(Field& f, int32_t lines, bool extend) {
  if (!selectable(f)) return false;
  auto [line, offset] = f.lineOf(caretOf(f));
  (void)offset;
  // A caret after a final break has no line of its own and counts as being on the last one.
  line = std::min(line, f.lineCount() - 1);
  const int32_t target = line + lines;
  // At the first or last line the caret stays and the key still counts as handled. The test also
  // covers a field without lines, where `line` is -1.
  if (line < 0 || target < 0 || target >= f.lineCount()) return true;
  const int64_t c = fixSurrogate(f, f.indexOf(target, offsetAtX(f, target, f.caretX)), lines > 0);
  // Has to be set just before the selection changes, because setSelection reads and clears it.
  f.keepCaretX = true;
  return moveCaret(f, c, extend);
}

bool moveByPage(Field& f, bool down, bool extend) {
  if (!selectable(f)) return false;
  // At least one line, so that a very low field still moves.
  const int32_t page = std::max(1, f.visibleLineCount());
  auto [line, offset] = f.lineOf(caretOf(f));
  line = std::min(line, f.lineCount() - 1);
  const int32_t most = f.maxScrollLine();
  int32_t target = 0;
  if (down) {
    // The view moves by a page first; the caret follows and is then scrolled into view if it lies
    // outside.
    f.scrollLine = std::max(0, std::min(most, f.scrollLine + page));
    target = line + page;
    if (target >= f.lineCount() - 1) {
      target = f.lineCount() - 1;
      offset = std::min(offset, f.lines[size_t(target)]->count());
    }
  } else {
    f.scrollLine = std::max(0, std::min(most, f.scrollLine - page));
    // With less than a page above, the caret goes to the very start of the text and does not keep
    // its offset.
    if (line < page) offset = 0;
    target = std::max(0, line - page);
  }
  // Unlike moveVertically, a page move keeps the offset in units, not the column in layout units,
  // and cuts it to the new line's length.
  offset = std::min(offset, textCount(*f.lines[size_t(target)]));
  return moveCaret(f, f.indexOf(target, offset), extend);
}

int64_t lineStartOf(Field& f, int64_t i) {
  auto [line, offset] = f.lineOf(i);
  (void)offset;
  // After a final break there is no line to look at, and the position is the end of the text.
  return line >= f.lineCount() ? f.textLength : f.indexOf(line, 0);
}

int64_t lineEndOf(Field& f, int64_t i) {
  auto [line, offset] = f.lineOf(i);
  (void)offset;
  return line >= f.lineCount() ? f.textLength : f.indexOf(line, f.lines[size_t(line)]->count());
}

// The line walks below read each line once: codeAt walks the lines for every
// index, which made a long text's copy take time of its length times its lines.
int64_t paragraphEnd(Field& f, int64_t i) {
  i = std::max<int64_t>(i, 0);
  int64_t at = 0;
  for (const auto& line : f.lines) {
    const int64_t n = line->count();
    // For lines before `i` the start lies past their count and the loop does not run; for lines
    // after it the start is 0. The result is the index of the break itself, so a caret there stays
    // in the paragraph.
    for (int64_t k = std::max<int64_t>(i - at, 0); k < n; ++k)
      if (isBreak(line->chars[size_t(k)].code)) return std::min(at + k, f.textLength);
    at += n;
  }
  return f.textLength;
}

int64_t paragraphBegin(Field& f, int64_t i) {
  const int64_t s = f.paragraphStart(i);
  // A negative answer from the field becomes the start of the text.
  return s < 0 ? 0 : s;
}

// The selection's characters.
std::u16string selectedText(Field& f) {
  std::u16string out;
  const int64_t first = std::max<int64_t>(lowEnd(f), 0), end = std::min(highEnd(f), f.textLength);
  int64_t at = 0;
  for (const auto& line : f.lines) {
    // Lines after the selection are not read.
    if (at >= end) break;
    const int64_t n = line->count();
    for (int64_t k = std::max<int64_t>(first - at, 0); k < n && at + k < end; ++k)
      out.push_back(char16_t(line->chars[size_t(k)].code));
    at += n;
  }
  return out;
}

bool copySelection(Field& f, TextEditHost& host) {
  host.setClipboardText(selectedText(f));
  return true;
}

bool deleteSpan(Field& f, int64_t a, int64_t b) {
  if (f.isEditingBlocked()) return false;
  a = std::clamp<int64_t>(a, 0, f.textLength);
  b = std::clamp<int64_t>(b, 0, f.textLength);
  // The ends may come in either order, which lets the commands pass anchor and caret as they are.
  if (a > b) std::swap(a, b);
  f.deleteRange(a, b);
  // After the removal the old selection may lie past the end of the text, so the caret is set to
  // where the range began. It takes the format of the character before it.
  f.setSelection(a, a, Field::CaretView::Scroll, true);
  return true;
}

bool paste(Field& f, TextEditHost& host) {
  if (f.isEditingBlocked()) return true;
  std::u16string text = host.clipboardText();
  if (text.empty()) return true;
  if (!(f.flags & Field::kMultiline)) {
    // A single-line field takes no breaks, so "a\nb" is pasted as "ab".
    text.erase(std::remove_if(text.begin(), text.end(), [](char16_t u) { return isBreak(u); }), text.end());
  } else if (f.governingSwfVersion() >= 13) {
    // From SWF 13 a carriage return on its own becomes a line feed; one followed by a line feed
    // stays.
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == 13 && (i + 1 >= text.size() || text[i + 1] != 10)) text[i] = 10;
  }
  // The host is asked once for the whole text, not per character as in typeText, and a refusal
  // reports false.
  if (host.textInput(text)) return false;
  f.insertChars(text.data(), int32_t(text.size()), true, !host.insertMode());
  f.scrollCaretIntoView();
  return true;
}

struct Command {
  const char* name;
  Test test;
  // The result becomes that of executeEditCommand and tells whether the command counts as handled.
  // Plain function pointers suffice because the lambdas below capture nothing.
  bool (*run)(Field&, TextEditHost&);
};

const Command kCommands[] = {
    {"InsertSpace", Test::Editable, [](Field& f, TextEditHost& h) { return typeCharacter(f, u" ", h); }},
    {"InsertNonBreakingSpace", Test::Editable, [](Field& f, TextEditHost& h) { return typeCharacter(f, u"\u00A0", h); }},
    {"InsertNewline", Test::Editable,
     [](Field& f, TextEditHost& h) { return (f.flags & Field::kMultiline) && typeCharacter(f, u"\n", h); }},
    {"Clear", Test::Clear, [](Field& f, TextEditHost&) { return deleteSpan(f, lowEnd(f), highEnd(f)); }},
    {"ToggleInsert", Test::Editable,
     [](Field&, TextEditHost& h) {
       h.setInsertMode(!h.insertMode());
       // The mode has changed, but false is returned, so the key goes back to the caller as not
       // handled.
       return false;
     }},
    {"Copy", Test::Copy, [](Field& f, TextEditHost& h) { return copySelection(f, h); }},
    {"Cut", Test::Cut,
     [](Field& f, TextEditHost& h) {
       // The text is copied first, since the deletion collapses the selection.
       copySelection(f, h);
       return deleteSpan(f, lowEnd(f), highEnd(f));
     }},
    {"Paste", Test::Paste, paste},
    {"SelectAll", Test::Selectable,
     [](Field& f, TextEditHost&) {
       // Neither the view nor the insertion format follows the caret to the end of the text; the
       // field only goes back to its left edge.
       f.setSelection(0, f.textLength, Field::CaretView::Quiet, false);
       f.setHScroll(0);
       return true;
     }},
    {"ForwardDelete", Test::Editable,
     [](Field& f, TextEditHost&) {
       if (hasRange(f)) return deleteSpan(f, lowEnd(f), highEnd(f));
       const int64_t c = caretOf(f);
       // A surrogate pair after the caret is deleted as a whole, so no half stays behind.
       const int64_t n = c + 1 < f.textLength && isHigh(f.codeAt(c)) && isLow(f.codeAt(c + 1)) ? 2 : 1;
       return deleteSpan(f, c, std::min(c + n, f.textLength));
     }},
    {"BackwardDelete", Test::Editable,
     [](Field& f, TextEditHost&) {
       if (hasRange(f)) return deleteSpan(f, lowEnd(f), highEnd(f));
       const int64_t c = caretOf(f);
       // At the start there is nothing to delete, yet the key counts as handled.
       if (c <= 0) return true;
       // The same rule backwards: a pair before the caret goes as two units.
       const int64_t n = c >= 2 && isLow(f.codeAt(c - 1)) && isHigh(f.codeAt(c - 2)) ? 2 : 1;
       return deleteSpan(f, c - n, c);
     }},
    {"DeleteWordForward", Test::Editable,
     [](Field& f, TextEditHost&) { return deleteSpan(f, anchorOf(f), wordEndAfter(f, caretOf(f))); }},
    {"DeleteWordBackward", Test::Editable,
     [](Field& f, TextEditHost&) { return deleteSpan(f, wordStartBefore(f, anchorOf(f)), caretOf(f)); }},
    {"MoveLeft", Test::Selectable, [](Field& f, TextEditHost&) { return moveLeft(f, false); }},
    {"MoveLeftAndModifySelection", Test::Selectable, [](Field& f, TextEditHost&) { return moveLeft(f, true); }},
    {"MoveRight", Test::Selectable, [](Field& f, TextEditHost&) { return moveRight(f, false); }},
    {"MoveRightAndModifySelection", Test::Selectable, [](Field& f, TextEditHost&) { return moveRight(f, true); }},
    {"MoveUp", Test::Selectable, [](Field& f, TextEditHost&) { return moveVertically(f, -1, false); }},
    {"MoveUpAndModifySelection", Test::Selectable, [](Field& f, TextEditHost&) { return moveVertically(f, -1, true); }},
    {"MoveDown", Test::Selectable, [](Field& f, TextEditHost&) { return moveVertically(f, 1, false); }},
    {"MoveDownAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveVertically(f, 1, true); }},
    {"MoveWordLeft", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, wordStartBefore(f, caretOf(f)), false); }},
    {"MoveWordLeftAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, wordStartBefore(f, caretOf(f)), true); }},
    {"MoveWordRight", Test::Selectable,
     [](Field& f, TextEditHost&) {
       // The caret ends at the start of the next word: in "ab cd" the word end is 2, and skipping
       // the space gives 3.
       int64_t c = wordEndAfter(f, caretOf(f));
       RecordWalk w(f);
       while (c < f.textLength && (w.code(c) == 9 || isBreak(w.code(c)) || w.code(c) == 32)) ++c;
       return moveCaret(f, c, false);
     }},
    {"MoveWordRightAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) {
       // The same walk as for the plain move; the anchor stays, so the white space after the word
       // joins the selection.
       int64_t c = wordEndAfter(f, caretOf(f));
       RecordWalk w(f);
       while (c < f.textLength && (w.code(c) == 9 || isBreak(w.code(c)) || w.code(c) == 32)) ++c;
       return moveCaret(f, c, true);
     }},
    {"MoveToBeginningOfLine", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, lineStartOf(f, caretOf(f)), false); }},
    {"MoveToBeginningOfLineAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, lineStartOf(f, caretOf(f)), true); }},
    {"MoveToEndOfLine", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, lineEndOf(f, caretOf(f)), false); }},
    {"MoveToEndOfLineAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, lineEndOf(f, caretOf(f)), true); }},
    {"MoveUpByPageAndModifyCaret", Test::Selectable, [](Field& f, TextEditHost&) { return moveByPage(f, false, false); }},
    {"MovePageUpAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveByPage(f, false, true); }},
    {"MoveDownByPageAndModifyCaret", Test::Selectable, [](Field& f, TextEditHost&) { return moveByPage(f, true, false); }},
    {"MovePageDownAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveByPage(f, true, true); }},
    {"MoveToBeginningOfParagraph", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, paragraphBegin(f, anchorOf(f)), false); }},
    {"MoveToBeginningOfParagraphAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) {
       if (!selectable(f)) return false;
       // Here the anchor moves to the start of the paragraph and the caret stays where it is.
       f.setSelection(paragraphBegin(f, anchorOf(f)), caretOf(f), Field::CaretView::Scroll, true);
       return true;
     }},
    {"MoveToEndOfParagraph", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, paragraphEnd(f, caretOf(f)), false); }},
    {"MoveToEndOfParagraphAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, paragraphEnd(f, caretOf(f)), true); }},
    {"MoveBackwardAndToBeginningOfParagraph", Test::Selectable,
     [](Field& f, TextEditHost&) {
       // The step to the left comes first. A caret already at the start of a paragraph lands on
       // the break before it, and the next call then finds the previous paragraph.
       moveLeft(f, false);
       return moveCaret(f, paragraphBegin(f, anchorOf(f)), false);
     }},
    {"MoveBackwardAndToBeginningOfParagraphAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) {
       moveLeft(f, false);
       // moveLeft has collapsed the selection, so the range runs from the start of the paragraph
       // to the place one step left.
       f.setSelection(paragraphBegin(f, anchorOf(f)), caretOf(f), Field::CaretView::Scroll, true);
       return true;
     }},
    {"MoveForwardAndToEndOfParagraph", Test::Selectable,
     [](Field& f, TextEditHost&) {
       // The step to the right takes a caret that stands before a break past it, so that the end
       // of the next paragraph is found.
       moveRight(f, false);
       return moveCaret(f, paragraphEnd(f, caretOf(f)), false);
     }},
    {"MoveForwardAndToEndOfParagraphAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) {
       moveRight(f, false);
       // The selection was collapsed by the step, so it starts one place to the right of the old
       // caret.
       return moveCaret(f, paragraphEnd(f, caretOf(f)), true);
     }},
    {"MoveToBeginningOfDocument", Test::Selectable, [](Field& f, TextEditHost&) { return moveCaret(f, 0, false); }},
    {"MoveToBeginningOfDocumentAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) {
       if (!selectable(f)) return false;
       // The anchor moves to 0 and the caret stays.
       f.setSelection(0, caretOf(f), Field::CaretView::Scroll, true);
       return true;
     }},
    {"MoveToEndOfDocument", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, f.textLength, false); }},
    {"MoveToEndOfDocumentAndModifySelection", Test::Selectable,
     [](Field& f, TextEditHost&) { return moveCaret(f, f.textLength, true); }},
};

struct Binding {
  // Mask values add up: 6 is option with shift, and 12 is shift with command.
  uint8_t key, mask;
  const char* command;
};

// Masks: 1 control, 2 option, 4 shift, 8 command; searched in this order.
const Binding kBindings[] = {
    {32, 0, "InsertSpace"},
    {32, 4, "InsertSpace"},
    {13, 0, "InsertNewline"},
    {7, 0, "Clear"},
    {5, 0, "ToggleInsert"},
    {9, 0, "Cut"},
    {10, 0, "Copy"},
    {11, 0, "Paste"},
    {12, 0, "SelectAll"},
    {6, 0, "ForwardDelete"},
    {6, 4, "ForwardDelete"},
    {8, 0, "BackwardDelete"},
    {8, 4, "BackwardDelete"},
    {1, 0, "MoveLeft"},
    {1, 4, "MoveLeftAndModifySelection"},
    {2, 0, "MoveRight"},
    {2, 4, "MoveRightAndModifySelection"},
    {14, 0, "MoveUp"},
    {14, 4, "MoveUpAndModifySelection"},
    {15, 0, "MoveDown"},
    {15, 4, "MoveDownAndModifySelection"},
    {16, 0, "MoveUpByPageAndModifyCaret"},
    {17, 0, "MoveDownByPageAndModifyCaret"},
    {16, 4, "MovePageUpAndModifySelection"},
    {17, 4, "MovePageDownAndModifySelection"},
    {32, 2, "InsertNonBreakingSpace"},
    {32, 6, "InsertNonBreakingSpace"},
    {6, 2, "DeleteWordForward"},
    {8, 2, "DeleteWordBackward"},
    {1, 2, "MoveWordLeft"},
    {1, 6, "MoveWordLeftAndModifySelection"},
    {2, 2, "MoveWordRight"},
    {2, 6, "MoveWordRightAndModifySelection"},
    {1, 8, "MoveToBeginningOfLine"},
    {1, 12, "MoveToBeginningOfLineAndModifySelection"},
    {2, 8, "MoveToEndOfLine"},
    {2, 12, "MoveToEndOfLineAndModifySelection"},
    {1, 1, "MoveToBeginningOfLine"},
    {1, 5, "MoveToBeginningOfLineAndModifySelection"},
    {2, 1, "MoveToEndOfLine"},
    {2, 5, "MoveToEndOfLineAndModifySelection"},
    {14, 2, "MoveBackwardAndToBeginningOfParagraph"},
    {14, 6, "MoveToBeginningOfParagraphAndModifySelection"},
    {15, 2, "MoveForwardAndToEndOfParagraph"},
    {15, 6, "MoveToEndOfParagraphAndModifySelection"},
    {14, 8, "MoveToBeginningOfDocument"},
    {14, 12, "MoveToBeginningOfDocumentAndModifySelection"},
    {15, 8, "MoveToEndOfDocument"},
    {15, 12, "MoveToEndOfDocumentAndModifySelection"},
    {3, 0, "MoveToBeginningOfDocument"},
    {3, 4, "MoveToBeginningOfDocumentAndModifySelection"},
    {4, 0, "MoveToEndOfDocument"},
    {4, 4, "MoveToEndOfDocumentAndModifySelection"},
};

}  // namespace

const char* editCommandForKey(const TextKey& key) {
  // Keys that stand for text have no entry in the table; handleTextKey types them instead.
  if (!key.special) return nullptr;
  const uint8_t mask = uint8_t((key.control ? 1 : 0) | (key.option ? 2 : 0) | (key.shift ? 4 : 0) | (key.command ? 8 : 0));
  // The mask has to match exactly, so a combination that is not listed finds nothing, even if the
  // bare key has a command.
  for (const Binding& b : kBindings)
    if (b.key == key.code && b.mask == mask) return b.command;
  return nullptr;
}

bool executeEditCommand(TextFieldCore& field, std::string_view name, TextEditHost& host) {
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // The test runs before the command, so a failed condition gives false and changes nothing.
    if (!passes(c.test, field, host)) return false;
    return c.run(field, host);
  }
  return false;
}

bool handleTextKey(TextFieldCore& field, const TextKey& key, TextEditHost& host) {
  if (key.special) {
    const char* command = editCommandForKey(key);
    // A special key without a binding reports false and leaves the field alone.
    return command && executeEditCommand(field, command, host);
  }
  // Characters with the command key held are left to the caller, as are a zero code and a blocked
  // field.
  if (key.command || key.code == 0 || field.isEditingBlocked()) return false;
  char16_t units[2];
  size_t n = 1;
  // Codes above 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, whose upper bits give
  // 0xD83D and whose lower ten bits give 0xDE00.
  if (key.code > 0xFFFF && key.code <= 0x10FFFF) {
    units[0] = char16_t(0xD800 + ((key.code - 0x10000) >> 10));
    units[1] = char16_t(0xDC00 + ((key.code - 0x10000) & 0x3FF));
    n = 2;
  } else {
    units[0] = char16_t(key.code);
  }
  // The result is not looked at: the key counts as handled even if the host or the restriction
  // kept its character out.
  typeCharacter(field, std::u16string_view(units, n), host);
  return true;
}

}  // namespace qz
