// Line composition on runs whose advances the tests set themselves (every
// letter 10 px, a space 5 px, a soft hyphen nothing): where lines end, the
// emergency and empty lines, justification, tabs of every alignment, groups
// composed on their own, hyphenation and its undoing, and the visual
// neighbours against a plain reordering by levels.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/LineComposer.h"
#include "text/engine/LinePolicies.h"
#include "text/engine/unicode/ParagraphAnalysis.h"
#include "text/engine/unicode/Utf16.h"

namespace qz::textengine {
namespace {

using test::TestEngineAllocator;
using namespace GlyphBits;

constexpr int32_t kPixel = 2048;

int32_t advanceOf(uint32_t c) {
  if (c == 0xAD || c == 0x2060) return 0;
  if (c == ' ') return 5 * kPixel;
  if (c == '.') return 10 * kPixel;
  return 10 * kPixel;
}

// Fills a run as the natives would before composition: text, break
// analysis, paragraph analysis, then advances in place of shaping.
GlyphRun* makeComposedRun(EngineAllocator* allocator, std::u16string_view text, LinePolicy* policy, int32_t baseLevel = 0) {
  uint32_t error = 0;
  GlyphRun* run = GlyphRun::create(allocator, &error, baseLevel);
  GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, static_cast<int32_t>(text.size()),
                       decodeUtf16, 0);
  analyzeBreaks(run, 0, run->count, policy);
  analyseParagraphs(run, 0, run->count);
  for (int32_t i = 0; i < run->count; ++i) {
    GlyphEntry& e = run->entries[i];
    e.advance = e.nominalAdvance = advanceOf(e.glyph);
    e.pointSize = 12 * kPixel;
  }
  return run;
}

struct Line {
  int32_t visibleEnd, nextStart, natural, justified;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Line& l) {
  return out << "{" << l.visibleEnd << " " << l.nextStart << " " << l.natural / double(kPixel) << "px "
             << l.justified / double(kPixel) << "px}";
}

struct ComposerFixture : ::testing::Test {
  TestEngineAllocator allocator;
  LinePolicy* policy = nullptr;
  GlyphRun* run = nullptr;
  TabStopProvider* tabs = nullptr;
  DecimalTokenMatcher* matcher = nullptr;
  Hyphenator* hyphenator = nullptr;

  void SetUp() override { usePolicy(0); }
  void TearDown() override {
    GlyphRun::destroy(run);
    releaseLinePolicy(policy);
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
  void usePolicy(int32_t mode) {
    releaseLinePolicy(policy);
    uint32_t error = 0;
    policy = makeSpaceLinePolicy(allocator, &error, mode, SpaceJustifierSettings{});
  }
  void make(std::u16string_view text, int32_t baseLevel = 0) {
    GlyphRun::destroy(run);
    run = makeComposedRun(allocator, text, policy, baseLevel);
  }
  Line fill(int32_t start, int32_t widthPx, bool emergency = true) {
    LineBreakResult r;
    int32_t width = widthPx == kUnlimitedWidth ? kUnlimitedWidth : widthPx * kPixel;
    fillLine(run, start, run->count, width, emergency ? 1 : 0, 0, policy, tabs, matcher, hyphenator, &r);
    EXPECT_EQ(run->error, 0u);
    return {r.visibleEnd, r.nextStart, r.naturalWidth, r.justifiedWidth};
  }
  // Every line of the paragraph.
  std::vector<Line> lines(int32_t widthPx) {
    std::vector<Line> out;
    for (int32_t start = 0; start < run->count && out.size() < 100;) {
      out.push_back(fill(start, widthPx));
      if (out.back().nextStart == start) break;
      start = out.back().nextStart;
    }
    return out;
  }
};

TEST_F(ComposerFixture, LinesEndAtTheLastBreakThatFits) {
  make(u"aaa bbb ccc");
  // Trailing spaces end the visible part of a line and start nothing.
  EXPECT_EQ(lines(70), (std::vector<Line>{{7, 8, 65 * kPixel, 65 * kPixel}, {11, 11, 30 * kPixel, 30 * kPixel}}));
  EXPECT_EQ(lines(65), (std::vector<Line>{{7, 8, 65 * kPixel, 65 * kPixel}, {11, 11, 30 * kPixel, 30 * kPixel}}));
  EXPECT_EQ(lines(64), (std::vector<Line>{{3, 4, 30 * kPixel, 30 * kPixel}, {7, 8, 30 * kPixel, 30 * kPixel},
                                          {11, 11, 30 * kPixel, 30 * kPixel}}));
  EXPECT_EQ(lines(kUnlimitedWidth), (std::vector<Line>{{11, 11, 100 * kPixel, 100 * kPixel}}));
  // A mandatory break ends the line wherever the width would allow more.
  make(u"aa\nbb");
  EXPECT_EQ(lines(500), (std::vector<Line>{{2, 3, 20 * kPixel, 20 * kPixel}, {5, 5, 20 * kPixel, 20 * kPixel}}));
}

TEST_F(ComposerFixture, WordsLongerThanTheLine) {
  make(u"abcdefgh ij");
  // Emergency: the last character start that fits, at least one character.
  EXPECT_EQ(fill(0, 35), (Line{3, 3, 30 * kPixel, 30 * kPixel}));
  EXPECT_EQ(fill(0, 5), (Line{1, 1, 10 * kPixel, 10 * kPixel}));
  // Without: an empty line, whether the block is justified or not (the overflowing end cannot shrink).
  EXPECT_EQ(fill(0, 35, false).nextStart, 0);
  usePolicy(2);
  EXPECT_EQ(fill(0, 35, false).nextStart, 0);
  // A first break that overflows but whose line can shrink is taken by the justified choice only.
  for (int32_t mode : {0, 2}) {
    usePolicy(mode);
    make(u"ab cd ef");
    setBreakOpportunity(run, 3, 1);  // "ab cd" is one unit: its space shrinks to 3.75 px
    Line line = fill(0, 44, false);
    EXPECT_EQ(line.nextStart, mode == 0 ? 0 : 6) << mode;
    if (mode == 2) {
      EXPECT_EQ(line.justified, 44 * kPixel);
    }
  }
}

TEST_F(ComposerFixture, JustificationStretchesSpacesToTheWidth) {
  usePolicy(2);
  make(u"aaa bbb ccc");
  // One inner space takes the whole 5 px of the first line; the trailing space stays as it was.
  Line first = fill(0, 70);
  EXPECT_EQ(first, (Line{7, 8, 65 * kPixel, 70 * kPixel}));
  EXPECT_EQ(run->entries[3].spaceAfter, 5 * kPixel);
  EXPECT_EQ(run->entries[2].spaceAfter, 0);
  // Composed again narrower, the space is trailing: the spacing it had in the wider line goes.
  EXPECT_EQ(fill(0, 34), (Line{3, 4, 30 * kPixel, 34 * kPixel}));
  EXPECT_EQ(run->entries[3].spaceAfter, 0);
  // Mode 1 leaves the last line alone, mode 2 stretches it (there is nothing to stretch: it stays short).
  usePolicy(1);
  make(u"aa bb cc dd");
  std::vector<Line> all = lines(60);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].justified, 60 * kPixel);
  EXPECT_EQ(all[1].justified, all[1].natural);
  // Mode 3 leaves lines that end in a mandatory break.
  usePolicy(3);
  make(u"aa bb\ncc dd ee");
  all = lines(60);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].justified, all[0].natural);
  EXPECT_EQ(all[1].justified, 60 * kPixel);
}

TEST_F(ComposerFixture, EastAsianStylesChooseBetweenPushingInAndOut) {
  // Ideographs of one em (12 px), an ideographic comma and full stop of half an em, each followed by half an em
  // of glue (the comma's may close up, the stop's only to a quarter em; the stop keeps its glue at the line
  // end). At 64 px the last fitting end leaves the full stop alone on the next line; pushing in shrinks the
  // glue by 8 px to take it.
  struct Row {
    EastAsianStyle style;
    int32_t nextStart;
  };
  const Row rows[] = {{EastAsianStyle::PushInKinsoku, 6},
                      {EastAsianStyle::PushOutOnly, 4},
                      {EastAsianStyle::PrioritizeLeastAdjustment, 6}};
  for (const Row& r : rows) {
    releaseLinePolicy(policy);
    uint32_t error = 0;
    EastAsianJustifierSettings settings;
    settings.style = r.style;
    policy = makeEastAsianLinePolicy(allocator, &error, 2, settings);
    make(u"\u6F22\u3001\u5B57\u6F22\u5B57\u3002");
    for (int32_t i = 0; i < run->count; ++i) {
      const bool punctuation = run->entries[i].glyph == 0x3001 || run->entries[i].glyph == 0x3002;
      run->entries[i].advance = run->entries[i].nominalAdvance = punctuation ? 6 * kPixel : 12 * kPixel;
    }
    Line line = fill(0, 64, false);
    EXPECT_EQ(line.nextStart, r.nextStart) << static_cast<int>(r.style);
    EXPECT_EQ(line.justified, 64 * kPixel) << static_cast<int>(r.style);
    if (r.nextStart == 6) {
      EXPECT_EQ(line.natural, 72 * kPixel);
    }
  }
}

TEST_F(ComposerFixture, EastAsianGlueFollowsTheTextDirection) {
  // The comma's glue lies after it in reading order: on its right in left-to-right text, on its left in
  // right-to-left text (where it becomes the space before the comma's glyph).
  for (int32_t level : {0, 1}) {
    releaseLinePolicy(policy);
    uint32_t error = 0;
    policy = makeEastAsianLinePolicy(allocator, &error, 0, EastAsianJustifierSettings{});
    make(u"\u5B57\u3001\u6F22");
    for (int32_t i = 0; i < run->count; ++i) {
      GlyphEntry& e = run->entries[i];
      e.advance = e.nominalAdvance = e.glyph == 0x3001 ? 6 * kPixel : 12 * kPixel;
      e.flags = (e.flags & ~(kLevelMask | kRightToLeft)) | (static_cast<uint32_t>(level) << kLevelShift) |
                (level != 0 ? kRightToLeft : 0u);
    }
    Line line = fill(0, 100, false);
    EXPECT_EQ(line.natural, 36 * kPixel) << level;
    EXPECT_EQ(run->entries[1].extras->spaceBefore, level == 0 ? 0 : 6 * kPixel) << level;
    EXPECT_EQ(run->entries[1].spaceAfter, level == 0 ? 6 * kPixel : 0) << level;
  }
}

// Stops from a table, as the natives' provider gives them.
struct TableTabs {
  TabStopProvider provider{next, wrap, this};
  std::vector<TabStopInfo> stops;
  bool wrapsAtEnd = false;
  static int32_t next(TabStopProvider* p, int32_t position, TabStopInfo* out) {
    for (const TabStopInfo& s : static_cast<TableTabs*>(p->context)->stops) {
      if (s.position > position) {
        *out = s;
        return 1;
      }
    }
    return 0;
  }
  static int32_t wrap(TabStopProvider* p, int32_t) { return static_cast<TableTabs*>(p->context)->wrapsAtEnd ? 1 : 0; }
};

struct TextMatcher {
  DecimalTokenMatcher matcher{matches, this};
  std::u16string text;
  static int32_t matches(DecimalTokenMatcher* m, int32_t index, const uint16_t* token, int32_t length) {
    const std::u16string& t = static_cast<TextMatcher*>(m->context)->text;
    if (index < 0 || index + length > static_cast<int32_t>(t.size())) return 0;
    return std::equal(token, token + length, t.begin() + index, [](uint16_t a, char16_t b) { return a == b; });
  }
};

TEST_F(ComposerFixture, TabsOfEveryAlignment) {
  static const uint16_t kPoint[] = {'.'};
  struct Row {
    const char* name;
    std::u16string text;
    int32_t alignment;
    int32_t tabAdvancePx;  ///< The tab's final advance.
  };
  const Row rows[] = {
      {"start", u"a\tbb", 1, 90},
      {"center: half the text after it", u"a\tbb", 2, 80},
      {"end: all of it", u"a\tbb", 4, 70},
      {"decimal: the text before the token and half the token", u"a\t12.5", 3, 65},
      {"decimal without the token aligns at the end", u"a\t125", 3, 60},
      {"never negative", u"a\tbbbbbbbbbbbb", 4, 0},
  };
  for (const Row& r : rows) {
    TableTabs table;
    table.stops = {{100 * kPixel, r.alignment, kPoint, 1}};
    TextMatcher text;
    text.text = r.text;
    tabs = &table.provider;
    matcher = &text.matcher;
    make(r.text);
    Line line = fill(0, 300);
    EXPECT_EQ(run->entries[1].advance, r.tabAdvancePx * kPixel) << r.name;
    EXPECT_EQ(run->entries[1].nominalAdvance, r.tabAdvancePx * kPixel) << r.name;
    EXPECT_EQ(line.visibleEnd, run->count) << r.name;
  }
  // Without a stop before the line end the tab reaches the end, and a line may end after it.
  TableTabs far;
  far.stops = {{400 * kPixel, 1, nullptr, 0}};
  tabs = &far.provider;
  make(u"a\u2060\tb");  // a word joiner before the tab
  setBreakOpportunity(run, 3, 1);
  Line line = fill(0, 150);
  EXPECT_EQ(run->entries[2].advance, 140 * kPixel);
  EXPECT_EQ(line.nextStart, 3);
  // A tab exactly at the line end takes one pixel only when the provider says so.
  for (bool wraps : {false, true}) {
    far.wrapsAtEnd = wraps;
    make(u"aaaaa\tb");
    fill(0, 50);
    EXPECT_EQ(run->entries[5].advance, wraps ? kPixel : 0) << wraps;
  }
  // Without a provider a tab is not measured at all.
  tabs = nullptr;
  make(u"a\tb");
  EXPECT_EQ(fill(0, 300).natural, 20 * kPixel);
}

TEST_F(ComposerFixture, TextBeforeATabIsNeverStretched) {
  usePolicy(2);
  TableTabs table;
  table.stops = {{100 * kPixel, 1, nullptr, 0}};
  tabs = &table.provider;
  make(u"a b\tc d");
  Line line = fill(0, 200);
  EXPECT_EQ(line.justified, 200 * kPixel);
  EXPECT_EQ(run->entries[1].spaceAfter, 0);            // before the tab
  EXPECT_EQ(run->entries[5].spaceAfter, 75 * kPixel);  // after it: takes the rest of the line
}

TEST_F(ComposerFixture, AGroupIsOneUnbrokenUnjustifiedLine) {
  usePolicy(2);
  make(u"a bb cc d");
  GlyphRun::nestRange(run, 2, 7);  // "bb cc" becomes one entry
  ASSERT_EQ(GlyphRun::kind(run, 2), kKindNested);
  run->entries[2].advance = 45 * kPixel;
  GlyphRun* nested = GlyphRun::nestedRun(run, 2);
  Line line = fill(0, 40);
  // The group overflows on its own line and is not broken inside.
  EXPECT_EQ(line.nextStart, 2);
  line = fill(2, 40);
  EXPECT_EQ(line.visibleEnd, 3);
  EXPECT_EQ(policy->justificationMode, 2);  // restored after the group
  EXPECT_NE(nested->charMap[nested->count].charFlags & (1u << 6), 0);
  for (int32_t i = 1; i < nested->count; ++i) EXPECT_EQ(nested->charMap[i].charFlags & (1u << 6), 0) << i;
  EXPECT_EQ(nested->entries[2].spaceAfter, 0);  // the group's space keeps its width
}

// Hyphenates at the soft hyphens of the composed text: a new run with "-" in
// place of the chosen soft hyphen, analysed like the block's own.
struct SoftHyphens {
  Hyphenator hyphenator{begin, end, this};
  struct Points {
    HyphenationPoints ops;
    SoftHyphens* owner;
    int32_t first, last, cursor, current;
  };
  EngineAllocator* allocator;
  LinePolicy* policy;
  std::u16string text;
  int begun = 0, made = 0, released = 0, ended = 0;

  static HyphenationPoints* begin(Hyphenator* h, uint32_t*, int32_t first, int32_t last) {
    auto* self = static_cast<SoftHyphens*>(h->context);
    ++self->begun;
    auto* p = new Points{{more, next, makeRun, releaseRun}, self, first, last, first, -1};
    return &p->ops;
  }
  static void end(Hyphenator* h, uint32_t*, HyphenationPoints* points) {
    ++static_cast<SoftHyphens*>(h->context)->ended;
    delete reinterpret_cast<Points*>(points);
  }
  static int32_t findFrom(const Points* p, int32_t from) {
    for (int32_t i = std::max(from, p->first + 1); i < p->last; ++i)
      if (p->owner->text[static_cast<size_t>(i)] == 0xAD) return i;
    return -1;
  }
  static int32_t more(HyphenationPoints* points, uint32_t*) {
    auto* p = reinterpret_cast<Points*>(points);
    return findFrom(p, p->cursor) >= 0 ? 1 : 0;
  }
  static void next(HyphenationPoints* points, uint32_t*) {
    auto* p = reinterpret_cast<Points*>(points);
    p->current = findFrom(p, p->cursor);
    p->cursor = p->current + 1;
  }
  static GlyphRun* makeRun(HyphenationPoints* points, uint32_t*, int32_t* firstOut, int32_t* endOut) {
    auto* p = reinterpret_cast<Points*>(points);
    SoftHyphens* self = p->owner;
    ++self->made;
    std::u16string word = self->text.substr(static_cast<size_t>(p->first), static_cast<size_t>(p->last - p->first));
    word[static_cast<size_t>(p->current - p->first)] = u'-';
    GlyphRun* run = makeComposedRun(self->allocator, word, self->policy);
    for (int32_t i = 0; i <= run->count; ++i)  // character indexes of the block
      run->charMap[i].position = (run->charMap[i].position & ~kCharIndexMask) |
                                 static_cast<uint32_t>((run->charMap[i].position & kCharIndexMask) + p->first);
    *firstOut = 0;
    *endOut = run->count;
    return run;
  }
  static void releaseRun(HyphenationPoints* points, uint32_t*, GlyphRun* run) {
    ++reinterpret_cast<Points*>(points)->owner->released;
    GlyphRun::destroy(run);
  }
};

TEST_F(ComposerFixture, SoftHyphensBreakOverflowingWordsAndAreUndoneOnRecomposition) {
  const std::u16string text = u"aaa bb\u00ADcc\u00ADdd";
  SoftHyphens soft;
  soft.allocator = allocator;
  soft.policy = policy;
  soft.text = text;
  hyphenator = &soft.hyphenator;
  make(text);
  // "aaa bbcc-" is 3 px too wide (its space shrinks by 1.25 px at most), "aaa bb-" fits: the first point is
  // taken, the second refused.
  Line line = fill(0, 82);
  EXPECT_EQ(line.visibleEnd, 7);
  EXPECT_EQ(line.nextStart, 7);
  EXPECT_EQ(line.natural, 65 * kPixel);
  EXPECT_EQ(run->entries[6].glyph, uint32_t{'-'});
  EXPECT_EQ(soft.made, 2);
  EXPECT_EQ(soft.released, soft.made);
  EXPECT_EQ(soft.begun, soft.ended);
  // The next line goes on after the hyphen.
  EXPECT_EQ(fill(7, 82).visibleEnd, run->count);
  // Composing from the start again restores the soft hyphen before anything is measured.
  hyphenator = nullptr;
  line = fill(0, 500);
  EXPECT_EQ(run->entries[6].glyph, 0xADu);
  EXPECT_EQ(line.natural, 95 * kPixel);
  // One pixel wider and the second point fits by shrinking the space.
  hyphenator = &soft.hyphenator;
  line = fill(0, 84);
  EXPECT_EQ(line.visibleEnd, 10);
  EXPECT_EQ(line.justified, 84 * kPixel);
  // Wide enough for the whole word: no hyphenator is asked.
  hyphenator = &soft.hyphenator;
  soft.begun = 0;
  fill(0, 500);
  EXPECT_EQ(soft.begun, 0);
}

// The neighbours of every cluster against the visual order of a plain
// reordering (rule L2: reverse from the highest level down to the lowest odd one).
TEST(VisualNeighboursTest, MatchPlainReordering) {
  TestEngineAllocator allocator;
  std::mt19937 random(59);
  for (int trial = 0; trial < 300; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(random() % 9);
    const int32_t direction = static_cast<int32_t>(random() % 2);
    uint32_t error = 0;
    GlyphRun* run = GlyphRun::create(allocator, &error, direction);
    std::u16string text(static_cast<size_t>(n), u'a');
    GlyphRun::appendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, n, decodeUtf16, 0);
    std::vector<int32_t> levels(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      levels[static_cast<size_t>(i)] = direction + static_cast<int32_t>(random() % 4);
      GlyphEntry& e = run->entries[i];
      e.flags = (e.flags & ~(kLevelMask | kRightToLeft)) | (static_cast<uint32_t>(levels[i]) << kLevelShift) |
                (direction != 0 ? kRightToLeft : 0);
      run->charMap[i].position |= kAtomBoundary;
    }
    // Reference order.
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    int32_t highest = *std::max_element(levels.begin(), levels.end());
    int32_t lowestOdd = highest + 1;
    for (int32_t l : levels)
      if ((l & 1) != 0) lowestOdd = std::min(lowestOdd, l);
    for (int32_t level = highest; level >= lowestOdd; --level) {
      for (int32_t i = 0; i < n;) {
        if (levels[static_cast<size_t>(order[static_cast<size_t>(i)])] < level) {
          ++i;
          continue;
        }
        int32_t j = i;
        while (j < n && levels[static_cast<size_t>(order[static_cast<size_t>(j)])] >= level) ++j;
        std::reverse(order.begin() + i, order.begin() + j);
        i = j;
      }
    }
    std::string levelText;
    for (int32_t l : levels) levelText += static_cast<char>('0' + l);
    for (int32_t v = 0; v < n; ++v) {
      int32_t c = order[static_cast<size_t>(v)];
      int32_t left = -1, right = -1;
      visualNeighbours(0, n, run, c, c + 1, &left, &right);
      EXPECT_EQ(left, v > 0 ? order[static_cast<size_t>(v - 1)] : -1) << levelText << " entry " << c;
      EXPECT_EQ(right, v + 1 < n ? order[static_cast<size_t>(v + 1)] : -1) << levelText << " entry " << c;
    }
    GlyphRun::destroy(run);
  }
}

TEST_F(ComposerFixture, FailuresKeepTheResultUnwrittenAndLeakNothing) {
  usePolicy(2);
  make(u"aaa bbb ccc ddd");
  for (int64_t n = 0; n < 12; ++n) {
    allocator.failAfter(n);
    LineBreakResult r;
    r.nextStart = -7;
    fillLine(run, 0, run->count, 50 * kPixel, 1, 0, policy, nullptr, nullptr, nullptr, &r);
    allocator.failAfter(-1);
    if (run->error != 0) {
      EXPECT_EQ(r.nextStart, -7) << n;
      EXPECT_EQ(run->error & 0xFF, 1u) << n;
    }
    run->error = 0;
  }
  // A run that already failed is left alone.
  GlyphRun::setError(run, 0x0103);
  LineBreakResult r;
  r.nextStart = -7;
  EXPECT_EQ(fillLine(run, 0, run->count, 50 * kPixel, 1, 0, policy, nullptr, nullptr, nullptr, &r), run->count);
  EXPECT_EQ(r.nextStart, -7);
  run->error = 0;
}

}  // namespace
}  // namespace qz::textengine
