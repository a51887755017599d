/*
 * Keeps an intrusive list of evictable resources ordered by last use, with running byte and item
 * totals beside it. Items forward add, remove and touch to the manager; remove takes back exactly
 * the numbers add counted. tick advances the frame counter and starts an eviction once the tail is
 * too old, and evictBytes starts one on demand. Both go through evictWalk, which runs from the
 * tail towards the head and copes with items leaving the list during evict().
 */
#include "render/driver/RenderCacheManager.h"

namespace qz {

// remove calls no virtual method, which matters here: the derived part of the item is already
// gone. The manager must outlive its items.
RenderCacheItem::~RenderCacheItem() { manager_.remove(*this); }
void RenderCacheItem::addToCache() { manager_.add(*this); }
void RenderCacheItem::removeFromCache() { manager_.remove(*this); }
void RenderCacheItem::touch() { manager_.touch(*this); }

const char* RenderCacheManager::categoryName(int32_t category) {
  switch (category) {
    case 1: case 2: case 4: return ".mem.bitmap.image";
    case 3: return ".mem.bitmap.data";
    case 5: case 6: case 10: return ".mem.bitmap.filter";
    case 11: return ".mem.bitmap.display";
    case 12: return ".mem.bitmap.cache";
    case 15: return ".mem.script";
    case 17: return ".mem.bitmap.source";
    default: return "";
  }
}

int64_t RenderCacheManager::categoryBytes(int32_t category) const {
  // Slot 0 holds the total over all items, so a category outside 1..18 must answer 0 here rather
  // than that total.
  return slot(category) ? bytes_[category] : 0;
}

int32_t RenderCacheManager::categoryItems(int32_t category) const {
  return slot(category) ? items_[category] : 0;
}

void RenderCacheManager::add(RenderCacheItem& item) {
  if (item.listed_) remove(item);
  item.newer_ = nullptr;
  item.older_ = head_;
  if (head_) head_->newer_ = &item;
  head_ = &item;
  if (!tail_) tail_ = &item;
  item.listed_ = true;
  item.lastUsed_ = frame_;
  item.countedBytes_ = item.byteSize();
  item.countedCategory_ = slot(item.category());
  bytes_[0] += item.countedBytes_;
  if (item.countedCategory_) {
    bytes_[item.countedCategory_] += item.countedBytes_;
    items_[item.countedCategory_] += 1;
  }
}

void RenderCacheManager::remove(RenderCacheItem& item) {
  if (!item.listed_) return;
  // evict() may take the walk's next item off the list; the cursor then moves on to that item's
  // newer neighbour, so the walk does not follow a detached item.
  if (cursor_ == &item) cursor_ = item.newer_;
  if (item.newer_) item.newer_->older_ = item.older_;
  else head_ = item.older_;
  if (item.older_) item.older_->newer_ = item.newer_;
  else tail_ = item.newer_;
  item.newer_ = item.older_ = nullptr;
  item.listed_ = false;
  // Take back what add counted: the resource may have shrunk (an evicted
  // bitmap reports 0) or grown since, and subtracting its size now would
  // leave the counters off for good.
  bytes_[0] -= item.countedBytes_;
  if (item.countedCategory_) {
    bytes_[item.countedCategory_] -= item.countedBytes_;
    items_[item.countedCategory_] -= 1;
  }
  item.countedBytes_ = 0;
  item.countedCategory_ = 0;
}

void RenderCacheManager::touch(RenderCacheItem& item) {
  if (item.listed_ && item.newer_) {
    // Move to the head.
    item.newer_->older_ = item.older_;
    if (item.older_) item.older_->newer_ = item.newer_;
    else tail_ = item.newer_;
    item.newer_ = nullptr;
    item.older_ = head_;
    head_->newer_ = &item;
    head_ = &item;
  }
  item.lastUsed_ = frame_;
}

void RenderCacheManager::tick() {
  frame_ += 1;
  if (frame_ == 0) {
    evictOlderThan(0xFFFFFFFFu);
  } else if (tail_ && frame_ - tail_->lastUsed_ > kMaxAge) {
    // With an age limit of 300, a tail last used in frame 0 is 301 frames old at frame 301, and
    // items stamped below 1 are evicted.
    evictOlderThan(frame_ - kMaxAge);
  }
}

template <class Stop>
int64_t RenderCacheManager::evictWalk(Stop stop) {
  int64_t sum = 0;
  for (RenderCacheItem* item = tail_; item && !stop(*item, sum);) {
    cursor_ = item->newer_;
    if (item->canEvict()) {
      // The size is read before evict(), since afterwards the resource may report 0.
      sum += item->byteSize();
      item->evict();
    }
    item = cursor_;
  }
  cursor_ = nullptr;
  return sum;
}

int64_t RenderCacheManager::evictOlderThan(uint32_t limit) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  // The list is sorted by last use, so the first item that is recent enough ends the walk.
  return evictWalk([limit](const RenderCacheItem& item, int64_t) { return !(item.lastUsed_ < limit); });
}

int64_t RenderCacheManager::evictBytes(int64_t need) {
  if (need <= 0 || !tail_) return 0;
  // The sum may overshoot: with need 100 and items of 60, 30 and 40 bytes from the tail, all three
  // go and 130 is returned.
  return evictWalk([need](const RenderCacheItem&, int64_t sum) { return sum >= need; });
}

}  // namespace qz
