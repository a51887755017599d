/*
 * Turns key records into script events in a fixed order: a key down or up goes to the keyboard
 * event, then to the older layer's clips, then to its listeners. A key press tries the edit
 * command, the focus keys and text input in turn, stopping at the first that uses it. The steps
 * share state: keyDown leaves its prevented answer, the key's location and the focus-moved flag,
 * which the later keyPress and keyUp read. A key's keyDown therefore has to run before its
 * keyPress and keyUp.
 */
#include "display/events/KeyDispatch.h"

#include "display/events/EventDispatcherObject.h"
#include "display/events/EventSpans.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::events {

// Reads current_, so the caller fills it first. The return value says whether an event went out;
// *prevented gets the target's own answer and stays untouched when there is no target, which is
// why keyDown starts it as false.
bool KeyDispatch::dispatch(const char* type, bool cancelable, bool* prevented) {
  EventDispatcherObject* target = targets_.focusObject();
  if (!target) target = targets_.stageObject();
  if (!target) return false;
  KeyModifiers modifiers{current_.shift, current_.control, current_.alternate, current_.command, false};
  bool dispatched = false;
  bool answer = target->dispatchKeyboardEvent(target->core()->internLatin1Chars(type), true, cancelable,
                                              current_.charCode(), static_cast<uint32_t>(current_.keyCode()),
                                              current_.location, modifiers, &dispatched);
  if (prevented) *prevented = answer;
  return dispatched;
}

bool KeyDispatch::keyDown(const KeyEventRecord& record, uint8_t* outByte) {
  EventSpan span(".player.key.down", record.code, true);
  if (outByte) *outByte = 1;
  keyDownResult_ = false;
  userInputActive_ = record.code == 13;
  // Counted before the drop test, as keyUp also counts down before its own, so a key whose down
  // was dropped still pairs with its up.
  ++keysDown_;
  if (targets_.dropsInput()) {
    userInputActive_ = false;
    return false;
  }
  current_ = record;
  current_.isDown = true;
  lastKeyLocation_ = record.location;
  bool prevented = false;
  bool dispatched = dispatch("keyDown", true, &prevented);
  keyDownResult_ = prevented;
  // A focus change the clip event's actions make marks the key for the key press.
  keyEventFlags_ |= kInKeyDownClipEvent;
  // The call stands left of the ||, so the older layer runs even when the keyboard event was
  // dispatched; the other order would skip it.
  dispatched = targets_.legacyKeyEvent(true, true) || dispatched;
  // Clears bit 0 alone: kFocusMovedByScript must survive until the next keyPress.
  keyEventFlags_ &= uint8_t(~kInKeyDownClipEvent);
  dispatched = targets_.legacyKeyEvent(true, false) || dispatched;
  // Reads the member, not the local, so a clearKeyDownResult() made during the older layer's calls
  // counts.
  if (outByte) *outByte = keyDownResult_ ? 1 : 0;
  userInputActive_ = false;
  return dispatched;
}

bool KeyDispatch::keyUp(const KeyEventRecord& record) {
  if (targets_.swfVersion() >= 8 && keysDown_ == 0) return false;
  EventSpan span(".player.key.up", record.code, true);
  userInputActive_ = true;
  --keysDown_;
  if (targets_.dropsInput()) {
    userInputActive_ = false;
    return false;
  }
  current_ = record;
  current_.isDown = false;
  // The location is the one the latest keyDown stored, not the record's own.
  current_.location = lastKeyLocation_;
  bool dispatched = dispatch("keyUp", false, nullptr);
  dispatched = targets_.legacyKeyEvent(false, true) || dispatched;
  dispatched = targets_.legacyKeyEvent(false, false) || dispatched;
  userInputActive_ = false;
  return dispatched;
}

namespace {

// A depth, not a flag, so a paste dispatched inside another goes 1, 2, 1 and the outer one still
// counts as in progress.
thread_local int32_t tPasteDepth = 0;

// The event name of an edit command's key type. The native application's
// clear command presses delete (6): a key press of it comes from nowhere
// else, since hardware keys make no key presses.
const char* editCommand(uint32_t keyType) {
  switch (keyType) {
    case 6:
    case 7: return "clear";
    case 9: return "cut";
    case 10: return "copy";
    case 11: return "paste";
    case 12: return "selectAll";
    default: return nullptr;
  }
}

// Characters past 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
String* characterString(VmCore* vm, uint32_t c) {
  char16_t units[2];
  int32_t n = 1;
  if (c > 0xFFFF && c <= 0x10FFFF) {
    c -= 0x10000;
    units[0] = char16_t(0xD800 + (c >> 10));
    units[1] = char16_t(0xDC00 + (c & 0x3FF));
    n = 2;
  } else {
    units[0] = char16_t(c);
  }
  return vm->internUtf16Chars(units, n);
}

}  // namespace

bool KeyDispatch::pasteInProgress() { return tPasteDepth > 0; }

bool KeyDispatch::keyPress(const KeyEventRecord& record, bool force) {
  // A prevented keyDown suppresses its key press, unless forced.
  if (keyDownResult_) {
    // Cleared even for a forced press, so one prevented keyDown affects one press at most.
    keyDownResult_ = false;
    if (!force) return false;
  }
  if (targets_.dropsInput()) return false;
  EventSpan span(".player.key.press", record.code, false);
  EventDispatcherObject* focus = targets_.focusObject();
  int32_t swf = targets_.swfVersion();
  if (focus && swf >= 10 && record.isKeyType) {
    if (const char* command = editCommand(record.code)) {
      // The paste event's listeners may read the general clipboard.
      bool paste = record.code == 11;
      if (paste) ++tPasteDepth;
      bool prevented = focus->dispatchSimpleEvent(focus->core()->internLatin1Chars(command), true, true);
      if (paste) --tPasteDepth;
      // A prevented command ends the press as used; otherwise it goes on to the focus keys and
      // text input.
      if (prevented) return true;
    }
  }
  // A focus change script made during the keyDown clip event took the key.
  if (keyEventFlags_ & kFocusMovedByScript) {
    keyEventFlags_ = 0;
    return true;
  }
  if (targets_.handleFocusKey(record)) return true;
  if (!focus || swf <= 9) return false;
  VmCore* vm = focus->core();
  auto textInput = [&](uint32_t c) {
    return focus->dispatchTextEvent(vm->internLatin1Chars("textInput"), true, true, characterString(vm, c), nullptr);
  };
  if (!record.isKeyType && !record.command) {
    if (record.code == 0) return false;
    return textInput(record.code == 18 ? 9 : record.code);
  }
  if (record.code == 13 || record.code == 32) return textInput(record.code);
  if (record.isKeyType && (record.code == 77 || record.code == 81)) return false;
  // Without the command modifier, the key types left over count as used although no event was sent
  // here.
  return !record.command;
}

}  // namespace qz::events
