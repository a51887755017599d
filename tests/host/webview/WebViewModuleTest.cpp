// The web view's module: the toolkit, the web engine and libsoup are mapped
// only once a process asks for web views with a display named, never by the
// per-tick pump, without a display, or in the application's session; the
// module is found beside the binary holding the loader, whatever the working
// folder; where it is missing no view is made (StageWebView is not supported
// and its construction is refused with 1001, as without a display). What is
// mapped can only be seen in a fresh process, so those checks run in a child
// (this program started again with one test selected and its mode in the
// environment).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/window/XServer.h"
#include "platform/webkit/WebKitModule.h"
#include "platform/webkit/WebKitView.h"
#include "support/ChildProcess.h"
#include "support/player/StageWebViewRefused.h"

namespace qz {
namespace {

constexpr const char* kWebViewModuleMode = "QZ_WEBVIEW_MODULE_CHILD";
// What only the module brings, and the module itself.
const char* const kToolkitLibraries[] = {"libwebkit2gtk-4.1", "libgtk-3", "libsoup-3", "libjavascriptcoregtk",
                                         webkit::kWebKitModuleFile};

using test::folderOf;
using test::mappedPath;
using test::ownProgram;
using test::runCommand;

// The toolkit's libraries mapped now, as one line.
std::string toolkitMapped() {
  const std::string maps = test::processMaps();
  std::string found;
  for (const char* name : kToolkitLibraries)
    if (maps.find(name) != std::string::npos) found += std::string(found.empty() ? "" : " ") + name;
  return found;
}

struct PageLog final : webkit::WebViewDelegate {
  int finished = 0, failed = 0;
  bool decideNavigation(const webkit::NavigationAction&) override { return true; }
  void provisionalNavigationStarted() override {}
  void navigationFinished() override { ++finished; }
  void navigationFailed(const webkit::LoadError&) override { ++failed; }
  void serverTrustFailed(const std::string&) override {}
  void scriptAlert(const std::string&) override {}
  bool scriptConfirm(const std::string&) override { return false; }
  std::optional<std::string> scriptPrompt(const std::string&, const std::string&) override { return std::nullopt; }
};

// The child's half. "lazy" and "missing" run with a display named, "headless" without.
TEST(WebViewModuleChild, MapsTheToolkitOnlyForAWebView) {
  const char* mode = std::getenv(kWebViewModuleMode);
  if (!mode) GTEST_SKIP() << "started by the tests below in a process of its own";
  const std::string m = mode;
  EXPECT_EQ(toolkitMapped(), "");
  // The host's tick pumps the views' events before any view was asked for.
  webkit::pumpWebViewEvents();
  EXPECT_FALSE(webkit::pumpWebViewEventsUntil([] { return false; }, 10));
  EXPECT_FALSE(webkit::webKitModuleOpened());
  EXPECT_EQ(toolkitMapped(), "");
  if (m == "headless") {
    EXPECT_FALSE(webkit::webViewsAvailable());
    PageLog page;
    EXPECT_EQ(webkit::WebKitView::create(&page, true, ""), nullptr);
    EXPECT_EQ(toolkitMapped(), "");
    return;
  }
  if (m == "missing") {
    test::expectStageWebViewRefused();
    EXPECT_FALSE(webkit::webViewsAvailable());
    PageLog page;
    EXPECT_EQ(webkit::WebKitView::create(&page, true, ""), nullptr);
    EXPECT_EQ(webkit::keyvalForKey(40, ""), 0u);
    webkit::pumpWebViewEvents();
    EXPECT_EQ(toolkitMapped(), "");
    return;
  }
  ASSERT_EQ(m, "lazy");
  ASSERT_TRUE(webkit::webViewsAvailable());
  EXPECT_TRUE(webkit::webKitModuleOpened());
  EXPECT_EQ(mappedPath(webkit::kWebKitModuleFile), webkit::webKitModulePath(0));
  EXPECT_NE(mappedPath("libgtk-3"), "");
  PageLog page;
  std::unique_ptr<webkit::WebKitView> view = webkit::WebKitView::create(&page, true, "");
  ASSERT_NE(view, nullptr);
  view->loadData("<html><head><title>From the module</title></head><body>page</body></html>", "text/html",
                 "http://module.invalid/");
  ASSERT_TRUE(webkit::pumpWebViewEventsUntil([&] { return page.finished + page.failed > 0; }, 60000));
  EXPECT_EQ(page.failed, 0);
  EXPECT_EQ(view->title(), "From the module");
  EXPECT_EQ(view->url(), "http://module.invalid/");
  // X11's key symbols: Return, and a letter's own code.
  EXPECT_EQ(webkit::keyvalForKey(40, ""), 0xff0du);
  EXPECT_EQ(webkit::keyvalForKey(4, "a"), uint32_t('a'));
  view.reset();
  webkit::shutDownWebViews();
}

class WebViewModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside the program: a hard link to it must be on the same file system.
    std::string templ = folderOf(ownProgram()) + "webview-module-XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    dir_ = buffer.data();
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/run' '" + dir_ + "/cwd'").c_str()), 0);
  }
  void TearDown() override {
    if (!dir_.empty()) {
      EXPECT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }
  }
  // Runs the child test in `mode`, `display` its DISPLAY (none when empty), with `prefix` before the program's
  // path (the dynamic loader and its options), in the folder cwd/; expects it ran in full and passed.
  void expectChildPasses(const std::string& mode, const std::string& display, const std::string& prefix,
                         const std::string& program) {
    const std::string environment = "env -u WAYLAND_DISPLAY " +
                                    (display.empty() ? std::string("-u DISPLAY ") : "DISPLAY=" + display + " ") +
                                    kWebViewModuleMode + "=" + mode + " ";
    int rc = 0;
    const std::string output = runCommand("cd '" + dir_ + "/cwd' && " + environment + prefix + "'" + program +
                                              "' --gtest_filter=WebViewModuleChild.*",
                                          dir_ + "/child.txt", &rc);
    test::expectChildPassed(rc, output);
  }
  bool startDisplay() {
    std::string error;
    if (x_.start(error)) return true;
    ADD_FAILURE() << error;
    return false;
  }
  std::string dir_;
  test::XServer x_;
};

TEST_F(WebViewModuleTest, TheToolkitIsMappedOnlyOnceWebViewsAreAskedFor) {
  if (!startDisplay()) return;
  expectChildPasses("lazy", x_.display, "", ownProgram());
}

TEST_F(WebViewModuleTest, WithoutADisplayTheModuleIsNeverOpened) { expectChildPasses("headless", "", "", ownProgram()); }

TEST_F(WebViewModuleTest, WithoutTheModuleBesideTheLoaderNoWebViewIsMade) {
  // The binary holding the loader, linked into a folder without the module; the working folder holds a module
  // that works, and must not be used.
  const std::string module = webkit::webKitModulePath(0);
  ASSERT_EQ(access(module.c_str(), R_OK), 0) << module;
  ASSERT_EQ(link(module.c_str(), (dir_ + "/cwd/" + webkit::kWebKitModuleFile).c_str()), 0);
  const std::string program = ownProgram();
  const std::string moved = dir_ + "/run/program";
  ASSERT_EQ(link(program.c_str(), moved.c_str()), 0) << program;
  std::string prefix;
  test::moveRuntimeLibrary(module, program, dir_ + "/run", &prefix);
  if (HasFatalFailure()) return;
  if (!startDisplay()) return;
  expectChildPasses("missing", x_.display, prefix, moved);
}

TEST_F(WebViewModuleTest, TheModuleIsLookedForBesideTheLoaderWhateverTheWorkingFolder) {
  const std::string module = webkit::webKitModulePath(0);
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module[0], '/');
  EXPECT_TRUE(module.ends_with(std::string("/") + webkit::kWebKitModuleFile));
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((dir_ + "/cwd").c_str()), 0);
  const std::string elsewhere = webkit::webKitModulePath(0), install = webkit::webKitModulePath(1);
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(elsewhere, module);
  // The install's module folder, the decoder module's, relative to the same binary's folder.
  EXPECT_TRUE(install.starts_with(folderOf(module))) << install;
  EXPECT_TRUE(install.ends_with(std::string("/") + webkit::kWebKitModuleFile)) << install;
  EXPECT_TRUE(webkit::webKitModulePath(2).empty());
}

TEST_F(WebViewModuleTest, WhatIsNoModuleOfOursIsRefused) {
  std::vector<test::NoModulePath> rows;
  test::noModulePaths(dir_, webkit::kWebKitModuleFile, &rows);
  if (HasFatalFailure()) return;
  for (const auto& row : rows) EXPECT_EQ(webkit::openWebKitModule(row.path), nullptr) << row.what;
  EXPECT_NE(webkit::openWebKitModule(webkit::webKitModulePath(0)), nullptr);
}

#ifdef QZ_APP_HOST
// The application's program links none of the toolkit's libraries, and its session maps none, a display named
// or not (the dynamic loader's own account of every library it loads).
TEST_F(WebViewModuleTest, TheApplicationLinksAndMapsNoToolkit) {
  int rc = 0;
  const std::string linked = runCommand(std::string("ldd '") + QZ_APP_HOST + "'", dir_ + "/ldd.txt", &rc);
  ASSERT_EQ(rc, 0) << linked;
  ASSERT_NE(linked.find("libc.so"), std::string::npos) << linked;
  for (const char* name : kToolkitLibraries) EXPECT_EQ(linked.find(name), std::string::npos) << name << "\n" << linked;
  if (!startDisplay()) return;
  const std::string loaded =
      runCommand("cd '" + dir_ + "/cwd' && env DISPLAY=" + x_.display + " LD_DEBUG=libs '" + QZ_APP_HOST +
                     "' --headless --size 640x400 --frames 30 --data-dir '" + dir_ + "/data' '" QZ_APP_BUNDLE_DIR "'",
                 dir_ + "/session.txt", &rc);
  EXPECT_EQ(rc, 0) << loaded.substr(loaded.size() > 4000 ? loaded.size() - 4000 : 0);
  // The loader's account was written.
  ASSERT_NE(loaded.find("calling init:"), std::string::npos) << loaded.substr(0, 2000);
  for (const char* name : kToolkitLibraries) EXPECT_EQ(loaded.find(name), std::string::npos) << name;
}
#endif

}  // namespace
}  // namespace qz
