#include "text/engine/unicode/ParagraphAnalysis.h"

#include <algorithm>
#include <vector>

#include "text/engine/BreakAnalysis.h"
#include "text/engine/GlyphRun.h"
#include "text/engine/unicode/UnicodeData.h"

namespace qz::textengine {
namespace {

constexpr uint32_t kParagraphModule = 30;
constexpr int32_t kMaxDepth = 125;
constexpr int32_t kMaxBrackets = 63;
constexpr uint32_t kScriptShift = 12, kScriptMask = 0xFFu << 12;
constexpr uint16_t kKerningShift = 7, kKerningMask = 0x3 << 7;

uint32_t outOfMemory(uint32_t site) { return (site << 16) | (kParagraphModule << 8) | 1u; }

bool isCharacter(const GlyphRun* run, int32_t i) { return GlyphRun::kind(run, i) == GlyphBits::kKindCharacter; }
int32_t codeOf(const GlyphRun* run, int32_t i) { return static_cast<int32_t>(run->entries[i].glyph); }

// --- Bidi --------------------------------------------------------------------

// A character that makes a range need the bidi rules.
bool startsBidi(int32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

// One unit of a paragraph: an entry of the run or of a nested run.
struct Unit {
  GlyphRun* run;
  int32_t index;
};

// True when [first, end) holds no nested run.
bool collectUnits(GlyphRun* run, int32_t first, int32_t end, std::vector<Unit>& units) {
  units.reserve(units.size() + static_cast<size_t>(end - first));
  bool flat = true;
  for (int32_t i = first; i < end; ++i) {
    if (GlyphRun::kind(run, i) == GlyphBits::kKindNested) {
      flat = false;
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) collectUnits(nested, 0, nested->count, units);
    } else {
      units.push_back(Unit{run, i});
    }
  }
  return flat;
}

bool isIsolateInitiator(int32_t t) { return t == kBidiLRI || t == kBidiRLI || t == kBidiFSI; }
bool isRemoved(int32_t t) {
  return t == kBidiRLE || t == kBidiLRE || t == kBidiRLO || t == kBidiLRO || t == kBidiPDF || t == kBidiBN;
}
bool isNeutral(int32_t t) {
  return t == kBidiB || t == kBidiS || t == kBidiWS || t == kBidiON || isIsolateInitiator(t) || t == kBidiPDI;
}
// EN and AN count as R for the neutral and bracket rules.
int32_t strongOf(int32_t t) {
  if (t == kBidiL) return kBidiL;
  if (t == kBidiR || t == kBidiAL || t == kBidiEN || t == kBidiAN) return kBidiR;
  return -1;
}

// The work arrays of one paragraph, from the run's allocator.
struct BidiArrays {
  EngineAllocator* allocator;
  int32_t* resolved = nullptr;
  int32_t* original = nullptr;
  int32_t* levels = nullptr;
  int32_t* next = nullptr;     // matching PDI of an isolate initiator (n when none), else -1
  int32_t* bracket = nullptr;  // bracket partner, -1 none
  // The types the explicit rules leave (a bit per type) and whether any unit is a paired bracket: the rules
  // that change only types the paragraph lacks are skipped.
  uint32_t present = 0;
  bool brackets = false;
  bool has(int32_t type) const { return ((present >> type) & 1) != 0; }
  bool allocate(int32_t n) {
    int32_t** arrays[] = {&resolved, &original, &levels, &next, &bracket};
    for (int32_t** a : arrays) {
      *a = static_cast<int32_t*>(engineAllocateArray(allocator, static_cast<size_t>(n), sizeof(int32_t)));
      if (*a == nullptr) return false;
    }
    return true;
  }
  ~BidiArrays() {
    for (int32_t* a : {resolved, original, levels, next, bracket}) engineRelease(allocator, a);
  }
};

// P2-P3 over [from, to): the first strong type outside isolates; -1 none.
int32_t firstStrongLevel(const int32_t* original, const int32_t* next, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    int32_t t = original[i];
    if (t == kBidiL) return 0;
    if (t == kBidiR || t == kBidiAL) return 1;
    if (isIsolateInitiator(t)) {
      i = next[i];
      if (i >= to) break;
    }
  }
  return -1;
}

// One isolating run sequence: its units are units[begin, end) of a shared list.
struct Sequence {
  int32_t begin, end;
  int32_t level;
  int32_t sos, eos;
};

// The units of a sequence that holds every unit of the paragraph in order.
struct AllUnits {
  int32_t operator[](int32_t k) const { return k; }
};

// `u` gives the sequence's units in order: a pointer to its first, or AllUnits.
template <class Units>
void resolveSequence(const Sequence& seq, Units u, BidiArrays& a) {
  int32_t* t = a.resolved;
  const int32_t count = seq.end - seq.begin;
  if (count == 0) return;
  // W1: NSM takes the type before it (ON after an isolate initiator or PDI).
  int32_t previous = seq.sos;
  for (int32_t k = 0; k < count && a.has(kBidiNSM); ++k) {
    int32_t& x = t[u[k]];
    if (x == kBidiNSM) x = (isIsolateInitiator(previous) || previous == kBidiPDI) ? kBidiON : previous;
    previous = x;
  }
  // W2-W3: EN after AL is AN; AL is R. (W1 gives an NSM a type already there, or sos's L or R.)
  int32_t lastStrong = seq.sos;
  for (int32_t k = 0; k < count && a.has(kBidiAL) && a.has(kBidiEN); ++k) {
    int32_t& x = t[u[k]];
    if (x == kBidiL || x == kBidiR || x == kBidiAL) lastStrong = x;
    else if (x == kBidiEN && lastStrong == kBidiAL) x = kBidiAN;
  }
  for (int32_t k = 0; k < count && a.has(kBidiAL); ++k)
    if (t[u[k]] == kBidiAL) t[u[k]] = kBidiR;
  // W4: a single separator between two numbers of its kind.
  const bool separators = a.has(kBidiES) || a.has(kBidiCS);
  for (int32_t k = 1; k + 1 < count && separators; ++k) {
    int32_t& x = t[u[k]];
    int32_t before = t[u[k - 1]], after = t[u[k + 1]];
    if (x == kBidiES && before == kBidiEN && after == kBidiEN) x = kBidiEN;
    else if (x == kBidiCS && before == after && (before == kBidiEN || before == kBidiAN)) x = before;
  }
  // W5: terminators next to European numbers.
  for (int32_t k = 0; k < count && a.has(kBidiET); ++k) {
    if (t[u[k]] != kBidiET) continue;
    int32_t e = k;
    while (e < count && t[u[e]] == kBidiET) ++e;
    bool number = (k > 0 && t[u[k - 1]] == kBidiEN) || (e < count && t[u[e]] == kBidiEN);
    if (number)
      for (int32_t j = k; j < e; ++j) t[u[j]] = kBidiEN;
    k = e - 1;
  }
  // W6: remaining separators and terminators are neutral.
  for (int32_t k = 0; k < count && (separators || a.has(kBidiET)); ++k) {
    int32_t& x = t[u[k]];
    if (x == kBidiES || x == kBidiET || x == kBidiCS) x = kBidiON;
  }
  // W7: EN after L (or an L start) is L. (Only W4 and W5 make EN, and only beside one.)
  lastStrong = seq.sos;
  for (int32_t k = 0; k < count && a.has(kBidiEN); ++k) {
    int32_t& x = t[u[k]];
    if (x == kBidiL || x == kBidiR) lastStrong = x;
    else if (x == kBidiEN && lastStrong == kBidiL) x = kBidiL;
  }
  // N0: bracket pairs, found with a bounded stack of openers.
  const int32_t embedding = (seq.level & 1) != 0 ? kBidiR : kBidiL;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // positions in the sequence
  if (a.brackets) {
    std::vector<std::pair<int32_t, uint32_t>> stack;  // {position, pair number}
    for (int32_t k = 0; k < count; ++k) {
      int32_t unit = u[k];
      if (t[unit] != kBidiON || a.bracket[unit] <= 0) continue;
      auto value = static_cast<uint32_t>(a.bracket[unit]);
      if ((value & 1) == 0) {
        if (static_cast<int32_t>(stack.size()) == kMaxBrackets) break;
        stack.emplace_back(k, value >> 1);
      } else {
        for (int32_t s = static_cast<int32_t>(stack.size()) - 1; s >= 0; --s)
          if (stack[s].second == value >> 1) {
            pairs.emplace_back(stack[s].first, k);
            stack.resize(s);
            break;
          }
      }
    }
    std::sort(pairs.begin(), pairs.end());
  }
  for (auto [open, close] : pairs) {
    bool sameInside = false, oppositeInside = false;
    for (int32_t k = open + 1; k < close; ++k) {
      int32_t s = strongOf(t[u[k]]);
      if (s == embedding) sameInside = true;
      else if (s != -1) oppositeInside = true;
    }
    int32_t chosen = -1;
    if (sameInside) {
      chosen = embedding;
    } else if (oppositeInside) {
      int32_t context = seq.sos;
      for (int32_t k = open - 1; k >= 0; --k)
        if (int32_t s = strongOf(t[u[k]]); s != -1) {
          context = s;
          break;
        }
      chosen = context != embedding ? context : embedding;
    }
    if (chosen == -1) continue;
    t[u[open]] = t[u[close]] = chosen;
    // Marks that followed a bracket take its new type.
    for (int32_t end : {open, close})
      for (int32_t k = end + 1; k < count && a.original[u[k]] == kBidiNSM; ++k) t[u[k]] = chosen;
  }
  // N1-N2: neutrals between like strong types take them, else the embedding direction.
  for (int32_t k = 0; k < count; ++k) {
    if (!isNeutral(t[u[k]])) continue;
    int32_t e = k;
    while (e < count && isNeutral(t[u[e]])) ++e;
    int32_t before = k == 0 ? seq.sos : strongOf(t[u[k - 1]]);
    int32_t after = e == count ? seq.eos : strongOf(t[u[e]]);
    int32_t chosen = (before == after && before != -1) ? before : embedding;
    for (int32_t j = k; j < e; ++j) t[u[j]] = chosen;
    k = e - 1;
  }
  // I1-I2: implicit levels.
  for (int32_t k = 0; k < count; ++k) {
    int32_t unit = u[k];
    int32_t& level = a.levels[unit];
    int32_t x = t[unit];
    if ((level & 1) == 0) {
      if (x == kBidiR) level += 1;
      else if (x == kBidiAN || x == kBidiEN) level += 2;
    } else if (x == kBidiL || x == kBidiEN || x == kBidiAN) {
      level += 1;
    }
  }
}

}  // namespace

uint32_t entryLevel(const GlyphRun* run, int32_t index) {
  return (run->entries[index].flags & GlyphBits::kLevelMask) >> GlyphBits::kLevelShift;
}

uint32_t entryScript(const GlyphRun* run, int32_t index) {
  return (run->entries[index].flags2 & kScriptMask) >> kScriptShift;
}

int32_t findParagraphEnd(const GlyphRun* run, int32_t start, int32_t end) {
  EngineAllocator* allocator = run->allocator;
  if (allocator != nullptr && allocator->switchValue != nullptr && allocator->switchValue(allocator, 3) == 1) return end;
  for (int32_t i = start; i < end; ++i) {
    if (!isCharacter(run, i)) continue;
    int32_t c = codeOf(run, i);
    if (c == 0x0A || c == 0x1C || c == 0x85 || c == 0x2029) return i + 1;
    if (c == 0x0D) return (i + 1 < end && isCharacter(run, i + 1) && codeOf(run, i + 1) == 0x0A) ? i + 2 : i + 1;
  }
  return end;
}

void resolveBidiLevels(GlyphRun* run, int32_t start, int32_t end) {
  // 1. The paragraph's units and the work arrays.
  std::vector<Unit> units;
  const bool flat = collectUnits(run, start, end, units);
  const auto n = static_cast<int32_t>(units.size());
  if (n == 0) return;
  BidiArrays a{run->allocator};
  if (!a.allocate(n)) {
    GlyphRun::setError(run, outOfMemory(1));
    return;
  }
  uint32_t originalTypes = 0;  // a bit per type
  for (int32_t i = 0; i < n; ++i) {
    const Unit& unit = units[i];
    bool character = isCharacter(unit.run, unit.index);
    int32_t c = codeOf(unit.run, unit.index);
    a.original[i] = character ? static_cast<int32_t>(bidiClass(c)) : kBidiWS;
    originalTypes |= uint32_t{1} << a.original[i];
    // Every paired bracket is ON; the others need no lookup.
    a.bracket[i] = character && a.original[i] == kBidiON ? static_cast<int32_t>(bidiBracket(c)) : 0;
    a.brackets = a.brackets || a.bracket[i] > 0;
    a.next[i] = -1;
  }
  // Matching PDIs of isolate initiators; unmatched ones reach the paragraph end.
  {
    std::vector<int32_t> open;
    for (int32_t i = 0; i < n; ++i) {
      int32_t t = a.original[i];
      if (isIsolateInitiator(t)) {
        open.push_back(i);
        a.next[i] = n;
      } else if (t == kBidiPDI && !open.empty()) {
        a.next[open.back()] = i;
        open.pop_back();
      } else if (t == kBidiB) {
        open.clear();
      }
    }
  }
  // 2. Paragraph level.
  int32_t paragraphLevel = run->baseLevel;
  if (paragraphLevel != 0 && paragraphLevel != 1) {
    int32_t found = firstStrongLevel(a.original, a.next, 0, n);
    paragraphLevel = found < 0 ? 0 : found;
  }
  std::vector<int32_t> sequenceUnits;
  std::vector<Sequence> sequences;
  // Without embeddings, overrides and isolates (most paragraphs) every unit keeps its type at the paragraph level,
  // and the units that stay (all but BN) form one sequence, which nothing precedes or follows at another level.
  constexpr uint32_t kExplicitTypes = uint32_t{1} << kBidiRLE | uint32_t{1} << kBidiLRE | uint32_t{1} << kBidiRLO |
                                      uint32_t{1} << kBidiLRO | uint32_t{1} << kBidiPDF | uint32_t{1} << kBidiRLI |
                                      uint32_t{1} << kBidiLRI | uint32_t{1} << kBidiFSI | uint32_t{1} << kBidiPDI;
  const bool plain = (originalTypes & kExplicitTypes) == 0;
  const bool removals = (originalTypes & (uint32_t{1} << kBidiBN)) != 0;
  if (plain) {
    for (int32_t i = 0; i < n; ++i) a.resolved[i] = a.original[i], a.levels[i] = paragraphLevel;
    a.present = originalTypes;
    if (removals) {
      sequenceUnits.reserve(n);
      for (int32_t i = 0; i < n; ++i)
        if (a.original[i] != kBidiBN) sequenceUnits.push_back(i);
    }
    const int32_t kept = removals ? static_cast<int32_t>(sequenceUnits.size()) : n;
    const int32_t edge = (paragraphLevel & 1) != 0 ? kBidiR : kBidiL;
    if (kept > 0) sequences.push_back(Sequence{0, kept, paragraphLevel, edge, edge});
  } else {
    // 3. Explicit levels (X1-X8).
    struct Status {
      int32_t level;
      int32_t override;  // -1 none, else kBidiL or kBidiR
      bool isolate;
    };
    std::vector<Status> stack;
    stack.reserve(kMaxDepth + 2);
    stack.push_back(Status{paragraphLevel, -1, false});
    int32_t overflowIsolates = 0, overflowEmbeddings = 0, validIsolates = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t t = a.original[i];
      const Status& top = stack.back();
      a.resolved[i] = t;
      switch (t) {
        case kBidiRLE: case kBidiLRE: case kBidiRLO: case kBidiLRO: {
          bool rtl = t == kBidiRLE || t == kBidiRLO;
          int32_t level = rtl ? (top.level + 1) | 1 : (top.level + 2) & ~1;
          a.levels[i] = top.level;
          a.resolved[i] = kBidiBN;
          if (level <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
            int32_t override = t == kBidiRLO ? kBidiR : t == kBidiLRO ? kBidiL : -1;
            stack.push_back(Status{level, override, false});
          } else if (overflowIsolates == 0) {
            ++overflowEmbeddings;
          }
          break;
        }
        case kBidiRLI: case kBidiLRI: case kBidiFSI: {
          a.levels[i] = top.level;
          if (top.override != -1) a.resolved[i] = top.override;
          bool rtl = t == kBidiRLI;
          if (t == kBidiFSI) rtl = firstStrongLevel(a.original, a.next, i + 1, a.next[i]) == 1;
          int32_t level = rtl ? (top.level + 1) | 1 : (top.level + 2) & ~1;
          if (level <= kMaxDepth && overflowIsolates == 0 && overflowEmbeddings == 0) {
            ++validIsolates;
            stack.push_back(Status{level, -1, true});
          } else {
            ++overflowIsolates;
          }
          break;
        }
        case kBidiPDI: {
          if (overflowIsolates > 0) {
            --overflowIsolates;
          } else if (validIsolates > 0) {
            overflowEmbeddings = 0;
            while (!stack.back().isolate) stack.pop_back();
            stack.pop_back();
            --validIsolates;
          }
          const Status& now = stack.back();
          a.levels[i] = now.level;
          if (now.override != -1) a.resolved[i] = now.override;
          break;
        }
        case kBidiPDF:
          a.levels[i] = top.level;
          a.resolved[i] = kBidiBN;
          if (overflowIsolates > 0) {
          } else if (overflowEmbeddings > 0) {
            --overflowEmbeddings;
          } else if (!top.isolate && stack.size() >= 2) {
            stack.pop_back();
          }
          break;
        case kBidiB:
          a.levels[i] = paragraphLevel;
          break;
        case kBidiBN:
          a.levels[i] = top.level;
          break;
        default:
          a.levels[i] = top.level;
          if (top.override != -1) a.resolved[i] = top.override;
          break;
      }
      a.present |= uint32_t{1} << a.resolved[i];
    }
    // 4. Isolating run sequences (X10): level runs of the units that stay,
    //    joined from an isolate initiator to its matching PDI.
    std::vector<int32_t> kept;
    kept.reserve(n);
    for (int32_t i = 0; i < n; ++i)
      if (!isRemoved(a.resolved[i])) kept.push_back(i);
    // Level runs as [start, end) of `kept`.
    std::vector<std::pair<int32_t, int32_t>> levelRuns;
    for (int32_t k = 0; k < static_cast<int32_t>(kept.size()); ++k) {
      if (k == 0 || a.levels[kept[k]] != a.levels[kept[k - 1]]) levelRuns.emplace_back(k, k);
      levelRuns.back().second = k + 1;
    }
    // Only isolates join level runs; without them every run is its own sequence.
    bool isolates = false;
    for (int32_t i = 0; i < n && !isolates; ++i) isolates = a.next[i] >= 0;
    std::vector<int32_t> runOfUnit;
    std::vector<bool> matchedPdi;
    if (isolates) {
      runOfUnit.assign(n, -1);
      for (size_t r = 0; r < levelRuns.size(); ++r)
        for (int32_t k = levelRuns[r].first; k < levelRuns[r].second; ++k) runOfUnit[kept[k]] = static_cast<int32_t>(r);
      matchedPdi.assign(n, false);
      for (int32_t i = 0; i < n; ++i)
        if (a.next[i] >= 0 && a.next[i] < n) matchedPdi[a.next[i]] = true;
    }
    sequenceUnits.reserve(kept.size());
    for (size_t r = 0; r < levelRuns.size(); ++r) {
      int32_t firstUnit = kept[levelRuns[r].first];
      // A run that starts with a matched PDI continues its initiator's sequence.
      if (isolates && matchedPdi[firstUnit]) continue;
      Sequence seq{static_cast<int32_t>(sequenceUnits.size()), 0, 0, 0, 0};
      size_t current = r;
      while (true) {
        sequenceUnits.insert(sequenceUnits.end(), kept.begin() + levelRuns[current].first,
                             kept.begin() + levelRuns[current].second);
        int32_t last = kept[levelRuns[current].second - 1];
        if (!isolates || !isIsolateInitiator(a.original[last]) || a.next[last] >= n) break;
        int32_t target = runOfUnit[a.next[last]];
        if (target < 0) break;
        current = static_cast<size_t>(target);
      }
      seq.end = static_cast<int32_t>(sequenceUnits.size());
      sequences.push_back(seq);
    }
    for (Sequence& seq : sequences) {
      int32_t firstUnit = sequenceUnits[seq.begin], lastUnit = sequenceUnits[seq.end - 1];
      seq.level = a.levels[firstUnit];
      int32_t before = paragraphLevel, after = paragraphLevel;
      for (int32_t i = firstUnit - 1; i >= 0; --i)
        if (!isRemoved(a.resolved[i])) {
          before = a.levels[i];
          break;
        }
      if (!(isIsolateInitiator(a.original[lastUnit]) && a.next[lastUnit] >= n))
        for (int32_t i = lastUnit + 1; i < n; ++i)
          if (!isRemoved(a.resolved[i])) {
            after = a.levels[i];
            break;
          }
      int32_t lastLevel = a.levels[lastUnit];
      seq.sos = (std::max(seq.level, before) & 1) != 0 ? kBidiR : kBidiL;
      seq.eos = (std::max(lastLevel, after) & 1) != 0 ? kBidiR : kBidiL;
    }
  }
  // 5. Weak, neutral and implicit rules, once every sequence knows its ends
  //    (the implicit rules change the levels those ends are read from).
  if (plain && !removals) {
    if (!sequences.empty()) resolveSequence(sequences[0], AllUnits{}, a);
  } else {
    for (const Sequence& seq : sequences) resolveSequence(seq, sequenceUnits.data() + seq.begin, a);
  }
  // Boundary neutrals (joiners, soft hyphens, word joiners) sit inside words:
  // each takes the level of the character before it (explicit codes passed
  // over), so it never splits a run of another level.
  for (int32_t i = 0, before = paragraphLevel; i < n && removals; ++i) {
    if (a.original[i] == kBidiBN) a.levels[i] = before;
    else if (!isRemoved(a.resolved[i])) before = a.levels[i];
  }
  // 5. L1: separators, and white space before them or at the end, take the paragraph level.
  // By bit masks, without a branch: white space comes every few units.
  constexpr uint32_t kSeparators = uint32_t{1} << kBidiB | uint32_t{1} << kBidiS;
  constexpr uint32_t kTrailing = uint32_t{1} << kBidiWS | uint32_t{1} << kBidiLRI | uint32_t{1} << kBidiRLI |
                                 uint32_t{1} << kBidiFSI | uint32_t{1} << kBidiPDI | uint32_t{1} << kBidiRLE |
                                 uint32_t{1} << kBidiLRE | uint32_t{1} << kBidiRLO | uint32_t{1} << kBidiLRO |
                                 uint32_t{1} << kBidiPDF | uint32_t{1} << kBidiBN;
  bool trailing = true;
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint32_t type = uint32_t{1} << a.original[i];
    trailing = (type & kSeparators) != 0 || ((type & kTrailing) != 0 && trailing);
    a.levels[i] = trailing ? paragraphLevel : a.levels[i];
  }
  // 6. Levels into the entries; nested-run entries keep the paragraph level.
  auto write = [&](GlyphRun* target, int32_t index, int32_t level) {
    uint32_t& flags = target->entries[index].flags;
    flags = (flags & ~(GlyphBits::kLevelMask | GlyphBits::kRightToLeft)) |
            ((static_cast<uint32_t>(level) << GlyphBits::kLevelShift) & GlyphBits::kLevelMask) |
            (paragraphLevel == 1 ? GlyphBits::kRightToLeft : 0);
  };
  if (flat) {
    for (int32_t i = 0; i < n; ++i) write(run, start + i, a.levels[i]);
    return;
  }
  for (int32_t i = 0; i < n; ++i) write(units[i].run, units[i].index, a.levels[i]);
  for (int32_t i = start; i < end; ++i)
    if (GlyphRun::kind(run, i) == GlyphBits::kKindNested) write(run, i, paragraphLevel);
}

namespace {

bool isViramaValue(uint32_t v) { return v == kGcbVirama || v == kGcbSpacingVirama; }
bool isHardBreak(uint32_t v) { return v == kGcbCR || v == kGcbLF || v == kGcbControl; }

void setClusterBit(GlyphRun* run, int32_t i, bool boundary) {
  uint32_t& position = run->charMap[i].position;
  if (boundary) position |= GlyphBits::kAtomBoundary;
  else position &= ~(GlyphBits::kAtomBoundary | GlyphBits::kStartsCharacter);
}

}  // namespace

namespace {

// The script, grapheme-break and word-break classes of the code points a walk meets from U+0100 on, kept in 128
// slots by code point (the first 256 are answered inline anyway): text repeats a small alphabet, and each class
// there is a table lookup.
struct PropertyCache {
  struct Slot {
    uint32_t codePoint = 0;  // 0 never reaches the slots: empty
    uint8_t script = 0, grapheme = 0, word = 0;
  };
  Slot slots[128];
  const Slot& at(int32_t codePoint) {
    Slot& slot = slots[static_cast<uint32_t>(codePoint) & 127];
    if (slot.codePoint != static_cast<uint32_t>(codePoint)) {
      slot.codePoint = static_cast<uint32_t>(codePoint);
      slot.script = static_cast<uint8_t>(scriptOf(codePoint));
      slot.grapheme = static_cast<uint8_t>(graphemeClusterBreak(codePoint));
      slot.word = static_cast<uint8_t>(wordBreakClass(codePoint));
    }
    return slot;
  }
  // All three at once: the walk needs them for every character and finds its slot once.
  Slot classes(int32_t c) {
    if (static_cast<uint32_t>(c) < 256)
      return Slot{static_cast<uint32_t>(c), static_cast<uint8_t>(scriptOf(c)),
                  static_cast<uint8_t>(graphemeClusterBreak(c)), static_cast<uint8_t>(wordBreakClass(c))};
    return at(c);
  }
};

// Scripts cluster by cluster, and with `kerning` the automatic kerning of each entry as soon as its script and its
// predecessor's are known. Fed the clusters in order, and the entries that are not characters, by a walk over the
// range (its own, or the one that marks the clusters).
struct ScriptWalker {
  GlyphRun* run;
  int32_t first;
  bool kerning;
  uint32_t previous = 0;     // script of the preceding cluster, 0 before the first real one
  int32_t pendingFrom = -1;  // clusters before the first real script
  bool previousAllows = false;
  int32_t kernNext;

  ScriptWalker(GlyphRun* r, int32_t f, bool k) : run(r), first(f), kerning(k), kernNext(f) {}

  void setScript(int32_t i, uint32_t script) {
    uint32_t& flags2 = run->entries[i].flags2;
    flags2 = (flags2 & ~kScriptMask) | (script << kScriptShift);
  }
  // resolveAutoKerning's walk, entry by entry up to `limit`. (Inlined, as cluster: they run for nearly every
  // character.)
  [[gnu::always_inline]] void kernThrough(int32_t limit) {
    for (; kernNext < limit; ++kernNext) {
      const int32_t i = kernNext;
      bool allows = false;
      if (isCharacter(run, i)) {
        uint32_t s = entryScript(run, i);
        allows = s != 24 && s != 27 && s != 30 && s != 28;
      }
      uint16_t& flags = run->charMap[i].charFlags;
      if (((flags & kKerningMask) >> kKerningShift) == 2) {
        uint16_t mode = (allows && previousAllows && i > first) ? 1 : 0;
        flags = static_cast<uint16_t>((flags & ~kKerningMask) | (mode << kKerningShift));
      }
      previousAllows = allows;
    }
  }
  // The entry at `i`, not a character.
  void other(int32_t i) {
    if (kerning && pendingFrom < 0) kernThrough(i + 1);
  }
  // The characters [i, clusterEnd), one cluster.
  [[gnu::always_inline]] void cluster(int32_t i, int32_t clusterEnd) {
    uint32_t script = 0;
    for (int32_t k = i; k < clusterEnd && script == 0; ++k) {
      const int32_t c = codeOf(run, k);
      const uint32_t s = scriptOf(c);
      if (s != kScriptCommon && s != 0) script = s;
    }
    cluster(i, clusterEnd, script);
  }
  // The same for a cluster whose first script other than Common is `script` (0 none).
  [[gnu::always_inline]] void cluster(int32_t i, int32_t clusterEnd, uint32_t script) {
    if (script == 0) {
      if (previous != 0) script = previous;
      else if (pendingFrom < 0) pendingFrom = i;
    } else if (previous == 0 && pendingFrom >= 0) {
      // The clusters before the first real script take it.
      for (int32_t k = pendingFrom; k < i; ++k)
        if (isCharacter(run, k)) setScript(k, script);
      pendingFrom = -1;
    }
    if (script != 0) {
      for (int32_t k = i; k < clusterEnd; ++k) setScript(k, script);
      previous = script;
    }
    if (kerning && pendingFrom < 0) kernThrough(clusterEnd);
  }
  void finish(int32_t end) {
    if (pendingFrom >= 0)
      for (int32_t k = pendingFrom; k < end; ++k)
        if (isCharacter(run, k)) setScript(k, 35);  // Latin when the range has no script at all
    if (kerning) kernThrough(end);
  }
};

void resolveScriptsAndKerning(GlyphRun* run, int32_t first, int32_t end, bool kerning) {
  ScriptWalker walker(run, first, kerning);
  for (int32_t i = first; i < end;) {
    uint32_t kind = GlyphRun::kind(run, i);
    if (kind != GlyphBits::kKindCharacter) {
      if (kind == GlyphBits::kKindNested)
        if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) resolveScriptsAndKerning(nested, 0, nested->count, kerning);
      walker.other(i);
      ++i;
      continue;
    }
    int32_t clusterEnd = i + 1;
    while (clusterEnd < end && isCharacter(run, clusterEnd) &&
           (run->charMap[clusterEnd].position & GlyphBits::kAtomBoundary) == 0)
      ++clusterEnd;
    walker.cluster(i, clusterEnd);
    i = clusterEnd;
  }
  walker.finish(end);
}

}  // namespace

namespace {

// markGraphemeClusters, also telling whether a character of the range (nested runs' included) needs the bidi
// rules, and with `scripts` resolving scripts and automatic kerning as resolveScriptsAndKerning does: each
// cluster goes to the script walker once its end is marked, in the same walk instead of walks of their own.
int32_t markClusters(GlyphRun* run, int32_t first, int32_t end, bool& bidi, bool scripts) {
  PropertyCache properties;
  ScriptWalker walker(run, first, true);
  WordBoundaryWalker words(run);
  int32_t clusterStart = -1;
  int32_t clusters = 0;
  uint32_t previous = kGcbControl;
  bool previousCharacter = false;
  int32_t viramaScript = -1;  // script of the virama in force, -1 none
  uint32_t clusterScript = 0;  // the cluster's first script other than Common, 0 none yet
  for (int32_t i = first; i < end; ++i) {
    if (!isCharacter(run, i)) {
      if (scripts && clusterStart >= 0) walker.cluster(clusterStart, i, clusterScript);
      clusterStart = -1;
      if (GlyphRun::kind(run, i) == GlyphBits::kKindNested)
        if (GlyphRun* nested = GlyphRun::nestedRun(run, i))
          clusters += markClusters(nested, 0, nested->count, bidi, scripts) - 1;
      if (scripts) walker.other(i);
      setClusterBit(run, i, true);
      if (scripts) words.step(i, kWbOther);
      ++clusters;
      previousCharacter = false;
      viramaScript = -1;
      continue;
    }
    int32_t c = codeOf(run, i);
    bidi = bidi || startsBidi(c);
    const PropertyCache::Slot classes = properties.classes(c);
    uint32_t v = classes.grapheme;
    bool boundary = true;
    if (i == first || !previousCharacter) {
      boundary = true;
    } else if (previous == kGcbCR && v == kGcbLF) {
      boundary = false;
    } else if (isHardBreak(previous) || isHardBreak(v)) {
      boundary = true;
    } else if (previous == kGcbL && (v == kGcbL || v == kGcbV || v == kGcbLV || v == kGcbLVT)) {
      boundary = false;
    } else if ((previous == kGcbV || previous == kGcbLV) && (v == kGcbV || v == kGcbT)) {
      boundary = false;
    } else if ((previous == kGcbT || previous == kGcbLVT) && v == kGcbT) {
      boundary = false;
    } else if (v == kGcbExtend || v == kGcbSpacingMark || isViramaValue(v)) {
      boundary = false;
    } else if (viramaScript >= 0 && v == kGcbIndicConsonant && static_cast<int32_t>(classes.script) == viramaScript) {
      boundary = false;
    } else if (previous == kGcbRegionalIndicator && v == kGcbRegionalIndicator) {
      boundary = false;
    } else if (previous == kGcbPrepend) {
      boundary = false;
    }
    setClusterBit(run, i, boundary);
    if (boundary) {
      ++clusters;
      if (scripts && clusterStart >= 0) walker.cluster(clusterStart, i, clusterScript);
      clusterStart = i;
      clusterScript = 0;
    }
    if (clusterScript == 0 && classes.script != kScriptCommon) clusterScript = classes.script;
    if (scripts) words.step(i, classes.word);
    // A virama, and an Extend or SpacingMark right after one, lets a consonant of its script join.
    if (isViramaValue(v)) viramaScript = static_cast<int32_t>(classes.script);
    else if (!(viramaScript >= 0 && (v == kGcbExtend || v == kGcbSpacingMark))) viramaScript = -1;
    previous = v;
    previousCharacter = true;
  }
  setClusterBit(run, end, true);
  if (scripts) {
    if (clusterStart >= 0) walker.cluster(clusterStart, end, clusterScript);
    walker.finish(end);
    words.finish(end);
  }
  return clusters + 1;
}

}  // namespace

int32_t markGraphemeClusters(GlyphRun* run, int32_t first, int32_t end) {
  bool bidi = false;
  return markClusters(run, first, end, bidi, false);
}

void markWordStarts(GlyphRun* run, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; ++i)
    if (GlyphRun::kind(run, i) == GlyphBits::kKindNested)
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) markWordStarts(nested, 0, nested->count);
  markWordBoundaries(run, first, end);
}

void resolveScripts(GlyphRun* run, int32_t first, int32_t end) { resolveScriptsAndKerning(run, first, end, false); }

void resolveAutoKerning(GlyphRun* run, int32_t first, int32_t end) {
  bool previousAllows = false;
  for (int32_t i = first; i < end; ++i) {
    bool allows = false;
    if (isCharacter(run, i)) {
      uint32_t s = entryScript(run, i);
      allows = s != 24 && s != 27 && s != 30 && s != 28;
    } else if (GlyphRun::kind(run, i) == GlyphBits::kKindNested) {
      if (GlyphRun* nested = GlyphRun::nestedRun(run, i)) resolveAutoKerning(nested, 0, nested->count);
    }
    uint16_t& flags = run->charMap[i].charFlags;
    if (((flags & kKerningMask) >> kKerningShift) == 2) {
      uint16_t mode = (allows && previousAllows && i > first) ? 1 : 0;
      flags = static_cast<uint16_t>((flags & ~kKerningMask) | (mode << kKerningShift));
    }
    previousAllows = allows;
  }
}

void analyseParagraphs(GlyphRun* run, int32_t first, int32_t end) {
  if (run == nullptr || first >= end || run->error != 0) return;
  // Clusters first: the walk that marks them also finds whether the range needs the bidi rules and marks the
  // word starts and resolves scripts and automatic kerning (bidi, words, scripts and kerning read and write
  // fields of their own).
  bool bidi = false;
  markClusters(run, first, end, bidi, true);
  // 1-2. Bidi paragraph by paragraph, unless the range is plainly left to right.
  if (run->baseLevel == 1 || bidi) {
    for (int32_t start = first; start < end;) {
      int32_t paragraphEnd = findParagraphEnd(run, start, end);
      resolveBidiLevels(run, start, paragraphEnd);
      start = paragraphEnd;
    }
  }
}

}  // namespace qz::textengine
