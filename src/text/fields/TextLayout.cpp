// Where a classic text field's characters go: line metrics, the run list
// of a line, character positions with alignment and justification, the
// placement pass that cuts paragraphs into lines, scrolling limits, text
// extents and auto-size bounds. Lengths are layout units: field twips with
// embedded fonts, device pixels with device fonts.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>

#include "text/fields/LineBreak.h"
#include "text/fields/TextFieldCore.h"
#include "text/fields/TextRunRenderer.h"
#include "text/internal/DictionaryBreaks.h"

namespace qz {

namespace {

bool isLineBreak(uint32_t c) { return c == 10 || c == 13; }
bool isTrailingSpace(uint32_t c) { return c == 0x20 || c == 0xA0; }

// Brackets a measurement on the field's renderer (none for a field without one).
class Bracket {
 public:
  explicit Bracket(TextRunRenderer* r) : r_(r) {
    if (r_) r_->begin(nullptr);
  }
  ~Bracket() {
    if (r_) r_->end();
  }
  Bracket(const Bracket&) = delete;
  Bracket& operator=(const Bracket&) = delete;

 private:
  TextRunRenderer* r_;
};

// The line's characters without a trailing line break.
int32_t textCount(const FieldLine& line) { return line.count() - (line.endsWithBreak() ? 1 : 0); }

}  // namespace

// ---- Metrics and runs -----------------------------------------------------------------------

FieldLineMetrics TextFieldCore::lineMetrics(int32_t i) {
  FieldLineMetrics out;
  if (i < 0 || i >= lineCount()) return out;
  FieldLine& line = *lines[size_t(i)];
  const int32_t v = governingSwfVersion();
  if (!line.metricsValid) {
    Bracket bracket(renderer.get());
    if (renderer) newTextFormat.computeMetrics(*renderer, v);
    line.leading = toLayoutUnits(lineParagraph(i).leading, true);
    if (line.chars.empty()) {
      line.ascent = std::max(newTextFormat.ascent, 0);
      line.descent = std::max(newTextFormat.descent, 0);
    } else {
      line.ascent = line.descent = 0;
      int32_t previous = -1;
      for (const CharRecord& r : line.chars) {
        if (r.charFormat == previous) continue;
        previous = r.charFormat;
        ECharFormat& f = *charFormats[r.charFormat < charFormats.size() ? r.charFormat : 0];
        if (renderer) f.computeMetrics(*renderer, v);
        line.ascent = std::max(line.ascent, f.ascent);
        line.descent = std::max(line.descent, f.descent);
      }
    }
    line.height = line.ascent + line.descent + line.leading;
    if (v >= 8 && line.height < 0) line.height = 0;
    line.metricsValid = true;
  }
  out.ascent = line.ascent;
  out.descent = line.descent;
  out.leading = line.leading;
  out.height = line.height;
  return out;
}

AdvancedTextRenderer* TextFieldCore::placementRenderer() const {
  return useAdvancedRenderer && usesEmbeddedFonts() ? advancedRenderer.get() : nullptr;
}

int32_t TextFieldCore::drawingGridFit(const ParagraphFormat& p) const {
  AdvancedTextRenderer* advanced = placementRenderer();
  const int32_t fit = advanced ? advanced->gridFit() : 0;
  return fit == 1 && (autoSize == 2 || autoSize == 3 || p.align != 0) ? 2 : fit;
}

LineMeasure TextFieldCore::measureLineRuns(int32_t n) {
  LineMeasure out;
  out.paragraph = &lineParagraph(n);
  if (n < 0 || n >= lineCount()) return out;
  FieldLine& line = *lines[size_t(n)];
  const ParagraphFormat& p = *out.paragraph;
  const int32_t v = governingSwfVersion();
  const bool firstOfParagraph = n == 0 || lines[size_t(n - 1)]->endsWithBreak();
  out.startX = (firstOfParagraph ? toLayoutUnits(p.indent, false) : 0) + toLayoutUnits(int32_t(p.blockIndent), false) +
               (p.bullet ? toLayoutUnits(2 * kBulletOffset, false) : 0);
  out.leftMargin = toLayoutUnits(lineMargin(n, false, p), false);
  out.rightMargin = toLayoutUnits(lineMargin(n, true, p), false);
  out.runs = &line.runs;
  if (line.runsValid) return out;
  Bracket bracket(renderer.get());
  if (renderer) newTextFormat.computeMetrics(*renderer, v);
  const bool password = (flags & kPassword) != 0;
  int32_t lead = out.startX + out.leftMargin;
  if (v >= 8) lead = std::max(lead, 0);
  int32_t pen = std::min(textRect.xmin + lead, textRect.xmax);
  const int32_t count = textCount(line);
  std::vector<CharRecord> masked;
  // Measured as drawn: a field sized from its centre or right, or a paragraph not aligned left,
  // takes fractional widths without pixel fitting.
  AdvancedTextRenderer* advanced = placementRenderer();
  GridFitScope fit(advanced, drawingGridFit(p));
  for (int32_t i = 0; i < count;) {
    const CharRecord& r = line.chars[size_t(i)];
    const bool tab = r.code == 9 && !password;
    if (tab) {
      int32_t target = pen;
      if (!p.tabStops.empty()) {
        target = pen;  // no stop right of the pen: no advance
        for (int32_t stop : p.tabStops) {
          const int32_t at = textRect.xmin + out.leftMargin + toLayoutUnits(int32_t(int64_t(stop) * 20), false);
          if (at > pen) {
            target = at;
            break;
          }
        }
      } else {
        ECharFormat& f = *charFormats[r.charFormat < charFormats.size() ? r.charFormat : 0];
        if (renderer) f.computeMetrics(*renderer, v);
        const int64_t unit = 4 * int64_t(std::max(f.halfHeight, 0));
        if (unit > 0) target = int32_t((int64_t(pen) / unit + 1) * unit);
      }
      line.runs.push_back(LineRun{1, target - pen});
      pen = target;
      ++i;
      continue;
    }
    int32_t j = i + 1;
    while (j < count && line.chars[size_t(j)].charFormat == r.charFormat &&
           !(line.chars[size_t(j)].code == 9 && !password))
      ++j;
    int32_t width = 0;
    if (renderer) {
      renderer->setFormat(charFormat(r.charFormat), v);
      const CharRecord* records = &line.chars[size_t(i)];
      if (password) {
        masked.assign(size_t(j - i), CharRecord{'*', r.charFormat, r.paraFormat});
        records = masked.data();
      }
      const CharRecord* next = j < line.count() ? &line.chars[size_t(j)] : nullptr;
      width = renderer->measureRun(records, j - i, v, next, nullptr, advanced, pen);
    }
    line.runs.push_back(LineRun{j - i, width});
    pen += width;
    i = j;
  }
  line.runsValid = true;
  return out;
}

// ---- Character positions --------------------------------------------------------------------

double TextFieldCore::charX(int32_t i, int32_t k, int32_t* lineEndOut, bool noAlign, int32_t* kerningOut) {
  if (lineEndOut) *lineEndOut = 0;
  if (kerningOut) *kerningOut = 0;
  if (i < 0 || i >= lineCount()) return 0;
  Bracket bracket(renderer.get());
  const LineMeasure m = measureLineRuns(i);
  const FieldLine& line = *lines[size_t(i)];
  const ParagraphFormat& p = *m.paragraph;
  const int32_t v = governingSwfVersion();
  const bool password = (flags & kPassword) != 0;
  int32_t xmin = textRect.xmin, xmax = textRect.xmax;
  if (v >= 9 && xmin == kEmpty) xmin = xmax = 0;
  const int32_t start = m.startX + m.leftMargin;
  const int32_t x0 = v < 8 ? std::min(xmin + start, xmax) : std::min(xmin + std::max(start, 0), xmax);
  // 3. Trailing white space of aligned lines.
  bool endsParagraph = i == lineCount() - 1;
  int32_t trailingWidth = 0, trailingSpaces = 0;
  if (v >= 7 && !noAlign && p.align != 0) {
    for (int32_t c = line.count() - 1; c >= 0; --c) {
      const CharRecord& r = line.chars[size_t(c)];
      if (r.code == 10) {
        endsParagraph = true;
        continue;
      }
      if (r.code == 13) continue;
      if (!isTrailingSpace(r.code)) break;
      if (renderer) {
        renderer->setFormat(charFormat(r.charFormat), v);
        const CharRecord* next = c + 1 < line.count() ? &line.chars[size_t(c + 1)] : nullptr;
        trailingWidth += renderer->measureRun(&r, 1, v, next);
      }
      if (r.code == 0x20) ++trailingSpaces;
    }
  } else if (line.endsWithBreak() && line.chars.back().code == 10) {
    endsParagraph = true;
  }
  // 4. The walk over the runs.
  // A field sized from its right or centre lies partly left of its origin: x may be negative.
  double answer = 0;
  bool found = false;
  int32_t x = x0, at = 0, kerning = 0;
  for (const LineRun& run : *m.runs) {
    if (!found) {
      found = true;
      if (k <= at) {
        answer = x;
      } else if (k < at + run.count && !(run.count == 1 && line.chars[size_t(at)].code == 9 && !password)) {
        int32_t width = 0;
        if (renderer) {
          const CharRecord& r = line.chars[size_t(at)];
          renderer->setFormat(charFormat(r.charFormat), v);
          std::vector<CharRecord> masked;
          const CharRecord* records = &line.chars[size_t(at)];
          if (password) {
            masked.assign(size_t(k - at), CharRecord{'*', r.charFormat, r.paraFormat});
            records = masked.data();
          }
          AdvancedTextRenderer* advanced = placementRenderer();
          GridFitScope fit(advanced, drawingGridFit(p));
          width = renderer->measureRun(records, k - at, v, &line.chars[size_t(k)], &kerning, advanced, x);
        }
        answer = x + width;
      } else if (k == at + run.count) {
        answer = x + run.width;
      } else {
        found = false;
      }
    }
    x += run.width;
    at += run.count;
  }
  const int32_t lineEndRaw = x;
  if (!found) answer = lineEndRaw;
  int32_t lineEnd = lineEndRaw;
  // 5. Alignment.
  if (!noAlign) {
    const int32_t x0a = v < 8 ? x0 : std::min(xmin + std::max(start, 0), xmax);
    const int32_t free = std::max(0, xmax - x0a - m.rightMargin);
    int32_t w = lineEndRaw - (v >= 8 ? trailingWidth : 0);
    int64_t shift = 0;
    if (p.align == 1) {
      shift = int64_t(x0a) + free - w - 1;
    } else if (p.align == 2) {
      shift = (int64_t(x0a) + free - w) >> 1;
    } else if (p.align == 3 && v >= 8 && !endsParagraph) {
      const int32_t count = textCount(line);
      if (count > 0) w -= toLayoutUnits(charFormat(line.chars[size_t(count - 1)].charFormat).letterSpacing, false);
      int32_t spaces = 0, before = 0;
      for (int32_t c = 0; c < count; ++c) {
        if (line.chars[size_t(c)].code != 0x20) continue;
        ++spaces;
        if (c < k) ++before;
      }
      const int32_t s = spaces - trailingSpaces;
      const int64_t slack = int64_t(x0a) + free - w;
      if (s < 1) shift = 0;
      else if (s < before) shift = slack;
      else shift = int64_t(before) * slack / s;
    }
    if (shift < 1) shift = 0;
    answer += double(shift);
    lineEnd += int32_t(shift);
  }
  if (lineEndOut) *lineEndOut = lineEnd;
  if (kerningOut) *kerningOut = kerning;
  return answer;
}

int32_t TextFieldCore::charAtX(int32_t i, int32_t x, bool noAlign) {
  if (i < 0 || i >= lineCount()) return 0;
  const int32_t n = lines[size_t(i)]->count();
  if (n < 0) return 0;
  int32_t lo = 0, hi = n;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t at = int32_t(charX(i, mid, nullptr, noAlign));
    if (at == x) return mid;
    if (at < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

std::pair<int32_t, int32_t> TextFieldCore::lineOf(int64_t index) const {
  if (lines.empty()) return {0, 0};
  int64_t start = 0;
  for (int32_t i = 0; i < lineCount(); ++i) {
    const int32_t n = lines[size_t(i)]->count();
    if (index < start + n) return {i, int32_t(std::max<int64_t>(index - start, 0))};
    start += n;
  }
  const FieldLine& last = *lines.back();
  if (last.endsWithBreak()) return {lineCount(), 0};
  return {lineCount() - 1, last.count()};
}

int64_t TextFieldCore::indexOf(int32_t line, int32_t offset) const {
  if (line < 0) return 0;
  int64_t at = 0;
  for (int32_t i = 0; i < line && i < lineCount(); ++i) at += lines[size_t(i)]->count();
  if (line < lineCount()) at += std::clamp(offset, 0, textCount(*lines[size_t(line)]));
  return at;
}

// ---- Placement ------------------------------------------------------------------------------

namespace {

// The x line i's first record is placed at, its paragraph's indents and margin applied.
int32_t lineStartX(TextFieldCore& field, int32_t i, const ParagraphFormat& p) {
  const bool firstOfParagraph = i == 0 || field.lines[size_t(i - 1)]->endsWithBreak();
  const int32_t left = field.toLayoutUnits(field.lineMargin(i, false, p), false);
  const int32_t lead = (firstOfParagraph ? field.toLayoutUnits(p.indent, false) : 0) +
                       field.toLayoutUnits(int32_t(p.blockIndent), false) +
                       (p.bullet ? field.toLayoutUnits(2 * TextFieldCore::kBulletOffset, false) : 0) + left;
  const SRECT& rect = field.textRect;
  return field.governingSwfVersion() < 8 ? std::min(lead + rect.xmin, rect.xmax)
                                         : std::min(rect.xmin + std::max(lead, 0), rect.xmax);
}

// The x a tab (record r) placed at x moves to: the paragraph's next stop past x, or the next multiple of its
// format's tab unit where the paragraph has no stops.
int32_t tabStopX(TextFieldCore& field, const ParagraphFormat& p, const CharRecord& r, int32_t v, int32_t x) {
  if (!p.tabStops.empty()) {
    for (int32_t stop : p.tabStops) {
      const int32_t at =
          field.toLayoutUnits(int32_t(int64_t(p.leftMargin) + int64_t(stop) * 20), false) + field.textRect.xmin;
      if (at > x) return at;
    }
    return x;
  }
  ECharFormat& f = *field.charFormats[r.charFormat < field.charFormats.size() ? r.charFormat : 0];
  if (TextRunRenderer* renderer = field.renderer.get()) f.computeMetrics(*renderer, v);
  const int64_t unit = 4 * int64_t(std::max(f.halfHeight, 0));
  return unit > 0 ? int32_t((int64_t(x) / unit + 1) * unit) : x;
}

// The x after characters first..end-1 of `line`'s records `chars` (the line's own, or
// what the line is about to hold) placed from the line's start, or relative to it.
int32_t measureChars(TextFieldCore& field, int32_t i, std::span<const CharRecord> chars, int32_t first, int32_t end,
                     bool relative, int32_t startX) {
  const int32_t count = int32_t(chars.size());
  const ParagraphFormat& p = count ? field.paragraphFormat(chars[0].paraFormat) : field.defaultParagraph;
  const int32_t v = field.governingSwfVersion();
  const int32_t x0 = lineStartX(field, i, p);
  end = std::min(end, count - (count > 0 && isLineBreak(chars[size_t(count - 1)].code) ? 1 : 0));
  TextRunRenderer* renderer = field.renderer.get();
  Bracket bracket(renderer);
  if (renderer) field.newTextFormat.computeMetrics(*renderer, v);
  const bool password = (field.flags & TextFieldCore::kPassword) != 0;
  int32_t x = x0;
  std::vector<CharRecord> masked;
  AdvancedTextRenderer* advanced = field.placementRenderer();
  GridFitScope fit(advanced, field.drawingGridFit(p));
  for (int32_t k = std::max(first, 0); k < end;) {
    const CharRecord& r = chars[size_t(k)];
    if (r.code == 9 && !password) {
      x = tabStopX(field, p, r, v, x);
      ++k;
      continue;
    }
    int32_t j = k + 1;
    while (j < end && chars[size_t(j)].charFormat == r.charFormat && !(chars[size_t(j)].code == 9 && !password)) ++j;
    if (renderer) {
      renderer->setFormat(field.charFormat(r.charFormat), v);
      const CharRecord* records = &chars[size_t(k)];
      if (password) {
        masked.assign(size_t(j - k), CharRecord{'*', r.charFormat, r.paraFormat});
        records = masked.data();
      }
      const CharRecord* next = j < count - 1 ? &chars[size_t(j)] : nullptr;
      x += renderer->measureRun(records, j - k, v, next, nullptr, advanced, x + startX);
    }
    k = j;
  }
  return relative ? x - x0 : x;
}

// The widths of the starts of line i's records `chars`, each as measureChars answers it from
// the line's start. The runs wholly before a start's last record are measured once and kept;
// where the renderer answers every start of a run in one pass, a run asked a third time keeps
// those too. A start grown or shrunk by a record then costs about one record, where each was
// measured again from the line's start.
class LineWidths {
 public:
  LineWidths(TextFieldCore& field, int32_t i, std::span<const CharRecord> chars)
      : field_(field),
        chars_(chars),
        count_(int32_t(chars.size())),
        v_(field.governingSwfVersion()),
        password_((field.flags & TextFieldCore::kPassword) != 0),
        p_(count_ ? field.paragraphFormat(chars[0].paraFormat) : field.defaultParagraph) {
    x0_ = lineStartX(field, i, p_);
    limit_ = count_ - (count_ > 0 && isLineBreak(chars[size_t(count_ - 1)].code) ? 1 : 0);
    if (limit_ > 0) open(0, x0_);
  }

  // The x after the line's records 0..end-1.
  int32_t operator()(int32_t end) {
    end = std::min(end, limit_);
    if (end <= 0) return x0_;
    TextRunRenderer* renderer = field_.renderer.get();
    Bracket bracket(renderer);
    if (renderer) field_.newTextFormat.computeMetrics(*renderer, v_);
    GridFitScope fit(field_.placementRenderer(), field_.drawingGridFit(p_));
    Run& run = runs_[runAt(end - 1)];
    if (isTab(run.start)) return tabStop(run.start, run.x);
    return run.x + width(run, end);
  }

 private:
  struct Run {
    int32_t start = 0, x = 0;  // its first record and the x it starts at
    int32_t asked = 0;         // starts of it measured
    std::vector<int32_t> starts;  // the widths of its first starts, once kept
  };

  bool isTab(int32_t k) const { return chars_[size_t(k)].code == 9 && !password_; }
  // Whether record k continues the run before it.
  bool continues(int32_t k) const {
    return chars_[size_t(k)].charFormat == chars_[size_t(k - 1)].charFormat && !isTab(k) && !isTab(k - 1);
  }
  void open(int32_t start, int32_t x) {
    runs_.push_back(Run{start, x, 0, {}});
    scanned_ = start + 1;
  }
  // The run holding record c (c below limit_), the runs up to it found.
  size_t runAt(int32_t c) {
    if (c < runs_.back().start) {
      const auto after = std::upper_bound(runs_.begin(), runs_.end(), c,
                                          [](int32_t at, const Run& run) { return at < run.start; });
      return size_t(after - runs_.begin()) - 1;
    }
    while (scanned_ <= c) {
      if (continues(scanned_)) {
        ++scanned_;
        continue;
      }
      Run& last = runs_.back();
      const int32_t x = isTab(last.start) ? tabStop(last.start, last.x) : last.x + width(last, scanned_);
      open(scanned_, x);
    }
    return runs_.size() - 1;
  }
  // The x a tab at record k moves x to.
  int32_t tabStop(int32_t k, int32_t x) { return tabStopX(field_, p_, chars_[size_t(k)], v_, x); }
  // The width of the run's records up to end (inside the run or at its end).
  int32_t width(Run& run, int32_t end) {
    TextRunRenderer* renderer = field_.renderer.get();
    if (!renderer) return 0;
    const int32_t n = end - run.start;
    if (size_t(n) <= run.starts.size()) return run.starts[size_t(n - 1)];
    const CharRecord& r = chars_[size_t(run.start)];
    renderer->setFormat(field_.charFormat(r.charFormat), v_);
    // Asked a third time: every start of it up to half as far again, where the run reaches (a
    // line's common cut asks for its guess and a word more, each measured as it is).
    if (run.asked++ > 1 && !alone_) {
      const int32_t reach = int32_t(std::min<int64_t>(
          limit_, run.start + std::max<int64_t>(int64_t(n) * 3 / 2 + 16, 2 * int64_t(run.starts.size()))));
      int32_t known = run.start + 1;
      while (known < reach && continues(known)) ++known;
      if (&run == &runs_.back()) scanned_ = std::max(scanned_, known);
      const std::vector<int32_t> kept = measureStarts(*renderer, run, known - run.start);
      if (!kept.empty()) {
        run.starts = kept;
        return run.starts[size_t(n - 1)];
      }
      alone_ = true;
    }
    const CharRecord* records = &chars_[size_t(run.start)];
    if (password_) {
      masked_.assign(size_t(n), CharRecord{'*', r.charFormat, r.paraFormat});
      records = masked_.data();
    }
    const CharRecord* next = end < count_ - 1 ? &chars_[size_t(end)] : nullptr;
    return renderer->measureRun(records, n, v_, next, nullptr, field_.placementRenderer(), run.x);
  }
  // Every start of the run's first n records; none where the renderer measures each on its own.
  std::vector<int32_t> measureStarts(TextRunRenderer& renderer, const Run& run, int32_t n) {
    const int32_t k = run.start;
    std::vector<int32_t> out(static_cast<size_t>(n));
    const CharRecord* records = &chars_[size_t(k)];
    if (password_) {
      masked_.assign(size_t(n), CharRecord{'*', chars_[size_t(k)].charFormat, chars_[size_t(k)].paraFormat});
      records = masked_.data();
    }
    // A start ending before the line's last record is followed by the next record, as measured alone.
    const int32_t after = std::max(count_ - 2 - k, 0);
    if (!renderer.measureRunStarts(records, n, v_, out.data(), after > 0 ? &chars_[size_t(k + 1)] : nullptr, after,
                                   field_.placementRenderer(), run.x))
      out.clear();
    return out;
  }

  TextFieldCore& field_;
  std::span<const CharRecord> chars_;
  int32_t count_, v_;
  bool password_;
  const ParagraphFormat& p_;
  int32_t x0_ = 0, limit_ = 0;
  std::vector<Run> runs_;
  int32_t scanned_ = 0;  // the records of the last run reach at least this far
  bool alone_ = false;   // the renderer measures each start on its own
  std::vector<CharRecord> masked_;
};

// A break opportunity after character c of a line (the next character 0 past its end).
bool placementBreak(const TextFieldCore& field, std::span<const CharRecord> line, int32_t c) {
  const int32_t n = int32_t(line.size());
  const uint32_t p = line[size_t(c)].code;
  const uint32_t next = c + 1 < n ? line[size_t(c + 1)].code : 0;
  const int32_t v = field.governingSwfVersion();
  if (v >= 8) return breakAllowedSwf8(p, next, field.languageCode);
  if (v >= 6) return breakAllowed(p, next, field.languageCode);
  const bool doubleByte = (field.charFormat(line[size_t(c)].charFormat).flags & ECharFormat::kDoubleByte) != 0;
  return legacyBreakAllowed(p, next, doubleByte);
}

// Whether the junctions inside stretches of Thai, Lao, Khmer or Myanmar letters come from the
// dictionary: the field's codes are Unicode (SWF 6 on) and it breaks at more than spaces.
bool dictionaryWords(const TextFieldCore& field) {
  return field.governingSwfVersion() >= 6 && field.languageCode != 0;
}

// Whether a span of a paragraph is never narrower than a shorter start of it: the movie's
// advances and the platform renderer's are unsigned, and a tab only moves forward. Glyphs
// fitted to the pixels may move back; from SWF 8 on a negative letter spacing may, and in
// embedded mode a kerning pair (the platform renderer does not kern).
bool widthsOnlyGrow(const TextFieldCore& field, const ParagraphFormat& p) {
  if (field.placementRenderer() && field.drawingGridFit(p) == 1) return false;
  const TextRunRenderer* renderer = field.renderer.get();
  const bool device = renderer && renderer->bracketMode() == TextRunRenderer::kDevice;
  if (device && renderer->identity() != TextRunRenderer::Identity::Device) return false;
  if (field.governingSwfVersion() < 8) return true;
  return std::none_of(field.charFormats.begin(), field.charFormats.end(), [&](const auto& f) {
    return f->letterSpacing < 0 || (!device && (f->flags & ECharFormat::kKerning) != 0);
  });
}

// The last c in lo..hi where fits(c) holds, where fits(lo) holds and fits holds on a start of
// the range only: doubling steps from lo, then halving.
template <typename Fits>
int32_t lastFitting(int32_t lo, int32_t hi, Fits&& fits) {
  int32_t over = hi + 1;
  for (int64_t step = 1; lo < hi; step *= 2) {
    const int32_t at = int32_t(std::min<int64_t>(hi, lo + step));
    if (!fits(at)) {
      over = at;
      break;
    }
    lo = at;
  }
  while (over - lo > 1) {
    const int32_t mid = lo + (over - lo) / 2;
    if (fits(mid)) lo = mid;
    else over = mid;
  }
  return lo;
}

// The characters of a paragraph from the line being placed on, taken out of the line the
// placement started in while the passes cut them into lines. A cut copies only the placed
// line's characters, where moving the remainder into a new line copied the rest of the
// paragraph once for every line; the scans for the paragraph's first line break and for the
// next break opportunity keep what they found, where each line scanned the rest again.
class PlacementRest {
 public:
  explicit PlacementRest(TextFieldCore& field) : field_(field) {}
  ~PlacementRest() { giveBack(); }
  PlacementRest(const PlacementRest&) = delete;
  PlacementRest& operator=(const PlacementRest&) = delete;

  // Whether `line` holds the rest (its records are here).
  bool holds(const FieldLine* line) const { return holder_ == line; }
  void take(FieldLine& line) {
    giveBack();
    chars_ = std::move(line.chars);
    line.chars.clear();
    holder_ = &line;
    start_ = 0;
    breakFrom_ = breakAt_ = clearFrom_ = clearTo_ = 0;
    scanned_ = false;
    dictionary_.clear();
  }
  // The records of the line being placed and the rest of its paragraph.
  std::span<const CharRecord> line() const { return {chars_.data() + start_, chars_.size() - start_}; }
  // Gives the line holding the rest its records.
  void giveBack() {
    if (!holder_) return;
    if (start_ == 0) {
      holder_->chars = std::move(chars_);
    } else {
      holder_->chars.assign(chars_.begin() + long(start_), chars_.end());
      holder_->invalidate();
      field_.placementWork += chars_.size() - start_;
    }
    chars_.clear();
    holder_ = nullptr;
  }
  // Line `a` (the holder) ends before offset k; a new line after it holds the rest.
  void cut(int32_t a, int32_t k) {
    holder_->chars.assign(chars_.begin() + long(start_), chars_.begin() + long(start_ + size_t(k)));
    holder_->invalidate();
    field_.placementWork += uint64_t(k);
    start_ += size_t(k);
    holder_ = field_.insertLine(a + 1);
    if (!field_.images.empty()) field_.flowImages(k, a, false);
  }
  // The offset of the line's first line break, else of its last character.
  int32_t end() {
    if (!scanned_ || start_ < breakFrom_ || start_ > breakAt_) {
      breakFrom_ = start_;
      breakAt_ = start_;
      scanned_ = true;
      while (breakAt_ < chars_.size() && !isLineBreak(chars_[breakAt_].code)) ++breakAt_;
      field_.placementWork += breakAt_ - start_ + 1;
    }
    return int32_t((breakAt_ < chars_.size() ? breakAt_ : chars_.size() - 1) - start_);
  }
  bool opportunity(int32_t c) {
    ++field_.placementWork;
    if (dictionaryWords(field_)) {
      const int32_t inWord = dictionary_.before(int32_t(start_) + c + 1, int32_t(chars_.size()),
                                                [this](int32_t i) { return uint32_t(chars_[size_t(i)].code); });
      if (inWord >= 0) return inWord == 1;
    }
    return placementBreak(field_, line(), c);
  }
  // The last break opportunity of the line before offset c; -1 when none. The stretch it
  // passes joins the one known to hold none: a field that guesses the whole rest of an
  // unbroken run passes it once, not once for every line.
  int32_t previousOpportunity(int32_t c) {
    const size_t top = start_ + size_t(std::max(c, 0));
    size_t at = top;
    int32_t found = -1;
    while (at > start_) {
      if (at - 1 >= clearFrom_ && at - 1 < clearTo_) {
        at = std::max(clearFrom_, start_);
        continue;
      }
      if (opportunity(int32_t(at - 1 - start_))) {
        found = int32_t(at - 1 - start_);
        break;
      }
      --at;
    }
    // None in at..top-1.
    if (at < top) {
      if (top >= clearFrom_ && at <= clearTo_) {
        clearFrom_ = std::min(clearFrom_, at);
        clearTo_ = std::max(clearTo_, top);
      } else {
        clearFrom_ = at;
        clearTo_ = top;
      }
    }
    return found;
  }
  // The first break opportunity of the line at or after offset c and before `limit`; `limit` when none.
  int32_t nextOpportunity(int32_t c, int32_t limit) {
    size_t at = start_ + size_t(std::max(c, 0));
    const size_t stop = start_ + size_t(std::max(limit, 0));
    if (at >= clearFrom_ && at < clearTo_) at = clearTo_;  // none in clearFrom..clearTo-1
    else if (at != clearTo_) clearFrom_ = clearTo_ = at;
    for (; at < stop; ++at, clearTo_ = at)
      if (opportunity(int32_t(at - start_))) break;
    return int32_t(std::min(at, stop) - start_);
  }

 private:
  TextFieldCore& field_;
  std::vector<CharRecord> chars_;
  FieldLine* holder_ = nullptr;
  size_t start_ = 0;
  bool scanned_ = false;
  size_t breakFrom_ = 0, breakAt_ = 0;  // no line break in breakFrom..breakAt-1; one at breakAt (or the end)
  size_t clearFrom_ = 0, clearTo_ = 0;  // no break opportunity in clearFrom..clearTo-1
  text_internal::DictionaryJunctions dictionary_;
};

// Where a wrapped line of `count` records may run, shared by both placement passes: its left
// and right edges, the offset `end` of its first line break (else of its last character) and
// the first guess at the cut from the average width.
struct WrapSpan {
  int32_t left = 0, right = 0, end = 0, guess = 0;
};

WrapSpan wrapSpan(const TextFieldCore& field, int32_t a, std::span<const CharRecord> chars, int32_t end, int32_t e) {
  const int32_t n = int32_t(chars.size());
  const ParagraphFormat& p = n ? field.paragraphFormat(chars[0].paraFormat) : field.defaultParagraph;
  const SRECT& rect = field.textRect;
  const int32_t width = std::max(rect.xmax - rect.xmin, 0);
  const int32_t lm = field.toLayoutUnits(field.lineMargin(a, false, p), false);
  const int32_t rm = field.toLayoutUnits(field.lineMargin(a, true, p), false);
  WrapSpan run;
  run.left = std::min(rect.xmin + std::min(lm, width), rect.xmax);
  run.right = std::max(run.left, std::max(rect.xmin, rect.xmax - std::min(rm, width)));
  run.end = end;
  run.guess = run.end;
  if (e >= 1) {
    const int32_t guess = (run.right - run.left) / e;
    run.guess = guess < 1 ? run.end : guess == 1 ? 1 : guess - 1;
    if (run.guess >= n) run.guess = run.end;
  }
  return run;
}

// Where the newer pass cuts line a, whose records with the rest of its paragraph `rest` holds:
// the offset the next line starts at, the line's count when it keeps them all.
int32_t placementCut(TextFieldCore& field, int32_t a, PlacementRest& rest, int32_t e) {
  const std::span<const CharRecord> line = rest.line();
  const int32_t n = int32_t(line.size());
  const int32_t v = field.governingSwfVersion();
  const ParagraphFormat& paragraph = field.paragraphFormat(line[0].paraFormat);
  LineWidths measure(field, a, line);
  // 3-4. The line's edges, the end of its paragraph and the first guess.
  const WrapSpan run = wrapSpan(field, a, line, rest.end(), e);
  const int32_t r = run.right, end = run.end;
  int32_t u = std::min(run.guess, end);
  // 5. The candidate: the nearest opportunity at or before the guess. Glyphs fitted to the
  // pixels make a left-aligned line wider than its average: the guess shrinks in proportion.
  AdvancedTextRenderer* advanced = field.placementRenderer();
  const bool reguess = advanced && advanced->gridFit() == 1 && paragraph.align == 0;
  // Where widths only grow, the starts that fit are a start of the line: a long one is too
  // wide once a start of it is, and the last that fits is found by halving.
  const bool grows = !reguess && widthsOnlyGrow(field, paragraph);
  auto fits = [&](int32_t c) { return measure(c + 1) <= r; };
  constexpr int32_t kDirect = 256;  // starts up to this long are measured as they are
  int32_t cut = u, x = 0;
  bool opportunity = false, overEarly = false;
  for (;;) {
    const int32_t at = rest.previousOpportunity(u + 1);
    opportunity = at >= 0;
    cut = opportunity ? at : u;
    overEarly = false;
    if (grows)
      for (int32_t m = kDirect; m <= cut && !overEarly; m *= 2) overEarly = measure(m) > r;
    x = overEarly ? 0 : measure(cut + 1);
    if (!reguess || cut <= 0 || x <= r) break;
    const int32_t l = run.left;
    const int64_t guess = x == l ? 0 : int64_t(cut) * (r - l) / (x - l);
    const int32_t next = guess >= n ? end : int32_t(std::clamp<int64_t>(guess, 0, n - 1));
    if (next >= u) break;  // no smaller guess: the steps below shrink it
    u = next;
  }
  // 6. Shrink to fit, or grow while the next words fit.
  if (overEarly) {
    // A start far shorter than the cut is too wide already (a field narrower than its average
    // character guesses the whole rest). As the steps back below end: the last opportunity
    // before the cut that fits, else the last character before the first opportunity (or the
    // cut) that fits, else the first.
    const int32_t fit = cut > 0 && fits(0) ? lastFitting(0, cut - 1, fits) : -1;
    const int32_t at = opportunity && fit >= 0 ? rest.previousOpportunity(fit + 1) : -1;
    cut = at >= 0 ? at : std::max(fit, 0);
  } else if (x > r) {
    if (opportunity) {
      while (x > r) {
        const int32_t previous = rest.previousOpportunity(cut);
        if (previous < 0) break;
        cut = previous;
        x = measure(cut + 1);
      }
    }
    while (x > r && cut > 0) {
      --cut;
      x = measure(cut + 1);
    }
  } else {
    bool added = false, further = false;
    for (;;) {
      const int64_t reach = std::min<int64_t>(end, int64_t(cut) + std::max(r - x, 0));
      const int32_t found = rest.nextOpportunity(cut + 1, int32_t(reach + 1));
      if (found > reach) break;
      further = true;
      const int32_t grown = measure(found + 1);
      if (grown > r) break;
      cut = found;
      x = grown;
      added = true;
      further = false;
    }
    if (!further && int64_t(end) - cut < int64_t(r) - x && cut < end) {
      const int32_t all = measure(end + 1);
      if (all <= r) {
        cut = end;
        x = all;
        added = true;
      }
    }
    if (v >= 9 && !opportunity && !added && grows) {
      cut = lastFitting(cut, end, fits);
    } else if (v >= 9 && !opportunity && !added) {
      while (cut < end) {
        const int32_t grown = measure(cut + 2);
        if (grown > r) break;
        ++cut;
        x = grown;
      }
    }
  }
  // 7. Spaces after the last word and one line break stay; the rest starts a new line.
  int32_t k = cut + 1;
  while (k < n && isTrailingSpace(line[size_t(k)].code)) ++k;
  if (k < n && isLineBreak(line[size_t(k)].code)) ++k;
  return k;
}

// Where the older pass cuts line a (as placementCut); 0 or the count for no cut.
int32_t legacyCut(TextFieldCore& field, int32_t a, PlacementRest& rest, int32_t e) {
  const std::span<const CharRecord> line = rest.line();
  const int32_t n = int32_t(line.size());
  auto code = [&](int32_t c) { return c >= 0 && c < n ? uint32_t(line[size_t(c)].code) : 0u; };
  LineWidths measure(field, a, line);
  // 1. The line's edges, as the newer pass takes them; the first guess moved onto a space just after it.
  const WrapSpan run = wrapSpan(field, a, line, rest.end(), e);
  const int32_t r = run.right, end = run.end;
  int32_t u = std::clamp(run.guess, 0, n - 1);
  if (code(u) != 0x20 && code(u + 1) == 0x20) ++u;
  // 2. A line break at or before the guess is the cut; else the nearest opportunity before it.
  int32_t cut = u;
  bool opportunity = false;
  if (end < n && isLineBreak(code(end)) && end <= u) {
    cut = end;
    opportunity = true;
  } else if (const int32_t at = rest.previousOpportunity(u + 1); at >= 0) {
    cut = at;
    opportunity = true;
  }
  // Where widths only grow, a long span is too wide once a start of it is, and after a few steps
  // back the last opportunity that fits is found by halving. A field narrower than its average character (one
  // whose rectangle is still empty) guesses the whole rest: every line measured it, then stepped
  // back one word at a time measuring it again.
  const bool grows = widthsOnlyGrow(field, field.paragraphFormat(line[0].paraFormat));
  constexpr int32_t kDirect = 256;  // spans up to this long are measured as they are
  auto tooWide = [&](int32_t end) {
    if (grows && end > kDirect)
      for (int32_t m = kDirect; m < end; m *= 2)
        if (measure(m) > r) return true;
    return measure(end) > r;
  };
  // The last opportunity before `below` whose span fits, else the first; -1 when there is none.
  auto lastFitting = [&](int32_t below) {
    std::vector<int32_t> found;
    auto at = [&](size_t i) {
      while (found.size() <= i) {
        const int32_t o = rest.nextOpportunity(found.empty() ? 0 : found.back() + 1, below);
        if (o >= below) return false;
        found.push_back(o);
      }
      return true;
    };
    if (!at(0)) return -1;
    size_t good = 0, bad = 0;
    if (tooWide(found[0] + 1)) return found[0];
    for (size_t i = 1;; i = 2 * i + 1) {
      if (!at(i)) {
        bad = found.size();
        break;
      }
      if (tooWide(found[i] + 1)) {
        bad = i;
        break;
      }
      good = i;
    }
    while (bad - good > 1) {
      const size_t mid = (good + bad) / 2;
      if (tooWide(found[mid] + 1)) bad = mid;
      else good = mid;
    }
    return found[good];
  };
  if (tooWide(cut + 1)) {
    // 3. Too wide: back one opportunity at a time until it fits.
    for (int32_t steps = 0;; ++steps) {
      if (grows && steps == 4) {
        const int32_t last = lastFitting(cut);
        if (last >= 0) cut = last;
        break;
      }
      const int32_t previous = rest.previousOpportunity(cut);
      if (previous < 0) break;
      cut = previous;
      if (!tooWide(cut + 1)) break;
    }
  } else if (!isLineBreak(code(cut))) {
    // 4. It fits: forward to each next opportunity, or to the character before the line break,
    // while the words fit.
    const int32_t beforeBreak = isLineBreak(code(end)) ? end - 1 : end;
    bool over = false;
    for (int32_t c = cut + 1; c < end; ++c) {
      c = std::min(rest.nextOpportunity(c, end), std::max(beforeBreak, c));
      if (c >= end) break;
      const int32_t grown = measure(c + 1);
      if (grown > r) {
        over = true;
        break;
      }
      cut = c;
      if (isLineBreak(code(c + 1))) break;
    }
    // The whole rest of the text when it fits. Where widths only grow, a start of it that is
    // already too wide answers without measuring all of it.
    if (end == n - 1 && !isLineBreak(code(end)) && cut < end) {
      bool fits = false;
      if (!grows) {
        fits = measure(n) <= r;
      } else if (!over) {
        fits = true;
        for (int64_t m = cut + 1, step = std::max(cut + 1, 32); m < n; step *= 2) {
          m = std::min<int64_t>(n, m + step);
          if (measure(int32_t(m)) > r) {
            fits = false;
            break;
          }
        }
      }
      if (fits) cut = end;
    }
  }
  // 5. The cut: after character `cut`, a following space or line feed staying; never inside a word.
  int32_t k = cut + 1;
  if (k < n && (code(k) == 0x20 || code(k) == 10)) ++k;
  if (k < n && !isLineBreak(code(cut)) && !rest.opportunity(cut) && opportunity) {
    if (const int32_t at = rest.previousOpportunity(cut); at >= 0) k = at + 1;
  }
  return k;
}

}  // namespace

int32_t TextFieldCore::measureSpan(int32_t i, int32_t first, int32_t end, bool relative, int32_t startX) {
  if (i < 0 || i >= lineCount()) return 0;
  return measureChars(*this, i, lines[size_t(i)]->chars, first, end, relative, startX);
}

bool TextFieldCore::closeLine(int32_t a) {
  FieldLine* line = lines[size_t(a)].get();
  int32_t n = line->count();
  for (int32_t c = 0; c + 1 < n; ++c) {
    if (!isLineBreak(line->chars[size_t(c)].code)) continue;
    FieldLine* rest = insertLine(a + 1);
    rest->insert(0, &line->chars[size_t(c + 1)], n - c - 1);
    line->remove(c + 1, n - c - 1);
    n = line->count();
    break;
  }
  if (n > 0 && line->endsWithBreak()) {
    if (a == lineCount() - 1) insertLine(lineCount());
    if (!images.empty()) flowImages(n, a, false);
    return true;
  }
  if (a + 1 >= lineCount()) {
    if (!images.empty()) flowImages(n, a, false);
    return true;
  }
  FieldLine* following = lines[size_t(a + 1)].get();
  if (following->count() > 0) line->insert(n, following->chars.data(), following->count());
  removeLines(a + 1, a + 1);
  return false;
}

int32_t TextFieldCore::placeLines(int32_t a, int32_t e) {
  const bool wrap = (flags & kWordWrap) != 0;
  PlacementRest rest(*this);
  while (a < lineCount()) {
    FieldLine* line = lines[size_t(a)].get();
    if (line->count() > 0 && wrap && textRect.xmin != kEmpty && textRect.xmin < textRect.xmax) {
      rest.take(*line);
      // 3-7. Each cut leaves the rest of the paragraph in a new line after it.
      for (int32_t k; (k = placementCut(*this, a, rest, e)) < int32_t(rest.line().size()); ++a) rest.cut(a, k);
      rest.giveBack();
    }
    // 8-9. A line break inside the line ends it there; the paragraph's end, or the next line joins.
    if (closeLine(a)) return a;
  }
  return a;
}

void TextFieldCore::placeLinesLegacy(int32_t f, int32_t e, int32_t kept) {
  if (f < 0) return;
  const bool wrap = (flags & kWordWrap) != 0;
  PlacementRest rest(*this);
  // Each line once: a cut ends its turn, and the next line, the rest of the paragraph, takes the next.
  for (int32_t a = f; a < lineCount() - kept; ++a) {
    while (a < lineCount()) {
      FieldLine* line = lines[size_t(a)].get();
      const bool held = rest.holds(line);
      if (!held) rest.giveBack();
      const int32_t n = held ? int32_t(rest.line().size()) : line->count();
      if (n > 0 && wrap) {
        if (!held) rest.take(*line);
        const int32_t k = legacyCut(*this, a, rest, e);
        if (k > 0 && k < n) {
          rest.cut(a, k);
          break;
        }
        rest.giveBack();
      }
      // 6. Inner line breaks split the line; the next line joins one that does not end a paragraph.
      if (closeLine(a)) break;
    }
  }
}

void TextFieldCore::rewrapFrom(int32_t f) {
  if (f < 0) return;
  const bool wrap = (flags & kWordWrap) != 0;
  const int32_t v = governingSwfVersion();
  Bracket bracket(renderer.get());
  // The characters from `at` on move into a new line after line f.
  auto split = [this](int32_t f, int32_t at) {
    FieldLine* line = lines[size_t(f)].get();
    FieldLine* rest = insertLine(f + 1);
    rest->insert(0, &line->chars[size_t(at)], line->count() - at);
    line->remove(at, line->count() - at);
  };
  text_internal::DictionaryJunctions dictionary;
  while (f < lineCount()) {
    FieldLine* line = lines[size_t(f)].get();
    const int32_t n = line->count();
    dictionary.clear();
    if (wrap && n > 0) {
      const int32_t limit =
          std::max(textRect.xmin, textRect.xmax - toLayoutUnits(lineParagraph(f).rightMargin, false));
      if (int32_t(charX(f, n, nullptr, true)) >= limit) {
        // The characters before h fit.
        int32_t h = 0;
        for (int32_t m = std::min(n - 1, charAtX(f, limit, true)); m > 0; --m)
          if (int32_t(charX(f, m, nullptr, true)) < limit) {
            h = m;
            break;
          }
        int32_t brk = -1;
        for (int32_t c = 0; c <= std::min(h, n - 2); ++c)
          if (isLineBreak(line->chars[size_t(c)].code)) {
            brk = c;
            break;
          }
        if (brk >= 0) {
          split(f, brk + 1);
          ++f;
          continue;
        }
        if (h > 1) {
          int32_t cut = h;
          for (int32_t k = h; k >= 2; --k) {
            const uint32_t before = line->chars[size_t(k - 1)].code;
            const uint32_t after = k < n ? uint32_t(line->chars[size_t(k)].code) : 0u;
            const int32_t inWord =
                dictionaryWords(*this)
                    ? dictionary.before(k, n, [line](int32_t i) { return uint32_t(line->chars[size_t(i)].code); })
                    : -1;
            const bool allowed =
                inWord >= 0 ? inWord == 1
                : v < 6 ? legacyBreakAllowed(before, after,
                                           (charFormat(line->chars[size_t(k - 1)].charFormat).flags &
                                            ECharFormat::kDoubleByte) != 0)
                      : breakAllowed(before, after, languageCode);
            if (allowed) {
              cut = k;
              break;
            }
          }
          if (cut < n) {
            split(f, cut);
            ++f;
            continue;
          }
        }
      }
    }
    // No cut: a line break before the last character ends the line after it.
    int32_t brk = -1;
    for (int32_t c = 0; c + 1 < n; ++c)
      if (isLineBreak(line->chars[size_t(c)].code)) {
        brk = c;
        break;
      }
    if (brk >= 0) {
      split(f, brk + 1);
      ++f;
      continue;
    }
    if (line->endsWithBreak()) {
      if (f == lineCount() - 1) insertLine(lineCount());
      return;
    }
    if (f == lineCount() - 1) return;
    FieldLine* next = lines[size_t(f + 1)].get();
    if (next->count() > 0) line->insert(n, next->chars.data(), next->count());
    removeLines(f + 1, f + 1);
  }
}

bool (*TextFieldCore::takeUpAdvancedRenderer)(TextFieldCore&) = nullptr;

void TextFieldCore::relayoutFrom(int32_t f, int32_t kept) {
  if (node && takeUpAdvancedRenderer && takeUpAdvancedRenderer(*this)) return;
  maxLineWidth = -1;
  boundsValid = false;
  if (f < 0) f = 0;
  if (lines.empty()) return;
  // Images flow through the whole text: every line is placed again beside them.
  if (!images.empty()) {
    f = 0;
    kept = 0;
    resetImageMargins();
    for (auto& image : images) image->flowState = 0;
    for (auto& line : lines) line->invalidate();
    sumLinesBefore(0);
    if (images.front()->atStart) flowImages(0, 0, true);
  }
  // One bracket for the whole pass: the renderer keeps its fonts between measurements.
  Bracket bracket(renderer.get());
  const int32_t v = governingSwfVersion();
  int32_t e = 0;
  if ((flags & kWordWrap) && f < lineCount() && lines[size_t(f)]->count() > 0) {
    const int32_t n = lines[size_t(f)]->count();
    const int32_t sample = v < 8 || n <= 100 ? n : 100;
    const int32_t width = measureSpan(f, 0, sample, true, 0);
    e = std::max(1, width / std::max(sample, 1));
  }
  if (v >= 8) {
    for (int32_t a = f; a < lineCount() - kept;) a = placeLines(a, e) + 1;
  } else {
    placeLinesLegacy(f, e, kept);
  }
  if (!images.empty()) {
    placeTrailingImages();
    finishImages();
  }
}

int32_t TextFieldCore::relayoutParagraphs(int32_t f, int32_t last) {
  if (lines.empty()) return 0;
  // A paragraph is placed from its first line on its own: the ones after the
  // changed paragraph end where they ended.
  int32_t end = std::clamp(last, 0, lineCount() - 1);
  while (end < lineCount() - 1 && !lines[size_t(end)]->endsWithBreak()) ++end;
  const int32_t kept = images.empty() ? lineCount() - 1 - end : 0;
  relayoutFrom(f, kept);
  return kept;
}

void TextFieldCore::invalidateMetrics() {
  newTextFormat.invalidateMetrics();
  for (auto& format : charFormats) format->invalidateMetrics();
  for (auto& line : lines) line->invalidate();
  maxLineWidth = -1;
}

bool TextFieldCore::setLayoutRect(const SRECT& rect) {
  const bool wrap = (flags & kWordWrap) != 0;
  const bool samePlace = rect.xmin == textRect.xmin && rect.ymin == textRect.ymin;
  const bool sameSize = int64_t(rect.xmax) - rect.xmin == int64_t(textRect.xmax) - textRect.xmin &&
                        int64_t(rect.ymax) - rect.ymin == int64_t(textRect.ymax) - textRect.ymin;
  if (samePlace && sameSize && wrap == wrapLaidOut) return false;
  const bool resized = !sameSize || wrap != wrapLaidOut;
  textRect = rect;
  wrapLaidOut = wrap;
  bool relaid = false;
  if (resized || governingSwfVersion() < 8) {
    invalidateMetrics();
    relayoutFrom(0, 0);
    relaid = true;
  }
  scrollLine = std::clamp(scrollLine, 0, maxScrollLine());
  setHScroll(hScroll);
  return relaid;
}

void TextFieldCore::updateLayout() {
  Bracket bracket(renderer.get());
  auto inset = [this] {
    SRECT r{bounds.xmin + 40, bounds.xmax - 40, bounds.ymin + 40, bounds.ymax - 40};
    if (r.xmin > r.xmax || r.ymin > r.ymax) return SRECT{kEmpty, kEmpty, kEmpty, kEmpty};
    if (usesEmbeddedFonts()) return r;
    FixedMatrix m = deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    double v[6];
    FixedMatrix::toDoubles(v, m);
    const double xs[2] = {double(r.xmin), double(r.xmax)}, ys[2] = {double(r.ymin), double(r.ymax)};
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (double x : xs)
      for (double y : ys) {
        const double dx = v[0] * x + v[2] * y + v[4], dy = v[1] * x + v[3] * y + v[5];
        x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
      }
    auto clampInt = [](double d) { return int32_t(std::clamp(std::lround(d), -0x3fffffffL, 0x3fffffffL)); };
    return SRECT{clampInt(x0), clampInt(x1), clampInt(y0), clampInt(y1)};
  };
  setLayoutRect(inset());
  if (autoSize == 0) return;
  const SRECT before = bounds;
  computeBounds();
  if (before.xmin != bounds.xmin || before.xmax != bounds.xmax || before.ymin != bounds.ymin ||
      before.ymax != bounds.ymax) {
    setLayoutRect(inset());
    boundsValid = true;
  }
}

// ---- Scrolling and extents ------------------------------------------------------------------

int32_t TextFieldCore::maxScrollLine() {
  if (lineCount() < 2) return 0;
  const int32_t v = governingSwfVersion();
  int32_t n = lineCount();
  if (isEditingBlocked() && lines.back()->count() == 0) --n;
  const int32_t room = textRect.ymax - textRect.ymin;
  int64_t t = v >= 8 ? -std::max(0, lineMetrics(n - 1).leading) : 0;
  int32_t firstFitting = 0;
  for (int32_t i = n - 1; i >= 0; --i) {
    const FieldLineMetrics m = lineMetrics(i);
    const int64_t need = t + m.ascent + m.descent + (v >= 8 ? std::max(0, m.leading) : 0);
    if (need > room) {
      firstFitting = i + 1;
      break;
    }
    t += m.height;
  }
  return std::min(firstFitting, lineCount() - 1);
}

int32_t TextFieldCore::setScrollLine(int32_t line) {
  const int32_t most = maxScrollLine();
  scrollLine = line == 0 ? 0 : std::clamp(line, 0, most);
  return most;
}

int32_t TextFieldCore::visibleLineCount() {
  int32_t count = 0;
  int64_t y = textRect.ymin;
  for (int32_t i = std::max(scrollLine, 0); i < lineCount(); ++i) {
    const FieldLineMetrics m = lineMetrics(i);
    if (y + m.ascent + m.descent > textRect.ymax) break;
    ++count;
    y += m.height;
  }
  return std::max(count, 1);
}

int32_t TextFieldCore::textHeight() {
  const int32_t v = governingSwfVersion();
  int32_t n = lineCount();
  if (n > 0 && lines.back()->count() == 0 && (isEditingBlocked() || htmlParagraphBehavior)) --n;
  if (n <= 0) return 0;
  int64_t h = 0;
  if (charFormats.size() == 1 && paraFormats.size() == 1) {
    h = int64_t(lineMetrics(0).height) * n;
    if (v >= 8 && n > 1) h -= lineMetrics(0).leading;
  } else {
    for (int32_t i = 0; i < n; ++i) h += lineMetrics(i).height;
    if (v >= 8 && n > 1) h -= lineMetrics(n - 1).leading;
  }
  return int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
}

int32_t TextFieldCore::textWidth() {
  if (maxLineWidth >= 0) return maxLineWidth;
  const int32_t v = governingSwfVersion();
  int32_t widest = 0;
  for (int32_t i = 0; i < lineCount(); ++i) {
    int32_t end = 0;
    const double start = charX(i, 0, &end);
    widest = std::max(widest, end - (v < 7 ? textRect.xmin : int32_t(start)));
  }
  maxLineWidth = widest;
  return widest;
}

int32_t TextFieldCore::maxHScroll() {
  if (flags & kWordWrap) return 0;
  const int32_t v = governingSwfVersion();
  const int32_t left = v >= 9 && textRect.xmin == kEmpty ? 0 : textRect.xmin;
  int32_t widest = 0;
  for (int32_t i = 0; i < lineCount(); ++i) {
    int32_t end = 0;
    charX(i, 0, &end);
    widest = std::max(widest, end - left);
  }
  const int32_t width = textRect.xmin == kEmpty ? 0 : textRect.xmax - textRect.xmin;
  if (!isEditingBlocked()) widest += width > 67 ? width / 4 : 16;
  return std::max(0, widest - width);
}

void TextFieldCore::setHScroll(int32_t x) {
  constexpr uint32_t kScriptScrolled = 0x80000;
  if (x == 0 || ((flags & (kWordWrap | kNoSelect)) && !(flags & kScriptScrolled))) {
    hScroll = 0;
    return;
  }
  hScroll = std::clamp(x, 0, maxHScroll());
}

const SRECT& TextFieldCore::computeBounds() {
  if (autoSize == 0 || boundsValid) return bounds;
  const int32_t v = governingSwfVersion();
  int64_t w = textWidth();
  if (v >= 8) {
    int32_t extra = 0;
    for (int32_t i = 0; i < lineCount(); ++i) {
      const LineMeasure m = measureLineRuns(i);
      extra = std::max(extra, std::max(m.startX + m.leftMargin, 0) + m.rightMargin);
    }
    w += extra;
  }
  int64_t h = textHeight();
  if (!isEditingBlocked()) {
    Bracket bracket(renderer.get());
    if (renderer) newTextFormat.computeMetrics(*renderer, v);
    w += std::max(newTextFormat.halfHeight, 0) / 2;
  }
  if (!usesEmbeddedFonts()) {
    FixedMatrix m = deviceMatrix;
    if (!m.isFloat()) FixedMatrix::toFloat(m);
    double d[6];
    FixedMatrix::toDoubles(d, m);
    const double det = d[0] * d[3] - d[1] * d[2];
    if (std::isfinite(det) && det != 0) {
      // The box's sides through the inverse of the matrix's linear part.
      const double ia = d[3] / det, ib = -d[1] / det, ic = -d[2] / det, id = d[0] / det;
      const double bw = std::fabs(ia * double(w)) + std::fabs(ic * double(h));
      const double bh = std::fabs(ib * double(w)) + std::fabs(id * double(h));
      w = std::llround(bw);
      h = std::llround(bh);
    }
  }
  const int64_t boxW = w + 80, boxH = h + 80;
  const SRECT before = bounds;
  if (!(flags & kWordWrap)) {
    int64_t ww = boxW;
    if (newTextFormat.italic()) ww += (boxH + 3) / 4;
    const int32_t width = int32_t(std::clamp<int64_t>(ww, 0, 0x3fffffff));
    if (autoSize == 1) {
      bounds.xmax = bounds.xmin + width;
    } else if (autoSize == 3) {
      bounds.xmin = bounds.xmax - width;
    } else if (autoSize == 2) {
      const int32_t mid = int32_t((int64_t(bounds.xmin) + bounds.xmax) / 2);
      bounds.xmin = mid - width / 2;
      bounds.xmax = mid + width / 2;
    }
  }
  bounds.ymax = bounds.ymin + int32_t(std::clamp<int64_t>(boxH, 0, 0x3fffffff));
  if (before.xmax - before.xmin != bounds.xmax - bounds.xmin || before.ymax - before.ymin != bounds.ymax - bounds.ymin)
    layoutDirty = true;
  scrollLine = 0;
  hScroll = 0;
  boundsValid = true;
  return bounds;
}

}  // namespace qz
