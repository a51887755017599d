#pragma once
// The justification distributor: one line's natural width and the flexible
// spacing of its spaces as priority-banded glue. Every space adds natural
// width, stretch up to a maximum and shrink down to a minimum in a band of
// the priority axis (level p is [p x 2048, p x 2048 + 2048)), and may add
// to an unlimited fill at a fill priority. Given a target width, locate
// finds where on the axis the line reaches it.

#include <climits>
#include <cstdint>

#include "text/fonts/engine/EngineAllocator.h"

namespace qz::textengine {

struct SpacingRule;

/// Where a line reaches its target on the priority axis.
struct LineLocation {
  EngineAllocator* allocator = nullptr;
  int32_t position = 0;              ///< Negative when shrinking.
  int32_t fillPriority = INT_MAX;    ///< Fill priority reached; INT_MAX none.
  int32_t fillShare = 0;             ///< Excess per unit of base width (x 2048).
  int32_t fillAmount = 0;            ///< Excess given to fill.
  int32_t fillWeight = 0;
};

/// Even-bands mode: odd bands are passed over and spaces keep their optimum.
enum class EvenBands { No, Yes };

/// Owned by line composition for one attempt; every node comes from its allocator.
struct LineMeasure {
  static constexpr int32_t kNoPriority = INT_MAX;

  /// One stretch of the priority axis; consecutive from position 0.
  struct Segment {
    int32_t length;
    int32_t capacity;
    Segment* next;
  };

  EngineAllocator* allocator;
  uint32_t* errorWord;  ///< Where allocation failures are recorded; may be null.
  int32_t naturalWidth;
  Segment* stretch;     ///< Owned list.
  Segment* shrink;      ///< Owned list.
  int32_t bestFill;     ///< kNoPriority when no space has a fill priority.
  int32_t fillWeight;   ///< Base widths of the spaces at bestFill.

  /// Null (out of memory recorded) on failure.
  static LineMeasure* create(EngineAllocator* allocator, uint32_t* errorWord);
  static void destroy(LineMeasure* measure);
  static LineMeasure* clone(const LineMeasure* source);
  /// Copies source into target, reusing its nodes; a null target makes a clone.
  static LineMeasure* assign(LineMeasure* target, const LineMeasure* source);
  /// Drops all flexibility; the natural width stays.
  static void resetFlexible(LineMeasure* measure);
  static void addNatural(LineMeasure* measure, int32_t width);
  static int32_t natural(const LineMeasure* measure) { return measure->naturalWidth; }
  /// A space of `baseWidth` under `rule` (null: natural width only).
  static void addSpace(LineMeasure* measure, const SpacingRule* rule, int32_t baseWidth);
  /// The width reached: the target when it can be, else the closest achievable.
  static int32_t locate(const LineMeasure* measure, int32_t target, LineLocation* location,
                        EvenBands evenBands = EvenBands::No);
  static bool canFit(const LineMeasure* measure, int32_t width);
  /// The width reached; *priority and *amount rank break candidates (lower is better).
  static int32_t fitQuality(const LineMeasure* measure, int32_t width, int32_t* priority, int32_t* amount);
  /// Final width of one space of `baseWidth` under `rule` at the location.
  static int32_t spaceWidth(const LineLocation& location, const SpacingRule* rule, int32_t baseWidth,
                            EvenBands evenBands = EvenBands::No);
  static int32_t bestFillPriority(const LineMeasure* measure) { return measure->bestFill; }
};

}  // namespace qz::textengine
