/*
 * Lets the image code use the CPU renderer's cache and threads. Each decoded item gets one cache
 * entry, keyed by its pointer, that forwards size, purgeability and eviction to the item, and
 * lock_ guards the map of entries. Row bands follow acquire, post, wait: acquire fills claimed_,
 * post hands a job to one index, and wait blocks until it ends and gives up the claim.
 */
#include "render/driver/ImageBridges.h"

namespace qz {

class RenderPixelCache::Entry final : public RenderCacheItem {
 public:
  Entry(RenderCacheManager& m, BitmapCacheItem* item)
      : RenderCacheItem(m, item->kind() == BitmapCacheItem::kMipLevelSource ? 2 : 1), item_(item) {}
  ~Entry() override { removeFromCache(); }
  int64_t byteSize() const override { return int64_t(item_->byteSize()); }
  bool canEvict() const override { return item_->isPurgeable(); }
  void evict() override { item_->purge(); }

 private:
  BitmapCacheItem* item_;
};

RenderPixelCache::RenderPixelCache(RenderCacheManager& manager) : manager_(manager) {}

RenderPixelCache::~RenderPixelCache() {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.clear();
}

void RenderPixelCache::add(BitmapCacheItem* item) {
  if (!item) return;
  std::lock_guard<std::mutex> hold(lock_);
  auto& slot = entries_[item];
  // The item is not owned here: the entry keeps a bare pointer, so remove() must run before the
  // item is destroyed.
  if (!slot) slot = std::make_unique<Entry>(manager_, item);
  // Re-adding updates the accounting to the item's size now.
  slot->addToCache();
}

void RenderPixelCache::remove(BitmapCacheItem* item) {
  std::lock_guard<std::mutex> hold(lock_);
  entries_.erase(item);
}

void RenderPixelCache::touch(BitmapCacheItem* item) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = entries_.find(item);
  if (it != entries_.end()) it->second->touch();
}

void RenderPixelCache::makeRoom(uint64_t bytes) {
  if (bytes == 0) return;
  // The clamp keeps a request above INT64_MAX from turning negative in the signed byte count.
  manager_.evictBytes(int64_t(std::min<uint64_t>(bytes, uint64_t(INT64_MAX))));
}

size_t RenderPixelCache::itemCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size();
}

RenderZtfWorkers::~RenderZtfWorkers() {
  for (int i = 0; i < count_; i++) wait(i);
}

// Passes no array to fill, so claimed_ and count_ stay as they were.
int RenderZtfWorkers::idleWorkers() { return pool_.disabled() ? 0 : pool_.acquireWorkers(RenderWorkerPool::kMaxWorkers - 1, nullptr, false); }

int RenderZtfWorkers::acquire(int count) {
  // Workers still held from an earlier claim are let go first.
  for (int i = 0; i < count_; i++) wait(i);
  count_ = 0;
  if (count <= 0 || pool_.disabled()) return 0;
  count_ = pool_.acquireWorkers(std::min(count, RenderWorkerPool::kMaxWorkers - 1), claimed_, false);
  for (int i = 0; i < count_; i++) posted_[i] = false;
  return count_;
}

void RenderZtfWorkers::post(int index, void (*job)(void*), void* record) {
  // A second post to an index before its wait() is ignored, because the worker may still be
  // reading jobs_[index].
  if (index < 0 || index >= count_ || !job || posted_[index]) return;
  jobs_[index].fn = job;
  jobs_[index].record = record;
  posted_[index] = true;
  claimed_[index]->post(kJobTextureDecode3, &jobs_[index]);
}

void RenderZtfWorkers::wait(int index) {
  if (index < 0 || index >= count_ || !claimed_[index]) return;
  // A claimed worker that got no job is released through an empty one.
  if (!posted_[index]) claimed_[index]->post(kJobNone, nullptr);
  // The slot is cleared only after the wait; clearing posted_ earlier would let post() overwrite a
  // running job.
  claimed_[index]->wait();
  claimed_[index] = nullptr;
  posted_[index] = false;
}

void CpuTextureOwner::forgetCharacter(BitmapCharacter*) { forgotten_++; }

}  // namespace qz
