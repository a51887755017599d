/*
 * Breaks a field's lines by guessing a cut from an average character width, moving it to a place
 * where a break is allowed, and measuring from the line's start until the text fits. relayoutFrom
 * picks the pass by SWF version: placeLines from 8 on, placeLineLegacy below. Both take their
 * limits from wrapSpan and their widths from measureSpan, and hand the text behind a cut to
 * cutLine, which makes it the next line to place. The field itself is the shared state: its line
 * list grows while the passes walk it, so indexes and counts are read afresh after each cut.
 */
#pragma once
// Test support: the line placement passes of a classic text field as they were before they kept
// the rest of a paragraph between lines, each line copying and scanning the rest of its
// paragraph. The line placement test holds the passes to these breaks; the long-paragraph
// benchmark times them as the peer.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "text/fields/ECharFormat.h"
#include "text/fields/LineBreak.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"

namespace qz::test::placement_reference {

inline bool isLineBreak(uint32_t c) { return c == 10 || c == 13; }
inline bool isTrailingSpace(uint32_t c) { return c == 0x20 || c == 0xA0; }
// Characters of the line without its closing break, which takes no width.
inline int32_t textCount(const FieldLine& line) { return line.count() - (line.endsWithBreak() ? 1 : 0); }

// Pairs the renderer's begin and end over a scope, and does nothing for a field without a
// renderer. The pairs nest: relayoutFrom holds one open while each measureSpan opens its own.
struct Bracket {
  explicit Bracket(TextRunRenderer* r) : r_(r) {
    if (r_) r_->begin(nullptr);
  }
  ~Bracket() {
    if (r_) r_->end();
  }
  TextRunRenderer* r_;
};

// Gives the pen position after characters [first, end) of line i, or with `relative` the distance
// from the line's start. The pen starts at the line's start even when `first` is above 0. A line
// index out of range gives 0.
inline int32_t measureSpan(TextFieldCore& f, int32_t i, int32_t first, int32_t end, bool relative, int32_t startX) {
  if (i < 0 || i >= f.lineCount()) return 0;
  const FieldLine& line = *f.lines[size_t(i)];
  const ParagraphFormat& p = f.lineParagraph(i);
  const int32_t v = f.governingSwfVersion();
  const bool firstOfParagraph = i == 0 || f.lines[size_t(i - 1)]->endsWithBreak();
  const int32_t left = f.toLayoutUnits(f.lineMargin(i, false, p), false);
  // Only a paragraph's first line gets the indent; block indent, bullet space and left margin
  // apply to each of its lines.
  const int32_t lead = (firstOfParagraph ? f.toLayoutUnits(p.indent, false) : 0) +
                       f.toLayoutUnits(int32_t(p.blockIndent), false) +
                       (p.bullet ? f.toLayoutUnits(2 * TextFieldCore::kBulletOffset, false) : 0) + left;
  // Before version 8 a negative lead pulls the start left of the box; from 8 on it counts as 0.
  // With xmin 40 and a lead of -40 the line starts at 0 or at 40.
  const int32_t x0 = v < 8 ? std::min(lead + f.textRect.xmin, f.textRect.xmax)
                           : std::min(f.textRect.xmin + std::max(lead, 0), f.textRect.xmax);
  end = std::min(end, textCount(line));
  Bracket bracket(f.renderer.get());
  if (f.renderer) f.newTextFormat.computeMetrics(*f.renderer, v);
  const bool password = (f.flags & TextFieldCore::kPassword) != 0;
  int32_t x = x0;
  std::vector<CharRecord> masked;
  AdvancedTextRenderer* advanced = f.placementRenderer();
  GridFitScope fit(advanced, f.drawingGridFit(p));
  for (int32_t k = std::max(first, 0); k < end;) {
    const CharRecord& r = line.chars[size_t(k)];
    if (r.code == 9 && !password) {
      // The first listed stop beyond the pen wins. If none lies beyond it, the tab adds no width.
      if (!p.tabStops.empty()) {
        for (int32_t stop : p.tabStops) {
          const int32_t at =
              f.toLayoutUnits(int32_t(int64_t(p.leftMargin) + int64_t(stop) * 20), false) + f.textRect.xmin;
          if (at > x) {
            x = at;
            break;
          }
        }
      } else {
        ECharFormat& cf = *f.charFormats[r.charFormat < f.charFormats.size() ? r.charFormat : 0];
        if (f.renderer) cf.computeMetrics(*f.renderer, v);
        const int64_t unit = 4 * int64_t(std::max(cf.halfHeight, 0));
        // Without stops the pen goes to the next multiple of four half heights, counted from 0 and
        // not from the line's start. With a half height of 120, both 480 and 500 go to 960.
        if (unit > 0) x = int32_t((int64_t(x) / unit + 1) * unit);
      }
      ++k;
      continue;
    }
    // A run ends at a format change or at a tab; in a password field tabs are masked and measured
    // like other characters.
    int32_t j = k + 1;
    while (j < end && line.chars[size_t(j)].charFormat == r.charFormat &&
           !(line.chars[size_t(j)].code == 9 && !password))
      ++j;
    if (f.renderer) {
      f.renderer->setFormat(f.charFormat(r.charFormat), v);
      const CharRecord* records = &line.chars[size_t(k)];
      if (password) {
        masked.assign(size_t(j - k), CharRecord{'*', r.charFormat, r.paraFormat});
        records = masked.data();
      }
      const CharRecord* next = j < line.count() - 1 ? &line.chars[size_t(j)] : nullptr;
      // The pen position goes along because a pixel-fitting renderer may place glyphs by it. A
      // longer start can then even be narrower than a shorter one, so widths of parts cannot
      // simply be added up.
      x += f.renderer->measureRun(records, j - k, v, next, nullptr, advanced, x + startX);
    }
    k = j;
  }
  return relative ? x - x0 : x;
}

struct WrapSpan {
  int32_t left = 0, right = 0, end = 0, guess = 0;
};

// Needs 0 < k < count. The tail is copied into the new line before it is removed here, since the
// removal destroys the source, and images flow last because they need the shortened count.
inline void cutLine(TextFieldCore& f, int32_t a, int32_t k) {
  FieldLine* line = f.lines[size_t(a)].get();
  const int32_t n = line->count();
  FieldLine* rest = f.insertLine(a + 1);
  rest->insert(0, &line->chars[size_t(k)], n - k);
  line->remove(k, n - k);
  if (!f.images.empty()) f.flowImages(line->count(), a, false);
}

// Tells whether the line may end after character c, by the rules of the field's version. The last
// character is judged with 0 as its follower.
inline bool placementBreak(const TextFieldCore& field, const FieldLine& line, int32_t c) {
  const int32_t n = line.count();
  const uint32_t p = line.chars[size_t(c)].code;
  const uint32_t next = c + 1 < n ? line.chars[size_t(c + 1)].code : 0;
  const int32_t v = field.governingSwfVersion();
  if (v >= 8) return breakAllowedSwf8(p, next, field.languageCode);
  if (v >= 6) return breakAllowed(p, next, field.languageCode);
  const bool doubleByte = (field.charFormat(line.chars[size_t(c)].charFormat).flags & ECharFormat::kDoubleByte) != 0;
  return legacyBreakAllowed(p, next, doubleByte);
}

// Finds the room of line a, the index of its first break (or last character) and a first guess for
// the cut. `e` is the average character width; below 1 the guess is simply the end. The limits
// leave out indent and bullet, which measureSpan adds itself.
inline WrapSpan wrapSpan(TextFieldCore& f, int32_t a, int32_t e) {
  const FieldLine& line = *f.lines[size_t(a)];
  const int32_t n = line.count();
  const ParagraphFormat& p = f.lineParagraph(a);
  const int32_t width = std::max(f.textRect.xmax - f.textRect.xmin, 0);
  const int32_t lm = f.toLayoutUnits(f.lineMargin(a, false, p), false);
  const int32_t rm = f.toLayoutUnits(f.lineMargin(a, true, p), false);
  WrapSpan run;
  run.left = std::min(f.textRect.xmin + std::min(lm, width), f.textRect.xmax);
  // The right limit never falls below the left one, even when the margins exceed the box.
  run.right = std::max(run.left, std::max(f.textRect.xmin, f.textRect.xmax - std::min(rm, width)));
  run.end = n - 1;
  for (int32_t c = 0; c < n; ++c)
    if (isLineBreak(line.chars[size_t(c)].code)) {
      run.end = c;
      break;
    }
  run.guess = run.end;
  if (e >= 1) {
    const int32_t guess = (run.right - run.left) / e;
    // One character less than the average suggests: a room of 1700 at 100 each gives 17, so the
    // guess is 16. A room narrower than one character falls back to the end.
    run.guess = guess < 1 ? run.end : guess == 1 ? 1 : guess - 1;
    if (run.guess >= n) run.guess = run.end;
  }
  return run;
}

// Places lines from a on, cutting as often as needed, until closeLine accepts one; gives that
// line's index, or the line count when the lines run out. When closeLine declines, the same index
// is placed again.
inline int32_t placeLines(TextFieldCore& f, int32_t a, int32_t e) {
  const int32_t v = f.governingSwfVersion();
  const bool wrap = (f.flags & TextFieldCore::kWordWrap) != 0;
  while (a < f.lineCount()) {
    FieldLine* line = f.lines[size_t(a)].get();
    const int32_t n = line->count();
    if (n > 0 && wrap && f.textRect.xmin != TextFieldCore::kEmpty && f.textRect.xmin < f.textRect.xmax) {
      const WrapSpan run = wrapSpan(f, a, e);
      const int32_t r = run.right, end = run.end;
      int32_t u = std::min(run.guess, end);
      AdvancedTextRenderer* advanced = f.placementRenderer();
      const bool reguess = advanced && advanced->gridFit() == 1 && f.lineParagraph(a).align == 0;
      int32_t cut = u, x = 0;
      bool opportunity = false;
      for (;;) {
        cut = u;
        opportunity = false;
        // `cut` is the last character kept on the line. With no break allowed at or before the
        // guess, it stays on the guess itself.
        for (int32_t c = u; c >= 0; --c)
          if (placementBreak(f, *line, c)) {
            cut = c;
            opportunity = true;
            break;
          }
        x = measureSpan(f, a, 0, cut + 1, false, 0);
        if (!reguess || cut <= 0 || x <= r) break;
        const int32_t l = run.left;
        // Scales the cut by the room it overran: cut 40 at width 1600 in a room of 1000 gives 25.
        // Only a guess below the last one is taken, which ends the loop.
        const int64_t guess = x == l ? 0 : int64_t(cut) * (r - l) / (x - l);
        const int32_t next = guess >= n ? end : int32_t(std::clamp<int64_t>(guess, 0, n - 1));
        if (next >= u) break;
        u = next;
      }
      if (x > r) {
        if (opportunity) {
          // Too wide: go back from one allowed break to the next earlier one, measuring each time.
          while (x > r) {
            int32_t previous = -1;
            for (int32_t c = cut - 1; c >= 0; --c)
              if (placementBreak(f, *line, c)) {
                previous = c;
                break;
              }
            if (previous < 0) break;
            cut = previous;
            x = measureSpan(f, a, 0, cut + 1, false, 0);
          }
        }
        // When no allowed break fits, single characters go. Character 0 always stays, so each cut
        // leaves a shorter rest and the outer loop moves on.
        while (x > r && cut > 0) {
          --cut;
          x = measureSpan(f, a, 0, cut + 1, false, 0);
        }
      } else {
        bool added = false, further = false;
        for (;;) {
          // Looks no more characters ahead than there are layout units left: with cut 10 and 30
          // units free, no further than index 40.
          const int64_t reach = std::min<int64_t>(end, int64_t(cut) + std::max(r - x, 0));
          int32_t next = -1;
          for (int32_t c = cut + 1; c <= reach; ++c)
            if (placementBreak(f, *line, c)) {
              next = c;
              break;
            }
          if (next < 0) break;
          further = true;
          const int32_t grown = measureSpan(f, a, 0, next + 1, false, 0);
          if (grown > r) break;
          cut = next;
          x = grown;
          added = true;
          further = false;
        }
        // `further` stays set when a later break was found but did not fit. Only without one is
        // the whole rest tried, which takes in a tail that has no allowed break.
        if (!further && int64_t(end) - cut < int64_t(r) - x && cut < end) {
          const int32_t all = measureSpan(f, a, 0, end + 1, false, 0);
          if (all <= r) {
            cut = end;
            x = all;
            added = true;
          }
        }
        // From version 9 on, a word without any allowed break fills the line character by
        // character; version 8 leaves it cut at the guess.
        if (v >= 9 && !opportunity && !added) {
          while (cut < end) {
            const int32_t grown = measureSpan(f, a, 0, cut + 2, false, 0);
            if (grown > r) break;
            ++cut;
            x = grown;
          }
        }
      }
      // Spaces behind the cut stay on this line unmeasured, and so does a break after them: in "ab
      // cd" cut after b, the next line starts at c.
      int32_t k = cut + 1;
      while (k < n && isTrailingSpace(line->chars[size_t(k)].code)) ++k;
      if (k < n && isLineBreak(line->chars[size_t(k)].code)) ++k;
      if (k < n) {
        cutLine(f, a, k);
        ++a;
        continue;
      }
    }
    if (f.closeLine(a)) return a;
  }
  return a;
}

// Cuts at most once and returns; the caller's loop then reaches the rest as the next line.
inline void placeLineLegacy(TextFieldCore& f, int32_t a, int32_t e) {
  if (a < 0) return;
  const bool wrap = (f.flags & TextFieldCore::kWordWrap) != 0;
  while (a < f.lineCount()) {
    FieldLine* line = f.lines[size_t(a)].get();
    const int32_t n = line->count();
    // Reads 0 outside the line, so the checks of the next character need no bounds test.
    auto code = [&](int32_t c) { return c >= 0 && c < n ? uint32_t(line->chars[size_t(c)].code) : 0u; };
    if (n > 0 && wrap) {
      const WrapSpan run = wrapSpan(f, a, e);
      const int32_t r = run.right, end = run.end;
      int32_t u = std::clamp(run.guess, 0, n - 1);
      if (code(u) != 0x20 && code(u + 1) == 0x20) ++u;
      int32_t cut = u;
      bool opportunity = false;
      if (end < n && isLineBreak(code(end)) && end <= u) {
        cut = end;
        opportunity = true;
      } else {
        for (int32_t c = u; c >= 0; --c)
          if (placementBreak(f, *line, c)) {
            cut = c;
            opportunity = true;
            break;
          }
      }
      int32_t x = measureSpan(f, a, 0, cut + 1, false, 0);
      if (x > r) {
        // Goes back over allowed breaks only. Unlike placeLines it never drops single characters,
        // so text without an earlier break stays wider than the box.
        for (;;) {
          int32_t previous = -1;
          for (int32_t c = cut - 1; c >= 0; --c)
            if (placementBreak(f, *line, c)) {
              previous = c;
              break;
            }
          if (previous < 0) break;
          cut = previous;
          x = measureSpan(f, a, 0, cut + 1, false, 0);
          if (x <= r) break;
        }
      } else if (!isLineBreak(code(cut))) {
        for (int32_t c = cut + 1; c < end; ++c) {
          // A character right before a line break also counts as a place to stop.
          if (!placementBreak(f, *line, c) && !isLineBreak(code(c + 1))) continue;
          const int32_t grown = measureSpan(f, a, 0, c + 1, false, 0);
          if (grown > r) break;
          cut = c;
          x = grown;
          if (isLineBreak(code(c + 1))) break;
        }
        if (end == n - 1 && !isLineBreak(code(end)) && cut < end && measureSpan(f, a, 0, n, false, 0) <= r)
          cut = end;
      }
      int32_t k = cut + 1;
      // One space or line feed at most joins the line; further spaces start the next one.
      if (k < n && (code(k) == 0x20 || code(k) == 10)) ++k;
      // A cut that ended where no break is allowed goes back to the nearest allowed one before it,
      // if the first search had found any.
      if (k < n && !isLineBreak(code(cut)) && !placementBreak(f, *line, cut) && opportunity) {
        for (int32_t c = cut - 1; c >= 0; --c)
          if (placementBreak(f, *line, c)) {
            k = c + 1;
            break;
          }
      }
      if (k > 0 && k < n) {
        cutLine(f, a, k);
        return;
      }
    }
    if (f.closeLine(a)) return;
  }
}

// The field's relayout with the passes above (no node).
inline void relayoutFrom(TextFieldCore& f, int32_t from, int32_t kept) {
  f.maxLineWidth = -1;
  f.boundsValid = false;
  if (from < 0) from = 0;
  if (f.lines.empty()) return;
  // Images can change the margins of any line, so with images the whole field is placed again and
  // `from` and `kept` lose their effect.
  if (!f.images.empty()) {
    from = 0;
    kept = 0;
    f.resetImageMargins();
    for (auto& image : f.images) image->flowState = 0;
    for (auto& line : f.lines) line->invalidate();
    f.sumLinesBefore(0);
    if (f.images.front()->atStart) f.flowImages(0, 0, true);
  }
  Bracket bracket(f.renderer.get());
  const int32_t v = f.governingSwfVersion();
  int32_t e = 0;
  if ((f.flags & TextFieldCore::kWordWrap) && from < f.lineCount() && f.lines[size_t(from)]->count() > 0) {
    const int32_t n = f.lines[size_t(from)]->count();
    // The average comes from the first line to place: the whole line before version 8, at most 100
    // characters from 8 on. 100 characters of width 8000 give 80. It is at least 1, but stays 0
    // when that line is empty.
    const int32_t sample = v < 8 || n <= 100 ? n : 100;
    const int32_t width = measureSpan(f, from, 0, sample, true, 0);
    e = std::max(1, width / std::max(sample, 1));
  }
  if (v >= 8) {
    // The line count is read on each round because the passes insert lines; `kept` counts from the
    // end, so the tail stays out of reach as the list grows.
    for (int32_t a = from; a < f.lineCount() - kept;) a = placeLines(f, a, e) + 1;
  } else {
    for (int32_t a = from; a < f.lineCount() - kept; ++a) placeLineLegacy(f, a, e);
  }
  if (!f.images.empty()) {
    f.placeTrailingImages();
    f.finishImages();
  }
}

}  // namespace qz::test::placement_reference
