#include "display/events/StageInput.h"

#include <cstdlib>
#include <utility>

#include "display/api/DisplayObject.h"
#include "display/events/EventDispatcherObject.h"
#include "display/events/EventSpans.h"
#include "display/events/GameInput.h"
#include "display/events/TouchDispatch.h"
#include "display/list/DisplayNode.h"
#include "display/render/HitTest.h"
#include "display/render/NodeGeometry.h"
#include "display/text/TextFieldInput.h"
#include "memory/gc/GC.h"
#include "text/fields/TextFieldCore.h"
#include "vm/containers/VmLists.h"
#include "vm/core/VmCore.h"

namespace qz::events {

DisplayNode* StageInputHost::hitTest(int32_t sx, int32_t sy) { return findInteractiveTarget(stageNode(), SPOINT{sx, sy}); }
SRECT StageInputHost::stageBounds(DisplayNode* node) { return nodeBounds(node, true, false); }

// The input method's client, counted: content may hand over a client that
// nothing else holds, and it must outlive the composition it was chosen for.
struct StageInput::ImeClient {
  explicit ImeClient(GC* gc) : root(gc, this, sizeof *this), client(gc, 0) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  RcPointerList client;
};

// The field whose link the pointer hovers, weakly: content may drop it meanwhile.
struct StageInput::HoverField {
  explicit HoverField(GC* gc) : root(gc, this, sizeof *this), field(gc, 0) {}
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList field;
};

// The nodes a release's soft-keyboard decision looks at, weakly: the
// button point and the release's listeners may drop them. Entries, in the
// order added: the captured text field before the button point, the node
// under the pointer, the captured text field after the button point.
struct StageInput::KeyboardCandidates {
  explicit KeyboardCandidates(GC* gc) : root(gc, this, sizeof *this), nodes(gc, 3) {}
  enum { kBefore, kHit, kAfter };
  CollectorRoot root;  ///< First: what follows is scanned.
  WeakPointerList nodes;
  DisplayNode* at(int i) const { return nodes.length() > uint32_t(i) ? static_cast<DisplayNode*>(nodes.at(uint32_t(i))) : nullptr; }
};

StageInput::StageInput(GC* gc, StageInputHost& host)
    : host_(host), pointer_(gc, *this), keys_(*this), touch_(std::make_unique<TouchDispatch>(gc, static_cast<PointerHost&>(*this))),
      tab_(gc, static_cast<TabFocusHost&>(*this)), gameInput_(std::make_unique<GameInputManager>(gc)),
      imeClient_(std::make_unique<ImeClient>(gc)), hoverField_(std::make_unique<HoverField>(gc)),
      keyboard_(std::make_unique<KeyboardCandidates>(gc)) {}
StageInput::~StageInput() = default;

ScriptObject* StageInput::imeClient() const {
  const RcPointerList& l = imeClient_->client;
  return l.length() ? static_cast<ScriptObject*>(l.at(0)) : nullptr;
}

void StageInput::setImeClient(ScriptObject* client) {
  if (client == imeClient()) return;
  imeClient_->client.clear();
  if (client) imeClient_->client.add(client);
}

std::vector<StageInput::CompositionClause>& StageInput::compositionClauses() {
  if (clauses_.capacity() == 0) clauses_.reserve(128);
  return clauses_;
}

namespace {

NativeViewFocusHook gNativeViewFocusHook = nullptr;

}  // namespace

void setNativeViewFocusHook(NativeViewFocusHook hook) { gNativeViewFocusHook = hook; }

namespace {

DisplayObject* displayObject(EventDispatcherObject* o) { return o && o->isDisplayObject() ? static_cast<DisplayObject*>(o) : nullptr; }

// Clears a flag on every way out of an input.
struct FlagScope {
  explicit FlagScope(bool& flag) : flag(flag) { flag = true; }
  ~FlagScope() { flag = false; }
  bool& flag;
};

}  // namespace

EventDispatcherObject* StageInput::hitTest(int32_t x, int32_t y, bool* swallowed) {
  *swallowed = false;
  int32_t sx = 0, sy = 0;
  host_.viewToStage(x, y, &sx, &sy);
  DisplayNode* node = host_.hitTest(sx, sy);
  // A field made from static text takes the pointer and gives script nothing, not even what lies below it.
  if (node && node->textField() && (node->textField()->flags & TextFieldCore::kWasStatic)) {
    *swallowed = true;
    return nullptr;
  }
  return node ? DisplayObject::ofNode(node) : nullptr;
}

EventDispatcherObject* StageInput::hitTestStagePoint(int32_t sx, int32_t sy) {
  DisplayNode* node = host_.hitTest(sx, sy);
  return node ? DisplayObject::ofNode(node) : nullptr;
}

EventDispatcherObject* StageInput::stageRoot() {
  DisplayNode* stage = host_.stageNode();
  return stage ? DisplayObject::ofNode(stage) : nullptr;
}

bool StageInput::doubleClickEnabled(EventDispatcherObject* o) {
  DisplayObject* d = displayObject(o);
  return d && (d->flags & DisplayObject::kDoubleClickEnabled) != 0;
}

bool StageInput::trackAsMenu(EventDispatcherObject* o) {
  DisplayObject* d = displayObject(o);
  return d && d->legacyFlag(DisplayObject::LegacyFlag::TrackAsMenu, false);
}

bool StageInput::isOnStage(EventDispatcherObject* o) {
  DisplayObject* d = displayObject(o);
  DisplayNode* stage = host_.stageNode();
  for (DisplayNode* n = d ? d->node() : nullptr; n; n = n->parent()) {
    if (n == stage) return true;
  }
  return false;
}

void StageInput::viewToStage(int32_t x, int32_t y, double* sx, double* sy) {
  int32_t ix = 0, iy = 0;
  host_.viewToStage(x, y, &ix, &iy);
  *sx = ix;
  *sy = iy;
}

void StageInput::pointerPoint(double* sx, double* sy) {
  if (lastX_ == INT32_MIN) {
    *sx = *sy = 0;
    return;
  }
  viewToStage(lastX_, lastY_, sx, sy);
}

EventDispatcherObject* StageInput::focusObject() {
  DisplayNode* focus = host_.focusNode();
  return focus ? DisplayObject::ofNode(focus) : nullptr;
}

bool StageInput::mouseMove(int32_t x, int32_t y, bool force) {
  if (host_.dropsInput()) return false;
  if (!force && x == lastX_ && y == lastY_) return false;
  EventSpan span(".player.mouse.move");
  lastX_ = x;
  lastY_ = y;
  if (panning_) {
    host_.panTo(x, y);
    return true;
  }
  trackPointer(x, y, buttonDown_);
  const bool dispatched = pointer_.dispatch(PointerKind::Move, x, y, 0);
  hoverLink(x, y);
  // A drag that began in the focused field selects.
  DisplayNode* focus = host_.focusNode();
  if (fieldPressed_ && buttonDown_ && focus && focus->textField()) {
    int32_t sx = 0, sy = 0;
    host_.viewToStage(x, y, &sx, &sy);
    textFieldPointer(focus, FieldPointer::Drag, sx, sy, 0, false);
  }
  return dispatched;
}

bool StageInput::mouseDown(int32_t x, int32_t y, int32_t clickCount) {
  if (host_.dropsInput()) return false;
  EventSpan span(".player.mouse.down");
  mouseDownSeen_ = true;
  buttonDown_ = true;
  trackPointer(x, y, true);
  const bool dispatched = pointer_.dispatch(PointerKind::Press, x, y, clickCount);
  hoverLink(x, y);
  pressTextField(x, y, clickCount);
  // A press that neither a button nor a text field takes may pan a zoomed stage.
  panning_ = !fieldPressed_ && !host_.dropsInput() && host_.startPanning(x, y);
  return dispatched;
}

void StageInput::pressTextField(int32_t x, int32_t y, int32_t clickCount) {
  fieldPressed_ = false;
  int32_t sx = 0, sy = 0;
  host_.viewToStage(x, y, &sx, &sy);
  pressStageX_ = sx;
  pressStageY_ = sy;
  DisplayNode* node = host_.hitTest(sx, sy);
  TextFieldCore* field = node ? node->textField() : nullptr;
  DisplayNode* focus = host_.focusNode();
  if (!field || (field->flags & TextFieldCore::kNoSelect)) {
    // A press away from the focused field takes the keyboard from it.
    if (focus && focus->textField() && focus != node) host_.setFocusNode(nullptr);
    return;
  }
  if (focus != node) {
    // A native text view that has the focus may refuse to give it up.
    DisplayObject* from = DisplayObject::ofNode(focus);
    if (from && from->isNativeViewHost() && gNativeViewFocusHook &&
        gNativeViewFocusHook(from, DisplayObject::ofNode(node)))
      return;
    host_.setFocusNode(node);
  }
  if (host_.focusNode() != node) return;
  fieldPressed_ = textFieldMouseEvent(node, sx, sy, true, clickCount < 1 ? 1 : clickCount, shiftHeld_);
}

bool StageInput::mouseUp(int32_t x, int32_t y, int32_t clickCount) {
  if (host_.dropsInput()) return false;
  EventSpan span(".player.mouse.up");
  FlagScope active(userInputActive_);
  // A release without its press (the press was dropped) is not delivered.
  if (!mouseDownSeen_) return false;
  mouseDownSeen_ = false;
  buttonDown_ = false;
  fieldPressed_ = false;
  // The release of a pan reaches content, the button machine not.
  if (std::exchange(panning_, false)) return pointer_.dispatch(PointerKind::Release, x, y, clickCount);
  int32_t sx = 0, sy = 0;
  host_.viewToStage(x, y, &sx, &sy);
  const bool keyboard = host_.softKeyboardAvailable();
  if (keyboard) {
    keyboard_->nodes.clear();
    keyboard_->nodes.add(capturedTextField());
    keyboard_->nodes.add(host_.hitTest(sx, sy));
  }
  trackPointer(x, y, false);
  if (keyboard) keyboard_->nodes.add(capturedTextField());
  const bool dispatched = pointer_.dispatch(PointerKind::Release, x, y, clickCount);
  hoverLink(x, y);
  // A release near its press over a text field's link follows the link.
  if (std::abs(sx - pressStageX_) <= 80 && std::abs(sy - pressStageY_) <= 80) {
    DisplayNode* node = host_.hitTest(sx, sy);
    if (node && node->textField() && textFieldMouseEvent(node, sx, sy, false, clickCount, false) && keyboard &&
        node == capturedTextField()) {
      // The captured field took the release: the keyboard is its.
      host_.showSoftKeyboardForTextField(node);
      return true;
    }
  }
  if (keyboard) decideSoftKeyboard();
  return dispatched;
}

DisplayNode* StageInput::capturedTextField() {
  DisplayNode* focus = host_.focusNode();
  return focus && focus->textField() ? focus : nullptr;
}

void StageInput::decideSoftKeyboard() {
  using K = KeyboardCandidates;
  const bool followsButtonPoint = host_.softKeyboardFollowsButtonPoint();
  DisplayNode* candidate = keyboard_->at(followsButtonPoint ? K::kAfter : K::kBefore);
  DisplayNode* hit = keyboard_->at(K::kHit);
  keyboard_->nodes.clear();
  TextFieldCore* field = candidate ? candidate->textField() : nullptr;
  if (field && !field->isEditingBlocked()) {
    // A tap on the editable field itself raises the keyboard; elsewhere nothing changes.
    if (candidate == hit) host_.showSoftKeyboardForTextField(candidate);
    return;
  }
  DisplayNode* focus = host_.focusNode();
  DisplayObject* object = focus ? DisplayObject::ofNode(focus) : nullptr;
  if (object && (object->flags & DisplayObject::kNeedsSoftKeyboard)) {
    if (hit == focus) host_.showSoftKeyboardForFocus(focus);
    else if (!followsButtonPoint) host_.hideSoftKeyboard();
    return;
  }
  host_.hideSoftKeyboard();
}

bool StageInput::handleMultiClick(int32_t x, int32_t y, int32_t clickCount) {
  if (host_.dropsInput()) return false;
  FlagScope active(userInputActive_);
  if (clickCount != 2) return false;
  const bool dispatched = pointer_.dispatch(PointerKind::DoubleClick, x, y, clickCount);
  DisplayNode* focus = host_.focusNode();
  if (focus && focus->textField()) {
    int32_t sx = 0, sy = 0;
    host_.viewToStage(x, y, &sx, &sy);
    if (host_.hitTest(sx, sy) == focus) textFieldPointer(focus, FieldPointer::Press, sx, sy, 2, false);
  }
  return dispatched;
}

bool StageInput::updateOver() {
  if (host_.dropsInput() || lastX_ == INT32_MIN) return false;
  trackPointer(lastX_, lastY_, buttonDown_);
  const bool dispatched = pointer_.dispatch(PointerKind::OverUpdate, lastX_, lastY_, 0);
  hoverLink(lastX_, lastY_);
  // A drag selection held outside its field scrolls the field towards the pointer.
  DisplayNode* focus = host_.focusNode();
  if (fieldPressed_ && buttonDown_ && focus && focus->textField()) {
    int32_t sx = 0, sy = 0;
    host_.viewToStage(lastX_, lastY_, &sx, &sy);
    textFieldAutoScroll(focus, sx, sy, host_.clockMillis());
  }
  return dispatched;
}

void StageInput::hoverLink(int32_t x, int32_t y) {
  DisplayObject* over = displayObject(pointer_.overObject());
  DisplayNode* node = over ? over->node() : nullptr;
  if (node && !node->textField()) node = nullptr, over = nullptr;
  WeakPointerList& held = hoverField_->field;
  auto* was = static_cast<DisplayObject*>(held.length() ? held.at(0) : nullptr);
  if (was && was != over && was->node()) textFieldLinkHover(was->node(), 0, 0, false, false);
  if (was != over) {
    held.clear();
    if (over) held.add(over);
  }
  if (!node) return;
  int32_t sx = 0, sy = 0;
  host_.viewToStage(x, y, &sx, &sy);
  textFieldLinkHover(node, sx, sy, true, buttonDown_);
}

void StageInput::trackPointer(int32_t x, int32_t y, bool buttonDown) {
  EventSpan span(".buttonpoint");
  host_.pointerAt(x, y, buttonDown);
}

void StageInput::handleMouse(int kind, int32_t x, int32_t y) {
  if (!settings_.mapTouchToMouse) return;
  switch (kind) {
    case 0:
      mouseMove(x, y, true);
      mouseDown(x, y, 1);
      break;
    case 1:
      mouseUp(x, y, 1);
      break;
    case 2:
      mouseMove(x, y, false);
      break;
    default:
      break;
  }
}

void StageInput::handleSecondaryButton(bool down, int32_t x, int32_t y) {
  if (host_.dropsInput()) return;
  FlagScope active(userInputActive_);
  trackPointer(x, y, buttonDown_);
  pointer_.dispatch(down ? PointerKind::RightPress : PointerKind::RightRelease, x, y, -1);
}

void StageInput::handleContextKey() {
  if (host_.dropsInput()) return;
  EventDispatcherObject* target = focusObject();
  if (!target) target = stageRoot();
  if (!target) return;
  FlagScope active(userInputActive_);
  double x = 0, y = 0;
  if (!target->localToStage(0, 0, &x, &y)) x = y = 0;
  bool dispatched = false;
  target->dispatchMouseEvent(target->core()->internLatin1Chars("contextMenu"), true, true, nullptr, 0, 0, x * 20, y * 20,
                             buttonDown_, false, &dispatched);
}

void StageInput::handleTouch(const TouchEventData& record) {
  if (settings_.inputMode != MultitouchMode::TouchPoint || (record.stage & 0x3f) == 0 || host_.dropsInput()) return;
  EventSpan span(".player.touch");
  if (record.stage & (TouchEventData::kContact | TouchEventData::kBegan | TouchEventData::kEnded)) {
    host_.touchAt(record.id, record.x, record.y, (record.stage & TouchEventData::kEnded) != 0);
  }
  touch_->dispatch(record);
}

void StageInput::handleGesture(const GestureRecord& record) {
  if (settings_.inputMode != MultitouchMode::Gesture || host_.dropsInput()) return;
  EventSpan span(".player.gesture", gestureTypeName(record.kind));
  touch_->dispatchGesture(record);
}

void StageInput::keyDown(const KeyEventRecord& record, bool* defaultPrevented) {
  shiftHeld_ = record.shift;
  uint8_t answer = 0;
  keys_.keyDown(record, &answer);
  // A focused text field edits with the keys content let through; a key it
  // used goes no further (no focus navigation).
  if (answer == 0) {
    DisplayNode* focus = host_.focusNode();
    if (focus && focus->textField() && editFocusedTextField(focus, record)) answer = 1;
  }
  if (defaultPrevented) *defaultPrevented = answer != 0;
}

void StageInput::keyUp(const KeyEventRecord& record) {
  shiftHeld_ = record.shift;
  keys_.keyUp(record);
}

}  // namespace qz::events
