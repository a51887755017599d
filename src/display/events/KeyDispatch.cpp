#include "display/events/KeyDispatch.h"

#include "display/events/EventDispatcherObject.h"
#include "vm/core/VmCore.h"

namespace qz::events {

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
  if (outByte) *outByte = 1;
  keyDownResult_ = false;
  userInputActive_ = record.code == 13;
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
  if (outByte) *outByte = keyDownResult_ ? 1 : 0;
  userInputActive_ = false;
  return dispatched;
}

bool KeyDispatch::keyUp(const KeyEventRecord& record) {
  if (targets_.swfVersion() >= 8 && keysDown_ == 0) return false;
  userInputActive_ = true;
  --keysDown_;
  if (targets_.dropsInput()) {
    userInputActive_ = false;
    return false;
  }
  current_ = record;
  current_.isDown = false;
  current_.location = lastKeyLocation_;
  bool dispatched = dispatch("keyUp", false, nullptr);
  userInputActive_ = false;
  return dispatched;
}

}  // namespace qz::events
