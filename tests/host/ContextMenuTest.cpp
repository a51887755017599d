// The context menu of an interactive object: the "contextMenu" gesture shows
// the object's menu through the host's presenter (unless a listener prevents
// it), names the owner and the object the gesture was over in the menu's
// events, and an editable text field without a menu gets an edit menu whose
// captions come from the runtime's caption file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/windows/MenuClasses.h"
#include "apilib_classes.h"
#include "display/api/DisplayObject.h"
#include "display/api/TextEditQueries.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "display/text/EditStringTable.h"
#include "display/text/RuntimeResources.h"
#include "memory/gc/GC.h"
#include "player/Player.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

struct Presenter : menus::MenuPresenter {
  std::vector<events::EventDispatcherObject*> shown;
  void showMenu(events::EventDispatcherObject* menu, double, double) override { shown.push_back(menu); }
};

// Every node is an editable text field whose selection allows copying only.
struct EditableEverywhere : TextEditQueries {
  bool isRichTextEditor(DisplayNode*) override { return true; }
};

class ContextMenuTest : public test::ApiPlayerTest {
 protected:
  void SetUp() override {
    ApiPlayerTest::SetUp();
    world.player().setMenuPresenter(&presenter);
  }
  void TearDown() override {
    world.player().setMenuPresenter(nullptr);
    world.player().setContextMenuOwner(nullptr);
    world.player().setContextMenuTarget(nullptr);
    setTextEditQueries(nullptr);
    ApiPlayerTest::TearDown();
  }
  ScriptValue gesture() { return make(kClass_MouseEvent, {s("contextMenu"), kTrueValue, kTrueValue}); }
  void listen(ScriptValue target, const char* type, ScriptValue f) { call(target, "addEventListener", {s(type), f}); }

  Presenter presenter;
};

TEST_F(ContextMenuTest, TheGestureShowsTheObjectsMenuOnceAndNamesItsOwner) {
  inPlayer(world.player(), [&] {
    ScriptValue parent = make(kClass_Sprite), child = make(kClass_Sprite);
    call(parent, "addChild", {child});
    ScriptValue parentMenu = make(kClass_ContextMenu), childMenu = make(kClass_ContextMenu);
    set(parent, "contextMenu", parentMenu);
    set(child, "contextMenu", childMenu);
    std::vector<std::string> seen;
    listen(childMenu, "menuSelect", listener([&](ScriptValue e) {
      seen.push_back(std::string(get(e, "mouseTarget") == child ? "over child" : "?") +
                     (get(e, "contextMenuOwner") == child ? " owned by child" : " ?"));
    }));
    call(child, "dispatchEvent", {gesture()});
    // The child's menu shows, and the gesture goes no further: the parent's menu stays hidden.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(objectToValue(presenter.shown[0]), childMenu);
    EXPECT_EQ(objectToValue(world.player().contextMenuOwner()), child);
    EXPECT_EQ(seen, std::vector<std::string>{"over child owned by child"});
    // A listener of the ordinary priority may prevent the menu.
    listen(child, "contextMenu", listener([&](ScriptValue e) { call(e, "preventDefault"); }));
    call(child, "dispatchEvent", {gesture()});
    EXPECT_EQ(presenter.shown.size(), 1u);
  });
}

// The menu's owner and the object the gesture was over stay while the menu
// is shown, though content let go of both: a choice made after the reap at
// the end of the call (which frees what nothing counts) names them still.
TEST_F(ContextMenuTest, AChoiceNamesTheOwnerAndTargetContentLetGoOf) {
  GC* gc = world.player().collector();
  struct Kept {
    GCWeakRef* owner = nullptr;
    GCWeakRef* over = nullptr;
    ScriptObject* item = nullptr;
  } kept;
  CollectorRoot keep(gc, &kept, sizeof kept, CollectorRoot::kStackLike);
  std::vector<std::string> seen;
  auto named = [&](ScriptValue v, GCWeakRef* cell) {
    return isObjectValue(v) && !isNullValue(v) && cell->get() == valueObject(v);
  };
  inPlayer(world.player(), [&] {
    [&]() __attribute__((noinline)) {
      ScriptValue parent = make(kClass_Sprite), child = make(kClass_Sprite);
      call(parent, "addChild", {child});
      ScriptValue menu = make(kClass_ContextMenu);
      ScriptValue item = make(kClass_ContextMenuItem, {s("Pick")});
      call(menu, "addItem", {item});
      set(parent, "contextMenu", menu);
      listen(item, "menuItemSelect", listener([&](ScriptValue e) {
        seen.push_back(std::string(named(get(e, "contextMenuOwner"), kept.owner) ? "owner" : "?") +
                       (named(get(e, "mouseTarget"), kept.over) ? " over" : " ?"));
      }));
      call(child, "dispatchEvent", {gesture()});
      ASSERT_EQ(presenter.shown.size(), 1u);
      kept.owner = gc->weakRefFor(valueObject(parent));
      kept.over = gc->weakRefFor(valueObject(child));
      kept.item = valueObject(item);
    }();
  });
  inPlayer(world.player(), [&] {
    gc->collect();
    ASSERT_NE(kept.owner->get(), nullptr) << "the shown menu's owner stays";
    ASSERT_NE(kept.over->get(), nullptr);
    EXPECT_TRUE(menus::selectMenuItem(events::EventDispatcherObject::ofValue(objectToValue(kept.item))));
    EXPECT_EQ(seen, std::vector<std::string>{"owner over"});
  });
}

TEST_F(ContextMenuTest, AContainerWithoutAMenuAndAnObjectWithNoneShowNothing) {
  inPlayer(world.player(), [&] {
    ScriptValue sprite = make(kClass_Sprite);
    call(sprite, "dispatchEvent", {gesture()});
    ScriptValue button = make(kClass_SimpleButton);
    EXPECT_TRUE(isNullValue(get(button, "contextMenu")));
    call(button, "dispatchEvent", {gesture()});
    EXPECT_TRUE(presenter.shown.empty());
    EXPECT_EQ(world.player().contextMenuOwner(), nullptr);
  });
}

TEST_F(ContextMenuTest, AnEditableTextFieldGetsAClipboardMenuFromCurrentContent) {
  EditableEverywhere editable;
  setTextEditQueries(&editable);
  inPlayer(world.player(), [&] {
    ScriptValue field = make(kClass_SimpleButton);
    ScriptValue menu = get(field, "contextMenu");
    ASSERT_FALSE(isNullValue(menu));
    EXPECT_TRUE(valueToBoolean(get(menu, "clipboardMenu")));
    ScriptValue items = get(menu, "clipboardItems");
    // Off the stage no text has the edit focus: only select all is offered.
    EXPECT_EQ(text(get(items, "copy")) + text(get(items, "paste")) + text(get(items, "selectAll")), "falsefalsetrue");
    EXPECT_EQ(get(field, "contextMenu"), menu) << "made once, then kept";
  });
}

TEST_F(ContextMenuTest, OlderContentGetsTheEditMenuCaptionedFromTheRuntimesResources) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("qz-captions-" + std::to_string(::getpid()));
  fs::create_directories(folder / "ru.lproj");
  std::ofstream(folder / "ru.lproj" / "ContentUIText.xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<asf>"
         "<str name=\"EDIT__CUT\"><val>\xD0\x92\xD1\x8B\xD1\x80\xD0\xB5\xD0\xB7\xD0\xB0\xD1\x82\xD1\x8C</val></str>"
         "<str name=\"EDIT__COPY\"><val>Copy</val></str><str name=\"EDIT__SELECT_ALL\"><val>All</val></str>"
         "</asf>\n";
  setRuntimeResources(folder.string(), {"ru-RU"});
  EditStringTable::releaseInstance();
  EditableEverywhere editable;
  setTextEditQueries(&editable);
  inPlayer(world.player(), [&] {
    SecurityContext* nine = world.player().securityRegistry().contextForUrl("http://old.example.test/a.swf", 9, true);
    CurrentSecurityContextScope scope(&world.player(), nine);
    ScriptValue field = make(kClass_SimpleButton);
    ScriptValue menu = get(field, "contextMenu");
    ASSERT_FALSE(isNullValue(menu));
    ASSERT_EQ(valueToInt32(get(menu, "numItems")), 5);
    std::string captions, enabled;
    for (int32_t i = 0; i < 5; ++i) {
      ScriptValue item = call(menu, "getItemAt", {intToValue(i)});
      captions += (i ? "|" : "") + text(get(item, "label"));
      enabled += valueToBoolean(get(item, "enabled")) ? "1" : "0";
    }
    EXPECT_EQ(captions, "\xD0\x92\xD1\x8B\xD1\x80\xD0\xB5\xD0\xB7\xD0\xB0\xD1\x82\xD1\x8C|Copy|||All")
        << "a caption the file lacks is empty";
    EXPECT_EQ(enabled, "00001");
    // The gesture shows it; the owner is the field.
    call(field, "dispatchEvent", {gesture()});
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(objectToValue(presenter.shown[0]), menu);
    EXPECT_EQ(objectToValue(world.player().contextMenuOwner()), field);
    // Choosing select all runs its command (no window here, so nothing is pressed) and nothing throws.
    EXPECT_TRUE(menus::selectMenuItem(events::EventDispatcherObject::ofValue(call(menu, "getItemAt", {intToValue(4)}))));
  });
  EditStringTable::releaseInstance();
  setRuntimeResources({}, {});
  fs::remove_all(folder);
}

struct ResourceRow {
  std::vector<std::string> files;  // relative paths present
  std::vector<std::string> languages;
  std::string found;  // relative path found, empty for none
};

class RuntimeResourcesTest : public ::testing::TestWithParam<ResourceRow> {};

TEST_P(RuntimeResourcesTest, FindsTheFolderFirstThenEachLanguageThenEnglish) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("qz-bundle-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  for (const std::string& f : GetParam().files) {
    fs::create_directories((folder / f).parent_path());
    std::ofstream(folder / f) << "x";
  }
  setRuntimeResources(folder.string(), GetParam().languages);
  std::string path = runtimeResourcePath("ContentUIText", "xml");
  EXPECT_EQ(path, GetParam().found.empty() ? std::string() : (folder / GetParam().found).string());
  EXPECT_EQ(runtimeResourcePath("../ContentUIText", "xml"), "") << "a name cannot leave the folder";
  setRuntimeResources({}, {});
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RuntimeResourcesTest,
    ::testing::Values(
        ResourceRow{{"ContentUIText.xml", "ru.lproj/ContentUIText.xml"}, {"ru"}, "ContentUIText.xml"},
        ResourceRow{{"de_DE.lproj/ContentUIText.xml", "ru.lproj/ContentUIText.xml"}, {"fr", "ru-RU", "de-DE"},
                    "ru.lproj/ContentUIText.xml"},
        ResourceRow{{"de_DE.lproj/ContentUIText.xml", "de.lproj/ContentUIText.xml"}, {"de-DE"},
                    "de_DE.lproj/ContentUIText.xml"},
        ResourceRow{{"en.lproj/ContentUIText.xml"}, {"fr"}, "en.lproj/ContentUIText.xml"},
        ResourceRow{{"fr.lproj/Other.xml"}, {"fr"}, ""}));

}  // namespace
}  // namespace qz
