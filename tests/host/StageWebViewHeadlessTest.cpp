// Without a display the host makes no web views: StageWebView says it is
// not supported and refuses construction with 1001, and nothing of the
// web engine starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/IosStageWebView.h"
#include "platform/webkit/WebKitView.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

TEST(StageWebViewHeadlessTest, WithoutADisplayNoWebViewIsSupportedOrMade) {
  // The first question of the process decides; this file's process asks it without a display (the
  // caller's is given back after, for the tests that run in the same process).
  const char* named = std::getenv("DISPLAY");
  const std::string display = named ? named : "";
  unsetenv("DISPLAY");
  host::WebViewHost webHost;
  host::installStageWebViewFactory(&webHost);
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  test::StageWorld w(swf);
  w.tick();
  test::inPlayer(w.world.player(), [&] {
    test::ApiCalls api;
    api.core = w.core();
    api.top = w.top();
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(abc_apilib::kClass_StageWebView)));
    EXPECT_FALSE(valueToBoolean(api.get(cls, "isSupported")));
    test::Thrown t = w.thrown([&] { api.make(abc_apilib::kClass_StageWebView); });
    EXPECT_EQ(t.className + " " + std::to_string(t.id), "IllegalOperationError 1001");
  });
  EXPECT_FALSE(webkit::webViewsAvailable());
  host::installStageWebViewFactory(nullptr);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace qz
