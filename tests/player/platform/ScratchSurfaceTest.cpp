/*
 * Exercises a slot that keeps one scratch surface and lends it to one borrower at a time. The slot
 * asks a factory to make, clear and free surfaces, and the recording factory logs those calls and
 * counts live surfaces, so the tests see reuse and ownership from outside. A borrower must release
 * before the next acquire can succeed.
 */
#include "player/platform/ScratchSurface.h"

#include <gtest/gtest.h>

#include <string>

namespace qz {
namespace {

// Brings in the base constructors and makes the width-corrupting hook callable from the tests.
struct TestSurface final : ScratchSurface {
  using ScratchSurface::ScratchSurface;
  using ScratchSurface::corruptWidthForTest;
};

struct RecordingFactory final : ScratchSurfaceFactory {
  ScratchSurface* createScratchSurface(const void* renderer, int32_t w, int32_t h, int32_t format) override {
    // Logged before the refusal check, so a refused make still leaves its entry while live stays
    // unchanged.
    log += "make " + std::to_string(w) + "x" + std::to_string(h) + " ";
    if (refuse) return nullptr;
    ++live;
    return new TestSurface(renderer, w, h, format);
  }
  void clearScratchSurface(ScratchSurface*) override { log += "clear "; }
  void destroyScratchSurface(ScratchSurface* s) override {
    log += "free ";
    --live;
    delete s;
  }
  std::string log;
  int live = 0;
  bool refuse = false;
};

TEST(ScratchSurfaceTest, OneBorrowerAtATime) {
  RecordingFactory factory;
  ScratchSurfaceSlot slot(&factory);
  int renderer = 0;
  ScratchSurface* s = slot.acquire(&renderer, 100, 50, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(slot.acquire(&renderer, 10, 10, 1), nullptr);
  slot.release();
  // The kept 100x50 surface has room for 10x10, so it comes back. The log holds one clear for two
  // successful loans: a new surface is lent without a clear call and a reused one is cleared
  // first. The refused acquire in between called nothing.
  EXPECT_EQ(slot.acquire(&renderer, 10, 10, 1), s);
  EXPECT_EQ(factory.log, "make 100x50 clear ");
}

TEST(ScratchSurfaceTest, ReusedOnlyForTheSameRendererFormatAndRoom) {
  struct Row {
    int rendererIndex;
    int32_t width, height, format;
    bool reused;
  };
  const Row rows[] = {
      {0, 100, 50, 1, true},  {0, 101, 50, 1, false}, {0, 100, 51, 1, false},
      {0, 100, 50, 2, false}, {1, 100, 50, 1, false}, {0, 1, 1, 1, true},
  };
  int renderers[2] = {};
  for (const Row& row : rows) {
    RecordingFactory factory;
    {
      // The slot lives in an inner scope so that it ends before the factory and the live count can
      // be read after its destructor ran.
      ScratchSurfaceSlot slot(&factory);
      ASSERT_NE(slot.acquire(&renderers[0], 100, 50, 1), nullptr);
      slot.release();
      ScratchSurface* second = slot.acquire(&renderers[row.rendererIndex], row.width, row.height, row.format);
      ASSERT_NE(second, nullptr);
      // Reuse is told by the factory's calls: a surface made after the first
      // one was freed may well get the freed one's address.
      size_t makes = 0;
      for (size_t at = factory.log.find("make "); at != std::string::npos; at = factory.log.find("make ", at + 1)) ++makes;
      EXPECT_EQ(makes, row.reused ? 1u : 2u) << row.width << "x" << row.height << " " << row.format << ": " << factory.log;
      EXPECT_EQ(factory.live, 1);
      // A reused surface keeps its own size: asking for 1x1 still gives a width of 100, so
      // borrowers can't take the width as the one they asked for.
      EXPECT_EQ(second->width(), row.reused ? 100 : row.width);
    }
    EXPECT_EQ(factory.live, 0);  // the slot frees what it keeps
  }
}

TEST(ScratchSurfaceTest, AFailedMakeLendsNothing) {
  RecordingFactory factory;
  ScratchSurfaceSlot slot(&factory);
  factory.refuse = true;
  int renderer = 0;
  EXPECT_EQ(slot.acquire(&renderer, 4, 4, 1), nullptr);
  // A failed make must not leave the slot marked as lent, or the retry below would be refused.
  EXPECT_FALSE(slot.inUse());
  factory.refuse = false;
  EXPECT_NE(slot.acquire(&renderer, 4, 4, 1), nullptr);
}

TEST(ScratchSurfaceDeathTest, ACorruptKeptSurfaceEndsTheProcess) {
  RecordingFactory factory;
  ScratchSurfaceSlot slot(&factory);
  int renderer = 0;
  auto* s = static_cast<TestSurface*>(slot.acquire(&renderer, 8, 8, 1));
  slot.release();
  // Damaged after the release, while the slot keeps the surface; the next acquire has to notice
  // before lending it again.
  s->corruptWidthForTest(4096);
  EXPECT_DEATH(slot.acquire(&renderer, 8, 8, 1), "");
}

}  // namespace
}  // namespace qz
