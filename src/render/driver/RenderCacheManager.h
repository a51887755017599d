#pragma once
// Least-recently-used accounting of render resources that can be thrown
// away and rebuilt (decoded bitmap pixels, cached layer and filter
// surfaces, text bitmaps, the scratch surface), plus memory it only counts.
// Items are aged by frames: one not used for more than 300 frames is
// evicted at the next tick, and callers can evict on demand.
//
// The list runs newest (head) to oldest (tail) by last use. Items are owned
// by their resources; the manager never frees one.

#include <cstdint>
#include <mutex>

namespace qz {

class RenderCacheManager;

class RenderCacheItem {
 public:
  RenderCacheItem(RenderCacheManager& manager, int32_t category) : manager_(manager), category_(category) {}
  /// Leaves the manager's list.
  virtual ~RenderCacheItem();
  RenderCacheItem(const RenderCacheItem&) = delete;
  RenderCacheItem& operator=(const RenderCacheItem&) = delete;

  virtual int32_t category() const { return category_; }
  /// Bytes the resource holds now.
  virtual int64_t byteSize() const = 0;
  virtual bool canEvict() const = 0;
  /// Frees the resource; the item lives on.
  virtual void evict() = 0;
  /// Called after the resource was rebuilt.
  virtual void refresh() {}

  void addToCache();
  void removeFromCache();
  /// Marks the item used this frame.
  void touch();

  uint32_t lastUsed() const { return lastUsed_; }
  bool listed() const { return listed_; }

 private:
  friend class RenderCacheManager;
  RenderCacheManager& manager_;
  int32_t category_;
  uint32_t lastUsed_ = 0;
  RenderCacheItem* newer_ = nullptr;
  RenderCacheItem* older_ = nullptr;
  bool listed_ = false;
  int64_t countedBytes_ = 0;    ///< What add counted, so remove takes back the same.
  int32_t countedCategory_ = 0;
};

class RenderCacheManager {
 public:
  static constexpr uint32_t kMaxAge = 300;
  static constexpr int kCategories = 18;

  RenderCacheManager() = default;
  RenderCacheManager(const RenderCacheManager&) = delete;
  RenderCacheManager& operator=(const RenderCacheManager&) = delete;

  /// Adds or re-adds as the newest; re-adding updates the accounting.
  void add(RenderCacheItem& item);
  void remove(RenderCacheItem& item);
  void touch(RenderCacheItem& item);
  /// Once per frame: ages the items and evicts the old ones.
  void tick();
  /// Evicts evictable items last used before `frame`; the bytes freed.
  int64_t evictOlderThan(uint32_t frame);
  /// Evicts the oldest evictable items until `bytes` were freed; the bytes freed.
  int64_t evictBytes(int64_t bytes);

  uint32_t frame() const { return frame_; }
  void setFrame(uint32_t frame) { frame_ = frame; }
  int64_t totalBytes() const { return bytes_[0]; }
  /// Bytes and items of category 1..18 (0 outside).
  int64_t categoryBytes(int32_t category) const;
  int32_t categoryItems(int32_t category) const;
  RenderCacheItem* newest() const { return head_; }
  RenderCacheItem* oldest() const { return tail_; }
  /// The telemetry name of a category, empty for unnamed ones.
  static const char* categoryName(int32_t category);

 private:
  template <class Stop>
  int64_t evictWalk(Stop stop);
  static int32_t slot(int32_t category) { return category >= 1 && category <= kCategories ? category : 0; }

  uint32_t frame_ = 0;
  int64_t bytes_[kCategories + 1] = {};
  int32_t items_[kCategories + 1] = {};
  RenderCacheItem* head_ = nullptr;
  RenderCacheItem* tail_ = nullptr;
  RenderCacheItem* cursor_ = nullptr;
  std::recursive_mutex lock_;
};

}  // namespace qz
