#include "text/engine/LinePolicies.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/fonts/engine/Justification.h"

namespace qz::textengine {
namespace {

constexpr uint32_t kPolicyModule = 55;
enum : uint32_t { kSitePolicyAlloc = 1, kSiteRulesAlloc = 2, kSiteClassifyScratch = 3 };

uint32_t policyError(uint32_t site) { return (site << 16) | (kPolicyModule << 8) | 1u; }

void recordError(uint32_t* errorOut, uint32_t code) {
  if (errorOut != nullptr && *errorOut == 0) *errorOut = code;
}

// The maker's value tells release which kind of policy it frees.
enum : int32_t { kSpaceKind = 0, kEastAsianKind = 1 };

constexpr uint32_t kPolicyRotationShift = 14;

struct SpaceLinePolicy {
  DefaultLinePolicy policy;  ///< First: the operations see it through its LinePolicy.
  SpaceRules* rules;         ///< Owned; the font engine's classifier and deferral.
};

// The font engine's gap records come as {kind, minimum, optimum, maximum,
// kind, kind}; the distributor reads the same six values as a SpacingRule.
// Every distinct record is converted once when the policy is made and the
// pair tables hold indexes into the converted list, so a lookup is two
// array reads. NOTE: a table per pair was rejected: 39 x 39 records per
// side is 70 KB for a policy that most blocks make.
constexpr uint32_t kEaClasses = 39;
constexpr int32_t kMaxRecords = 64;

struct EastAsianLinePolicy {
  LinePolicy base;
  LinePolicyOps ops;
  EastAsianRules* rules;  ///< Owned.
  SpacingRule space;      ///< Western spaces among East Asian text.
  SpacingRule interCharacter;
  SpacingRule records[kMaxRecords];
  int32_t recordCount;
  uint8_t after[kEaClasses][kEaClasses];   ///< 1 + index into records; 0 no spacing.
  uint8_t before[kEaClasses][kEaClasses];  ///< Likewise, for the second character's side.
};

SpaceLinePolicy* asSpace(LinePolicy* policy) { return reinterpret_cast<SpaceLinePolicy*>(policy); }
EastAsianLinePolicy* asEastAsian(LinePolicy* policy) { return reinterpret_cast<EastAsianLinePolicy*>(policy); }

// --- Classification through the font engine's rules ------------------------

// Break analysis runs before clusters are marked, so a character starts a
// cluster unless it extends the one before (marks, spacing marks).
bool extendsCluster(uint32_t codePoint) {
  uint32_t g = graphemeClusterBreak(static_cast<int32_t>(codePoint));
  return g == kGcbExtend || g == kGcbSpacingMark;
}

template <typename Rules>
void classifyThrough(const Rules* rules, const JustificationServices& services, GlyphRun* run, int32_t first,
                     int32_t end) {
  if (run == nullptr || first >= end || run->error != 0) return;
  auto* glyphs = static_cast<JustificationGlyph*>(
      engineAllocateArray(run->allocator, static_cast<size_t>(end - first), sizeof(JustificationGlyph)));
  if (glyphs == nullptr) {
    GlyphRun::setError(run, policyError(kSiteClassifyScratch));
    return;
  }
  for (int32_t i = first; i < end; ++i) {
    const GlyphEntry& e = run->entries[i];
    JustificationGlyph& g = glyphs[i - first];
    g.character = e.glyph;
    g.flags = i == first || !extendsCluster(e.glyph) ? kGlyphClusterStart : 0;
    g.justificationClass = 0;
    g.layout = static_cast<uint8_t>((e.flags >> kPolicyRotationShift) & 7);
  }
  rules->classify(services, glyphs, 0, end - first);
  for (int32_t i = first; i < end; ++i) {
    const JustificationGlyph& g = glyphs[i - first];
    setCompositionClass(run, i, g.justificationClass);
    // A space bound to its neighbouring mark: the junction after its cluster
    // does not break unless an element preset says otherwise.
    bool lastOfCluster = i + 1 == end || (glyphs[i + 1 - first].flags & kGlyphClusterStart) != 0;
    if ((g.flags & kGlyphNoBreak) != 0 && lastOfCluster && breakOpportunity(run, i + 1) == 0)
      setBreakOpportunity(run, i + 1, 1);
  }
  engineRelease(run->allocator, glyphs);
}

bool spaceLike(uint32_t codePoint) { return isWhiteSpace(static_cast<int32_t>(codePoint)); }

// The property word the East Asian rules read: the class in bits 23-30, and
// whether the class holds for an unrotated (bit 21) and a rotated (bit 22)
// character. A character set sideways in vertical text (orientation R) has
// no East Asian form when it is rotated upright.
uint32_t eastAsianProperty(uint32_t codePoint) {
  auto c = static_cast<int32_t>(codePoint);
  uint32_t word = eastAsianClassOf(c) << 23 | 1u << 21;
  if (verticalOrientation(c) != kVoR) word |= 1u << 22;
  return word;
}

void spaceClassify(LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end) {
  classifyThrough(asSpace(policy)->rules, JustificationServices{spaceLike, nullptr}, run, first, end);
}

int32_t spaceDefers(LinePolicy* policy, int32_t compositionClass) {
  return asSpace(policy)->rules->isStretchable(static_cast<uint32_t>(compositionClass));
}

// --- Choosing between two line ends ------------------------------------------

struct Fit {
  int32_t priority;
  int32_t amount;
};

Fit fitOf(const LineMeasure* measure, int32_t width) {
  Fit fit{INT_MAX, INT_MAX};
  if (measure != nullptr) LineMeasure::fitQuality(measure, width, &fit.priority, &fit.amount);
  return fit;
}

// The space-based choice: the end whose justification stays in the lower
// band, then the one that moves less; the first on a tie.
void spaceChooseBreak(LinePolicy*, const LineMeasure* measureA, int32_t, const LineMeasure* measureB, int32_t,
                      int32_t width, GlyphRun*, int32_t* out, int32_t* outAdjust) {
  Fit a = fitOf(measureA, width), b = fitOf(measureB, width);
  bool takeFirst = a.priority < b.priority || (a.priority == b.priority && a.amount <= b.amount);
  if (out != nullptr) *out = takeFirst ? 1 : 0;
  if (outAdjust != nullptr) *outAdjust = takeFirst ? a.amount : b.amount;
}

// What the East Asian rules ask of the composer, answered from the two
// candidates and the run's composition classes.
class CandidateEnds final : public LineEndQueries {
 public:
  CandidateEnds(const GlyphRun* run, const LineMeasure* a, int32_t endA, const LineMeasure* b, int32_t endB,
                int32_t width)
      : run_(run), a_(a), b_(b), endA_(endA), endB_(endB), width_(width) {}

  uint32_t classAt(int32_t index) const override {
    if (run_ == nullptr || index < 0 || index >= run_->count) return kEaOther;
    return compositionClass(run_, index);
  }
  LineEndMeasure measureAt(int32_t candidate) const override {
    const LineMeasure* m = candidate == endA_ ? a_ : b_;
    if (m == nullptr || !LineMeasure::canFit(m, width_)) return {INT_MAX / 2, INT_MAX / 2};
    int64_t change = static_cast<int64_t>(width_) - LineMeasure::natural(m);
    return {static_cast<int32_t>(std::llabs(change)), static_cast<int32_t>(-change)};
  }
  // NOTE: the rules ask about the end they flagged while deciding to leave
  // it for the other one; the line that matters is the one that takes the
  // other end, so the answer is whether that line can be brought to the width.
  bool fitsAt(int32_t candidate) override {
    const LineMeasure* other = candidate == endA_ ? b_ : a_;
    return other != nullptr && LineMeasure::canFit(other, width_);
  }

 private:
  const GlyphRun* run_;
  const LineMeasure* a_;
  const LineMeasure* b_;
  int32_t endA_, endB_, width_;
};

void eastAsianChooseBreak(LinePolicy* policy, const LineMeasure* measureA, int32_t endA, const LineMeasure* measureB,
                          int32_t endB, int32_t width, GlyphRun* run, int32_t* out, int32_t* outAdjust) {
  CandidateEnds ends(run, measureA, endA, measureB, endB, width);
  LineEndChoice choice = asEastAsian(policy)->rules->chooseLineEnd(ends, endA, endB);
  if (out != nullptr) *out = choice.takeFirst ? 1 : 0;
  if (outAdjust != nullptr) *outAdjust = choice.measured ? choice.width : 0;
}

// --- The East Asian policy's operations --------------------------------------

void eastAsianClassify(LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end) {
  classifyThrough(asEastAsian(policy)->rules, JustificationServices{nullptr, eastAsianProperty}, run, first, end);
}

int32_t eastAsianDefers(LinePolicy* policy, int32_t compositionClass) {
  return asEastAsian(policy)->rules->isStretchable(static_cast<uint32_t>(compositionClass));
}

const SpacingRule* eastAsianClassRule(LinePolicy* policy, int32_t compositionClass) {
  return compositionClass == kEaWesternSpace ? &asEastAsian(policy)->space : nullptr;
}

// Kana, ideographs, Hangul and East Asian punctuation: set solid, so a
// justified line opens up between them when nothing else can stretch.
bool setSolid(uint32_t cls) {
  return (cls >= kEaOpeningBracket && cls <= kEaIdeograph) || (cls >= kEaDash && cls <= kEaHangul);
}

const SpacingRule* eastAsianPairRule(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t side) {
  EastAsianLinePolicy* p = asEastAsian(policy);
  auto own = static_cast<uint32_t>(ownClass), neighbour = static_cast<uint32_t>(neighbourClass);
  if (own >= kEaClasses || neighbour >= kEaClasses) return nullptr;
  // Side 0 is the gap after this cluster (it comes first), side 1 the gap before it.
  uint8_t index = side == 0 ? p->after[own][neighbour] : p->before[neighbour][own];
  if (index != 0) return &p->records[index - 1];
  if (side == 0 && setSolid(own) && setSolid(neighbour) && p->after[own][neighbour] == 0 &&
      p->before[own][neighbour] == 0)
    return &p->interCharacter;
  return nullptr;
}

int32_t eastAsianSpacingOptional(LinePolicy*) { return 0; }  // punctuation glue is always measured
int32_t eastAsianNeedsSpacing(LinePolicy*, const LineMeasure*) { return 0; }
const SpacingRule* eastAsianSpaceRule(LinePolicy* policy) { return &asEastAsian(policy)->space; }

int32_t eastAsianTrackingApplies(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t) {
  return asEastAsian(policy)->rules->allowsBetween(static_cast<uint32_t>(ownClass),
                                                   static_cast<uint32_t>(neighbourClass));
}

uint32_t eastAsianOrientation(LinePolicy*, int32_t codePoint, int32_t sideways) {
  return eastAsianOrientationClass(codePoint, sideways);
}

uint8_t recordIndex(EastAsianLinePolicy* p, const SpacingGroup* group) {
  if (group == nullptr || (group->minimum == 0 && group->optimum == 0 && group->maximum == 0)) return 0;
  SpacingRule rule{group->kind, group->minimum, group->optimum, group->maximum, group->kind2, group->kind3};
  for (int32_t i = 0; i < p->recordCount; ++i)
    if (std::memcmp(&p->records[i], &rule, sizeof rule) == 0) return static_cast<uint8_t>(i + 1);
  if (p->recordCount == kMaxRecords) return 0;
  p->records[p->recordCount] = rule;
  return static_cast<uint8_t>(++p->recordCount);
}

// --- Character data of the East Asian classes ---------------------------------

struct ClassRange {
  int32_t first, last;
  uint8_t cls;
};

// Sorted; characters outside fall to the script ranges of eastAsianClassOf.
constexpr ClassRange kClassRanges[] = {
    {0x0020, 0x0020, kEaWesternSpace},  {0x00B0, 0x00B0, kEaPostfix},
    {0x2010, 0x2010, kEaDash},          {0x2014, 0x2015, kEaStretchingLeader},
    {0x2018, 0x2018, kEaOpeningBracket}, {0x2019, 0x2019, kEaClosingBracket},
    {0x201C, 0x201C, kEaOpeningBracket}, {0x201D, 0x201D, kEaClosingBracket},
    {0x2025, 0x2026, kEaStretchingLeader}, {0x2030, 0x2030, kEaPostfix},
    {0x2032, 0x2033, kEaPostfix},       {0x203C, 0x203C, kEaDividing},
    {0x2047, 0x2049, kEaDividing},      {0x2103, 0x2103, kEaPostfix},
    {0x2109, 0x2109, kEaPostfix},       {0x2212, 0x2212, kEaOperator},
    {0x3000, 0x3000, kEaIdeographicSpace}, {0x3001, 0x3001, kEaComma},
    {0x3002, 0x3002, kEaFullStop},      {0x3005, 0x3005, kEaIteration},
    {0x3006, 0x3007, kEaIdeograph},     {0x3008, 0x3008, kEaOpeningBracket},
    {0x3009, 0x3009, kEaClosingBracket}, {0x300A, 0x300A, kEaOpeningBracket},
    {0x300B, 0x300B, kEaClosingBracket}, {0x300C, 0x300C, kEaOpeningBracket},
    {0x300D, 0x300D, kEaClosingBracket}, {0x300E, 0x300E, kEaOpeningBracket},
    {0x300F, 0x300F, kEaClosingBracket}, {0x3010, 0x3010, kEaOpeningBracket},
    {0x3011, 0x3011, kEaClosingBracket}, {0x3014, 0x3014, kEaOpeningBracket},
    {0x3015, 0x3015, kEaClosingBracket}, {0x3016, 0x3016, kEaOpeningBracket},
    {0x3017, 0x3017, kEaClosingBracket}, {0x3018, 0x3018, kEaOpeningBracket},
    {0x3019, 0x3019, kEaClosingBracket}, {0x301A, 0x301A, kEaOpeningBracket},
    {0x301B, 0x301B, kEaClosingBracket}, {0x301C, 0x301C, kEaDash},
    {0x301D, 0x301D, kEaOpeningBracket}, {0x301E, 0x301F, kEaClosingBracket},
    {0x303B, 0x303B, kEaIteration},     {0x303C, 0x303C, kEaIdeograph},
    {0x309D, 0x309E, kEaIteration},     {0x30A0, 0x30A0, kEaDash},
    {0x30FB, 0x30FB, kEaMiddleDot},     {0x30FC, 0x30FC, kEaProlonged},
    {0x30FD, 0x30FE, kEaIteration},     {0x31F0, 0x31FF, kEaSmallKana},
    {0xFF01, 0xFF01, kEaDividing},      {0xFF04, 0xFF04, kEaPrefix},
    {0xFF05, 0xFF05, kEaPostfix},       {0xFF08, 0xFF08, kEaOpeningBracket},
    {0xFF09, 0xFF09, kEaClosingBracket}, {0xFF0B, 0xFF0B, kEaOperator},
    {0xFF0C, 0xFF0C, kEaComma},         {0xFF0D, 0xFF0D, kEaDash},
    {0xFF0E, 0xFF0E, kEaFullStop},      {0xFF1A, 0xFF1B, kEaMiddleDot},
    {0xFF1C, 0xFF1E, kEaOperator},      {0xFF1F, 0xFF1F, kEaDividing},
    {0xFF3B, 0xFF3B, kEaOpeningBracket}, {0xFF3D, 0xFF3D, kEaClosingBracket},
    {0xFF5B, 0xFF5B, kEaOpeningBracket}, {0xFF5D, 0xFF5D, kEaClosingBracket},
    {0xFF5E, 0xFF5E, kEaDash},          {0xFF5F, 0xFF5F, kEaOpeningBracket},
    {0xFF60, 0xFF60, kEaClosingBracket}, {0xFFE0, 0xFFE0, kEaPostfix},
    {0xFFE1, 0xFFE1, kEaPrefix},        {0xFFE5, 0xFFE6, kEaPrefix},
};

// Small kana of the two syllabaries (the Katakana ones at the Hiragana ones + 0x60).
bool isSmallKana(int32_t c) {
  if (c >= 0x30A0 && c <= 0x30FF) c -= 0x60;
  switch (c) {
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
    case 0x3087: case 0x308E: case 0x3095: case 0x3096:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool eastAsianStyleFromName(const char* name, EastAsianStyle* out) {
  if (name == nullptr) return false;
  if (std::strcmp(name, "pushInKinsoku") == 0) *out = EastAsianStyle::PushInKinsoku;
  else if (std::strcmp(name, "pushOutOnly") == 0) *out = EastAsianStyle::PushOutOnly;
  else if (std::strcmp(name, "prioritizeLeastAdjustment") == 0) *out = EastAsianStyle::PrioritizeLeastAdjustment;
  else return false;
  return true;
}

uint32_t eastAsianClassOf(int32_t c) {
  size_t lo = 0, hi = sizeof kClassRanges / sizeof kClassRanges[0];
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (c < kClassRanges[mid].first) hi = mid;
    else if (c > kClassRanges[mid].last) lo = mid + 1;
    else return kClassRanges[mid].cls;
  }
  if (c >= 0x3041 && c <= 0x309F) return isSmallKana(c) ? kEaSmallKana : kEaHiragana;
  if ((c >= 0x30A1 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F)) return isSmallKana(c) ? kEaSmallKana : kEaKatakana;
  if ((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FFFF))
    return kEaIdeograph;
  if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
      (c >= 0xAC00 && c <= 0xD7FF) || (c >= 0xFFA0 && c <= 0xFFDC))
    return kEaHangul;
  uint32_t category = generalCategory(c);
  bool letterOrDigit = (category >= kLl && category <= kLu) || category == kNd;
  if (!letterOrDigit) return kEaOther;
  // Full-width letters and digits are set like ideographs.
  uint32_t width = eastAsianWidth(c);
  return width == kEawF || width == kEawW ? kEaIdeograph : kEaWestern;
}

uint32_t eastAsianOrientationClass(int32_t codePoint, int32_t sideways) {
  // Set sideways, a character that is rotated with Latin text keeps its em.
  if (sideways != 0 && verticalOrientation(codePoint) == kVoR) return 3;
  switch (eastAsianClassOf(codePoint)) {
    case kEaOpeningBracket: return 0;
    case kEaMiddleDot: return 1;
    case kEaClosingBracket:
    case kEaFullStop:
    case kEaComma: return 2;
    default: return 3;
  }
}

LinePolicy* makeSpaceLinePolicy(EngineAllocator* allocator, uint32_t* errorOut, int32_t justificationMode,
                                const SpaceJustifierSettings& settings) {
  auto* p = engineNew<SpaceLinePolicy>(allocator);
  if (p == nullptr) {
    recordError(errorOut, policyError(kSitePolicyAlloc));
    return nullptr;
  }
  EngineStatus status = 0;
  p->rules = SpaceRules::create(allocator, &status, settings.locale);
  if (p->rules == nullptr) {
    engineRelease(allocator, p);
    recordError(errorOut, policyError(kSiteRulesAlloc));
    return nullptr;
  }
  LinePolicyOps maker{};
  maker.classify = spaceClassify;
  maker.defers = spaceDefers;
  maker.chooseBreak = spaceChooseBreak;
  initDefaultLinePolicy(&p->policy, allocator, justificationMode, settings, maker);
  p->policy.french = p->rules->frenchSpacing;
  p->policy.base.makerValue = kSpaceKind;
  return &p->policy.base;
}

LinePolicy* makeEastAsianLinePolicy(EngineAllocator* allocator, uint32_t* errorOut, int32_t justificationMode,
                                    const EastAsianJustifierSettings& settings) {
  auto* p = engineNew<EastAsianLinePolicy>(allocator);
  if (p == nullptr) {
    recordError(errorOut, policyError(kSitePolicyAlloc));
    return nullptr;
  }
  EngineStatus status = 0;
  p->rules = EastAsianRules::create(allocator, &status, settings.locale);
  if (p->rules == nullptr) {
    engineRelease(allocator, p);
    recordError(errorOut, policyError(kSiteRulesAlloc));
    return nullptr;
  }
  p->rules->justificationStyle = static_cast<uint8_t>(settings.style);
  p->rules->lineJustification = justificationMode;
  p->ops = LinePolicyOps{eastAsianClassify,        eastAsianDefers,       eastAsianClassRule,
                         eastAsianPairRule,        eastAsianSpacingOptional, eastAsianNeedsSpacing,
                         eastAsianSpaceRule,       eastAsianTrackingApplies, eastAsianChooseBreak};
  p->base = LinePolicy{allocator, kEastAsianKind, justificationMode, nullptr, eastAsianOrientation, &p->ops};
  p->space = SpacingRule{0, 1536, 2048, 3072, 0, 0};
  // Lowest priority: opens only when the line has nothing else to stretch.
  p->interCharacter = SpacingRule{2, 0, 0, 1024, 2, 2};
  p->recordCount = 0;
  for (uint32_t a = 0; a < kEaClasses; ++a) {
    for (uint32_t b = 0; b < kEaClasses; ++b) {
      GapSpacing gap = p->rules->spacingBetween(a, b);
      p->after[a][b] = recordIndex(p, gap.afterFirst);
      p->before[a][b] = recordIndex(p, gap.beforeSecond);
    }
  }
  return &p->base;
}

void releaseLinePolicy(LinePolicy* policy) {
  if (policy == nullptr) return;
  EngineAllocator* allocator = policy->allocator;
  if (policy->makerValue == kEastAsianKind) {
    EastAsianLinePolicy* p = asEastAsian(policy);
    p->rules->release();
    engineRelease(allocator, p);
  } else {
    SpaceLinePolicy* p = asSpace(policy);
    p->rules->release();
    engineRelease(allocator, p);
  }
}

}  // namespace qz::textengine
