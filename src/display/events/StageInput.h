#pragma once
// The stage's input sink: what the host hands the display context (mouse,
// touch, gesture and key records) turned into script events on the stage's
// display objects. Pointer records go to the pointer dispatch, touches to
// the touch dispatch, gestures to the gesture dispatch and keys to the key
// dispatch over the stage's focus. The few calls it needs of the stage come
// through StageInputHost, so any stage (the player's main stage, a test's)
// can be fed.
//
// Player's thread only; every input runs listeners.

#include <cstdint>
#include <memory>
#include <vector>

#include "display/events/InputRecords.h"
#include "display/events/InputSettings.h"
#include "display/events/KeyDispatch.h"
#include "display/events/PointerDispatch.h"
#include "display/events/TabFocus.h"
#include "vm/core/VmFwd.h"

namespace qz {
class DisplayNode;
}

namespace qz::events {

class GameInputManager;

class TouchDispatch;

class StageInputHost {
 public:
  /// The stage's node; its script object (the Stage) stands in when the
  /// pointer is over nothing.
  virtual DisplayNode* stageNode() = 0;
  /// The node that has the keyboard focus, or null.
  virtual DisplayNode* focusNode() { return nullptr; }
  /// Paused, halted in the debugger, content aborted or the root movie not
  /// started: input is dropped.
  virtual bool dropsInput() = 0;
  /// The player's clock, ms.
  virtual int32_t clockMillis() = 0;
  virtual int32_t swfVersion() = 0;
  /// A view point (pixels) as a stage point in twips.
  virtual void viewToStage(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = x * 20;
    *sy = y * 20;
  }
  /// The topmost interactive node at a stage point (twips), or null. By
  /// default the display list's interactive target search under stageNode().
  virtual DisplayNode* hitTest(int32_t sx, int32_t sy);
  /// Where the pointer is (view pixels) and whether its button is held,
  /// before each press, release and move is dispatched and at each frame's
  /// over update: the stage's buttons follow the pointer from here.
  virtual void pointerAt(int32_t x, int32_t y, bool buttonDown) {
    (void)x;
    (void)y;
    (void)buttonDown;
  }
  /// A touch point's position (stage pixels) before its sample is
  /// dispatched; `ended` when the point lifted. Drags by touch follow it.
  virtual void touchAt(int32_t id, float x, float y, bool ended) {
    (void)id;
    (void)x;
    (void)y;
    (void)ended;
  }
  /// Keyboard navigation moves the stage's focus to `node` (null: none).
  virtual void setFocusNode(DisplayNode*) {}
  /// A node's bounds on the stage, twips (strokes included).
  virtual SRECT stageBounds(DisplayNode* node);
  /// The view's input method: whether a native text control of it has the
  /// keyboard, and ending the composition under way (0: dropped).
  virtual bool nativeTextInputActive() { return false; }
  virtual void endComposition(int32_t how) { (void)how; }
  /// Stage panning: a press at view point (x, y) after its dispatch starts
  /// dragging the visible part of a stage that shows less than its movie
  /// (true when it did); while it lasts the moves go to panTo alone.
  virtual bool startPanning(int32_t x, int32_t y) {
    (void)x, (void)y;
    return false;
  }
  virtual void panTo(int32_t x, int32_t y) { (void)x, (void)y; }
  /// The view's soft keyboard: whether it has one (a release decides
  /// whether it shows only then); showing it for an editable text field's
  /// node (null: nothing), which the player is to keep in view; showing it
  /// for the focus object that asks for one, with its bounds and area of
  /// interest kept in view; hiding it.
  virtual bool softKeyboardAvailable() { return false; }
  virtual void showSoftKeyboardForTextField(DisplayNode* field) { (void)field; }
  virtual void showSoftKeyboardForFocus(DisplayNode* focus) { (void)focus; }
  virtual void hideSoftKeyboard() {}
  /// The older layer's half of a key down or up (see KeyTargets).
  virtual bool legacyKeyEvent(bool down, bool clipEvent) {
    (void)down, (void)clipEvent;
    return false;
  }
  /// The running content's soft-keyboard behaviour: the field that has the
  /// keyboard after a release's button point decides (not the one before
  /// it), and a release away from a focus object leaves its keyboard up.
  virtual bool softKeyboardFollowsButtonPoint() { return true; }

 protected:
  ~StageInputHost() = default;
};

/// Asked before a press moves the stage's focus away from the display
/// object of a native text view (`from`, to `to`, which may be null): true
/// refuses the move. Installed by the native views' classes (null: none).
using NativeViewFocusHook = bool (*)(ScriptObject* from, ScriptObject* to);
void setNativeViewFocusHook(NativeViewFocusHook hook);

class StageInput final : public StageInputSink, private PointerHost, private KeyTargets, private TabFocusHost {
 public:
  /// Pointer state lives in memory of `gc`.
  StageInput(GC* gc, StageInputHost& host);
  ~StageInput() override;
  StageInput(const StageInput&) = delete;
  StageInput& operator=(const StageInput&) = delete;

  // ---- StageInputSink ----
  /// Reaches script only in TouchPoint mode.
  void handleTouch(const TouchEventData& record) override;
  /// Reaches script only in Gesture mode.
  void handleGesture(const GestureRecord& record) override;
  /// The host's pointer (a window's mouse, or the primary touch), when
  /// mapTouchToMouse is on: 0 down (a forced move, then the press), 1 up,
  /// 2 move (nothing when the point is unchanged).
  void handleMouse(int kind, int32_t x, int32_t y) override;
  /// rightMouseDown and the "contextMenu" gesture on a press, rightMouseUp
  /// (and rightClick where it was pressed) on a release.
  void handleSecondaryButton(bool down, int32_t x, int32_t y) override;
  /// "contextMenu" on the focused object (else the stage), at its origin.
  void handleContextKey() override;
  void keyDown(const KeyEventRecord& record, bool* defaultPrevented) override;
  void keyUp(const KeyEventRecord& record) override;

  /// An edit command's key press (see KeyDispatch::keyPress).
  bool handleKeyPress(const KeyEventRecord& record, bool force) { return keys_.keyPress(record, force); }
  /// A click count the host recognised (2: a double click).
  bool handleMultiClick(int32_t x, int32_t y, int32_t clickCount);
  /// The frame loop's call after each frame: objects that moved under a
  /// still pointer get their over and out events.
  bool updateOver();

  /// The player's input settings (Multitouch, Mouse), which this sink follows.
  InputSettings& settings() { return settings_; }
  /// The player's game controllers: the host reports them here; the frame
  /// loop services them once per frame.
  GameInputManager& gameInput() { return *gameInput_; }
  MultitouchMode inputMode() const { return settings_.inputMode; }
  void setInputMode(MultitouchMode mode) { settings_.inputMode = mode; }
  bool mapTouchToMouse() const { return settings_.mapTouchToMouse; }
  void setMapTouchToMouse(bool on) { settings_.mapTouchToMouse = on; }

  /// Any mouse button held (MouseEvent.buttonDown).
  bool buttonDown() override { return buttonDown_; }
  /// Set while a mouse up, a multi-click, a key up or the key down of Enter runs.
  bool userInputActive() const { return userInputActive_ || keys_.userInputActive(); }

  PointerDispatch& pointer() { return pointer_; }
  KeyDispatch& keys() { return keys_; }
  TouchDispatch& touch() { return *touch_; }
  /// Keyboard focus navigation (Tab, arrows, Enter and Space on a key press).
  TabFocus& tabFocus() { return tab_; }

  /// The multi-click of two, whatever the input mode.
  void handleDoubleClick(int32_t x, int32_t y) override { handleMultiClick(x, y, 2); }
  bool mouseDown(int32_t x, int32_t y, int32_t clickCount);
  bool mouseUp(int32_t x, int32_t y, int32_t clickCount);
  bool mouseMove(int32_t x, int32_t y, bool force);
  /// After a press is dispatched: a selectable text field under it takes
  /// the keyboard and the caret; a press elsewhere takes the keyboard from one.
  void pressTextField(int32_t x, int32_t y, int32_t clickCount);

  /// Input-method composition: set while the "imeStartComposition"
  /// listeners run; the client one of them chose is what the host's text
  /// input composes for. The sink holds the client (counted) until a
  /// confirmation or an empty text read lets it go; null when none.
  bool imeCompositionStarting() const { return imeStarting_; }
  void setImeCompositionStarting(bool on) { imeStarting_ = on; }
  ScriptObject* imeClient() const;
  void setImeClient(ScriptObject* client);
  /// One clause of the composition's text as the input method marks it.
  struct CompositionClause {
    uint32_t relativeStart = 0, relativeEnd = 0;
    uint8_t selected = 0, converted = 0;
  };
  /// The composition's clauses (room for 128 once first used), as a host
  /// whose input method marks clauses sets them before a composition step;
  /// empty, the client gets no attribute ranges.
  std::vector<CompositionClause>& compositionClauses();
  /// Set while the client's updateComposition runs.
  bool imeBusy() const { return imeBusy_; }
  void setImeBusy(bool on) { imeBusy_ = on; }
  /// A native text control of the view has the keyboard and composes itself.
  bool nativeTextInputActive() { return host_.nativeTextInputActive(); }
  /// Asks the platform to let go of the composition under way (0: dropped).
  void endComposition(int32_t how) { host_.endComposition(how); }

 private:
  /// The buttons under the pointer follow it (the host's pointer tracking).
  void trackPointer(int32_t x, int32_t y, bool buttonDown);
  /// The text field the pointer is over (after a dispatch) hovers its link;
  /// the one it left lets go of its own. May run script.
  void hoverLink(int32_t x, int32_t y);
  /// After a release the view's soft keyboard shows for the field the
  /// release was on, or for the focus object that asks for one, or hides.
  void decideSoftKeyboard();
  /// The focused node when it is a text field (the field with the caret), else null.
  DisplayNode* capturedTextField();

  // PointerHost
  EventDispatcherObject* hitTest(int32_t x, int32_t y, bool* swallowed) override;
  EventDispatcherObject* hitTestStagePoint(int32_t sx, int32_t sy) override;
  EventDispatcherObject* stageRoot() override;
  bool paused() override { return host_.dropsInput(); }
  int32_t clockMillis() override { return host_.clockMillis(); }
  int32_t swfVersion() override { return host_.swfVersion(); }
  bool doubleClickEnabled(EventDispatcherObject* o) override;
  bool trackAsMenu(EventDispatcherObject* o) override;
  bool isOnStage(EventDispatcherObject* o) override;
  void viewToStage(int32_t x, int32_t y, double* sx, double* sy) override;
  // KeyTargets
  EventDispatcherObject* focusObject() override;
  EventDispatcherObject* stageObject() override { return stageRoot(); }
  bool dropsInput() override { return host_.dropsInput(); }
  bool handleFocusKey(const KeyEventRecord& record) override { return tab_.handleFocusKey(record); }
  bool legacyKeyEvent(bool down, bool clipEvent) override { return host_.legacyKeyEvent(down, clipEvent); }
  // TabFocusHost
  DisplayNode* stageNode() override { return host_.stageNode(); }
  DisplayNode* focusNode() override { return host_.focusNode(); }
  void setFocusNode(DisplayNode* node) override { host_.setFocusNode(node); }
  SRECT stageBounds(DisplayNode* node) override { return host_.stageBounds(node); }
  void pointerPoint(double* sx, double* sy) override;

  StageInputHost& host_;
  PointerDispatch pointer_;
  KeyDispatch keys_;
  std::unique_ptr<TouchDispatch> touch_;
  TabFocus tab_;
  InputSettings settings_;
  std::unique_ptr<GameInputManager> gameInput_;
  struct ImeClient;
  std::unique_ptr<ImeClient> imeClient_;
  struct HoverField;
  std::unique_ptr<HoverField> hoverField_;
  /// A release's soft-keyboard candidates, weakly across its dispatch.
  struct KeyboardCandidates;
  std::unique_ptr<KeyboardCandidates> keyboard_;
  bool imeStarting_ = false;
  bool imeBusy_ = false;
  std::vector<CompositionClause> clauses_;
  int32_t lastX_ = INT32_MIN, lastY_ = INT32_MIN;
  bool mouseDownSeen_ = false;
  bool panning_ = false;  ///< From a press that started panning to the next release.
  bool buttonDown_ = false;
  bool fieldPressed_ = false;  ///< The press went to the focused text field: moves select.
  int32_t pressStageX_ = INT32_MIN / 2, pressStageY_ = INT32_MIN / 2;  ///< The last press, stage twips.
  bool userInputActive_ = false;
  bool shiftHeld_ = false;  ///< As the last key record said: a press then extends a field's selection.
};

}  // namespace qz::events
