// Without a display the host makes no web views: StageWebView says it is
// not supported and refuses construction with 1001, and nothing of the
// web engine starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/webkit/WebKitView.h"
#include "support/player/StageWebViewRefused.h"

namespace qz {
namespace {

TEST(StageWebViewHeadlessTest, WithoutADisplayNoWebViewIsSupportedOrMade) {
  // The first question of the process decides; this file's process asks it without a display (the
  // caller's is given back after, for the tests that run in the same process).
  const char* named = std::getenv("DISPLAY");
  const std::string display = named ? named : "";
  unsetenv("DISPLAY");
  test::expectStageWebViewRefused();
  EXPECT_FALSE(webkit::webViewsAvailable());
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
}  // namespace qz
