#include "net/rtmfp/base/ObjectList.h"

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"

namespace qz::net::rtmfp {

namespace {
RefObject* listRetainIdentity(RefObject* item) { return item; }
void listReleaseIdentity(RefObject*) {}
constexpr int32_t kSlotsPerRun = 16;
}  // namespace

ObjectList::ObjectList(ItemRetainFn retain, ItemReleaseFn release)
    : retain_(retain ? retain : listRetainIdentity),
      release_(release ? release : listReleaseIdentity),
      slots_(builtIn_) {
  std::memset(builtIn_, 0, sizeof builtIn_);
  slots_[0] = Slot{0, 0, nullptr, 0};
  slots_[1] = Slot{1, 1, nullptr, kSlotFree};
}

ObjectList::~ObjectList() {
  // The base's own removals: a derived list's bookkeeping is gone by now.
  while (itemCount_ > 0) ObjectList::remove(slots_[0].next);
  if (slots_ != builtIn_) baseFree(slots_);
}

bool ObjectList::isValidHandle(int32_t handle) const {
  return handle >= 0 && handle < slotsInUse_ && !(slots_[handle].flags & kSlotFree);
}

bool ObjectList::isLiveHandle(int32_t handle) const { return handle > 0 && isValidHandle(handle); }

bool ObjectList::makeFreeSlots() {
  // 1. Grow the array when every slot is initialised.
  if (slotsInUse_ >= capacity_) {
    int32_t requested = capacity_ * 3 / 2 + 2;
    int32_t grown = requested > 16 ? requested : 16;
    Slot* memory;
    if (slots_ == builtIn_) {
      memory = static_cast<Slot*>(baseAlloc(sizeof(Slot) * static_cast<size_t>(grown)));
      if (!memory) return false;
      std::memcpy(memory, builtIn_, sizeof builtIn_);
    } else {
      memory = static_cast<Slot*>(baseRealloc(slots_, sizeof(Slot) * static_cast<size_t>(grown)));
      if (!memory) return false;
    }
    slots_ = memory;
    capacity_ = grown;
  }
  // 2. Initialise a run of at most 16 slots and splice it, in order, at the
  //    end of the free ring.
  int32_t begin = slotsInUse_;
  int32_t end = begin + kSlotsPerRun < capacity_ ? begin + kSlotsPerRun : capacity_;
  for (int32_t i = begin; i < end; ++i) slots_[i] = Slot{i + 1, i - 1, nullptr, kSlotFree};
  int32_t tail = slots_[1].prev;
  slots_[begin].prev = tail;
  slots_[tail].next = begin;
  slots_[end - 1].next = 1;
  slots_[1].prev = end - 1;
  slotsInUse_ = end;
  return true;
}

void ObjectList::unlink(int32_t handle) {
  Slot& slot = slots_[handle];
  slots_[slot.prev].next = slot.next;
  slots_[slot.next].prev = slot.prev;
}

void ObjectList::linkAfter(int32_t handle, int32_t where) {
  Slot& slot = slots_[handle];
  slot.prev = where;
  slot.next = slots_[where].next;
  slots_[slot.next].prev = handle;
  slots_[where].next = handle;
}

int32_t ObjectList::insert(RefObject* item, int32_t handle, ListSide side) {
  if (!isValidHandle(handle)) return -1;
  if (slots_[1].next == 1 && !makeFreeSlots()) return -1;
  int32_t fresh = slots_[1].next;
  unlink(fresh);
  Slot& slot = slots_[fresh];
  slot.flags = 0;
  slot.item = item;
  linkAfter(fresh, side == ListSide::kAfter ? handle : slots_[handle].prev);
  ++itemCount_;
  retain_(item);
  return fresh;
}

bool ObjectList::remove(int32_t handle) {
  if (!isLiveHandle(handle)) return false;
  unlink(handle);
  --itemCount_;
  Slot& slot = slots_[handle];
  RefObject* item = slot.item;
  slot.item = nullptr;
  slot.flags = kSlotFree;
  linkAfter(handle, slots_[1].prev);
  release_(item);
  return true;
}

bool ObjectList::removeFirst() { return itemCount_ > 0 && remove(slots_[0].next); }
bool ObjectList::removeLast() { return itemCount_ > 0 && remove(slots_[0].prev); }

void ObjectList::clear() {
  while (itemCount_ > 0) {
    if (!remove(slots_[0].next)) break;
  }
}

RefObject* ObjectList::first() const { return itemCount_ > 0 ? slots_[slots_[0].next].item : nullptr; }
RefObject* ObjectList::last() const { return itemCount_ > 0 ? slots_[slots_[0].prev].item : nullptr; }

int32_t ObjectList::next(int32_t handle) const { return isValidHandle(handle) ? slots_[handle].next : -1; }
int32_t ObjectList::prev(int32_t handle) const { return isValidHandle(handle) ? slots_[handle].prev : -1; }

RefObject* ObjectList::itemAt(int32_t handle) const { return isLiveHandle(handle) ? slots_[handle].item : nullptr; }

int32_t ObjectList::find(const RefObject* item) const {
  for (int32_t h = slots_[0].next; h > 0; h = slots_[h].next) {
    if (slots_[h].item == item) return h;
  }
  return -1;
}

bool ObjectList::appendAll(const ObjectList* other) {
  if (!other) return false;
  // Appending a list to itself walks only the items that were there.
  int32_t remaining = other->itemCount_;
  for (int32_t h = other->slots_[0].next; h > 0 && remaining > 0; h = other->slots_[h].next, --remaining) {
    if (append(other->slots_[h].item) < 0) return false;
  }
  return true;
}

bool ObjectList::moveToFront(int32_t handle) {
  if (handle == 0) return true;
  if (!isLiveHandle(handle)) return false;
  unlink(handle);
  linkAfter(handle, 0);
  return true;
}

bool ObjectList::moveToBack(int32_t handle) {
  if (handle == 0) return true;
  if (!isLiveHandle(handle)) return false;
  unlink(handle);
  linkAfter(handle, slots_[0].prev);
  return true;
}

bool ObjectList::rotateAfter(int32_t handle) {
  if (handle == 0) return true;
  if (!isLiveHandle(handle)) return false;
  unlink(0);
  linkAfter(0, handle);
  return true;
}

OwningList::OwningList() : ObjectList(nullptr, releaseRef) {}

RefObject* OwningList::appendRef(RefObject* item) {
  if (!item) return nullptr;
  if (append(item) < 0) {
    // The reference was handed over: a list that cannot take it drops it.
    item->release();
    return nullptr;
  }
  return item;
}

SizedList::SizedList(SizeFn size, ItemRetainFn retain, ItemReleaseFn release)
    : ObjectList(retain, release), size_(size) {}

SizedList::~SizedList() = default;

int32_t SizedList::insert(RefObject* item, int32_t handle, ListSide side) {
  int32_t fresh = ObjectList::insert(item, handle, side);
  if (fresh > 0 && size_) total_ += size_(item);
  return fresh;
}

bool SizedList::remove(int32_t handle) {
  if (!isLiveHandle(handle)) return false;
  if (size_) total_ -= size_(itemAt(handle));
  return ObjectList::remove(handle);
}

}  // namespace qz::net::rtmfp
