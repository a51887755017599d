#pragma once
// Line composition: fills one line of an analysed and shaped GlyphRun to a
// width. Clusters are measured one after another into a LineMeasure; the line
// ends at the last break opportunity that fits (or, failing that, at an
// emergency position), soft hyphens are tried in the word that overflowed,
// and the final spacing of every cluster is written into the run. All
// lengths are 21.11 fixed point (2048 = one pixel).

#include <cstdint>

#include "text/engine/BreakAnalysis.h"

namespace qz {
class EngineFont;
}

namespace qz::textengine {

struct GlyphRun;
struct LineMeasure;

constexpr int32_t kUnlimitedWidth = 0x7FFFFFFF;

/// Written by the tab-stop provider.
struct TabStopInfo {
  int32_t position = 0;             ///< Distance from the line's start to the stop.
  int32_t alignment = 1;            ///< 1 start, 2 center, 3 decimal, 4 end.
  const uint16_t* token = nullptr;  ///< Decimal alignment token (UTF-16); not owned.
  int32_t tokenLength = 0;
};

/// The text block's tab stops. `context` belongs to the maker.
struct TabStopProvider {
  /// Nonzero when a stop after `position` exists; fills *stopOut.
  int32_t (*next)(TabStopProvider* provider, int32_t position, TabStopInfo* stopOut);
  /// Nonzero when a tab that reaches the line end still takes one pixel.
  int32_t (*wrapAtEnd)(TabStopProvider* provider, int32_t advance);
  void* context;
};

struct DecimalTokenMatcher {
  /// Nonzero when the block's text at the character index starts with the token.
  int32_t (*matches)(DecimalTokenMatcher* matcher, int32_t characterIndex, const uint16_t* token, int32_t tokenLength);
  void* context;
};

/// The soft hyphens of one word, in text order. Every operation may set a
/// nonzero error word, which ends composition with that error in the run.
struct HyphenationPoints {
  int32_t (*more)(HyphenationPoints* points, uint32_t* errorOut);
  /// The current point becomes the one to use.
  void (*next)(HyphenationPoints* points, uint32_t* errorOut);
  /// A new analysed and shaped run of the word hyphenated at the current
  /// point, and the range of it to splice in; owned by the caller until
  /// handed back to releaseRun.
  GlyphRun* (*makeRun)(HyphenationPoints* points, uint32_t* errorOut, int32_t* firstOut, int32_t* endOut);
  void (*releaseRun)(HyphenationPoints* points, uint32_t* errorOut, GlyphRun* run);
};

struct Hyphenator {
  /// The points strictly between the two character indexes, or null.
  HyphenationPoints* (*begin)(Hyphenator* hyphenator, uint32_t* errorOut, int32_t firstCharacter,
                              int32_t endCharacter);
  void (*end)(Hyphenator* hyphenator, uint32_t* errorOut, HyphenationPoints* points);
  void* context;
};

/// What one call of fillLine reports.
struct LineBreakResult {
  int32_t visibleEnd = 0;  ///< Where the measured content of the line ends.
  int32_t nextStart = 0;   ///< Where the next line starts, after the trailing deferred clusters.
  int32_t naturalWidth = 0;
  int32_t justifiedWidth = 0;
  int32_t hasTabs = 0;
  /// The line keeps a hyphenated word spliced into the run: the run's items after it moved.
  int32_t spliced = 0;
};

/// One line attempt; candidates are copies of it. The measure is owned by
/// the state it sits in.
struct LineFillState {
  int32_t paragraphDirection;  ///< 1 right-to-left.
  int32_t lineStart;
  int32_t hasTabs;
  int32_t tabAlignment;  ///< Pending for the last tab: 0 none, 1 start, 2 center, 3 decimal, 4 end.
  int32_t tabIndex;      ///< Entry of the last tab; lineStart - 1 when none.
  int32_t tabAdvance;
  LineMeasure* measure;
  int32_t measuredTo;  ///< Entries before it are measured.
  int32_t pendingTo;   ///< Entries before it are reached; the rest after measuredTo are deferred.
  int32_t candidateTaken;
  int32_t realBreak;  ///< The end lies on a break opportunity, not on an emergency position.
  int32_t endBreak;   ///< Break value at the end.
  int32_t spliceDelta;
  int32_t measureSpacing;  ///< Inter-cluster spacing and tracking are measured.
};

/// Composes the line that starts at `start` in the paragraph [start, end)
/// within `width` (kUnlimitedWidth for none) and returns the paragraph's
/// end after splices. `allowEmergency` lets a line end where no break
/// opportunity exists when nothing else fits; `reserved` is 0. The three
/// callback objects may be null. On a failure (also when the run's error
/// word is already set) the result is not written.
int32_t fillLine(GlyphRun* run, int32_t start, int32_t end, int32_t width, int32_t allowEmergency, int32_t reserved,
                 LinePolicy* policy, TabStopProvider* tabStops, DecimalTokenMatcher* tokenMatcher,
                 Hyphenator* hyphenator, LineBreakResult* result);

/// Measures the cluster at `index` (deferring it when the policy says so)
/// and returns its end.
int32_t measureCluster(GlyphRun* run, int32_t index, int32_t end, LineFillState* state, int32_t width,
                       LinePolicy* policy, TabStopProvider* tabStops, DecimalTokenMatcher* tokenMatcher);
/// Measures the deferred clusters between measuredTo and pendingTo.
void measurePending(LineFillState* state, LinePolicy* policy, GlyphRun* run);
/// Measures the one cluster [first, end), its spacing with its visual neighbours included.
void measureRange(LineFillState* state, LinePolicy* policy, GlyphRun* run, int32_t first, int32_t end);
/// The clusters visually left and right of the cluster [first, end) inside
/// [lineStart, lineEnd); -1 for none.
void visualNeighbours(int32_t lineStart, int32_t lineEnd, const GlyphRun* run, int32_t first, int32_t end,
                      int32_t* leftOut, int32_t* rightOut);
/// The six baseline offsets (ideographic top, centre, bottom, roman, ascent,
/// descent) of a font at a point size, relative to the dominant baseline.
/// An index above 5 records malformed data in *errorOut and gives zeros.
void computeBaselines(uint32_t* errorOut, const EngineFont* font, uint32_t pointSize, int32_t dominantIndex,
                      int32_t vertical, int32_t values[6]);

}  // namespace qz::textengine
