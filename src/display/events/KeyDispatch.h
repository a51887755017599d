#pragma once
// Hardware keys to script: a key down or up record becomes keyDown or keyUp
// on the focused object, or on the stage when nothing has the focus. What
// the dispatch needs of the stage and the player comes through KeyTargets.
//
// Player's thread only; both operations run listeners.

#include <cstdint>

#include "display/events/InputRecords.h"

namespace qz::events {

class EventDispatcherObject;

class KeyTargets {
 public:
  /// The script object of the stage's focus node, or null.
  virtual EventDispatcherObject* focusObject() = 0;
  /// The stage's script object, or null before it has one.
  virtual EventDispatcherObject* stageObject() = 0;
  /// Paused, halted in the debugger or with its content aborted: keys are dropped.
  virtual bool dropsInput() = 0;
  /// The SWF version of the running content.
  virtual int32_t swfVersion() = 0;
  /// Tab, the arrows, Enter and Space of a key press move or use the
  /// keyboard focus; true when the key was used.
  virtual bool handleFocusKey(const KeyEventRecord&) { return false; }
  /// The older layer's half of a key down or up: with `clipEvent` the clip
  /// event to every clip, else "onKeyDown" or "onKeyUp" to the global Key's
  /// listeners. True when a clip or a listener took it.
  virtual bool legacyKeyEvent(bool down, bool clipEvent) {
    (void)down, (void)clipEvent;
    return false;
  }

 protected:
  ~KeyTargets() = default;
};

class KeyDispatch {
 public:
  explicit KeyDispatch(KeyTargets& targets) : targets_(targets) {}

  /// keyDown (bubbling, cancelable) to the focus or the stage. `*notProcessed`
  /// (when given) becomes 1 when the key was dropped, else whether a
  /// listener prevented the default. True when an event was dispatched.
  bool keyDown(const KeyEventRecord& record, uint8_t* outByte = nullptr);
  /// keyUp (bubbling, not cancelable) to the focus or the stage. From SWF 8
  /// on a key up without a key down before it is ignored.
  bool keyUp(const KeyEventRecord& record);

  /// A key press: suppressed after a prevented keyDown unless forced; on the
  /// focused object from SWF 10 on, the edit command's event for its key
  /// types (clear 7 and the native application's delete 6, cut 9, copy 10,
  /// paste 11, selectAll 12); then the focus keys; then, with a focus,
  /// textInput for a character (tab for 18) or for enter and space. True
  /// when the key was used.
  bool keyPress(const KeyEventRecord& record, bool force);

  /// True while a "paste" edit event is being dispatched on this thread:
  /// the general clipboard may be read then.
  static bool pasteInProgress();

  /// The record being dispatched (isDown set for its direction).
  const KeyEventRecord& currentKeyEvent() const { return current_; }
  int32_t keysDown() const { return keysDown_; }
  /// The last keyDown's default-prevented answer; a key press reads and clears it.
  bool keyDownResult() const { return keyDownResult_; }
  void clearKeyDownResult() { keyDownResult_ = false; }
  /// Set while a key up, or the key down of Enter, runs.
  bool userInputActive() const { return userInputActive_; }

  /// The key-event flags: bit 0 while the keyDown clip event runs, bit 1
  /// once script moved the focus meanwhile. The next key press then
  /// consumes its key before the focus keys see it.
  static constexpr uint8_t kInKeyDownClipEvent = 0x1;
  static constexpr uint8_t kFocusMovedByScript = 0x2;
  uint8_t keyEventFlags() const { return keyEventFlags_; }
  void setKeyEventFlags(uint8_t flags) { keyEventFlags_ = flags; }
  /// Script moved the focus (a focus change that succeeded).
  void noteScriptFocusChange() {
    if (keyEventFlags_ & kInKeyDownClipEvent) keyEventFlags_ |= kFocusMovedByScript;
  }

 private:
  bool dispatch(const char* type, bool cancelable, bool* prevented);

  KeyTargets& targets_;
  KeyEventRecord current_;
  int32_t keysDown_ = 0;
  uint32_t lastKeyLocation_ = 0;
  bool keyDownResult_ = false;
  bool userInputActive_ = false;
  uint8_t keyEventFlags_ = 0;
};

}  // namespace qz::events
