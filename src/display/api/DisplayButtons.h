#pragma once
// The state a SimpleButton shows: the state object of the state becomes the
// button's only child (up for 1, over for 2 and 4, down for 3).

#include <cstdint>

namespace qz {

class DisplayObject;

/// Shows `state` unless the button shows it already (or `force`): the old
/// state object is removed with its events, the new one inserted at 0.
/// Errors of the insertion are the button's uncaught errors. Runs listeners.
void setButtonState(DisplayObject* button, int32_t state, bool force);
/// The state shown (0 before the first).
int32_t buttonStateShown(const DisplayObject* button);

}  // namespace qz
