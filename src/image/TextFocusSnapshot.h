#pragma once
// The focused text field's editing state a stage keeps across one timeline
// frame step (its own header: every stage holds one by value).

#include <cstdint>

namespace qz {

/// The focused text field's editing state, taken before a frame's actions
/// run and read back by a field the step re-creates. All zero: none.
struct TextFocusSnapshot {
  char* variableName = nullptr;  ///< Owned (runtimeAlloc), or null.
  int32_t depth = 0;
  int32_t selectionBegin = 0;
  int32_t selectionEnd = 0;
  int32_t horizontalScroll = 0;
  int32_t verticalScroll = 0;  ///< First visible line, from 0.
  uint8_t flag = 0;            ///< The text field's own, copied unchanged.

  /// Frees the name copy and zeroes every field.
  void reset();
  bool isEmpty() const {
    return !variableName && !depth && !selectionBegin && !selectionEnd && !horizontalScroll && !verticalScroll &&
           !flag;
  }
};

}  // namespace qz
