#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/ios/GlContexts.h"
#include "host/ios/Host3DDevices.h"
#include "platform/eagl/EaglContext.h"

namespace qz::host {
namespace {

// A device whose GL offers contexts up to `maxApi` (0: none at all), made
// by the real stand-in so that every context can draw.
GlContexts::ContextMaker deviceUpTo(int maxApi) {
  return [maxApi](int api, const eagl::Context* share) -> std::unique_ptr<eagl::Context> {
    if (api > maxApi) return nullptr;
    return eagl::Context::create(api, share);
  };
}

struct EngineCase {
  int32_t requested;
  int deviceMaxApi;
  int32_t engine;
  int32_t mainApi;
  int32_t displayMode;
};

class MainContextTest : public ::testing::TestWithParam<EngineCase> {};

TEST_P(MainContextTest, FallsBackFromApi3To2ToTheCpu) {
  const EngineCase& c = GetParam();
  GlContexts gl(deviceUpTo(c.deviceMaxApi));
  EXPECT_EQ(gl.createMain(c.requested), c.engine);
  EXPECT_EQ(gl.engineType(), c.engine);
  EXPECT_EQ(gl.mainApi(), c.mainApi);
  EXPECT_EQ(gl.displayContextMode(), c.displayMode);
  // The main context is current once made.
  EXPECT_EQ(eagl::Context::current() != nullptr, c.mainApi != 0);
  if (c.mainApi >= 2) {
    EXPECT_NE(GlContexts::describeCurrent().find("OpenGL ES"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MainContextTest,
    ::testing::Values(EngineCase{4, 3, 4, 3, 2},  // direct
                      EngineCase{4, 2, 4, 2, 2},  // direct without API 3 keeps its type
                      EngineCase{3, 3, 3, 2, 2},  // gpu asks for API 2 only
                      EngineCase{1, 3, 1, 0, 0},  // CPU, with no context
                      EngineCase{0, 3, 1, 0, 0},  // anything else is CPU
                      EngineCase{4, 1, 1, 0, 0},  // no API 2 or 3: CPU after all
                      EngineCase{3, 0, 1, 0, 0}   // no context at all still runs
                      ));

// The CPU engine asks the device for no context at all: nothing draws with
// one, and the software GL's driver costs its memory once a context exists.
TEST(GlContextsTest, TheCpuEngineAsksForNoContext) {
  for (int32_t requested : {0, 1, 2}) {
    std::vector<int> asked;
    GlContexts gl([&](int api, const eagl::Context* share) {
      asked.push_back(api);
      return eagl::Context::create(api, share);
    });
    EXPECT_EQ(gl.createMain(requested), 1);
    EXPECT_TRUE(asked.empty()) << "engine " << requested << " asked for an API " << asked.front() << " context";
    EXPECT_EQ(gl.mainContext(), nullptr);
    EXPECT_FALSE(gl.makeMainCurrent());
  }
}

// Whether the process has a GL driver mapped (the software one is some 50 MB resident).
bool glDriverLoaded() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find("_dri.so") != std::string::npos || line.find("libgallium") != std::string::npos) return true;
  }
  return false;
}

// A CPU player's run, launch to teardown, never opens the GL display: the
// driver stays out of the process. In a process of its own (a fresh
// re-run of this program), since any earlier test may have loaded it.
TEST(GlContextsDeathTest, ACpuPlayerLoadsNoGlDriver) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          GlContexts gl;
          gl.createMain(1);
          GlContexts::yieldCurrent();
          MainContextScope scope(&gl);
        }
        _exit(glDriverLoaded() ? 1 : 0);  // no exit handlers (nor a leak check) in the child
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GlContextsTest, TheOffscreenContextDrawsIntoItsOwnTarget) {
  GlContexts gl;
  ASSERT_EQ(gl.createMain(4), 4) << "the surfaceless EGL display gives no API 3 context";
  ASSERT_TRUE(gl.createOffscreen()) << gl.lastError();
  EXPECT_EQ(gl.offscreenApi(), 3);
  EXPECT_EQ(gl.offscreenWidth(), GlContexts::kOffscreenSize);
  EXPECT_EQ(gl.offscreenHeight(), GlContexts::kOffscreenSize);
  // The offscreen context is current with its framebuffer bound.
  eagl::clearColour(1.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(eagl::readPixel(199, 199), 0xFF0000FFu);

  gl.releaseOffscreen();
  EXPECT_FALSE(gl.hasOffscreen());
  EXPECT_EQ(eagl::Context::current(), nullptr);
  EXPECT_EQ(gl.offscreenWidth(), 0);
}

TEST(GlContextsTest, TheOffscreenContextOfAGpuPlayerIsApi2AndACpuPlayerHasNone) {
  GlContexts gpu;
  ASSERT_EQ(gpu.createMain(3), 3);
  ASSERT_TRUE(gpu.createOffscreen()) << gpu.lastError();
  EXPECT_EQ(gpu.offscreenApi(), 2);

  GlContexts cpu;
  EXPECT_EQ(cpu.createMain(1), 1);
  EXPECT_FALSE(cpu.createOffscreen());
  EXPECT_FALSE(cpu.hasOffscreen());
}

// A render target the GL calls incomplete fails the context instead of
// leaving a context that draws into nothing.
class IncompleteTargetTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(IncompleteTargetTest, FailsTheOffscreenContext) {
  GlContexts gl;
  ASSERT_EQ(gl.createMain(4), 4);
  gl.setOffscreenSize(GetParam());
  EXPECT_FALSE(gl.createOffscreen());
  EXPECT_NE(gl.lastError().find("incomplete"), std::string::npos) << gl.lastError();
  EXPECT_FALSE(gl.hasOffscreen());
  EXPECT_EQ(eagl::Context::current(), nullptr);
  // The main context is untouched and can be made current again.
  EXPECT_EQ(gl.mainApi(), 3);

  EXPECT_TRUE(gl.makeMainCurrent());

  gl.setOffscreenSize(GlContexts::kOffscreenSize);
  EXPECT_TRUE(gl.createOffscreen()) << gl.lastError();
  GlContexts::yieldCurrent();
  EXPECT_EQ(eagl::Context::current(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sizes, IncompleteTargetTest, ::testing::Values(0, 1 << 20));

}  // namespace
}  // namespace qz::host

namespace qz::host {
namespace {

// The main context stays current through a scope and the scopes and 3D
// layers inside it; at the end the thread gets back what it had.
TEST(MainContextScopeTest, KeepsTheMainContextCurrentAndGivesBackThePrevious) {
  GlContexts gl;
  if (gl.createMain(4) != 4) GTEST_SKIP() << "no OpenGL ES 3 context here";
  GlContexts::yieldCurrent();
  std::unique_ptr<eagl::Context> other = eagl::Context::create(3, gl.mainContext());
  ASSERT_NE(other, nullptr);
  {
    MainContextScope frame(&gl);
    ASSERT_TRUE(frame.current());
    EXPECT_EQ(eagl::Context::current(), gl.mainContext());
    {
      MainContextScope inner(&gl);
      EXPECT_TRUE(inner.current());
    }
    EXPECT_EQ(eagl::Context::current(), gl.mainContext()) << "the inner scope switched nothing";
    // A 3D device's calls inside the frame: the context stays current.
    HostStage3DLayer layer(&gl);
    bool forced = false;
    ASSERT_TRUE(layer.acquire(forced));
    EXPECT_TRUE(forced) << "the first use finds state the device did not set";
    layer.releaseAcquire();
    EXPECT_EQ(eagl::Context::current(), gl.mainContext());
    ASSERT_TRUE(layer.acquire(forced));
    EXPECT_FALSE(forced);
    layer.releaseAcquire();
    // Work inside that left another context current does not leak it.
    ASSERT_TRUE(other->makeCurrent());
  }
  EXPECT_EQ(eagl::Context::current(), nullptr) << "nothing was current before the frame";
  // Outside a frame a 3D call switches to the main context and yields after.
  HostStage3DLayer layer(&gl);
  bool forced = false;
  ASSERT_TRUE(layer.acquire(forced));
  EXPECT_EQ(eagl::Context::current(), gl.mainContext());
  layer.releaseAcquire();
  EXPECT_EQ(eagl::Context::current(), nullptr);
  // A scope over a thread that had another context gives that one back.
  std::unique_ptr<eagl::Context> before = eagl::Context::create(3, gl.mainContext());
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(before->makeCurrent());
  {
    MainContextScope frame(&gl);
    EXPECT_EQ(eagl::Context::current(), gl.mainContext());
  }
  EXPECT_EQ(eagl::Context::current(), before.get());
  GlContexts::yieldCurrent();
}

}  // namespace
}  // namespace qz::host
