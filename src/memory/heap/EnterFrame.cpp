/*
 * Ties a thread's outermost entry into the runtime to the page heap and keeps the list of objects
 * an abort has to unwind. HeapEntry checks the heap and builds the frame under one hold of the
 * memory-system spin lock; only a frame that finds no earlier one registers. Objects are linked in
 * at the head, and runUnwinds or the end of the frame empties the list, clearing each object's
 * frame pointer with it.
 */
#include "memory/heap/EnterFrame.h"

#include "memory/heap/Locks.h"
#include "memory/heap/PageHeap.h"

namespace qz {

namespace {
SpinLock gMemorySystemSpinLock;
}  // namespace

SpinLock& memorySystemSpinLock() { return gMemorySystemSpinLock; }

AbortUnwindObject::~AbortUnwindObject() {
  if (frame_) frame_->unregisterObject(this);
}

EnterFrame::EnterFrame() {
  PageHeap* heap = PageHeap::instance();
  if (!heap) return;
  previous_ = heap->currentEnterFrame();
  // A nested frame stops here with heap_ null and registered_ false, so its destructor leaves the
  // outer frame in place.
  if (previous_) return;
  heap_ = heap;
  registered_ = true;
  ++heap->enteredFrames_;
  heap->setCurrentEnterFrame(this);
}

EnterFrame::~EnterFrame() {
  if (!registered_) return;
  PageHeap* heap = heap_;
  heap_ = nullptr;
  // Objects still listed belong to scopes that already ended or were
  // unwound; forget them so nothing points back at this dead frame.
  while (objects_) {
    AbortUnwindObject* object = objects_;
    objects_ = object->next_;
    object->next_ = object->prev_ = nullptr;
    object->frame_ = nullptr;
  }
  if (heap) PageHeap::leaveFrame(heap, this);
}

EnterFrame* EnterFrame::current() {
  PageHeap* heap = PageHeap::instance();
  return heap ? heap->currentEnterFrame() : nullptr;
}

void EnterFrame::registerObject(AbortUnwindObject* object) {
  if (!object || object->frame_) return;
  object->prev_ = nullptr;
  object->next_ = objects_;
  if (objects_) objects_->prev_ = object;
  objects_ = object;
  object->frame_ = this;
}

void EnterFrame::unregisterObject(AbortUnwindObject* object) {
  if (!object || object->frame_ != this) return;
  if (object->prev_) {
    object->prev_->next_ = object->next_;
  } else {
    objects_ = object->next_;
  }
  if (object->next_) object->next_->prev_ = object->prev_;
  object->next_ = object->prev_ = nullptr;
  object->frame_ = nullptr;
}

void EnterFrame::runUnwinds() {
  while (AbortUnwindObject* head = objects_) {
    head->unwind();
    // unwind() may have unregistered the object, which already moved the head; unlinking again
    // would drop the next object without its unwind.
    if (objects_ == head) {
      // The object stayed registered: take it off the list ourselves.
      objects_ = head->next_;
      if (objects_) objects_->prev_ = nullptr;
      head->next_ = head->prev_ = nullptr;
      head->frame_ = nullptr;
    }
  }
}

bool isHeapUnavailable() {
  PageHeap* heap = PageHeap::instance();
  if (!heap) return true;
  // A thread already inside an aborted heap is still let in, so nested entries keep working while
  // it unwinds.
  return heap->status() == MemoryStatus::Aborted && heap->currentEnterFrame() == nullptr;
}

HeapEntry::HeapEntry(Mode mode) {
  SpinLockGuard guard(memorySystemSpinLock());
  if (mode == Mode::ShutDown ? !PageHeap::instance() : isHeapUnavailable()) return;
  new (storage_) EnterFrame();
  entered_ = true;
}

HeapEntry::~HeapEntry() {
  if (entered_) frame().~EnterFrame();
}

}  // namespace qz
