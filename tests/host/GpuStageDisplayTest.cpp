// The host's displays of rendering modes 3 and 4: made over the main
// context of API 2 or 3, refused with the fallback's log line without one
// or when their drawable cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "host/ios/GpuStageDisplay.h"
#include "host/ios/StageSurface.h"
#include "platform/eagl/EaglContext.h"
#include "render/driver/VideoSurface.h"
#include "render/raster/CpuBitmapSurface.h"

namespace qz::host {
namespace {

TEST(GpuStageDisplay, WithoutAContextOfApiTwoTheCpuDrawsWithALogLine) {
  // A device that offers API 1 only.
  GlContexts contexts([](int api, const eagl::Context* share) -> std::unique_ptr<eagl::Context> {
    return api == 1 ? eagl::Context::create(1, share) : nullptr;
  });
  EXPECT_EQ(contexts.createMain(3), 1);
  StageSurface surface;
  surface.resize(64, 48);
  std::string why;
  EXPECT_EQ(GpuStageDisplay::open(&contexts, &surface, 4, why), nullptr);
  EXPECT_EQ(why, "rendering mode 3 unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU");
  EXPECT_EQ(GpuStageDisplay::open(nullptr, &surface, 4, why), nullptr);
  EXPECT_FALSE(why.empty());
  // Mode 4 the same: the CPU composes, with its own line.
  EXPECT_EQ(DirectStageDisplay::open(&contexts, &surface, 1, why), nullptr);
  EXPECT_EQ(why, "rendering mode 4 unavailable (no OpenGL ES 2 or 3 context): rendering on the CPU");
}

TEST(GpuStageDisplay, ADrawableThatCannotBeMadeFallsBackToo) {
  GlContexts contexts;
  if (contexts.createMain(3) != 3 || contexts.mainApi() < 2) GTEST_SKIP() << "no OpenGL ES 2 context here";
  // An empty stage has no drawable storage: its framebuffer is incomplete.
  StageSurface empty;
  std::string why;
  EXPECT_EQ(GpuStageDisplay::open(&contexts, &empty, 4, why), nullptr);
  EXPECT_NE(why.find("rendering mode 3 unavailable ("), std::string::npos) << why;
  EXPECT_NE(why.find("): rendering on the CPU"), std::string::npos) << why;
  StageSurface surface;
  surface.resize(64, 48);
  std::unique_ptr<GpuStageDisplay> display = GpuStageDisplay::open(&contexts, &surface, 4, why);
  ASSERT_NE(display, nullptr) << why;
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(DirectStageDisplay::open(&contexts, &empty, 1, why), nullptr);
  EXPECT_NE(why.find("rendering mode 4 unavailable ("), std::string::npos) << why;
  std::unique_ptr<DirectStageDisplay> direct = DirectStageDisplay::open(&contexts, &surface, 1, why);
  ASSERT_NE(direct, nullptr) << why;
  EXPECT_TRUE(direct->drawing());
}

// A stage video's surface on the GPU displays is their GL display
// context's; a display whose frame failed hands out none, so the display
// context makes the CPU surface.
TEST(GpuStageDisplay, TheDisplaysHandOutTheirGlVideoSurfaces) {
  StageSurface surface;
  surface.resize(64, 48);
  std::vector<uint32_t> pixels(64 * 48);
  const PresentBuffer out{pixels.data(), 64, 48, 64};
  GlContexts contexts;
  if (contexts.createMain(3) != 3 || contexts.mainApi() < 2) GTEST_SKIP() << "no OpenGL ES 2 context here";
  std::string why;
  std::unique_ptr<GpuStageDisplay> gpu = GpuStageDisplay::open(&contexts, &surface, 1, why);
  ASSERT_NE(gpu, nullptr) << why;
  EXPECT_TRUE(gpu->drawing());
  std::unique_ptr<VideoSurface> video = gpu->createVideoSurface();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->surfaceKind(), VideoSurface::kGpuKind);
  video.reset();
  std::unique_ptr<DirectStageDisplay> direct = DirectStageDisplay::open(&contexts, &surface, 1, why);
  ASSERT_NE(direct, nullptr) << why;
  DirectScreenSurface directScreen(nullptr, SurfaceSize{64, 48}, out, direct.get());
  video = directScreen.createVideoSurface();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->surfaceKind(), VideoSurface::kGpuKind);
  video.reset();
  // A direct display whose frame failed leaves stage video to the CPU.
  StageSurface resized;
  resized.resize(64, 48);
  std::unique_ptr<DirectStageDisplay> stopped = DirectStageDisplay::open(&contexts, &resized, 1, why);
  ASSERT_NE(stopped, nullptr) << why;
  resized.resize(0, 0);  // no drawable of that size can be made: the next upload stops the display
  auto screenPixels = CpuBitmapSurface::create(64, 48, kPixelPremultiplied32);
  ASSERT_TRUE(screenPixels && screenPixels->ensurePixels());
  stopped->rasterPainted(*screenPixels, SRECT{0, 64, 0, 48});
  ASSERT_FALSE(stopped->drawing());
  DirectScreenSurface stoppedScreen(nullptr, SurfaceSize{64, 48}, out, stopped.get());
  EXPECT_EQ(stoppedScreen.createVideoSurface(), nullptr);
}

}  // namespace
}  // namespace qz::host
