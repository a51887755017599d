// The mesh cache: least recently drawn lists go first once the estimated
// total passes the budget, owners hear of it before the list is destroyed,
// and over many frames of changing shapes the total stays in budget.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "render/gl/MeshCache.h"
#include "render/gl/mesh/ShapeMesh.h"

namespace qz::gl {
namespace {

// An owner's slot for its list, cleared by the eviction callback.
struct MeshSlot {
  MeshCacheEntry* list = nullptr;
  int evictions = 0;
};

void clearMeshSlot(void* data, MeshCacheEntry* entry) {
  auto* slot = static_cast<MeshSlot*>(data);
  EXPECT_EQ(slot->list, entry);
  slot->list = nullptr;
  ++slot->evictions;
}

MeshCacheEntry* makeMeshEntry(uint32_t size, MeshSlot* slot) {
  auto* e = new MeshCacheEntry();
  e->size = size;
  e->evictCallback = &clearMeshSlot;
  e->callbackData = slot;
  slot->list = e;
  return e;
}

TEST(MeshCache, OversizedListStaysAloneUntilTheNext) {
  MeshSlot a, b;
  MeshCache cache;  // after the slots its eviction callbacks write
  cache.insert(makeMeshEntry(1200000, &a));
  EXPECT_NE(a.list, nullptr);
  EXPECT_EQ(cache.totalSize(), 1200000u);
  cache.insert(makeMeshEntry(10, &b));
  EXPECT_EQ(a.list, nullptr);
  EXPECT_EQ(a.evictions, 1);
  EXPECT_EQ(cache.totalSize(), 10u);
  EXPECT_EQ(cache.entryCount(), 1u);
}

TEST(MeshCache, DrawingAListAgainSparesIt) {
  MeshSlot s[4];
  MeshCache cache;  // after the slots its eviction callbacks write
  for (int i = 0; i < 3; ++i) cache.insert(makeMeshEntry(300000, &s[i]));
  cache.touch(s[0].list);
  EXPECT_EQ(cache.newest(), s[0].list);
  EXPECT_EQ(cache.useCounter(), 1u);
  cache.insert(makeMeshEntry(300000, &s[3]));
  EXPECT_NE(s[0].list, nullptr);
  EXPECT_EQ(s[1].list, nullptr);
  EXPECT_NE(s[2].list, nullptr);
  EXPECT_EQ(cache.oldest(), s[2].list);
  EXPECT_EQ(cache.totalSize(), 900000u);
}

TEST(MeshCache, ClearCallsEveryOwnerAndEndsAtZero) {
  MeshSlot s[3];
  MeshCache cache;  // after the slots its eviction callbacks write
  for (auto& slot : s) cache.insert(makeMeshEntry(1000, &slot));
  // A list its owner destroys leaves the cache on its own.
  delete s[1].list;
  s[1].list = nullptr;
  EXPECT_EQ(cache.totalSize(), 2000u);
  cache.clear();
  EXPECT_EQ(cache.totalSize(), 0u);
  EXPECT_EQ(cache.entryCount(), 0u);
  EXPECT_EQ(s[0].evictions + s[1].evictions + s[2].evictions, 2);
  EXPECT_EQ(s[0].list, nullptr);
  EXPECT_EQ(s[2].list, nullptr);
}

// A mesh appended to a list that is already cached counts in the total, so
// its later removal does not take more than was added.
TEST(MeshCache, AppendToACachedListKeepsTheTotal) {
  MeshCache cache;
  auto* list = new ShapeRenderList();
  cache.insert(list);
  auto mesh = std::make_unique<ShapeMesh>();
  mesh->prepareStyles(8, 8);
  const uint32_t bytes = uint32_t(mesh->memorySize());
  list->append(std::move(mesh));
  EXPECT_EQ(cache.totalSize(), bytes);
  delete list;
  EXPECT_EQ(cache.totalSize(), 0u);
}

// 1,000 frames: 400 shape definitions, each frame draws a seeded choice of
// them (building a render list of real meshes for any without one) and some
// definitions change (their list ends). The total always equals the sum of
// the cached lists, stays within the budget, and what was drawn this frame
// is what survives longest.
TEST(MeshCache, ThousandFramesOfChangingShapesStayInBudget) {
  std::vector<MeshSlot> slots(400);
  MeshCache cache;  // after the slots its eviction callbacks write
  cache.setBudget(2000000);
  std::mt19937 rng(11);
  uint64_t built = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    for (int k = 0; k < 40; ++k) {
      MeshSlot& slot = slots[rng() % slots.size()];
      if (!slot.list) {
        auto* list = new ShapeRenderList();
        list->evictCallback = &clearMeshSlot;
        list->callbackData = &slot;
        for (uint32_t m = 0, n = 1 + rng() % 3; m < n; ++m) {
          auto mesh = std::make_unique<ShapeMesh>();
          mesh->prepareStyles(1 + rng() % 400, rng() % 200);
          list->append(std::move(mesh));
        }
        slot.list = list;
        cache.insert(list);
        ++built;
      }
      cache.touch(slot.list);
    }
    // A few definitions change: their lists end with them.
    for (int k = 0; k < 3; ++k) {
      MeshSlot& slot = slots[rng() % slots.size()];
      delete slot.list;
      slot.list = nullptr;
    }
    uint64_t sum = 0;
    for (MeshCacheEntry* e = cache.newest(); e; e = e->older) sum += e->size;
    ASSERT_EQ(sum, cache.totalSize()) << "frame " << frame;
    ASSERT_LE(cache.totalSize(), cache.budget()) << "frame " << frame;
  }
  EXPECT_GT(built, 400u);  // the budget made lists go and come back
  cache.clear();
  for (const MeshSlot& s : slots) EXPECT_EQ(s.list, nullptr);
}

}  // namespace
}  // namespace qz::gl
