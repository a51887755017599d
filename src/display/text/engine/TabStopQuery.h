#pragma once
// Where a tab in a line of a TextBlock goes: the next of the block's tab stops after the pen, or the next default
// stop (every 48 pixels from the block's origin). Positions are 1/2048 pixel, measured from the line's start.

#include <cstdint>
#include <span>

namespace qz {
class String;
}

namespace qz::textengine::api {

/// One of a block's stops, as TabStop keeps it.
struct TabStopSpec {
  int32_t alignment;      ///< 0 start, 1 center, 2 end, 3 decimal (TabStop's codes).
  double position;        ///< Pixels from the block's origin.
  const String* token;    ///< The decimal alignment token; not owned.
};

/// What the line composer does at a tab.
struct TabStopAnswer {
  int32_t distance;       ///< 1/2048 pixel from the line's start.
  int32_t kind;           ///< The composer's kinds: 1 start, 2 center, 3 decimal, 4 end.
  const String* token;    ///< Decimal stops only, else null.
  int32_t tokenLength;
};

inline constexpr double kDefaultTabInterval = 48;

/// The stop after `pen` (1/2048 pixel from the line's start) in a line that starts `lineOffset` pixels from the
/// block's origin. Always answers: past the last stop, the default stops.
TabStopAnswer nextTabStop(std::span<const TabStopSpec> stops, double lineOffset, int32_t pen);

}  // namespace qz::textengine::api
