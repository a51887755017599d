#include "vm/runtime/TryFrame.h"

#include "vm/core/ValueSlots.h"
#include "vm/core/VmCore.h"
#include "vm/builtins/error/ErrorObject.h"

namespace qz {

ThrownValue* ThrownValue::create(VmCore* core, ScriptValue value) {
  GC* gc = core->gc();
  auto* record = new (gc, HoldsPointers) ThrownValue();
  storeValueInit(gc, record, &record->value_, value);
  // An Error carries the trace of where it was made, or none when traces
  // were off there; anything else is traced here.
  ErrorObject* error = ErrorObject::ofValue(value);
  StackTrace* trace = error ? error->stackTrace() : core->captureStackTrace();
  GC::storePointer(gc, record, &record->stackTrace_, trace);
  return record;
}

ThrownValue::~ThrownValue() { clearValueField(&value_); }

void TryFrame::begin(VmCore* c) {
  // 1. Link.
  core = c;
  previous = c->currentTryFrame();
  // 2. The outermost frame of the core sets the stack limit first.
  if (!previous) c->setStackLimitFromCurrentThread();
  // 3. Save what the region may change.
  c->setCurrentTryFrame(this);
  savedNode = c->currentStackNode();
  kind = kTryFrameMethod;
  savedCallFrame = c->currentCallFrame();
  ScratchMark mark;
  c->gc()->scratchAlloc(0, &mark);
  savedScratchTop = mark.top;
}

void TryFrame::restoreScratch() {
  // scratchRelease pops segments until the saved top lies in the current one.
  core->gc()->scratchRelease(savedScratchTop);
}

void TryFrame::end() {
  if (!core) return;
  core->setCurrentTryFrame(previous);
  restoreScratch();
  core->setCurrentCallFrame(savedCallFrame);
}

void TryFrame::throwTo(ThrownValue* record) {
  core->setException(record);
  throw ScriptThrow{this};
}

void TryFrame::beginCatch() {
  core->setCurrentStackNode(savedNode);
  core->setCurrentTryFrame(previous);
  core->setCurrentCallFrame(savedCallFrame);
  restoreScratch();
  core->catchHook(kind);
}

void TryFrame::abandon() {
  if (!core) return;
  if (core->currentTryFrame() == this) core->setCurrentTryFrame(previous);
  core->setCurrentCallFrame(savedCallFrame);
  core->setCurrentStackNode(savedNode);
}

ThrownValue* tryFrameCaughtRecord(TryFrame& frame) {
  ThrownValue* record = frame.core->exception();
  frame.beginCatch();
  return record;
}

}  // namespace qz
