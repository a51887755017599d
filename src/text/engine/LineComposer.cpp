/*
 * Composes one line of a glyph run. fillLine walks the paragraph cluster by cluster through
 * measureCluster, which defers trailing spaces, resolves tabs and hands the rest to measureRange.
 * That keeps the line's width current by swapping only the spacing around the cluster's visual
 * neighbours. Snapshots of the shared LineFillState are kept at possible line ends; one is chosen,
 * perhaps replaced by a hyphenated variant spliced into the run, and its spacing is written back
 * to the run's entries. The run's error word stops the loops, so it must be zero on entry.
 * computeBaselines stands apart and scales a font's baselines to a point size.
 */
#include "text/engine/LineComposer.h"

#include <climits>
#include <utility>

#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/fonts/engine/EngineFont.h"

namespace qz::textengine {
namespace {

using namespace GlyphBits;

// Error words are packed as site << 16, module << 8, then a code: a failed candidate copy gives
// 0x23801, since 56 is 0x38.
constexpr uint32_t kComposerModule = 56;
enum : uint32_t { kSiteMeasure = 1, kSiteCandidate = 2, kSiteBaselineIndex = 3 };

constexpr int32_t kTabClass = 1, kSeparatorClass = 2;
// A two-bit field in the entry flags. measureRange reads it for text after a decimal tab: 1 pulls
// the tab back by the full width, 2 by half, 0 not at all.
constexpr uint32_t kDecimalShift = 12, kDecimalMask = 3u << 12;
constexpr uint16_t kLineEndBit = 1u << 6;

int32_t saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// (a x b + 1024) >> 11, saturated: a factor or tracking value times a point size.
int32_t mul11(int32_t a, int64_t b) { return saturate32((static_cast<int64_t>(a) * b + 1024) >> 11); }

int32_t levelAt(const GlyphRun* run, int32_t i) {
  return static_cast<int32_t>((run->entries[i].flags & kLevelMask) >> kLevelShift);
}
// The result doubles as a base embedding level: visualNeighbours compares it with levels, and
// fillLine takes the first entry's value as the paragraph direction.
int32_t directionOf(const GlyphRun* run, int32_t i) { return (run->entries[i].flags & kRightToLeft) != 0 ? 1 : 0; }
int32_t classOf(const GlyphRun* run, int32_t i) { return static_cast<int32_t>(compositionClass(run, i)); }
int32_t sizeOf(const GlyphRun* run, int32_t i) { return static_cast<int32_t>(run->entries[i].pointSize); }
int32_t characterIndexOf(const GlyphRun* run, int32_t i) {
  return static_cast<int32_t>(run->charMap[i].position & kCharIndexMask);
}

// Clears both bits before setting them, so a side left by an earlier composition cannot mix with
// the new one.
void setDecimalSide(GlyphRun* run, int32_t i, uint32_t side) {
  uint32_t& flags = run->entries[i].flags;
  flags = (flags & ~kDecimalMask) | ((side << kDecimalShift) & kDecimalMask);
}
uint32_t decimalSide(const GlyphRun* run, int32_t i) { return (run->entries[i].flags & kDecimalMask) >> kDecimalShift; }

void setTabAdvance(GlyphRun* run, int32_t tab, int32_t advance) {
  GlyphRun::setPlacement(run, tab, 0, 0, advance, 0);
  GlyphRun::setNominalPlacement(run, tab, 0, advance);
}

// One side of a cluster next to a neighbour: the policy's pair rule and the
// tracking that applies. A missing neighbour counts as a separator. `side`
// is visual (1 left, 0 right); the pair rule is asked in logical terms
// (1 before, 0 after), which a right-to-left cluster has the other way round.
struct Side {
  const SpacingRule* rule;
  int32_t tracking;  ///< Unscaled: times the point size.
};

Side sideOf(LinePolicy* policy, const GlyphRun* run, int32_t x, int32_t y, int32_t side) {
  int32_t own = classOf(run, x), neighbour = y >= 0 ? classOf(run, y) : kSeparatorClass;
  // For a cluster at level 1, the visual left side (1) is its logical after side (0). The tracking
  // query below still gets the visual side.
  const int32_t logicalSide = (levelAt(run, x) & 1) != 0 ? 1 - side : side;
  Side s{policy->ops->pairRule(policy, own, neighbour, logicalSide), 0};
  if (policy->ops->trackingApplies(policy, own, neighbour, side) != 0) {
    const GlyphExtras* extras = run->entries[x].extras;
    s.tracking = side == 1 ? extras->trackingLeft : extras->trackingRight;
  }
  return s;
}

// A null rule stands for no space at all.
void addSide(LineMeasure* measure, const Side& s, int32_t size, int64_t trackingSize) {
  // The rule scales with `size` and the tracking with `trackingSize`; the two differ only where
  // measureRange scales a right neighbour's tracking by another cluster's size.
  if (s.rule != nullptr) LineMeasure::addSpace(measure, s.rule, size);
  if (s.tracking != 0) LineMeasure::addNatural(measure, mul11(s.tracking, trackingSize));
}

// The final width of a side once the line's location is known, where addSide only feeds the
// measure. Zero tracking needs no test, as (0 + 1024) >> 11 is 0.
int32_t sideWidth(const LineLocation& location, const Side& s, int32_t size, EvenBands plain) {
  int32_t w = s.rule != nullptr ? LineMeasure::spaceWidth(location, s.rule, size, plain) : 0;
  return saturate32(static_cast<int64_t>(w) + mul11(s.tracking, size));
}

// Sums in 64 bits and saturates once at the end, so a large intermediate sum does not distort the
// result.
int32_t advancesOf(const GlyphRun* run, int32_t first, int32_t end) {
  int64_t sum = 0;
  for (int32_t i = first; i < end; ++i) sum += run->entries[i].advance;
  return saturate32(sum);
}

// --- Visual neighbours -------------------------------------------------------

struct LevelWalk {
  const GlyphRun* run;
  int32_t lineStart, lineEnd;
  bool inside(int32_t p) const { return p >= lineStart && p < lineEnd; }

  // Finds the end of a deeper run that touches a cluster at `level`. It walks to the far end of
  // the run, turns round and repeats one level deeper, because each level reverses the reading
  // direction. With levels 0 1 1 2 2 0 and the cluster at index 5, it starts at 4, walks back to
  // 1, finds level 1 there and stops: index 1 is what stands visually beside the cluster.
  int32_t deeper(int32_t p, int32_t level, int32_t step) const {
    // Levels are at most 126: the loop ends within that many turns.
    for (int32_t turns = 0; turns < 130; ++turns) {
      while (inside(p + step) && levelAt(run, p + step) > level) p += step;
      step = -step;
      ++level;
      if (levelAt(run, p) == level) break;
    }
    // Neighbours are passed on as cluster starts, because class, size and extras are read from
    // that entry.
    return GlyphRun::clusterStart(run, p);
  }
};

// The clusters visually left and right of [c, d) from the line's visual
// order (rule L2: reverse from the highest level down to the lowest odd one).
void reorderedNeighbours(const GlyphRun* run, int32_t lineStart, int32_t lineEnd, int32_t c, int32_t d, int32_t* left,
                         int32_t* right) {
  *left = *right = -1;
  const int32_t n = lineEnd - lineStart;
  if (n <= 0) return;
  constexpr int32_t kOnStack = 256;
  int32_t stack[kOnStack];
  int32_t* order = n <= kOnStack ? stack
                                 : static_cast<int32_t*>(engineAllocateArray(run->allocator, static_cast<size_t>(n),
                                                                             sizeof(int32_t)));
  if (order == nullptr) return;  // no neighbours: the cluster is measured without pair spacing
  // With no odd level on the line, lowestOdd stays 127, the reversal loop does not run and the
  // logical order stands as the visual one.
  int32_t highest = 0, lowestOdd = 127;
  for (int32_t i = 0; i < n; ++i) {
    order[i] = lineStart + i;
    int32_t l = levelAt(run, lineStart + i);
    if (l > highest) highest = l;
    if ((l & 1) != 0 && l < lowestOdd) lowestOdd = l;
  }
  for (int32_t level = highest; level >= lowestOdd && level > 0; --level) {
    for (int32_t i = 0; i < n;) {
      // `order` is already partly reversed, so stretches are found by visual slot and not by run
      // index. Each maximal stretch at or above `level` is turned round as a whole.
      if (levelAt(run, order[i]) < level) {
        ++i;
        continue;
      }
      int32_t j = i;
      while (j < n && levelAt(run, order[j]) >= level) ++j;
      for (int32_t a = i, b = j - 1; a < b; ++a, --b) std::swap(order[a], order[b]);
      i = j;
    }
  }
  // The visual slots the cluster covers; its neighbours are the entries just outside them. At the
  // line's edge the output stays -1.
  int32_t first = n, last = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (order[i] >= c && order[i] < d) {
      if (i < first) first = i;
      if (i > last) last = i;
    }
  }
  if (last >= 0) {
    if (first > 0) *left = GlyphRun::clusterStart(run, order[first - 1]);
    if (last + 1 < n) *right = GlyphRun::clusterStart(run, order[last + 1]);
  }
  if (order != stack) engineRelease(run->allocator, order);
}

// --- Candidates --------------------------------------------------------------

struct Candidate {
  bool valid = false;
  int32_t at = 0;  ///< The walk position it was recorded at.
  // The candidate owns state.measure. A plain struct copy would leave two owners of one measure,
  // so copies go through copyInto and releases through dropCandidate.
  LineFillState state{};
};

bool copyInto(GlyphRun* run, Candidate& c, const LineFillState& s, int32_t at) {
  // The candidate's own measure is set aside before the struct assignment overwrites the pointer;
  // assign then copies the contents into it. Without this the old measure would be lost and the
  // candidate would share the walk's.
  LineMeasure* keep = c.state.measure;
  c.state = s;
  c.state.measure = LineMeasure::assign(keep, s.measure);
  c.at = at;
  c.valid = c.state.measure != nullptr;
  if (!c.valid) GlyphRun::setError(run, (kSiteCandidate << 16) | (kComposerModule << 8) | 1u);
  return c.valid;
}

void dropCandidate(Candidate& c) {
  LineMeasure::destroy(c.state.measure);
  // Clearing the pointer lets a candidate be dropped again or refilled by copyInto after its
  // measure is gone.
  c.state.measure = nullptr;
  c.valid = false;
}

// Mode 1 spares only the line that reaches the paragraph's end, mode 2 spares none, and mode 3
// spares lines ending in a mandatory break (3), which the walk also records at the paragraph's
// end. Other modes justify nothing.
bool lineIsJustified(int32_t mode, const LineFillState& s, int32_t paragraphEnd) {
  switch (mode) {
    case 1: return s.pendingTo != paragraphEnd;
    case 2: return true;
    case 3: return s.endBreak != 3;
    default: return false;
  }
}

void copyError(uint32_t* word, GlyphRun* run) {
  if (*word != 0) GlyphRun::setError(run, *word);
}

}  // namespace

// Finds the cluster starts visually beside [c, d) on the line [lineStart, lineEnd), or -1 for
// none. Both sides are first worked out logically, g before and h after, with -2 meaning
// undecided, and mapped to left and right at the end.
void visualNeighbours(int32_t lineStart, int32_t lineEnd, const GlyphRun* run, int32_t c, int32_t d, int32_t* leftOut,
                      int32_t* rightOut) {
  const LevelWalk walk{run, lineStart, lineEnd};
  const int32_t e = levelAt(run, c);
  const int32_t base = directionOf(run, c);
  // 1. The neighbour on the cluster's before side (in its own direction):
  //    the entry before it at its level, or the near end of a deeper run.
  int32_t g = -2;
  if (c <= lineStart) {
    // At the line's edge only a cluster no deeper than the base level surely has nothing beyond
    // it. With levels 1 1 0 in a left-to-right line the visual order is 1 0 2, so cluster 0 has
    // cluster 2 on its before side although it starts the line.
    if (e <= base) g = -1;
  } else {
    int32_t l = levelAt(run, c - 1);
    if (e < l) g = walk.deeper(c - 1, e, -1);
    else if (e == l) g = GlyphRun::clusterStart(run, c - 1);
  }
  // 2. Likewise after it.
  int32_t h = -2;
  if (d >= lineEnd) {
    if (e <= base) h = -1;
  } else {
    int32_t l = levelAt(run, d);
    if (e < l) h = walk.deeper(d, e, +1);
    else if (e == l) h = d;
  }
  // NOTE: a side that leaves the cluster's level run for a shallower level
  // cannot be found by walking back and forth from the cluster when levels
  // jump by two (digits at level 2 in a left-to-right paragraph): the line is
  // reordered instead. Only clusters at such edges pay for it.
  if (g == -2 || h == -2) {
    int32_t left = -1, right = -1;
    reorderedNeighbours(run, lineStart, lineEnd, c, d, &left, &right);
    // On an odd level the before side is the visual right one. Only the undecided sides are filled
    // in; a side found by the walk is kept.
    if ((e & 1) != 0) {
      if (g == -2) g = right;
      if (h == -2) h = left;
    } else {
      if (g == -2) g = left;
      if (h == -2) h = right;
    }
  }
  // 3. Odd levels run right to left.
  if ((e & 1) != 0) {
    *leftOut = h;
    *rightOut = g;
  } else {
    *leftOut = g;
    *rightOut = h;
  }
}

// Adds the cluster [a, end) to the measure. It must directly follow the text measured so far,
// since the line is taken to run from lineStart to `end` and everything before `a` to be counted
// already.
void measureRange(LineFillState* state, LinePolicy* policy, GlyphRun* run, int32_t a, int32_t end) {
  LineMeasure* m = state->measure;
  const int32_t before = LineMeasure::natural(m);
  const int32_t s = sizeOf(run, a);
  // 1. Spacing with the visual neighbours, changed incrementally: the old
  //    junction between L and R goes, the two new ones come.
  if (state->measureSpacing != 0) {
    // In plain left-to-right text only `left` exists. In reversed text the new cluster can land
    // before, or between, clusters already measured, and then `right` is set too.
    int32_t left = -1, right = -1;
    visualNeighbours(state->lineStart, end, run, a, end, &left, &right);
    bool skipAfter = false;
    if (left >= 0) {
      const int32_t sl = sizeOf(run, left);
      // Within a stretch of like clusters, L's side towards R has the same class, size and right
      // tracking as the new cluster's. It is left in the measure and the matching addition below
      // is skipped.
      if (classOf(run, left) == classOf(run, a) && sl == s &&
          run->entries[left].extras->trackingRight == run->entries[a].extras->trackingRight) {
        skipAfter = true;  // L's old after side stands for this cluster's
      } else {
        // L was measured with R as its neighbour, or with a separator if R is missing. That
        // contribution is withdrawn with a negative size before L's side towards the new cluster
        // is added.
        Side old = sideOf(policy, run, left, right, 0);
        if (old.rule != nullptr) LineMeasure::addSpace(m, old.rule, -sl);
        if (old.tracking != 0) LineMeasure::addNatural(m, -mul11(old.tracking, sl));
      }
      addSide(m, sideOf(policy, run, left, a, 0), sl, sl);
    }
    if (right >= 0) {
      const int32_t sr = sizeOf(run, right);
      Side old = sideOf(policy, run, right, left, 1);
      if (old.rule != nullptr) LineMeasure::addSpace(m, old.rule, -sr);
      if (old.tracking != 0) LineMeasure::addNatural(m, -mul11(old.tracking, sr));
      // When switch 2 is on and L exists, R's tracking is scaled by L's point size; its rule space
      // still uses R's own.
      EngineAllocator* allocator = run->allocator;
      bool neighbourSize = allocator != nullptr && allocator->switchValue != nullptr &&
                           allocator->switchValue(allocator, 2) != 0 && left >= 0;
      addSide(m, sideOf(policy, run, right, a, 1), sr, neighbourSize ? sizeOf(run, left) : sr);
    }
    addSide(m, sideOf(policy, run, a, left, 1), s, s);
    if (!skipAfter) addSide(m, sideOf(policy, run, a, right, 0), s, s);
  }
  // 2. The cluster's own advances.
  const int32_t sum = advancesOf(run, a, end);
  // A class with a rule turns its advances into adjustable space; without one they count as fixed
  // width.
  const SpacingRule* rule = policy->ops->classRule(policy, classOf(run, a));
  if (rule != nullptr) LineMeasure::addSpace(m, rule, sum);
  else LineMeasure::addNatural(m, sum);
  // 3.
  state->measuredTo = end;
  if (state->pendingTo < end) state->pendingTo = end;
  // 4. Text after a center, end or decimal tab pulls the tab back.
  if (state->tabAlignment != 0 && state->tabIndex >= state->lineStart) {
    // The growth includes the changed neighbour spacing as well as the advances, so the aligned
    // text stays at the stop.
    const int32_t f = LineMeasure::natural(m) - before;
    int32_t shrink = 0;
    switch (state->tabAlignment) {
      case 4: shrink = f; break;
      case 2: shrink = f / 2; break;
      case 3: {
        // Text on the tab's side of the token pulls with its full width and the token with half,
        // which centres the token on the stop. Widths of 300, 100 and 200 before, in and after it
        // shrink the tab by 300, 50 and 0.
        uint32_t side = decimalSide(run, a);
        shrink = side == 1 ? f : side == 2 ? f / 2 : 0;
        break;
      }
      default: break;
    }
    // The tab gives up no more than it has. With 500 left, end-aligned text of 200 leaves 300; a
    // further 400 takes those 300, and the line then grows by the remaining 100.
    if (shrink > state->tabAdvance) shrink = state->tabAdvance;
    if (shrink < 0) shrink = 0;
    state->tabAdvance -= shrink;
    setTabAdvance(run, state->tabIndex, state->tabAdvance);
    LineMeasure::addNatural(m, -shrink);
  }
}

void measurePending(LineFillState* state, LinePolicy* policy, GlyphRun* run) {
  int32_t p = state->measuredTo;
  const int32_t to = state->pendingTo;
  // Measures the deferred clusters one at a time, since measureRange expects a single cluster and
  // needs all earlier ones counted.
  while (p < to && run->error == 0) {
    int32_t c = GlyphRun::clusterEnd(run, p, to);
    measureRange(state, policy, run, p, c);
    p = c;
  }
}

int32_t measureCluster(GlyphRun* run, int32_t a, int32_t end, LineFillState* state, int32_t width, LinePolicy* policy,
                       TabStopProvider* tabStops, DecimalTokenMatcher* tokenMatcher) {
  // 1.
  const int32_t c = GlyphRun::clusterEnd(run, a, end);
  const int32_t k = classOf(run, a);
  // 2. Trailing spaces and separators count only once something follows them.
  if (k != kTabClass) {
    // Deferred clusters move only pendingTo. After a word and a space, measuredTo is the end of
    // the word and pendingTo the end of the space, so a trailing space cannot push the line over
    // its width.
    if (policy->ops->defers(policy, k) != 0) {
      state->pendingTo = c;
    } else {
      measurePending(state, policy, run);
      measureRange(state, policy, run, a, c);
    }
    return c;
  }
  // 3. A tab reaches the next stop, or the line end when no stop fits.
  if (tabStops == nullptr) return c;
  measurePending(state, policy, run);
  // The tab is measured with zero advance, so that an advance left from an earlier composition is
  // not counted and `natural` below is the position where the tab begins.
  GlyphRun::setPlacement(run, a, 0, 0, 0, 0);
  measureRange(state, policy, run, a, c);
  LineMeasure* m = state->measure;
  const int32_t natural = LineMeasure::natural(m);
  TabStopInfo stop;
  bool found = tabStops->next(tabStops, natural, &stop) != 0;
  state->hasTabs = 1;
  state->tabIndex = a;
  // A stop beyond the line's width is treated like a missing one.
  if (found && stop.position <= width) {
    state->tabAlignment = stop.alignment;
    state->tabAdvance = saturate32(static_cast<int64_t>(stop.position) - natural);
  } else {
    state->tabAlignment = 1;
    state->tabAdvance = saturate32(static_cast<int64_t>(width) - natural);
    // Break value 1 means no line end here. It is raised to 2 so that the line can end right after
    // a tab that fills it.
    if (c <= run->count && breakOpportunity(run, c) == 1) setBreakOpportunity(run, c, 2);
    // With no room left, an advance of 2048 carries the line past its width, so an end after this
    // tab counts as overflowing; otherwise the tab collapses to zero.
    if (state->tabAdvance <= 0)
      state->tabAdvance = tabStops->wrapAtEnd != nullptr && tabStops->wrapAtEnd(tabStops, state->tabAdvance) != 0 ? 2048 : 0;
  }
  if (state->tabAdvance < 0) state->tabAdvance = 0;
  // 4. Content before a tab is never stretched or shrunk.
  LineMeasure::addNatural(m, state->tabAdvance);
  LineMeasure::resetFlexible(m);
  setTabAdvance(run, a, state->tabAdvance);
  // 5. What the alignment still waits for.
  if (state->tabAlignment == 1) {
    // Alignment 1 is settled at once. Zero tells measureRange that later text must not pull the
    // tab back.
    state->tabAlignment = 0;
  } else if (state->tabAlignment == 3) {
    int32_t g = -1;
    if (tokenMatcher != nullptr && tokenMatcher->matches != nullptr) {
      // Searches from the tab to the paragraph's end and takes the first match, since the sides
      // must be marked before the text after the tab is measured.
      for (int32_t q = c; q < end; q = GlyphRun::clusterEnd(run, q, end)) {
        if (tokenMatcher->matches(tokenMatcher, characterIndexOf(run, q), stop.token, stop.tokenLength) != 0) {
          g = q;
          break;
        }
      }
    }
    if (g < 0) {
      // Without a token the decimal tab behaves like an end-aligned one.
      state->tabAlignment = 4;
    } else {
      const int32_t direction = state->paragraphDirection;
      setDecimalSide(run, g, 2);
      int32_t low = levelAt(run, g);
      for (int32_t i = g - 1; i >= c; --i) {
        if (levelAt(run, i) < low) low = levelAt(run, i);
        // The lowest level between an entry and the token decides their visual order. In a
        // left-to-right paragraph, level 0 text before the token gets side 1; if everything is at
        // level 1, the stretch is shown reversed, so text before the token gets 0 and text after
        // it gets 1.
        setDecimalSide(run, i, ((low - direction) & 1) == 0 ? 1 : 0);
      }
      low = levelAt(run, g);
      for (int32_t i = g + 1; i < end; ++i) {
        if (levelAt(run, i) < low) low = levelAt(run, i);
        int32_t d = low - direction;
        setDecimalSide(run, i, (d & 1) != 0 && d > 0 ? 1 : 0);
      }
    }
  }
  return c;
}

// Returns the paragraph's end, shifted by the splices made or undone here, which the caller needs
// for the following lines. The line's own ends go to `result`, which is written only when a
// candidate was chosen without failure.
int32_t fillLine(GlyphRun* run, int32_t start, int32_t end, int32_t width, int32_t allowEmergency, int32_t,
                 LinePolicy* policy, TabStopProvider* tabStops, DecimalTokenMatcher* tokenMatcher,
                 Hyphenator* hyphenator, LineBreakResult* result) {
  if (run == nullptr || policy == nullptr || policy->ops == nullptr) return end;
  if (run->error != 0) return end;
  if (start < 0) start = 0;
  if (end > run->count) end = run->count;
  if (start > end) start = end;
  // 1.
  const int32_t mode = policy->justificationMode;
  int32_t measureSpacing = 1;
  // If the policy allows it, the first attempt leaves out neighbour spacing, unless the run has
  // tracking. A second attempt adds it when the result turns out to need it.
  if (policy->ops->spacingOptional(policy) != 0) measureSpacing = run->trackingSet != 0 ? 1 : 0;
  const int32_t direction = start < end ? directionOf(run, start) : 0;

  int32_t spliceDelta = 0;
  // `fitting` is the last permitted break within the width, `emergency` a character boundary kept
  // while nothing fits, and `overflow` the first permitted break past the width.
  Candidate fitting, emergency, overflow;
  Candidate* chosen = nullptr;
  LineFillState state{};
  bool stoppedOver = false;
  bool failed = false;
  bool spliced = false;

  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    // 2. A fresh attempt from the line's start, earlier hyphenations undone.
    dropCandidate(fitting);
    dropCandidate(emergency);
    dropCandidate(overflow);
    LineMeasure::destroy(state.measure);
    state = LineFillState{};
    state.measure = LineMeasure::create(run->allocator, &run->error);
    if (state.measure == nullptr) {
      failed = true;
      break;
    }
    state.paragraphDirection = direction;
    state.lineStart = start;
    // An index before the line's start means no tab yet; measureRange and the final write both
    // test for it.
    state.tabIndex = start - 1;
    state.measuredTo = state.pendingTo = start;
    state.candidateTaken = state.realBreak = 1;
    state.measureSpacing = measureSpacing;
    // Removing old hyphenations changes the run's length, so the paragraph's end is recomputed
    // from the accumulated difference.
    spliceDelta += GlyphRun::restoreSplicesFrom(run, start);
    state.spliceDelta = spliceDelta;
    const int32_t paragraphEnd = end + spliceDelta;
    stoppedOver = false;

    // 3. The walk over the paragraph.
    for (int32_t p = start; p < paragraphEnd && run->error == 0;) {
      p = measureCluster(run, p, paragraphEnd, &state, width, policy, tabStops, tokenMatcher);
      // The paragraph's end always ends a line, whatever its junction holds.
      const auto o = p >= paragraphEnd ? 3 : static_cast<int32_t>(breakOpportunity(run, p));
      // Once a real break fits, positions without one are of no use: they could only serve as
      // emergency ends.
      if (o == 1 && fitting.valid) continue;
      if (p == paragraphEnd || (run->charMap[p].position & kStartsCharacter) != 0) {
        const bool over = width < LineMeasure::natural(state.measure);
        // Emergency ends only where the caller allows them.
        if (width != kUnlimitedWidth && allowEmergency != 0 && !fitting.valid && (!over || !emergency.valid)) {
          // The first boundary is taken even if it is too wide, so that the line holds at least
          // something; later ones only while they fit. At width 1000 with clusters of 600, the end
          // after the first cluster is kept.
          if (!copyInto(run, emergency, state, p)) break;
          emergency.state.realBreak = o != 1 ? 1 : 0;
          emergency.state.endBreak = o;
        }
        if (o != 1) {
          if (over) {
            if (!copyInto(run, overflow, state, p)) break;
            overflow.state.endBreak = o;
            stoppedOver = true;
            break;
          }
          // Each later break that fits replaces the earlier one, so the walk leaves the furthest.
          if (!copyInto(run, fitting, state, p)) break;
          fitting.state.endBreak = o;
        }
      }
      if (o == 3) break;
    }
    if (run->error != 0) {
      failed = true;
      break;
    }

    // 4. The choice among the candidates.
    if (fitting.valid || !emergency.valid) {
      chosen = fitting.valid ? &fitting : nullptr;
    } else if (!stoppedOver || !overflow.valid ||
               LineMeasure::natural(emergency.state.measure) < LineMeasure::natural(overflow.state.measure)) {
      chosen = &emergency;
    } else {
      // Reached when the emergency end is no narrower than the overflowing break, as with a single
      // too-wide cluster followed by a break. Both lie at the same place, and the real break is
      // preferred.
      chosen = &overflow;
    }
    // 5-6. A line that may need letter spacing to be justified is measured again with it.
    if (measureSpacing != 0) break;
    bool again;
    if (mode != 0 && stoppedOver) {
      // When a break overflowed, both ends are checked, because step 7 may still pick the
      // overflowing one.
      again = (chosen != nullptr && policy->ops->needsSpacing(policy, chosen->state.measure) != 0) ||
              (overflow.valid && policy->ops->needsSpacing(policy, overflow.state.measure) != 0);
    } else {
      again = chosen != nullptr && policy->ops->needsSpacing(policy, chosen->state.measure) != 0 &&
              lineIsJustified(mode, chosen->state, paragraphEnd);
    }
    if (!again) break;
    measureSpacing = 1;
  }

  // An empty line is a candidate of its own when the policy is asked about it.
  Candidate empty;
  // Nothing is chosen for an empty range, or when the first word is too wide and emergency ends
  // are not allowed. Such a line has nextStart equal to `start`, so a caller must be ready for a
  // line that makes no progress.
  if (!failed && chosen == nullptr) {
    if (copyInto(run, empty, state, start)) {
      // The copy keeps the walk's settings, such as direction and spacing mode, but its measure
      // covers the walked text and is replaced by a fresh one.
      LineMeasure::destroy(empty.state.measure);
      empty.state.measure = LineMeasure::create(run->allocator, &run->error);
      empty.valid = empty.state.measure != nullptr;
      empty.state.measuredTo = empty.state.pendingTo = start;
      empty.state.hasTabs = 0;
      empty.state.tabIndex = start - 1;
      empty.state.tabAlignment = 0;
      chosen = empty.valid ? &empty : nullptr;
    }
    if (chosen == nullptr) failed = true;
  }

  // 7. Justified lines: keep the end that fits, or take in the word that overflowed.
  if (!failed && mode != 0 && stoppedOver && overflow.valid && chosen != &overflow) {
    int32_t keep = 1, adjust = 0;
    policy->ops->chooseBreak(policy, chosen->state.measure, chosen->state.pendingTo, overflow.state.measure,
                             overflow.state.pendingTo, width, run, &keep, &adjust);
    // `keep` starts at 1, so the end already chosen stands unless the policy clears it.
    if (keep == 0) {
      chosen = &overflow;
      overflow.state.realBreak = 1;
      overflow.state.endBreak = static_cast<int32_t>(breakOpportunity(run, overflow.at));
    }
  }

  // 8. Soft hyphens in the word that overflowed.
  if (!failed && stoppedOver && hyphenator != nullptr && hyphenator->begin != nullptr && overflow.valid &&
      chosen != &overflow && chosen->state.pendingTo < overflow.at) {
    uint32_t hyphenError = 0;
    const int32_t wordStart = chosen->state.pendingTo;
    int32_t w = overflow.at;
    const bool emergencyEnd = chosen->state.realBreak == 0;
    // Each trial restarts from the line as it was before the word. This must be a separate
    // pointer, because `chosen` moves on to `best` after the first accepted trial.
    const Candidate* base = fitting.valid ? &fitting : chosen;
    HyphenationPoints* points =
        hyphenator->begin(hyphenator, &hyphenError, characterIndexOf(run, wordStart), characterIndexOf(run, w));
    Candidate trial, best;
    while (points != nullptr && hyphenError == 0 && run->error == 0 && points->more(points, &hyphenError) != 0 &&
           hyphenError == 0) {
      if (!copyInto(run, trial, base->state, wordStart)) break;
      points->next(points, &hyphenError);
      if (hyphenError != 0) break;
      int32_t first = 0, last = 0;
      GlyphRun* word = points->makeRun(points, &hyphenError, &first, &last);
      if (hyphenError != 0 || word == nullptr) {
        if (word != nullptr) points->releaseRun(points, &hyphenError, word);
        break;
      }
      // Replaces the word's entries with the hyphenated form and returns the change in length. A
      // word of 8 entries replaced by 9 gives 1, and every position behind it moves by that much.
      const int32_t delta = GlyphRun::spliceRange(run, wordStart, w, word, first, last);
      points->releaseRun(points, &hyphenError, word);
      if (hyphenError != 0 || run->error != 0) break;
      const int32_t limit = w + delta;
      // Measures the new word up to its first permitted break, which is the line end this trial
      // proposes.
      int32_t q = wordStart;
      do {
        q = measureCluster(run, q, limit, &trial.state, width, policy, tabStops, tokenMatcher);
      } while (q < limit && breakOpportunity(run, q) == 1 && run->error == 0);
      trial.state.realBreak = 1;
      trial.state.endBreak = static_cast<int32_t>(breakOpportunity(run, q));
      trial.at = q;
      int32_t take = 0, adjust = 0;
      policy->ops->chooseBreak(policy, trial.state.measure, trial.state.pendingTo, chosen->state.measure,
                               chosen->state.pendingTo, width, run, &take, &adjust);
      // A line that would otherwise be cut between characters takes a hyphenated end that can fit,
      // even if the policy declined it.
      if (take == 0 && emergencyEnd && LineMeasure::canFit(trial.state.measure, width)) take = 1;
      if (take != 0) {
        if (!copyInto(run, best, trial.state, q)) break;
        chosen = &best;
        spliceDelta += delta;
        // The accepted form stays in the run, so the next trial has to replace the range at its
        // new length.
        w = limit;
      } else {
        // A declined form is taken out again, so `w` and spliceDelta still describe the run.
        GlyphRun::restoreSplice(run, wordStart, false);
      }
    }
    if (hyphenator->end != nullptr && points != nullptr) hyphenator->end(hyphenator, &hyphenError, points);
    copyError(&hyphenError, run);
    dropCandidate(trial);
    if (run->error != 0) failed = true;
    if (chosen == &best) {
      // Keep the hyphenated line: it outlives the candidates dropped below.
      std::swap(best, fitting);
      chosen = &fitting;
      spliced = true;
    }
    dropCandidate(best);
  }

  // 9. The chosen line's spacing, written into the run.
  if (!failed && chosen != nullptr && result != nullptr) {
    LineFillState& s = chosen->state;
    const int32_t paragraphEnd = end + spliceDelta;
    result->naturalWidth = LineMeasure::natural(s.measure);
    // Starts one past `start`, because the bit there marks the end of the previous line.
    for (int32_t i = start + 1; i < s.pendingTo; ++i) run->charMap[i].charFlags &= static_cast<uint16_t>(~kLineEndBit);
    // pendingTo may equal run->count: the character map is also indexed at the position after the
    // last entry.
    if (s.pendingTo <= run->count) run->charMap[s.pendingTo].charFlags |= kLineEndBit;
    // A line wider than `width` aims at `width` in any mode, so its spaces may shrink. At width
    // 1000, natural 1040 aims at 1000; natural 900 stays 900 unless the line is justified.
    int32_t target = width;
    if (width == kUnlimitedWidth || (result->naturalWidth < width && !lineIsJustified(mode, s, paragraphEnd)))
      target = result->naturalWidth;
    LineLocation location;
    result->justifiedWidth = LineMeasure::locate(s.measure, target, &location);
    for (int32_t e = start; e < s.measuredTo;) {
      const int32_t g = GlyphRun::clusterEnd(run, e, s.measuredTo);
      const int32_t k = classOf(run, e);
      if (k != kTabClass) {
        // Content before the last tab keeps its optimum.
        const EvenBands plain = e <= s.tabIndex ? EvenBands::Yes : EvenBands::No;
        const int32_t size = sizeOf(run, e);
        int32_t spaceBefore = 0, after = 0;
        if (s.measureSpacing != 0) {
          int32_t left = -1, right = -1;
          // The neighbours are taken from the finished visible line, so an edge cluster faces a
          // separator and not the text that moved to the next line.
          visualNeighbours(start, s.measuredTo, run, e, g, &left, &right);
          spaceBefore = sideWidth(location, sideOf(policy, run, e, left, 1), size, plain);
          after = sideWidth(location, sideOf(policy, run, e, right, 0), size, plain);
        }
        const int32_t sum = advancesOf(run, e, g);
        const SpacingRule* rule = policy->ops->classRule(policy, k);
        // The entries keep their advances and only the difference is stored: an advance of 500
        // that should be 620 wide adds 120 after the cluster.
        if (rule != nullptr) after = saturate32(static_cast<int64_t>(after) + LineMeasure::spaceWidth(location, rule, sum, plain) - sum);
        GlyphRun::setSpaceBefore(run, e, spaceBefore);
        // Space before goes on the cluster's first entry and space after on its last, so nothing
        // opens up inside a cluster.
        run->entries[g - 1].spaceAfter = after;
      }
      e = g;
    }
    // Trailing clusters are not measured: spacing from an earlier composition must not stay on them.
    for (int32_t i = s.measuredTo; i < s.pendingTo && i < run->count; ++i) {
      if (classOf(run, i) == kTabClass) continue;
      GlyphRun::setSpaceBefore(run, i, 0);
      run->entries[i].spaceAfter = 0;
    }
    // The walk may have gone past the chosen end and pulled the tab in the run back further; the
    // chosen state's advance is put back.
    if (s.tabAlignment != 0 && s.tabIndex >= start) setTabAdvance(run, s.tabIndex, s.tabAdvance);
    // The entries between visibleEnd and nextStart are the deferred ones: they belong to this line
    // but are not part of its measured width.
    result->visibleEnd = s.measuredTo;
    result->nextStart = s.pendingTo;
    result->hasTabs = s.hasTabs;
    result->spliced = spliced ? 1 : 0;
  }
  const int32_t visibleEnd = !failed && chosen != nullptr ? chosen->state.measuredTo : start;
  dropCandidate(fitting);
  dropCandidate(emergency);
  dropCandidate(overflow);
  dropCandidate(empty);
  LineMeasure::destroy(state.measure);

  // 10. A group is one unbroken, unjustified line of its own.
  if (!failed) {
    for (int32_t i = start; i < visibleEnd && i < run->count; ++i) {
      if (GlyphRun::kind(run, i) != kKindNested) continue;
      GlyphRun* nested = GlyphRun::nestedRun(run, i);
      if (nested == nullptr) continue;
      // The policy object is shared with the nested call, so its mode is switched off for the
      // group and restored before the next line uses it.
      const int32_t saved = policy->justificationMode;
      LinePolicy::setJustificationMode(policy, 0);
      LineBreakResult scratch;
      fillLine(nested, 0, nested->count, kUnlimitedWidth, 1, 0, policy, tabStops, tokenMatcher, hyphenator, &scratch);
      LinePolicy::setJustificationMode(policy, saved);
      if (nested->error != 0) GlyphRun::setError(run, nested->error);
    }
  }
  // 11.
  return end + spliceDelta;
}

// Scales six baselines from font units to the point size and makes them relative to the dominant
// one, whose own value becomes 0. A bad index or a font with zero units per em leaves all six at
// 0.
void computeBaselines(uint32_t* errorOut, const EngineFont* font, uint32_t pointSize, int32_t dominantIndex,
                      int32_t vertical, int32_t values[6]) {
  for (int32_t i = 0; i < 6; ++i) values[i] = 0;
  if (dominantIndex < 0 || dominantIndex > 5) {
    // An error already recorded is kept, so the first one is what the caller sees.
    if (errorOut != nullptr && *errorOut == 0) *errorOut = (kSiteBaselineIndex << 16) | (kComposerModule << 8) | 3u;
    return;
  }
  const int64_t u = unitsPerEm(font);
  if (u == 0) return;
  EngineStatus status = 0;
  for (int32_t i = 0; i < 6; ++i) {
    const int64_t b = baseline(&status, font, static_cast<uint32_t>(i), vertical != 0);
    // A zero baseline skips the scaling but not the final shift: with a dominant value of 300 it
    // ends as -300.
    if (b == 0) continue;
    // b x 2048 x size / (u x 2048), rounded half away from zero.
    const int64_t n = b * static_cast<int64_t>(pointSize);
    // Negative values are rounded by magnitude, since integer division truncates towards zero.
    // With u = 1000, n = -2500 gives -3, mirroring 3 for 2500; adding u / 2 directly would give
    // -2.
    values[i] = saturate32(n >= 0 ? (n + u / 2) / u : -((-n + u / 2) / u));
  }
  if (status != 0 && errorOut != nullptr && *errorOut == 0) *errorOut = static_cast<uint32_t>(status);
  // Copied before the loop, which sets this very element to 0 on its way and would leave later
  // values unshifted.
  const int32_t dominant = values[dominantIndex];
  for (int32_t i = 0; i < 6; ++i) values[i] = saturate32(static_cast<int64_t>(values[i]) - dominant);
}

}  // namespace qz::textengine
