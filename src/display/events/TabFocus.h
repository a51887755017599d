#pragma once
// Keyboard focus navigation over a stage's display objects: the tab order
// (tabIndex, tabEnabled, tabChildren, else the reading order of the
// objects' places), Tab and Shift+Tab, the arrow keys moving to the nearest
// object in their direction, and Enter or Space pressing the focused button.
// The focus candidate and its rectangle (the focus rectangle) are kept here;
// each move asks content through the cancelable "keyFocusChange".
//
// Player's thread only; the moves run listeners.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/InputRecords.h"
#include "memory/base/ScreenRecord.h"

namespace qz {
class DisplayNode;
class GC;
}

namespace qz::events {

class EventDispatcherObject;

class TabFocusHost {
 public:
  virtual DisplayNode* stageNode() = 0;
  /// The node that has the keyboard focus, or null.
  virtual DisplayNode* focusNode() = 0;
  /// Moves the stage's keyboard focus to `node` (null: none).
  virtual void setFocusNode(DisplayNode* node) = 0;
  virtual int32_t swfVersion() = 0;
  /// A node's bounds on the stage, twips.
  virtual SRECT stageBounds(DisplayNode* node) = 0;
  /// The pointer's last point on the stage, twips.
  virtual void pointerPoint(double* sx, double* sy) = 0;

 protected:
  ~TabFocusHost() = default;
};

struct TabEntry {
  DisplayNode* node;
  SRECT bounds;
  int32_t key;
};

enum class FocusDirection : uint8_t { Up = 0, Down = 1, Right = 2, Left = 3 };

class TabFocus {
 public:
  TabFocus(GC* gc, TabFocusHost& host);
  ~TabFocus();
  TabFocus(const TabFocus&) = delete;
  TabFocus& operator=(const TabFocus&) = delete;

  /// The objects Tab moves between, in order. Keys are tabIndex positions
  /// when any object has a tabIndex, else xmin / 3 + ymin * 2 of the bounds.
  std::vector<TabEntry> tabOrder();
  /// Tab (Shift+Tab backward) from the candidate. With `wrap` the move stops
  /// at the ends and `*wrap` says which end was passed (1 past the last, -1
  /// before the first or nothing to focus); without it the order wraps.
  void tabNext(bool backward, uint32_t keyCode, bool shiftKey, int32_t* wrap = nullptr);
  /// An arrow key: the candidate nearest in `direction`, if any.
  void moveInDirection(FocusDirection direction, uint32_t keyCode);
  /// Enter or Space: a focused button (or a sprite in button mode) gets a
  /// click at the pointer's point. False when the candidate is no button.
  bool activateFocused();
  /// After the display list changed: the object at the remembered
  /// rectangle stays the candidate, else Tab moves on.
  void refresh();
  /// The focus keys of a key press: Tab, the arrows, Enter and Space. True
  /// when the key was used.
  bool handleFocusKey(const KeyEventRecord& record);

  DisplayNode* candidate() const;
  SRECT candidateBounds() const { return candidateBounds_; }
  /// The focus rectangle to draw (empty when none).
  SRECT focusRect() const { return focusRect_; }
  /// Before a frame is drawn: a shown rectangle follows the focused
  /// object's bounds as they are now, by the object's own setting.
  void refreshFocusRect();

 private:
  struct State;
  void collect(DisplayNode* container, bool* tabIndexInUse, std::vector<DisplayNode*>& out);
  bool isTabEnabled(DisplayNode* node, int32_t* tabIndex);
  /// "keyFocusChange" toward `next` on the focus (or the stage); true when prevented.
  bool focusChangePrevented(DisplayNode* next, uint32_t keyCode, bool shiftKey);
  void setCandidate(DisplayNode* node, const SRECT& bounds);
  void focusOn(DisplayNode* node);
  /// Whether `node`'s focus rectangle is drawn: its own setting, or the stage's.
  bool drawsFocusRect(DisplayNode* node);

  TabFocusHost& host_;
  std::unique_ptr<State> state_;
  SRECT candidateBounds_;
  SRECT previousBounds_;
  SRECT focusRect_;
};

}  // namespace qz::events
