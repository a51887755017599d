#pragma once
// The AS1/AS2 Selection class: native class 600 of the legacy layer. It
// reads and moves the keyboard focus of the calling movie's stage and the
// selection of the focused text field.

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz::display {

constexpr int32_t kLegacySelectionClassId = 600;

/// The dispatcher of class 600 (0 begin, 1 end, 2 caret index, 3 focus
/// path, 4 set focus, 5 set selection).
void legacySelectionDispatcher(legacy::LegacyNativeCall* call);
/// Registers the dispatcher for class 600 (once).
void ensureLegacySelectionNatives();

}  // namespace qz::display
