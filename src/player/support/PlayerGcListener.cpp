#include "player/support/PlayerGcListener.h"


#include <algorithm>

#include "player/support/IntegerNameCache.h"

namespace qz {

void WeakCallbackList::add(void* owner, void* target, ReleaseFn release, void* data) {
  entries_.push_back(Entry{owner, target, release, data});
  pages_ |= pageBit(owner) | pageBit(target);
}

void WeakCallbackList::remove(void* owner, void* target) {
  std::erase_if(entries_, [&](const Entry& e) { return e.owner == owner && e.target == target; });
  rebuildPages();
}

void WeakCallbackList::rebuildPages() {
  pages_ = 0;
  for (const Entry& e : entries_) pages_ |= pageBit(e.owner) | pageBit(e.target);
}

template <class Match>
void WeakCallbackList::runAndDrop(Match match) {
  // A plain scan first, as the partition takes a buffer from the heap at each call.
  if (std::none_of(entries_.begin(), entries_.end(), match)) return;
  std::vector<Entry> due;
  auto keep = std::stable_partition(entries_.begin(), entries_.end(), [&](const Entry& e) { return !match(e); });
  due.assign(keep, entries_.end());
  entries_.erase(keep, entries_.end());
  rebuildPages();
  for (const Entry& e : due)
    if (e.release) e.release(e.owner, e.target, e.data);
}

void WeakCallbackList::pruneUnmarked() {
  runAndDrop([](const Entry& e) { return !e.target || !GC::isMarked(e.target) || !GC::isMarked(e.owner); });
}

void WeakCallbackList::releaseNamed(const void* object) {
  if (!object) return;
  runAndDrop([object](const Entry& e) { return e.owner == object || e.target == object; });
}

PlayerGcListener::PlayerGcListener(GC* gc, IntegerNameCache* integerNames, WeakCallbackList* weakCallbacks)
    : GCEventListener(gc), integerNames_(integerNames), weakCallbacks_(weakCallbacks) {}

PlayerGcListener::~PlayerGcListener() = default;

void PlayerGcListener::presweep() {
  if (integerNames_) integerNames_->pruneUnmarked();
  if (weakCallbacks_) weakCallbacks_->pruneUnmarked();
}

void PlayerGcListener::postsweep() { ++sweepCount_; }

void PlayerGcListener::prereap() {
  if (pins_) pins_->pinHeldObjects(true);
  // A reap adds no callback (only a callback it runs could, and an empty list runs none): a list empty now
  // stays empty through the reap, which then calls this listener for none of its objects.
  hearReapedObjects(weakCallbacks_ && weakCallbacks_->size() > 0);
}

void PlayerGcListener::postreap() {
  if (pins_) pins_->pinHeldObjects(false);
}

void PlayerGcListener::reapingObject(void* object) {
  if (weakCallbacks_) weakCallbacks_->releaseFor(object);
}

}  // namespace qz
