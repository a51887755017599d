#pragma once
// Meshes built for a shape definition are kept with it as a render list, so
// later frames draw them without reading the records again. The lists are
// also entered in the GPU renderer's mesh cache, which bounds the total
// estimated memory of all lists: past the budget the least recently drawn
// lists are destroyed and their owners told, so that they build them again
// on their next draw. Used on the rendering thread only; no locking.

#include <cstdint>
#include <memory>
#include <vector>

namespace qz {
struct TransformState;
}

namespace qz::gl {

class GlDisplayListRenderer;
class MeshCache;
class ShapeMesh;
struct NineSliceRecord;

/// What the cache holds. Destroying an entry that is in a cache unlinks it.
class MeshCacheEntry {
 public:
  using EvictCallback = void (*)(void* callbackData, MeshCacheEntry* entry);
  MeshCacheEntry() = default;
  virtual ~MeshCacheEntry();
  MeshCacheEntry(const MeshCacheEntry&) = delete;
  MeshCacheEntry& operator=(const MeshCacheEntry&) = delete;

  MeshCache* cache = nullptr;  ///< The cache it is in, or null.
  MeshCacheEntry* older = nullptr;
  MeshCacheEntry* newer = nullptr;
  uint32_t size = 0;     ///< Estimated bytes.
  uint32_t lastUse = 0;  ///< The cache's use counter at the last draw.
  EvictCallback evictCallback = nullptr;  ///< Called before the cache destroys the entry.
  void* callbackData = nullptr;
};

/// The meshes of one shape definition, drawn in order; owned.
class ShapeRenderList : public MeshCacheEntry {
 public:
  ShapeRenderList();
  ~ShapeRenderList() override;
  /// Takes the mesh; size grows by its estimate.
  void append(std::unique_ptr<ShapeMesh> mesh);
  /// Every mesh in order, then the list counts as drawn. False when a
  /// mesh failed to draw.
  bool draw(GlDisplayListRenderer* renderer, const TransformState& state, const NineSliceRecord* nineSlice);
  size_t meshCount() const { return meshes_.size(); }
  /// The i-th mesh (i < meshCount()).
  ShapeMesh* mesh(size_t i) const { return meshes_[i].get(); }

 private:
  std::vector<std::unique_ptr<ShapeMesh>> meshes_;
};

/// Newest first; the oldest go when the total passes the budget.
class MeshCache {
 public:
  static constexpr uint32_t kDefaultBudget = 1000000;
  /// What the GPU renderer gives its own cache.
  static constexpr uint32_t kRendererBudget = 20971520;
  MeshCache() = default;
  ~MeshCache() { clear(); }
  MeshCache(const MeshCache&) = delete;
  MeshCache& operator=(const MeshCache&) = delete;

  /// Takes the entry as the newest; then, unless it is the only one,
  /// destroys the oldest until the total fits (the new one always stays).
  void insert(MeshCacheEntry* entry);
  /// Marks a draw: the entry becomes the newest. Nothing when in no cache.
  void touch(MeshCacheEntry* entry);
  /// Destroys every entry, newest first, calling their callbacks.
  void clear();
  /// Takes the entry out without destroying it.
  void unlink(MeshCacheEntry* entry);

  MeshCacheEntry* newest() const { return newest_; }
  MeshCacheEntry* oldest() const { return oldest_; }
  uint32_t totalSize() const { return totalSize_; }
  uint32_t budget() const { return budget_; }
  void setBudget(uint32_t bytes) { budget_ = bytes; }
  uint32_t useCounter() const { return useCounter_; }
  size_t entryCount() const;

 private:
  void evict(MeshCacheEntry* entry);

  MeshCacheEntry* newest_ = nullptr;
  MeshCacheEntry* oldest_ = nullptr;
  uint32_t totalSize_ = 0;
  uint32_t budget_ = kDefaultBudget;
  uint32_t useCounter_ = 0;
};

}  // namespace qz::gl
