/*
 * Decides where a run of glyph entries may be broken into lines and where its words begin, and
 * supplies a space-based justification policy. Both kinds of break come from one state-machine
 * walk over a pair table, which is compiled from text rows on first use and fed with classes by a
 * reader. analyzeBreaks runs the line side in a fixed order: orientation, composition classes,
 * line table, dictionary words, then a default for whatever is still undecided. These steps share
 * the two-bit break value in the char map, where 0 means undecided and the first nonzero mark
 * stays. The default policy at the end is a set of callbacks that hand out spacing rules stored
 * inside the policy object.
 */
#include "text/engine/BreakAnalysis.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/engine/GlyphRun.h"
#include "text/engine/LineMeasure.h"
#include "text/engine/unicode/UnicodeData.h"
#include "text/internal/DictionaryBreaks.h"

namespace qz::textengine {
namespace {

// The two pair tables, one text row per state. A cell is its flag letters
// (p mark r allowed, q mark r mandatory, b mark c allowed, m mark c
// mandatory, r remember c) followed by the next state; "-" for no flags.
// NOTE: kept as text so the rows can be read against their derivation; they
// are compiled into bytes once, on first use.
#include "text/engine/PairTables.inc"

// These values are also relied on outside this walk, which is why a static_assert further down
// pins them.
constexpr uint8_t kFlagMarkRemembered = 0x80, kFlagForceRemembered = 0x40, kFlagMarkHere = 0x20,
                  kFlagForceHere = 0x10, kFlagRemember = 0x08;

// Flattens the rows into one byte array: the column count first, then two bytes per cell, flags
// and next state. The cell "pb12" becomes 0xA0, 12. Column count and state numbers must fit a
// byte. A row that ends early yields cells with no flags and next state 0, because the pointer
// stays on the terminating zero.
std::vector<uint8_t> compileTable(const char* const* rows, int32_t states, int32_t columns) {
  std::vector<uint8_t> table;
  table.reserve(1 + static_cast<size_t>(states) * static_cast<size_t>(columns) * 2);
  table.push_back(static_cast<uint8_t>(columns));
  for (int32_t s = 0; s < states; ++s) {
    const char* p = rows[s];
    for (int32_t col = 0; col < columns; ++col) {
      while (*p == ' ') ++p;
      uint8_t flags = 0;
      // Everything up to the first digit belongs to the flags; "-" falls into the default case and
      // adds none.
      for (; *p != '\0' && (*p < '0' || *p > '9'); ++p) {
        switch (*p) {
          case 'p': flags |= kFlagMarkRemembered; break;
          case 'q': flags |= kFlagForceRemembered; break;
          case 'b': flags |= kFlagMarkHere; break;
          case 'm': flags |= kFlagForceHere; break;
          case 'r': flags |= kFlagRemember; break;
          default: break;
        }
      }
      int32_t next = 0;
      for (; *p >= '0' && *p <= '9'; ++p) next = next * 10 + (*p - '0');
      table.push_back(flags);
      table.push_back(static_cast<uint8_t>(next));
    }
  }
  return table;
}

// The static vector is built once, under the language's thread-safe initialization, and never
// changed, so the returned pointer stays valid until program exit.
const uint8_t* lineTable() {
  static const std::vector<uint8_t> table =
      compileTable(kLineRows, static_cast<int32_t>(sizeof kLineRows / sizeof kLineRows[0]), 36);
  return table.data();
}

const uint8_t* wordTable() {
  static const std::vector<uint8_t> table =
      compileTable(kWordRows, static_cast<int32_t>(sizeof kWordRows / sizeof kWordRows[0]), 18);
  return table.data();
}

// Line-break classes 0-39 onto the table's 35 class columns.
struct LineClassMap {
  // Indexed without a bounds check in the walk, so a class of 40 or more must not reach it;
  // lineClassAt folds such values first.
  uint8_t map[40];
  constexpr LineClassMap() : map() {
    for (int i = 0; i < 40; ++i) map[i] = static_cast<uint8_t>(i);
    map[kLbCJ] = kLbNS;
    // The classes from kLbAI to kLbXX have no columns of their own and behave as alphabetic. This
    // leaves 35 classes, which with the end column make the 36 that lineTable() passes.
    for (int i = kLbAI; i <= kLbXX; ++i) map[i] = kLbAL;
  }
};
constexpr LineClassMap kLineClassMap;

// Seventeen word classes plus the end column give the 18 columns of the word table.
struct IdentityMap {
  uint8_t map[17];
  constexpr IdentityMap() : map() {
    for (int i = 0; i < 17; ++i) map[i] = static_cast<uint8_t>(i);
  }
};
constexpr IdentityMap kWordClassMap;

// The composition class takes bits 17 to 23 of an entry's flags, directly above the three rotation
// bits at 14 to 16.
constexpr uint32_t kCompositionShift = 17, kCompositionMask = 0x7Fu << 17;
constexpr uint32_t kRotationShift = 14;
constexpr uint16_t kBreakShift = 4, kBreakMask = 0x3 << 4;

struct LineReaderContext {
  GlyphRun* run;
  LinePolicy* policy;
};

// Gives the line table a class for entries that are not characters too: a nested run breaks like
// an ideograph, any other object like a contingent break.
uint32_t lineClassAt(void* context, int32_t i) {
  auto* c = static_cast<LineReaderContext*>(context);
  const GlyphEntry& entry = c->run->entries[i];
  uint32_t kind = entry.flags & GlyphBits::kKindMask;
  if (kind == GlyphBits::kKindNested) return kLbID;
  if (kind != GlyphBits::kKindCharacter) return kLbCB;
  auto codePoint = static_cast<int32_t>(entry.glyph);
  // As a combining mark the soft hyphen attaches to the character before it, so the table offers
  // no ordinary break there.
  if (codePoint == 0xAD) return kLbCM;  // hyphenation is decided at composition
  uint32_t value = c->policy->lineBreakClass != nullptr ? c->policy->lineBreakClass(c->policy, codePoint)
                                                        : lineBreakClass(codePoint);
  return value <= kLbCJ ? value : uint32_t{kLbXX};  // a policy's class outside the map reads as unknown
}

// Translates the walk's kinds into stored values: 1 (allowed) becomes 2, and 2 (mandatory) becomes
// 3. The stored value 1 is left for "no break", which analyzeBreaks fills in last.
void lineMark(void* context, int32_t i, int32_t kind) {
  auto* c = static_cast<LineReaderContext*>(context);
  // Element presets and earlier marks win.
  if (breakOpportunity(c->run, i) == 0) setBreakOpportunity(c->run, i, kind == 1 ? 2 : 3);
}

uint32_t lineClassOf(LinePolicy* policy, int32_t codePoint) {
  return policy != nullptr && policy->lineBreakClass != nullptr ? policy->lineBreakClass(policy, codePoint)
                                                                 : lineBreakClass(codePoint);
}

// Thai, Lao, Khmer and Myanmar write words without spaces: inside a stretch
// of such letters the line table finds no break, so the words come from
// ICU's dictionary-based line iterator.
void markDictionaryBreaks(GlyphRun* run, int32_t first, int32_t end, LinePolicy* policy) {
  // Every SA character lies at or above U+0E01 (Thai): the letters and marks below need no lookup.
  auto complex = [&](int32_t i) {
    return GlyphRun::kind(run, i) == GlyphBits::kKindCharacter && run->entries[i].glyph >= 0x0E01 &&
           lineClassOf(policy, static_cast<int32_t>(run->entries[i].glyph)) == kLbSA;
  };
  // Fetched only when the first stretch of two or more letters turns up, so text without such
  // scripts never asks for it. If none is available, the remaining stretches stay undecided and
  // end up without breaks.
  icu::BreakIterator* iterator = nullptr;
  std::vector<int32_t> entryOfUnit;
  for (int32_t i = first; i < end;) {
    if (!complex(i)) {
      ++i;
      continue;
    }
    int32_t stretchEnd = i;
    while (stretchEnd < end && complex(stretchEnd)) ++stretchEnd;
    // A single letter has no inner boundary to look for.
    if (stretchEnd - i >= 2) {
      if (iterator == nullptr && (iterator = text_internal::dictionaryLineIterator()) == nullptr) return;
      icu::UnicodeString text;
      entryOfUnit.clear();
      for (int32_t k = i; k < stretchEnd; ++k) {
        entryOfUnit.push_back(k);
        // ICU counts boundaries in UTF-16 units, and a code point above 0xFFFF takes two. Pushing
        // the entry twice keeps the index aligned: entries 10, 11 (supplementary) and 12 give {10,
        // 11, 11, 12}, so boundary 3 leads to entry 12.
        if (run->entries[k].glyph > 0xFFFF) entryOfUnit.push_back(k);
        text.append(static_cast<UChar32>(run->entries[k].glyph));
      }
      iterator->setText(text);
      // Only boundaries strictly inside the stretch count. Its start and its end are junctions
      // with other text and remain the line table's decision.
      for (int32_t b = iterator->following(0); b != icu::BreakIterator::DONE && b < text.length();
           b = iterator->next()) {
        // Element presets and the line table's marks win.
        if (breakOpportunity(run, entryOfUnit[static_cast<size_t>(b)]) == 0)
          setBreakOpportunity(run, entryOfUnit[static_cast<size_t>(b)], 2);
      }
    }
    i = stretchEnd;
  }
}

}  // namespace

uint32_t compositionClass(const GlyphRun* run, int32_t index) {
  return (run->entries[index].flags & kCompositionMask) >> kCompositionShift;
}

// Values above 127 lose their high bits to the mask; the neighbouring flag bits are left alone.
void setCompositionClass(GlyphRun* run, int32_t index, uint32_t value) {
  uint32_t& flags = run->entries[index].flags;
  flags = (flags & ~kCompositionMask) | ((value << kCompositionShift) & kCompositionMask);
}

// The value at an index describes the junction before that entry: 0 undecided, 1 no break, 2
// allowed, 3 mandatory. The value at a range's end index is used as well, so the char map needs an
// element there.
uint32_t breakOpportunity(const GlyphRun* run, int32_t index) {
  return (run->charMap[index].charFlags & kBreakMask) >> kBreakShift;
}

void setBreakOpportunity(GlyphRun* run, int32_t index, uint32_t value) {
  uint16_t& flags = run->charMap[index].charFlags;
  flags = static_cast<uint16_t>((flags & ~kBreakMask) | ((value << kBreakShift) & kBreakMask));
}

namespace {

// The table's walk with the reader's calls known to the compiler: the word pass asks a class and may mark at
// every position, and two indirect calls a character were a good part of its time.
template <typename ClassAt, typename Mark>
inline void walkPairTable(int32_t first, int32_t end, ClassAt classAt, Mark mark, const uint8_t* table,
                          const uint8_t* classMap) {
  // The first byte of a compiled table is its column count; the cells start at byte 1.
  const int32_t columns = table[0];
  // A remembered position stays in force until a later cell replaces it, so several cells in a row
  // may decide about the same junction. It is -1 until the first one is stored.
  int32_t state = 0, remembered = -1;
  // The loop includes `end`, where column 0 stands for the end of the text and no class is asked
  // for. A mark can therefore arrive for `end` itself, and the reader must accept that index.
  for (int32_t c = first; c <= end; ++c) {
    // 1-2. The cell of this position's class in the current state.
    int32_t column = c == end ? 0 : classMap[classAt(c)] + 1;
    // A class beyond the table's width is treated as the last column instead of reading into the
    // next state's row.
    if (column >= columns) column = columns - 1;
    // With 36 columns, state 2 and column 5 select cell 77, whose flags are at byte 155 and whose
    // next state is at byte 156.
    const uint8_t* cell = table + 1 + 2 * (state * columns + column);
    uint8_t flags = cell[0];
    // 3. The remembered position's junction.
    if (remembered >= 0) {
      // This runs before the current position can be remembered, so a cell that both marks and
      // remembers acts on the older position. If both the allowed and the mandatory flag are set,
      // allowed wins.
      if ((flags & kFlagMarkRemembered) != 0) mark(remembered, 1);
      else if ((flags & kFlagForceRemembered) != 0) mark(remembered, 2);
    }
    // 4. This position's junction.
    if ((flags & kFlagMarkHere) != 0) mark(c, 1);
    else if ((flags & kFlagForceHere) != 0) mark(c, 2);
    // 5-6. Remember, move on.
    if ((flags & kFlagRemember) != 0) remembered = c;
    state = cell[1];
  }
}

}  // namespace

// The same walk for callers that bring their own reader, table and class map. The map must cover
// every class the reader can return.
void runPairTable(int32_t first, int32_t end, const PairReader& reader, const uint8_t* table,
                  const uint8_t* classMap) {
  walkPairTable(
      first, end, [&](int32_t c) { return reader.classAt(reader.context, c); },
      [&](int32_t c, int32_t kind) { reader.mark(reader.context, c, kind); }, table, classMap);
}

// Runs the word table directly on the run, with allowed and mandatory marks treated alike. Bits
// are only added, so boundaries from an earlier pass remain.
void markWordBoundaries(GlyphRun* run, int32_t first, int32_t end) {
  GlyphEntry* entries = run->entries;
  CharMapEntry* map = run->charMap;
  walkPairTable(
      first, end,
      [&](int32_t i) {
        return (entries[i].flags & GlyphBits::kKindMask) == GlyphBits::kKindCharacter
                   ? wordBreakClass(static_cast<int32_t>(entries[i].glyph))
                   : uint32_t{kWbOther};
      },
      [&](int32_t i, int32_t) {
        uint32_t& position = map[i].position;
        // A word may begin only where an atom does, so the atom boundaries must be set before this
        // pass; a mark inside an atom is dropped.
        if ((position & GlyphBits::kAtomBoundary) != 0) position |= GlyphBits::kWordBoundary;
      },
      wordTable(), kWordClassMap.map);
}

// The word table's class map is the identity; its flags are the header's.
static_assert(kFlagMarkRemembered == 0x80 && kFlagForceRemembered == 0x40 && kFlagMarkHere == 0x20 &&
              kFlagForceHere == 0x10 && kFlagRemember == 0x08);
// The column count is read through table_, so table_ has to be declared before columns_ in the
// class: members are initialized in declaration order.
WordBoundaryWalker::WordBoundaryWalker(GlyphRun* run) : run_(run), table_(wordTable()), columns_(table_[0]) {}

// Applies the same atom-boundary condition as markWordBoundaries; the two must stay in step to
// give equal results.
void WordBoundaryWalker::mark(int32_t i) {
  uint32_t& position = run_->charMap[i].position;
  if ((position & GlyphBits::kAtomBoundary) != 0) position |= GlyphBits::kWordBoundary;
}

void breakLinePairs(int32_t first, int32_t end, const PairReader& reader) {
  runPairTable(first, end, reader, lineTable(), kLineClassMap.map);
}

void breakWordPairs(int32_t first, int32_t end, const PairReader& reader) {
  runPairTable(first, end, reader, wordTable(), kWordClassMap.map);
}

// Stores an orientation class in the low two bits of each character's flags2, and descends into
// nested runs with the rotation added up along the way. Without a policy callback the class is 3.
void classifyOrientation(GlyphRun* run, int32_t first, int32_t end, int32_t rotation, LinePolicy* policy) {
  for (int32_t i = first; i < end; ++i) {
    GlyphEntry& entry = run->entries[i];
    uint32_t kind = entry.flags & GlyphBits::kKindMask;
    // Only the sum modulo 4 matters, and the callback sees just whether it is odd. An entry
    // rotated 1 inside a run rotated 3 sums to 4, which counts as unrotated.
    int32_t combined = static_cast<int32_t>((entry.flags >> kRotationShift) & 7) + rotation;
    if (kind == GlyphBits::kKindCharacter) {
      uint32_t value = 3;
      if (policy != nullptr && policy->orientationClass != nullptr)
        value = policy->orientationClass(policy, static_cast<int32_t>(entry.glyph), (combined & 3) & 1) & 3;
      entry.flags2 = (entry.flags2 & ~3u) | value;
    } else if (kind == GlyphBits::kKindNested) {
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) classifyOrientation(nested, 0, nested->count, combined & 3, policy);
    }
  }
}

// Characters go to the policy in unbroken stretches, so its classifier can look at neighbours;
// every other entry gets a fixed class here. Without a classifier, characters keep the class they
// already had.
void classifyComposition(LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end) {
  int32_t stretch = -1;  // start of the current stretch of characters
  auto flush = [&](int32_t upTo) {
    if (stretch >= 0 && policy != nullptr && policy->ops != nullptr && policy->ops->classify != nullptr)
      policy->ops->classify(policy, run, stretch, upTo);
    stretch = -1;
  };
  for (int32_t i = first; i < end; ++i) {
    uint32_t kind = GlyphRun::kind(run, i);
    if (kind == GlyphBits::kKindCharacter) {
      if (stretch < 0) stretch = i;
      continue;
    }
    // The stretch ends before the object, so the classifier never receives a range containing one.
    flush(i);
    if (kind == GlyphBits::kKindGraphic) {
      setCompositionClass(run, i, 3);
    } else if (kind == GlyphBits::kKindNested) {
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) classifyComposition(policy, nested, 0, nested->count);
      setCompositionClass(run, i, 4);
    } else {
      setCompositionClass(run, i, 0);
    }
  }
  // Hands over a stretch that runs up to the end of the range, which no object has closed.
  flush(end);
}

// Nonzero break values already in the range are kept as presets, so a second analysis of changed
// text needs them cleared first. Nested runs get their classes here but no break marks.
void analyzeBreaks(GlyphRun* run, int32_t first, int32_t end, LinePolicy* policy) {
  if (run == nullptr || first >= end || run->error != 0) return;
  // 1-2. Orientation and composition classes.
  classifyOrientation(run, first, end, 0, policy);
  classifyComposition(policy, run, first, end);
  // 3. Break opportunities from the line table.
  LineReaderContext context{run, policy};
  breakLinePairs(first, end, PairReader{lineClassAt, lineMark, &context});
  // Has to follow the table walk, whose marks take precedence, and precede the loop below, which
  // turns every undecided position into "no break".
  markDictionaryBreaks(run, first, end, policy);
  // 4. Whatever is still undecided does not break; the end always does.
  for (int32_t i = first; i < end; ++i)
    if (breakOpportunity(run, i) == 0) setBreakOpportunity(run, i, 1);
  // Written unconditionally, over any preset or mark the walk left at this index.
  setBreakOpportunity(run, end, 3);
}

// --- The default, space-based policy ----------------------------------------

namespace {

// The cast holds only while `base` is the first member of a standard-layout DefaultLinePolicy and
// the pointer really came from one.
DefaultLinePolicy* asDefault(LinePolicy* policy) { return reinterpret_cast<DefaultLinePolicy*>(policy); }

// Classes 3 and 4 are absent because classifyComposition gives them to graphics and nested runs.
constexpr int32_t kClassTab = 1, kClassSeparator = 2, kClassSpace = 5, kClassFixedSpace = 6, kClassHalfSpace = 7;

// Factors are fixed-point with 2048 as 1.0, rounded to nearest: 0.75 gives 1536 and 1.5 gives
// 3072.
int32_t toFactor(double value) { return static_cast<int32_t>(std::lround(value * 2048.0)); }

}  // namespace

// The rules returned here and below point into the policy object, so they live only as long as it
// does. Null means the class has no width rule of its own.
const SpacingRule* defaultClassRule(LinePolicy* policy, int32_t compositionClass) {
  DefaultLinePolicy* p = asDefault(policy);
  switch (compositionClass) {
    case kClassSpace: return &p->space;
    case kClassFixedSpace: return &p->fixedSpace;
    case kClassHalfSpace: return &p->halfSpace;
    default: return nullptr;
  }
}

// The test is not symmetric: a separator blocks spacing only as the neighbour, a fixed space only
// as the entry itself. defaultTrackingApplies uses the same condition, so change both together.
const SpacingRule* defaultPairRule(LinePolicy* policy, int32_t ownClass, int32_t neighbourClass, int32_t) {
  if (neighbourClass == kClassTab || neighbourClass == kClassSeparator || ownClass == kClassTab ||
      ownClass == kClassFixedSpace)
    return nullptr;
  return &asDefault(policy)->interCluster;
}

// Spacing between clusters is optional as long as its rule cannot stretch, that is, unless
// initDefaultLinePolicy raised the maximum.
int32_t defaultSpacingOptional(LinePolicy* policy) { return asDefault(policy)->interCluster.maximum == 0 ? 1 : 0; }

// Answers 1 when the line offers no fill priority at all, or none numerically below that of
// interCluster.
int32_t defaultNeedsSpacing(LinePolicy* policy, const LineMeasure* measure) {
  int32_t best = LineMeasure::bestFillPriority(measure);
  return best == LineMeasure::kNoPriority || best >= asDefault(policy)->interCluster.priority ? 1 : 0;
}

const SpacingRule* defaultSpaceRule(LinePolicy* policy) { return &asDefault(policy)->space; }

int32_t defaultTrackingApplies(LinePolicy*, int32_t ownClass, int32_t neighbourClass, int32_t) {
  return ownClass == kClassTab || ownClass == kClassFixedSpace || neighbourClass == kClassTab ||
                 neighbourClass == kClassSeparator
             ? 0
             : 1;
}

// Fills in the whole policy; the classifier, `defers` and `chooseBreak` come from `maker`, the
// other callbacks from this file.
void initDefaultLinePolicy(DefaultLinePolicy* policy, EngineAllocator* allocator, int32_t justificationMode,
                           const SpaceJustifierSettings& settings, const LinePolicyOps& maker) {
  policy->ops = LinePolicyOps{maker.classify,         maker.defers,          defaultClassRule,
                      defaultPairRule,        defaultSpacingOptional, defaultNeedsSpacing,
                      defaultSpaceRule,       defaultTrackingApplies, maker.chooseBreak};
  // `base` keeps a pointer to the `ops` inside the same object, so a copied or moved policy would
  // still refer to the original's table.
  policy->base = LinePolicy{allocator, 0, justificationMode, nullptr, nullptr, &policy->ops};
  policy->french = 0;
  // By default a space may shrink to 0.75 and stretch to 1.5 of its width; the settings replace
  // all three factors together or none.
  policy->space = SpacingRule{0, 1536, 2048, 3072, 0, 0};
  if (settings.hasSpacing) {
    policy->space.minimum = toFactor(settings.minimumSpacing);
    policy->space.optimum = toFactor(settings.optimumSpacing);
    policy->space.maximum = toFactor(settings.maximumSpacing);
  }
  policy->fixedSpace = SpacingRule{1, 2048, 2048, 2048, 1, 1};
  policy->halfSpace = SpacingRule{1, 1024, 1024, 1024, 1, 1};
  policy->interCluster = SpacingRule{2, 0, 0, 0, 2, 2};
  const char* locale = settings.locale != nullptr ? settings.locale : "";
  // The third character must end the language code: "th" and "th-TH" match, "tho" does not. It is
  // read only after two characters matched, so a shorter string is not overrun.
  bool thaiOrLao = (std::strncmp(locale, "th", 2) == 0 || std::strncmp(locale, "lo", 2) == 0) &&
                   (locale[2] == '\0' || locale[2] == '_' || locale[2] == '-');
  // Raising the maximum from 0 to 1.0 lets lines be filled between clusters, which Thai and Lao
  // need because they have few spaces to stretch.
  if (thaiOrLao || settings.letterSpacing) policy->interCluster.maximum = 2048;
}

}  // namespace qz::textengine
