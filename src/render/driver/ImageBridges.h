#pragma once
// What the image code asks of a renderer, answered by the CPU renderer:
// decoded pixels accounted and evicted through the render cache, ZTF and
// video bands run on the render workers, and the texture owner of a
// renderer that draws bitmaps straight from their pixels (it makes no
// textures).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "image/BitmapCharacter.h"
#include "image/ztf/ZtfDecoder.h"
#include "render/driver/RenderCacheManager.h"
#include "render/driver/RenderWorkerPool.h"

namespace qz {

/// Decoded bitmap pixels in the render cache: a tag's pixels under
/// category 1, half-size levels under category 2.
class RenderPixelCache final : public BitmapPixelCache {
 public:
  explicit RenderPixelCache(RenderCacheManager& manager);
  ~RenderPixelCache();
  RenderPixelCache(const RenderPixelCache&) = delete;
  RenderPixelCache& operator=(const RenderPixelCache&) = delete;

  void add(BitmapCacheItem* item) override;
  void remove(BitmapCacheItem* item) override;
  void touch(BitmapCacheItem* item) override;
  void makeRoom(uint64_t bytes) override;

  size_t itemCount() const;

 private:
  class Entry;
  RenderCacheManager& manager_;
  mutable std::mutex lock_;
  std::unordered_map<BitmapCacheItem*, std::unique_ptr<Entry>> entries_;
};

/// ZTF and video row bands on the render workers.
class RenderZtfWorkers final : public ZtfWorkers {
 public:
  explicit RenderZtfWorkers(RenderWorkerPool& pool) : pool_(pool) {}
  ~RenderZtfWorkers() override;

  int idleWorkers() override;
  int acquire(int count) override;
  void post(int index, void (*job)(void*), void* record) override;
  void wait(int index) override;

 private:
  struct Job final : RenderJob {
    void (*fn)(void*) = nullptr;
    void* record = nullptr;
    void run() override { fn(record); }
  };
  RenderWorkerPool& pool_;
  RenderWorker* claimed_[RenderWorkerPool::kMaxWorkers] = {};
  Job jobs_[RenderWorkerPool::kMaxWorkers];
  bool posted_[RenderWorkerPool::kMaxWorkers] = {};
  int count_ = 0;
};

/// The CPU renderer samples bitmaps from their pixels: no textures. It only
/// has to let go of characters that go away.
class CpuTextureOwner final : public BitmapTextureOwner {
 public:
  explicit CpuTextureOwner(BitmapDecodeHost* host = nullptr) : host_(host) {}
  void forgetCharacter(BitmapCharacter* character) override;
  BitmapDecodeHost* decodeHost() override { return host_; }
  int32_t forgotten() const { return forgotten_; }

 private:
  BitmapDecodeHost* host_;
  int32_t forgotten_ = 0;
};

}  // namespace qz
