#pragma once
// StageWebView as content sees it where the host makes no web views: not
// supported, and its construction refused with 1001.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/IosStageWebView.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/ValueConversions.h"

namespace qz::test {

/// A stage with the host's web view factory installed, asked from content.
inline void expectStageWebViewRefused() {
  host::WebViewHost webHost;
  host::installStageWebViewFactory(&webHost);
  SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  StageWorld w(swf);
  w.tick();
  inPlayer(w.world.player(), [&] {
    ApiCalls api;
    api.core = w.core();
    api.top = w.top();
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(abc_apilib::kClass_StageWebView)));
    EXPECT_FALSE(valueToBoolean(api.get(cls, "isSupported")));
    Thrown t = w.thrown([&] { api.make(abc_apilib::kClass_StageWebView); });
    EXPECT_EQ(t.className + " " + std::to_string(t.id), "IllegalOperationError 1001");
  });
  host::installStageWebViewFactory(nullptr);
}

}  // namespace qz::test
