/*
 * Keeps mesh lists in a doubly linked list ordered by use and destroys the oldest when their total
 * estimated size passes the budget. Drawing a render list moves it to the newest end, and
 * appending to one re-enters it under its new size. While an entry is linked its size must not
 * change, because unlinking subtracts the current value.
 */
#include "render/gl/MeshCache.h"

#include "render/gl/GlRenderer.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {

MeshCacheEntry::~MeshCacheEntry() {
  if (cache) cache->unlink(this);
}

ShapeRenderList::ShapeRenderList() = default;
ShapeRenderList::~ShapeRenderList() = default;

void ShapeRenderList::append(std::unique_ptr<ShapeMesh> mesh) {
  if (!mesh) return;
  // A list already in a cache is counted again with its new size, so the
  // total never loses more than it gained.
  MeshCache* c = cache;
  if (c) c->unlink(this);
  size += uint32_t(mesh->memorySize());
  if (c) c->insert(this);
  meshes_.push_back(std::move(mesh));
}

bool ShapeRenderList::draw(GlDisplayListRenderer* renderer, const TransformState& state,
                           const NineSliceRecord* nineSlice) {
  bool ok = true;
  // The draw call stands before ok, so the meshes after a failed one are still drawn.
  for (auto& m : meshes_) ok = m->draw(renderer, state, nineSlice) && ok;
  if (cache) cache->touch(this);
  return ok;
}

void MeshCache::unlink(MeshCacheEntry* e) {
  if (e->cache != this) return;
  (e->older ? e->older->newer : oldest_) = e->newer;
  (e->newer ? e->newer->older : newest_) = e->older;
  e->older = e->newer = nullptr;
  totalSize_ -= e->size;
  e->cache = nullptr;
}

void MeshCache::evict(MeshCacheEntry* e) {
  // Unlinked first, so the callback sees the entry with a null cache and the destructor does not
  // unlink it again.
  unlink(e);
  if (e->evictCallback) e->evictCallback(e->callbackData, e);
  delete e;
}

void MeshCache::insert(MeshCacheEntry* e) {
  if (!e || e->cache) return;
  e->older = newest_;
  e->newer = nullptr;
  (newest_ ? newest_->newer : oldest_) = e;
  newest_ = e;
  e->cache = this;
  totalSize_ += e->size;
  while (totalSize_ > budget_ && oldest_ != newest_) evict(oldest_);
}

void MeshCache::touch(MeshCacheEntry* e) {
  if (!e || e->cache != this) return;
  if (newest_ != e) {
    const uint32_t s = e->size;
    unlink(e);
    // Relinked by hand rather than through insert, so a draw never evicts, even after the budget
    // was lowered.
    e->older = newest_;
    (newest_ ? newest_->newer : oldest_) = e;
    newest_ = e;
    e->cache = this;
    totalSize_ += s;
  }
  e->lastUse = useCounter_++;
}

void MeshCache::clear() {
  // 1. Empty the list at once, so callbacks see an empty cache.
  MeshCacheEntry* e = newest_;
  newest_ = oldest_ = nullptr;
  // 2. Then end every former entry, newest first.
  while (e) {
    MeshCacheEntry* older = e->older;
    totalSize_ -= e->size;
    e->cache = nullptr;
    e->older = e->newer = nullptr;
    if (e->evictCallback) e->evictCallback(e->callbackData, e);
    delete e;
    e = older;
  }
}

size_t MeshCache::entryCount() const {
  size_t n = 0;
  for (MeshCacheEntry* e = newest_; e; e = e->older) ++n;
  return n;
}

}  // namespace qz::gl
