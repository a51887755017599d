#include "text/engine/shaping/FeaturePasses.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "text/engine/GlyphRun.h"
#include "text/engine/shaping/internal/EntryFields.h"
#include "text/engine/shaping/DefaultPositions.h"
#include "text/engine/unicode/Locale.h"
#include "text/fonts/engine/EngineFont.h"
#include "text/fonts/engine/Kerning.h"
#include "text/fonts/engine/OtLayout.h"

namespace qz::textengine {

namespace {

using namespace GlyphBits;
using namespace shaping;

constexpr uint32_t kGsub = otTag("GSUB"), kGpos = otTag("GPOS");
constexpr int32_t kMaxFeatures = 16 + 7;

uint32_t caseOf(const GlyphEntry& e) { return (e.flags2 >> 2) & 7; }
uint32_t digitCaseOf(const GlyphEntry& e) { return (e.flags2 >> 6) & 3; }
uint32_t digitWidthOf(const GlyphEntry& e) { return (e.flags2 >> 8) & 3; }

// Glyph predicates: every glyph of the span. Junction predicates: every entry but the first.
bool everyCaseIn(const GlyphRun* run, int32_t first, int32_t last, uint8_t mask) {
  for (int32_t i = first; i <= last; ++i)
    if (((mask >> caseOf(run->entries[i])) & 1) == 0) return false;
  return true;
}
bool everyRotatedUpright(const GlyphRun* run, int32_t first, int32_t last, uint8_t) {
  for (int32_t i = first; i <= last; ++i)
    if (((run->entries[i].flags >> 14) & 7) != 1) return false;
  return true;
}
bool everyDigitCase(const GlyphRun* run, int32_t first, int32_t last, uint8_t value) {
  for (int32_t i = first; i <= last; ++i)
    if (digitCaseOf(run->entries[i]) != value) return false;
  return true;
}
bool everyDigitWidth(const GlyphRun* run, int32_t first, int32_t last, uint8_t value) {
  for (int32_t i = first; i <= last; ++i)
    if (digitWidthOf(run->entries[i]) != value) return false;
  return true;
}
bool everyJunctionLigates(const GlyphRun* run, int32_t first, int32_t last, uint8_t bit) {
  for (int32_t i = first + 1; i <= last; ++i)
    if ((run->charMap[i].charFlags & bit) == 0) return false;
  return true;
}
bool everyJunctionKerns(const GlyphRun* run, int32_t first, int32_t last, uint8_t) {
  for (int32_t i = first + 1; i <= last; ++i)
    if (((run->charMap[i].charFlags >> 7) & 3) != 1) return false;
  return true;
}

// Case feature 1 title, 2 caps, 3 small caps from capitals, 4 small caps.
constexpr uint8_t kTitleOrCaps = (1u << 1) | (1u << 2);
constexpr uint32_t kGsubTags[] = {otTag("case"), otTag("titl"), otTag("ccmp"), otTag("locl"),
                                  otTag("vert"), otTag("lnum"), otTag("onum"), otTag("pnum"),
                                  otTag("tnum"), otTag("c2sc"), otTag("smcp"), otTag("rlig"),
                                  otTag("liga"), otTag("clig"), otTag("dlig"), otTag("hlig")};
// "case" and "titl" are dropped by hand below: one group value cannot say "1 or 2".
const FeatureGate kGsubGates[] = {
    {everyCaseIn, kTitleOrCaps, 0, 0},   {everyCaseIn, 1u << 1, 1, 1},  {nullptr, 0, 0, 0},
    {nullptr, 0, 0, 0},                  {everyRotatedUpright, 0, 0, 0}, {everyDigitCase, 1, 3, 1},
    {everyDigitCase, 2, 3, 2},           {everyDigitWidth, 1, 4, 1},    {everyDigitWidth, 2, 4, 2},
    {everyCaseIn, 1u << 3, 1, 3},        {everyCaseIn, 1u << 4, 1, 4},  {everyJunctionLigates, 1, 7, 1},
    {everyJunctionLigates, 2, 8, 1},     {everyJunctionLigates, 2, 8, 1}, {everyJunctionLigates, 4, 9, 1},
    {everyJunctionLigates, 8, 10, 1},
};
constexpr uint32_t kGposTags[] = {otTag("cpsp"), otTag("mark"), otTag("mkmk"), otTag("kern")};
const FeatureGate kGposGates[] = {
    {everyCaseIn, kTitleOrCaps, 0, 0}, {nullptr, 0, 0, 0}, {nullptr, 0, 0, 0}, {everyJunctionKerns, 0, 6, 1}};

/// The font engine's view of a GlyphRun: positions are run indices; font
/// units live in advance, xOffset, yOffset and advanceY until scaling.
///
/// Design note: the entries a ligature removes become a gap in the run's
/// arrays that moves along with the edits; a pass walks forward, so each
/// entry moves about once per pass instead of once per ligature before it
/// (GlyphRun::ligate closes up the tail every time). Run indices seen by the
/// lookups skip the gap; anything that reads the run itself (the gates, the
/// rarer edits) first moves the gap past what it reads or closes it, and the
/// pass closes it at its end.
class RunForLayout final : public ComposerGlyphRun {
 public:
  explicit RunForLayout(GlyphRun* run) : run_(run) {}
  RunForLayout(const RunForLayout&) = delete;
  RunForLayout& operator=(const RunForLayout&) = delete;
  ~RunForLayout() { closeGap(); }
  EngineStatus status = 0;

  EngineStatus* errorWord() override { return &status; }
  EngineAllocator* allocator() override { return run_->allocator; }
  int32_t count() override { return run_->count - gapLength_; }
  uint32_t glyph(int32_t i) override { return entry(i).glyph; }
  uint32_t flags(int32_t i) override { return run_->charMap[at(i)].position & kAtomBoundary; }
  // The ranges before and after the gap are read in two plain loops.
  void copyGlyphs(int32_t start, int32_t end, uint32_t* out) override {
    const int32_t split = std::clamp(gapStart_, start, end);
    const GlyphEntry* entries = run_->entries;
    for (int32_t i = start; i < split; ++i) *out++ = entries[i].glyph;
    entries += gapLength_;
    for (int32_t i = split; i < end; ++i) *out++ = entries[i].glyph;
  }
  bool allClusterStarts(int32_t start, int32_t end) override {
    const int32_t split = std::clamp(gapStart_, start, end);
    const CharMapEntry* map = run_->charMap;
    uint32_t all = kAtomBoundary;
    for (int32_t i = start; i < split; ++i) all &= map[i].position;
    map += gapLength_;
    for (int32_t i = split; i < end; ++i) all &= map[i].position;
    return all != 0;
  }
  int32_t bidiLevel(int32_t i) override { return static_cast<int32_t>((entry(i).flags & kLevelMask) >> kLevelShift); }
  GlyphPositioning positioning(int32_t i) override {
    const GlyphEntry& e = entry(i);
    return {e.extras->xOffset, e.extras->yOffset, e.advance, e.extras->advanceY};
  }
  void addAdjustment(int32_t i, int32_t dxp, int32_t dyp, int32_t dxa, int32_t dya) override {
    GlyphRun::addPlacement(run_, at(i), dxp, dyp, dxa, dya);
  }
  void setPositioning(int32_t i, const GlyphPositioning& p) override {
    GlyphEntry& e = entry(i);
    if (p.yPlacement != e.extras->yOffset) e.flags2 &= ~kChainAnchor;
    GlyphRun::setPlacement(run_, at(i), p.xPlacement, p.yPlacement, p.xAdvance, p.yAdvance);
  }
  uint32_t ligatureComponent(int32_t i) override { return entry(i).extras->attachIndex; }
  void setLigatureComponent(int32_t i, uint32_t v) override {
    if (entry(i).extras->attachIndex == v || !GlyphRun::materializeExtras(run_, at(i))) return;
    entry(i).extras->attachIndex = static_cast<uint16_t>(v);
  }
  uint32_t componentCount(int32_t i) override { return entry(i).extras->attachCount; }
  void setComponentCount(int32_t i, uint32_t v) override {
    if (entry(i).extras->attachCount == v || !GlyphRun::materializeExtras(run_, at(i))) return;
    entry(i).extras->attachCount = static_cast<uint16_t>(v);
  }
  void setGlyph(int32_t i, uint32_t g) override { entry(i).glyph = g; }
  bool replaceGlyph(int32_t i, const uint16_t* glyphs, int32_t n) override {
    uint32_t wide[64];
    if (n < 1 || n > static_cast<int32_t>(std::size(wide))) return false;
    for (int32_t k = 0; k < n; ++k) wide[k] = glyphs[k];
    // The new entries go into the gap, moved to just after the glyph and widened into the run's spare capacity
    // when too small: substituting at the end of the live entries moves nothing behind them. (Closing the gap and
    // moving the whole tail up made a stretch of many such substitutions move its tail once for each.)
    if (n > 1 && run_->error == 0 && makeRoomAfter(i, n)) {
      const int32_t count = run_->count;
      run_->count = gapStart_;
      GlyphRun::substituteMany(run_, i, wide, n);
      const bool placed = run_->count == gapStart_ + n - 1;
      run_->count = count;
      if (placed) gapStart_ += n - 1, gapLength_ -= n - 1;
      return placed && run_->error == 0;
    }
    closeGap();
    int32_t before = run_->count;
    GlyphRun::substituteMany(run_, i, wide, n);
    return run_->error == 0 && run_->count == before + n - 1;
  }
  void mergeRange(int32_t first, int32_t end, uint32_t g) override {
    // The gap goes just before the ligature, whose first entry then moves down to its start.
    moveGap(first);
    const int32_t from = first + gapLength_;
    if (!GlyphRun::ligateInPlace(run_, from, from + (end - first), g)) return;
    run_->entries[gapStart_] = run_->entries[from];
    run_->charMap[gapStart_] = run_->charMap[from];
    ++gapStart_;
    gapLength_ += end - first - 1;
  }
  void mergePositions(const int32_t* positions, int32_t n, uint32_t g) override {
    int32_t stored[64];
    if (n < 2 || n > static_cast<int32_t>(std::size(stored))) {
      closeGap();
      GlyphRun::ligateSparse(run_, positions, n, g);
      return;
    }
    // As mergeRange: the gap goes just before the ligature; the glyphs between the components close up
    // towards the last one, and the dropped components' places join the gap.
    moveGap(positions[0]);
    for (int32_t k = 0; k < n; ++k) stored[k] = positions[k] + gapLength_;
    if (!GlyphRun::ligateSparseInPlace(run_, stored, n, g)) return;
    int32_t write = stored[n - 1], next = n - 1;
    for (int32_t read = stored[n - 1]; read >= stored[0]; --read) {
      if (next >= 1 && read == stored[next]) {
        --next;
        continue;
      }
      run_->entries[write] = run_->entries[read];
      run_->charMap[write] = run_->charMap[read];
      --write;
    }
    gapLength_ += n - 1;
  }
  void clearFirstMarker(int32_t i) override { entry(i).flags2 &= ~kChainAnchor; }
  void setSecondMarker(int32_t i) override { run_->charMap[at(i)].charFlags |= kCursiveLink; }

  /// Where the glyph at layout position `i` is in the run's arrays.
  int32_t runIndex(int32_t i) const { return at(i); }
  /// Whether the gap lies between layout positions `first` and `last`: the entries from one to the other are
  /// then not side by side in the run's arrays.
  bool gapWithin(int32_t first, int32_t last) const { return gapLength_ != 0 && gapStart_ > first && gapStart_ <= last; }
  /// Before the run is read directly at run indices up to `last`: they are the run's own from then on.
  void settleThrough(int32_t last) {
    if (gapLength_ != 0 && gapStart_ <= last) moveGap(last + 1);
  }
  void closeGap() {
    if (gapLength_ == 0) return;
    if (run_->shapingTail >= 0) {
      // Within a paragraph the gap joins the paragraph's hole before the unshaped entries; the shaper closes
      // the hole once, at the paragraph's end.
      const int32_t holeStart = run_->count - run_->shapingTail - run_->shapingHole;
      moveGap(holeStart - gapLength_);
      run_->shapingHole += gapLength_;
      gapLength_ = 0;
      GlyphRun::refreshShapingHole(run_);
      return;
    }
    moveGap(run_->count - gapLength_);
    run_->charMap[gapStart_] = run_->charMap[run_->count];  // the end marker
    run_->count -= gapLength_;
    gapLength_ = 0;
  }

 private:
  int32_t at(int32_t i) const { return i < gapStart_ ? i : i + gapLength_; }
  GlyphEntry& entry(int32_t i) { return run_->entries[at(i)]; }
  // Moves the gap to start before the entry now at run index `index`.
  void moveGap(int32_t index) {
    if (gapLength_ != 0 && index > gapStart_) {
      const size_t n = static_cast<size_t>(index - gapStart_);
      std::memmove(static_cast<void*>(run_->entries + gapStart_), run_->entries + gapStart_ + gapLength_,
                   n * sizeof(GlyphEntry));
      std::memmove(static_cast<void*>(run_->charMap + gapStart_), run_->charMap + gapStart_ + gapLength_,
                   n * sizeof(CharMapEntry));
    } else if (gapLength_ != 0 && index < gapStart_) {
      const size_t n = static_cast<size_t>(gapStart_ - index);
      std::memmove(static_cast<void*>(run_->entries + index + gapLength_), run_->entries + index,
                   n * sizeof(GlyphEntry));
      std::memmove(static_cast<void*>(run_->charMap + index + gapLength_), run_->charMap + index,
                   n * sizeof(CharMapEntry));
    }
    gapStart_ = index;
  }

  // Moves the gap to just after layout position `i` and makes it hold at least `n` entries (one more than n - 1
  // new ones, for the end marker substituteMany copies), widening it by up to kSlack entries of spare capacity;
  // false, with nothing changed, when the capacity has no room for that.
  bool makeRoomAfter(int32_t i, int32_t n) {
    static constexpr int32_t kSlack = 32;
    if (gapLength_ < n) {
      // Within a paragraph the hole lies just after the stretch: an empty gap takes it, and only the stretch's entries
      // after the glyph move up into it (widening moves the paragraph's unshaped entries too).
      if (gapLength_ == 0 && run_->shapingTail >= 0 && run_->shapingHole >= n) {
        gapStart_ = run_->count - run_->shapingTail - run_->shapingHole;
        gapLength_ = run_->shapingHole;
        run_->shapingHole = 0;
        // As a widened gap's, the hole's entries own no extras (its first is a copy of the entry after it).
        for (int32_t k = gapStart_; k < gapStart_ + gapLength_; ++k) run_->entries[k].extras = nullptr;
        moveGap(i + 1);
        return true;
      }
      // Without spare capacity the run grows as a substitution would grow it, and the gap then widens into it: the
      // next substitutions find room without moving the tail again.
      if (run_->capacity - run_->count < n - gapLength_) {
        const int64_t ahead = std::min<int64_t>(INT32_MAX - 1, int64_t{run_->capacity} + run_->capacity / 8 + 16);
        const int64_t needed = int64_t{run_->count} + n - gapLength_;
        if (needed > INT32_MAX - 1) return false;
        GlyphRun::reserve(run_, static_cast<int32_t>(std::max(needed, ahead)));
        if (run_->error != 0) return false;
      }
      const int32_t spare = run_->capacity - run_->count;
      if (spare < n - gapLength_) return false;
      moveGap(i + 1);
      const int32_t added = std::min(spare, std::max(kSlack, n - gapLength_));
      const int32_t tail = gapStart_ + gapLength_;
      std::memmove(static_cast<void*>(run_->entries + tail + added), run_->entries + tail,
                   static_cast<size_t>(run_->count - tail) * sizeof(GlyphEntry));
      std::memmove(static_cast<void*>(run_->charMap + tail + added), run_->charMap + tail,
                   static_cast<size_t>(run_->count - tail + 1) * sizeof(CharMapEntry));
      // The gap's entries are garbage: they own no extras.
      for (int32_t k = tail; k < tail + added; ++k) run_->entries[k].extras = nullptr;
      run_->count += added;
      gapLength_ += added;
      return true;
    }
    moveGap(i + 1);
    return true;
  }

  GlyphRun* run_;
  int32_t gapStart_ = 0;   ///< Where the gap starts in the run's arrays.
  int32_t gapLength_ = 0;  ///< Entries removed by ligatures and not yet dropped.
};

// The first error of a layout pass goes to the run; the pass's gap is closed.
void finishPass(GlyphRun* run, RunForLayout& layout) {
  layout.closeGap();
  if (layout.status != 0) GlyphRun::setError(run, static_cast<uint32_t>(layout.status));
}

// The gates read the run itself at the positions they are given (and between the first and the last). Where the
// gap does not lie between them, they are handed the positions' places in the arrays and the gap stays: a gate
// of one glyph reads that glyph's entry and map entry only, and the glyphs of a longer match lie side by side.
// (Moving the gap past each question dragged it to the stretch's end before every lookup's first ligature moved
// it back, and past every ligature's components before the ligature moved it back to the first.) Only a gap
// between a match's glyphs moves past them. Returns the positions to read.
constexpr int32_t kGatePlaces = 64;
const int32_t* settleGate(ComposerGlyphRun* layout, const int32_t* positions, int32_t positionCount,
                          int32_t (&places)[kGatePlaces]) {
  auto* run = static_cast<RunForLayout*>(layout);
  if (positionCount == 1) {
    places[0] = run->runIndex(positions[0]);
    return places;
  }
  if (positionCount <= 0) return positions;
  int32_t first = positions[0], last = positions[0];
  for (int32_t k = 1; k < positionCount; ++k) {
    first = std::min(first, positions[k]);
    last = std::max(last, positions[k]);
  }
  if (positionCount <= kGatePlaces && !run->gapWithin(first, last)) {
    for (int32_t k = 0; k < positionCount; ++k) places[k] = run->runIndex(positions[k]);
    return places;
  }
  run->settleThrough(last);
  return positions;
}

// A junction predicate asked about one glyph has no junction to test: it allows it.
bool readsJunctionsOnly(FeaturePredicate p) { return p == everyJunctionLigates || p == everyJunctionKerns; }

struct GateContext {
  GateContext(const GlyphRun* run, const FeatureGate* gates, int32_t gateCount, const uint32_t* tags)
      : run(run), gates(gates), gateCount(gateCount) {
    // For the answers about single glyphs: the requests that allow every glyph but a synthetic space, and those
    // whose predicate is asked. A request whose tag is 0 brings no lookup.
    for (int32_t k = 0; k < std::min(gateCount, 32); ++k) {
      if (tags[k] == 0) continue;
      const FeaturePredicate p = gates[k].predicate;
      if (p == nullptr || readsJunctionsOnly(p))
        always |= uint32_t{1} << k;
      else
        asked[askedCount++] = k;
    }
  }
  const GlyphRun* run;
  const FeatureGate* gates;
  int32_t gateCount;
  uint32_t always = 0;
  int32_t askedCount = 0;
  int32_t asked[32];
  // featureMasks' answers by the entry's flag words (1 + flags << 32 | flags2; 0 for an empty slot).
  uint64_t keys[32] = {};
  uint32_t answers[32];
  // featureGate's answers about single glyphs by the same keys: every one of the first 32 requests the glyph
  // passes, whatever its tag.
  uint64_t singleKeys[32] = {};
  uint32_t singleAnswers[32];

  // Which of the first 32 requests allow the glyph at run index `at` alone (not a synthetic space).
  uint32_t singleMask(int32_t at) {
    const GlyphEntry& e = run->entries[at];
    const uint64_t key = (uint64_t{e.flags} << 32 | e.flags2) + 1;
    const uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> 59);  // 32 slots
    if (singleKeys[slot] == key) return singleAnswers[slot];
    uint32_t mask = 0;
    for (int32_t k = 0; k < std::min(gateCount, 32); ++k) {
      const FeatureGate& g = gates[k];
      if (g.predicate == nullptr || g.predicate(run, at, at, g.argument)) mask |= uint32_t{1} << k;
    }
    singleKeys[slot] = key;
    singleAnswers[slot] = mask;
    return mask;
  }
};

int32_t featureGate(void* context, ComposerGlyphRun* layout, const int32_t* positions, int32_t positionCount,
                    const int32_t* requestIndices, int32_t requestCount) {
  auto* gate = static_cast<GateContext*>(context);
  const GlyphRun* run = gate->run;
  if (positionCount == 1) {
    // Most questions: one glyph, read where it lies. A predicate asked about one glyph reads only its two flag
    // words, so the answers are kept by them, as featureMasks keeps its own.
    const int32_t at = static_cast<RunForLayout*>(layout)->runIndex(positions[0]);
    if (GlyphRun::kind(run, at) == 3) return 0;
    uint32_t mask = 0;
    bool masked = false;
    for (int32_t k = 0; k < requestCount; ++k) {
      const int32_t index = requestIndices[k];
      if (index < 0 || index >= gate->gateCount) continue;
      if (index < 32) {
        if (!masked) mask = gate->singleMask(at), masked = true;
        if ((mask >> index) & 1) return 1;
        continue;
      }
      const FeatureGate& g = gate->gates[index];
      if (g.predicate == nullptr || g.predicate(run, at, at, g.argument)) return 1;
    }
    return 0;
  }
  int32_t places[kGatePlaces];
  positions = settleGate(layout, positions, positionCount, places);
  // 1. A synthetic space is never part of a match.
  for (int32_t k = 0; k < positionCount; ++k)
    if (GlyphRun::kind(run, positions[k]) == 3) return 0;
  const int32_t first = positionCount > 0 ? positions[0] : 0;
  const int32_t last = positionCount > 0 ? positions[positionCount - 1] : -1;
  // 2. Any owning feature that allows the span allows the match.
  for (int32_t k = 0; k < requestCount; ++k) {
    int32_t index = requestIndices[k];
    if (index < 0 || index >= gate->gateCount) continue;
    const FeatureGate& g = gate->gates[index];
    if (g.predicate == nullptr || last < first || g.predicate(run, first, last, g.argument)) return 1;
  }
  return 0;
}

// featureGate's answers about single glyphs, for every request at once: a synthetic space is refused by all.
// Asked about one glyph, a predicate reads only that entry's two flag words: the answers of the last few pairs of
// them are kept.
void featureMasks(void* context, ComposerGlyphRun* layout, int32_t start, int32_t end, uint32_t* masks) {
  auto* gate = static_cast<GateContext*>(context);
  const GlyphRun* run = gate->run;
  auto* places = static_cast<RunForLayout*>(layout);
  for (int32_t i = start; i < end; ++i) {
    const int32_t at = places->runIndex(i);
    const GlyphEntry& e = run->entries[at];
    const uint64_t key = (uint64_t{e.flags} << 32 | e.flags2) + 1;
    const uint32_t slot = static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> 59);  // 32 slots
    if (gate->keys[slot] == key) {
      masks[i - start] = gate->answers[slot];
      continue;
    }
    uint32_t mask = 0;
    if (GlyphRun::kind(run, at) != 3) {
      mask = gate->always;
      for (int32_t a = 0; a < gate->askedCount; ++a) {
        const FeatureGate& g = gate->gates[gate->asked[a]];
        if (g.predicate(run, at, at, g.argument)) mask |= uint32_t{1} << gate->asked[a];
      }
    }
    gate->keys[slot] = key;
    gate->answers[slot] = mask;
    masks[i - start] = mask;
  }
}

struct MatchGateContext {
  const GlyphRun* run;
  MatchPredicate predicate;
  uint8_t argument;
};

int32_t matchGate(void* context, ComposerGlyphRun* layout, const int32_t* positions, int32_t positionCount,
                  const int32_t*, int32_t) {
  const auto* gate = static_cast<const MatchGateContext*>(context);
  int32_t places[kGatePlaces];
  positions = settleGate(layout, positions, positionCount, places);
  for (int32_t k = 0; k < positionCount; ++k)
    if (GlyphRun::kind(gate->run, positions[k]) == 3) return 0;
  if (gate->predicate == nullptr || positionCount == 0) return 1;
  return gate->predicate(gate->run, positions, positionCount, gate->argument) ? 1 : 0;
}

}  // namespace

int32_t applySubstitutionFeature(GlyphRun* run, int32_t first, int32_t end, uint32_t scriptTag, uint32_t featureTag,
                                 MatchPredicate gate, uint8_t argument) {
  if (first >= end || run->error != 0) return end;
  auto* font = static_cast<EngineFont*>(run->entries[first].attachment2);
  if (!hasSubstitutions(font)) return end;
  const uint32_t language = openTypeLanguageTag(static_cast<const LocaleRow*>(run->entries[first].attachment));
  RunForLayout layout(run);
  MatchGateContext context{run, gate, argument};
  end = applyFeatures(font, kGsub, scriptTag, language, &featureTag, 1, &layout, first, 0, end, matchGate, &context);
  finishPass(run, layout);
  return end;
}

int32_t buildFeatureList(const uint32_t summary[2], uint32_t* tags, FeatureGate* gates, int32_t capacity,
                         const uint32_t* sourceTags, const FeatureGate* sourceGates, int32_t count) {
  int32_t n = 0;
  for (int32_t k = 0; k < count && n < capacity; ++k, ++n) {
    const FeatureGate& g = sourceGates[k];
    const bool present = g.group == 0 || GlyphRun::summaryHas(summary, g.group, g.value);
    tags[n] = present ? sourceTags[k] : 0;
    gates[n] = g;
  }
  return n;
}

int32_t applyOpenTypeFeatures(GlyphRun* run, int32_t first, int32_t end, uint32_t resolution, uint32_t scriptTag,
                              FeatureProvider extraGsub, int32_t extraGsubCount, FeatureProvider extraGpos,
                              int32_t extraGposCount) {
  if (first >= end || run->error != 0) return end;
  auto* font = static_cast<EngineFont*>(run->entries[first].attachment2);
  const uint32_t language = openTypeLanguageTag(static_cast<const LocaleRow*>(run->entries[first].attachment));
  // 1.
  uint32_t summary[2];
  GlyphRun::propertySummary(run, first, end, summary);
  const bool titleOrCaps = GlyphRun::summaryHas(summary, 1, 1) || GlyphRun::summaryHas(summary, 1, 2);
  uint32_t tags[kMaxFeatures];
  FeatureGate gates[kMaxFeatures];
  // 2. Substitution.
  if (hasSubstitutions(font)) {
    int32_t n = buildFeatureList(summary, tags, gates, kMaxFeatures, kGsubTags, kGsubGates, 16);
    if (!titleOrCaps) tags[0] = 0;
    if (!GlyphRun::summaryHas(summary, 1, 1)) tags[1] = 0;
    if (extraGsub != nullptr && extraGsubCount > 0)
      n += extraGsub(summary, tags + n, gates + n, std::min(extraGsubCount, kMaxFeatures - n));
    RunForLayout layout(run);
    GateContext gate(run, gates, n, tags);
    end = applyFeatures(font, kGsub, scriptTag, language, tags, n, &layout, first, 0, end, featureGate, &gate,
                        featureMasks);
    finishPass(run, layout);
    if (run->error != 0) return end;
  }
  // 3.
  setDefaultGlyphPositions(run, first, end, font, resolution);
  // 4. Old-style pair kerning, only where positioning has no kerning of its own.
  static constexpr uint32_t kKern[] = {otTag("kern")};
  if (GlyphRun::summaryHas(summary, 6, 1) && hasKerning(font) && end - first >= 2) {
    EngineStatus status = 0;
    const bool gposKerns = hasPositioning(font) && hasFeatures(font, &status, kGpos, scriptTag, language, kKern, 1);
    if (!gposKerns && status == 0) {
      for (int32_t i = first; i + 1 < end; ++i) {
        if (((run->charMap[i + 1].charFlags >> 7) & 3) != 1) continue;
        if (GlyphRun::kind(run, i) == 3 || GlyphRun::kind(run, i + 1) == 3) continue;
        EngineStatus pairStatus = 0;
        int32_t x = 0, y = 0;
        kerningPair(&pairStatus, font, run->entries[i].glyph, run->entries[i + 1].glyph, &x, &y);
        if (pairStatus == 0) GlyphRun::addPlacement(run, i, 0, 0, x, y);
      }
    }
  }
  // 5. Positioning.
  if (hasPositioning(font) && run->error == 0) {
    int32_t n = buildFeatureList(summary, tags, gates, kMaxFeatures, kGposTags, kGposGates, 4);
    if (!titleOrCaps) tags[0] = 0;
    if (extraGpos != nullptr && extraGposCount > 0)
      n += extraGpos(summary, tags + n, gates + n, std::min(extraGposCount, kMaxFeatures - n));
    RunForLayout layout(run);
    GateContext gate(run, gates, n, tags);
    end = applyFeatures(font, kGpos, scriptTag, language, tags, n, &layout, first, 0, end, featureGate, &gate);
    finishPass(run, layout);
  }
  return end;
}

}  // namespace qz::textengine
