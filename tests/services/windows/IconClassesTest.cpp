// Icons without platform icons: the plain icon keeps its bitmaps, the
// abstract interactive icon refuses every member, the dock and tray icons
// keep no bitmaps or menu and measure 0, the tray icon keeps its tooltip and
// a window icon the very Array it was given.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Compares how the icon classes treat the bitmaps, sizes and menus a script gives them. The tests
// hand over a small Array from list() and then look at object identity, not just content, to tell
// an icon that keeps the Array from one that answers with a fresh empty one. Calls that are
// expected to fail run inside thrown(), which gives the message as text.
class IconClassesTest : public test::ApiMessagesTest {
 protected:
  // The single entry is a string, so the icons that give this Array back also show that its
  // entries are neither checked nor filtered.
  ScriptValue list() {
    ClassClosure* c = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    ScriptValue argv[1] = {objectToValue(c)};
    ScriptValue a = c->construct(0, argv);
    call(a, "push", {s("not a bitmap")});
    return a;
  }
};

TEST_F(IconClassesTest, TheInteractiveIconRefusesEveryMember) {
  inPlayer(world.player(), [&] {
    ScriptValue icon = make(kClass_InteractiveIcon);
    // The text names the Stage class although an icon is asked; it is compared word for word.
    const std::string refusal = "Error #2071: The Stage class does not implement this property or method.";
    for (const char* member : {"bitmaps", "width", "height"}) {
      EXPECT_EQ(thrown([&] { get(icon, member); }), refusal) << member;
    }
    // Writing is refused with the same error as reading.
    EXPECT_EQ(thrown([&] { set(icon, "bitmaps", list()); }), refusal);
    ScriptValue plain = make(kClass_Icon);
    ScriptValue bitmaps = list();
    set(plain, "bitmaps", bitmaps);
    // Identity is compared, so a copy with equal entries would fail.
    EXPECT_EQ(valueObject(get(plain, "bitmaps")), valueObject(bitmaps)) << "kept unchanged";
  });
}

TEST_F(IconClassesTest, DockAndTrayIconsWithoutAPlatformIconKeepNothingButTheTooltip) {
  inPlayer(world.player(), [&] {
    for (int32_t kind : {kClass_DockIcon, kClass_SystemTrayIcon}) {
      ScriptValue icon = make(kind);
      set(icon, "bitmaps", list());
      ScriptValue read = get(icon, "bitmaps");
      // The Array just set had one entry; reading 0 shows that it was not kept.
      EXPECT_EQ(valueToNumber(get(read, "length")), 0);
      EXPECT_NE(valueObject(get(icon, "bitmaps")), valueObject(read)) << "a new Array each time";
      EXPECT_EQ(valueToNumber(get(icon, "width")), 0);
      EXPECT_EQ(valueToNumber(get(icon, "height")), 0);
      set(icon, "menu", make(kClass_NativeMenu));
      // The menu is dropped in the same way and reads as null, whereas bitmaps read as an empty
      // Array.
      EXPECT_TRUE(isNullValue(get(icon, "menu")));
    }
    ScriptValue dock = make(kClass_DockIcon);
    // A null priority is accepted and the call does nothing a script could see as an error.
    EXPECT_EQ(thrown([&] { call(dock, "bounce", {kNullValue}); }), "");
    ScriptValue tray = make(kClass_SystemTrayIcon);
    set(tray, "tooltip", s("Stars: 12"));
    EXPECT_EQ(text(get(tray, "tooltip")), "Stars: 12");
    // The tooltip above has 9 characters and so lies within this limit.
    EXPECT_EQ(valueToNumber(get(objectToValue(top->apiClasses()->get(uint32_t(kClass_SystemTrayIcon))),
                                "MAX_TIP_LENGTH")),
              63);
  });
}

TEST_F(IconClassesTest, AWindowIconKeepsTheArrayItWasGiven) {
  inPlayer(world.player(), [&] {
    ScriptValue icon = make(kClass_NativeWindowIcon);
    // Null before the first write, unlike the dock and tray icons, whose bitmaps read as an empty
    // Array.
    EXPECT_TRUE(isNullValue(get(icon, "bitmaps")));
    ScriptValue bitmaps = list();
    set(icon, "bitmaps", bitmaps);
    EXPECT_EQ(valueObject(get(icon, "bitmaps")), valueObject(bitmaps));
    EXPECT_EQ(valueToNumber(get(icon, "width")), 0);
  });
}

}  // namespace
}  // namespace qz
