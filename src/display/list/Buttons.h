#pragma once
// Buttons under the pointer: the two trackers of a stage (pointer and
// focus), the state machine that moves a button between up, over, down
// and out-down as pointer events arrive, and what each transition does.
// The displayed state is switched through DisplayList::setButtonState.

#include <cstdint>

#include "memory/gc/GC.h"

namespace qz {

class DisplayList;
class DisplayNode;
struct CharacterRecord;

/// Button transitions: their index is the condition-action bit.
namespace buttontransition {
constexpr int kIdleToOverUp = 0, kOverUpToIdle = 1, kOverUpToOverDown = 2, kOverDownToOverUp = 3,
              kOverDownToOutDown = 4, kOutDownToOverDown = 5, kOutDownToIdle = 6, kIdleToOverDownMenu = 7,
              kOverDownToIdleMenu = 8;
}  // namespace buttontransition

/// Button states: 1 up, 2 over, 3 down, 4 out-down (over shown).
namespace buttonstate {
constexpr int32_t kUp = 1, kOver = 2, kDown = 3, kOutDown = 4;
}  // namespace buttonstate

class ButtonTrackers {
 public:
  enum Which { kFocus = 0, kPointer = 1 };
  struct Tracker {
    GCWeakRef* node = nullptr;
    int32_t state = buttonstate::kUp;
    uintptr_t parentMemory = kNoParent;  ///< The parent's address with bit 63 inverted: no reference.
    const CharacterRecord* character = nullptr;
    uint16_t depth = 0;
    uint16_t ratio = 0;
  };
  static constexpr uintptr_t kNoParent = uintptr_t(1) << 63;

  ButtonTrackers(GC* gc, DisplayList* list);
  ButtonTrackers(const ButtonTrackers&) = delete;
  ButtonTrackers& operator=(const ButtonTrackers&) = delete;

  /// One pointer event: the node under the pointer (null for none), the
  /// pointer button, the input kind (1 pointer) and the governing SWF
  /// version. True when the first pass fired a transition.
  bool trackButtons(DisplayNode* under, bool buttonDown, int inputKind, int32_t swfVersion);
  /// Moves `node` by transition `t` on the pointer or the focus tracker.
  void setButtonState(DisplayNode* node, int t, bool pointerTracker, int32_t swfVersion);
  const Tracker& tracker(Which which) const { return trackers_[which]; }
  DisplayNode* trackedNode(Which which) const;
  /// Whether `node` follows a pressed pointer from one menu button to the next.
  static bool trackAsMenu(const DisplayNode* node);

 private:
  void reset(Tracker& t);
  void fireTransition(DisplayNode* node, int t);
  void playTransitionSound(DisplayNode* node, int t);

  GC* gc_;
  DisplayList* list_;
  Tracker trackers_[2];
  GCWeakRef* cells_[2] = {};  ///< The trackers' weak cells, kept by this root.
  CollectorRoot root_;
};

}  // namespace qz
