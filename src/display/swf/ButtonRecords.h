#pragma once
// The records of a button character (DefineButton, DefineButton2): which
// character each state shows at which depth, with its matrix, colour
// transform, filters and blend mode.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/swf/SwfRecords.h"

namespace qz {

struct CharacterRecord;
namespace filters {
class FilterList;
}

struct ButtonRecordEntry {
  static constexpr uint8_t kUp = 0x01, kOver = 0x02, kDown = 0x04, kHitTest = 0x08;
  uint8_t flags = 0;  ///< The record's flags byte: the states, 0x10 filters, 0x20 blend mode.
  uint16_t characterId = 0;
  uint16_t depth = 0;
  FixedMatrix matrix;
  ColorTransformRecord colorTransform;
  uint8_t blendMode = 1;
  std::shared_ptr<const filters::FilterList> filters;  ///< Null without one.
};

/// Appends the records of `button` to `out`. Filter lists and blend modes
/// are read from SWF 8 on. False when the records are damaged (those read
/// before the damage are kept).
bool readButtonRecords(const CharacterRecord* button, std::vector<ButtonRecordEntry>& out);

/// The record-state mask of a button state (1 up, 2 over, 3 down, 4 out-down).
uint8_t buttonStateMask(int32_t state);

}  // namespace qz
