// The host's displays of rendering modes 3 and 4: made over the main
// context of API 2 or 3, refused with the fallback's log line without one
// or when their drawable cannot be made.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ios/DirectStageDisplay.h"
#include "host/ios/GlContexts.h"
#include "host/ios/GpuStageDisplay.h"
#include "host/ios/StageSurface.h"
#include "platform/eagl/EaglContext.h"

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

}  // namespace
}  // namespace qz::host
