#include <gtest/gtest.h>

#include "host/ios/AppController.h"
#include "render/gl/stage3d/GlContextScope.h"

namespace qz {
namespace {

// The controller's gate answers the GL context scopes from the
// application's background state.
TEST(HostGpuGate, RefusesGpuWorkInTheBackgroundOnly) {
  {
    HostOptions options;
    AppController app(options, true, [](const std::string&) {});
    gl::GpuUseGate* gate = gl::gpuUseGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(gate->gpuWorkAllowed());
    app.willResignActive();
    EXPECT_TRUE(gate->gpuWorkAllowed()) << "inactive is not background";
    app.didEnterBackground();
    EXPECT_TRUE(app.inBackground());
    EXPECT_FALSE(gate->gpuWorkAllowed());
    // No player runs: the refusal reaches no script.
    gate->refuseBackgroundUse();
    app.didBecomeActive();
    EXPECT_FALSE(app.inBackground());
    EXPECT_TRUE(gate->gpuWorkAllowed());
  }
  EXPECT_EQ(gl::gpuUseGate(), nullptr) << "the gate goes with its controller";
}

}  // namespace
}  // namespace qz
