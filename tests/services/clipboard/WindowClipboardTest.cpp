// The general clipboard in a window: its text is the desktop's, through
// SDL's clipboard (on SDL's display-less video driver here), in both
// directions, while a clipboard made with new keeps its own text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "platform/sdl2/SdlWindow.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "services/clipboard/PlatformClipboard.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// What the window host installs: the general clipboard's text is the window system's.
class DesktopText final : public clipboard::SystemTextClipboard {
 public:
  // Forwards directly and keeps no copy, so a text set by another program is seen at the next
  // call.
  bool hasText() override { return sdl::Window::hasClipboardText(); }
  std::string text() override { return sdl::Window::clipboardText(); }
  void setText(const std::string& utf8) override { sdl::Window::setClipboardText(utf8); }
};

class WindowClipboardTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    // Has to be set before the window opens, because SDL picks its video driver when video starts;
    // the 1 replaces a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::string error;
    ASSERT_TRUE(window.open(64, 48, "clipboard", error)) << error;
    // Hands out the address of a member, so it must be taken back before the fixture goes away.
    clipboard::setSystemTextClipboard(&desktop);
    // The first check expects no formats, so leftover text has to be gone.
    sdl::Window::setClipboardText("");
  }
  void TearDown() override {
    // Detached before the window closes, so no clipboard call goes through to SDL after that.
    clipboard::setSystemTextClipboard(nullptr);
    window.close();
    unsetenv("SDL_VIDEODRIVER");
    ApiPlayerTest::TearDown();
  }
  template <class Body>
  void asApplication(Body&& body) {
    inPlayer(world.player(), [&] {
      // The scope object makes the application's context current for as long as the body runs.
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl("app:/main.swf", 10, true));
      body();
    });
  }
  ScriptValue general() { return get(objectToValue(top->apiClasses()->get(uint32_t(kClass_Clipboard))), "generalClipboard"); }
  std::string formats(ScriptValue c) { return text(call(get(c, "formats"), "join", {s(",")})); }

  sdl::Window window;
  DesktopText desktop;
};

TEST_F(WindowClipboardTest, TheGeneralClipboardsTextIsTheDesktops) {
  asApplication([&] {
    ScriptValue c = general();
    EXPECT_EQ(formats(c), "");
    EXPECT_TRUE(isNullValue(call(c, "getData", {s("zul:text")}))) << "an empty desktop clipboard reads as null";
    EXPECT_TRUE(valueToBoolean(call(c, "setData", {s("zul:text"), s("7 x 8 = 56")})));
    EXPECT_EQ(sdl::Window::clipboardText(), "7 x 8 = 56");
    // Changes the text behind the clipboard object's back; the read that follows must give this,
    // not the value stored through setData.
    sdl::Window::setClipboardText("from another program");
    EXPECT_EQ(text(call(c, "getData", {s("zul:text")})), "from another program");
    EXPECT_EQ(formats(c), "zul:text");
    call(c, "clearData", {s("zul:text")});
    EXPECT_FALSE(sdl::Window::hasClipboardText());

    // The desktop text was cleared just above, so a store that leaked through to it would show.
    ScriptValue own = make(kClass_Clipboard);
    call(own, "setData", {s("zul:text"), s("private")});
    EXPECT_FALSE(sdl::Window::hasClipboardText()) << "a clipboard made with new keeps its own text";
    EXPECT_EQ(text(call(own, "getData", {s("zul:text")})), "private");
  });
}

}  // namespace
}  // namespace qz
