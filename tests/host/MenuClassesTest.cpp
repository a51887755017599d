// NativeMenu, NativeMenuItem, ContextMenu and ContextMenuItem as script
// sees them: building menus and the errors of bad building, the host's
// presenter behind display, and a chosen item's events travelling from the
// item up through its menus.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "services/windows/MenuClasses.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "display/events/EventDispatcherObject.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/Player.h"
#include "support/player/TestPlayer.h"
#include "vm/runtime/TryFrame.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

struct Presenter : menus::MenuPresenter {
  std::vector<events::EventDispatcherObject*> shown;
  std::vector<std::pair<double, double>> at;
  void showMenu(events::EventDispatcherObject* menu, double x, double y) override {
    shown.push_back(menu);
    at.emplace_back(x, y);
  }
};

// What a guarded piece of script threw. The defaults, an empty class name and id 0, mean that
// nothing was thrown, so a body that unexpectedly succeeds fails the comparison with the expected
// class.
struct Thrown {
  std::string className;
  int32_t id = 0;
};

class MenuClassesTest : public test::ApiPlayerTest {
 protected:
  // Gives the player a presenter before each test body, so menus start out supported; a test that
  // wants a host without menus sets it back to null itself.
  void SetUp() override {
    ApiPlayerTest::SetUp();
    world.player().setMenuPresenter(&presenter);
  }
  // The player holds a plain pointer to a member of this fixture. It is cleared first because the
  // fixture's own members are destroyed before those of its base, which would leave the player
  // pointing at a dead presenter.
  void TearDown() override {
    world.player().setMenuPresenter(nullptr);
    ApiPlayerTest::TearDown();
  }
  // Runs the body under guardScript and copies the error's id and class name out in the handler,
  // so the caller keeps plain C++ values and no script object. When the body finishes normally the
  // handler does not run and the defaults come back.
  Thrown thrown(const std::function<void()>& body) {
    Thrown t;
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* v) {
      t.id = valueToInt32(get(v->value(), "errorID"));
      t.className = text(get(v->value(), "name"));
    });
    return t;
  }
  ScriptValue item(const char* label) { return make(kClass_NativeMenuItem, {s(label)}); }
  ScriptValue menu() { return make(kClass_NativeMenu); }
  /// A listener that logs "tag type target" (the target's label, or "menu").
  ScriptValue logger(const std::string& tag, bool stop = false) {
    // The tag and the stop flag are captured by value because the listener is called long after
    // logger has returned; the log is reached through the fixture.
    return listener([this, tag, stop](ScriptValue e) {
      ScriptValue target = get(e, "target");
      // The label is read with optional because a menu may be the target and has none. For such a
      // target the text is "undefined", as in the line "menu displaying undefined" that the
      // display test expects.
      std::string who = isNullValue(target) ? "null" : text(optional(target, "label"));
      log.push_back(tag + " " + text(get(e, "type")) + " " + who);
      // Stopping comes after the log entry, so a listener that stops the event still shows up in
      // the log itself.
      if (stop) call(e, "stopPropagation");
    });
  }
  void listen(ScriptValue target, const char* type, ScriptValue f) { call(target, "addEventListener", {s(type), f}); }
  // Makes the choice from the host's side: the script value is turned into its native object and
  // handed to selectMenuItem, whose result tells whether the item was chosen.
  bool choose(ScriptValue it) { return menus::selectMenuItem(events::EventDispatcherObject::ofValue(it)); }
  // Joins the labels from last to first, since it empties the array with pop: items a, b, c give
  // "c,b,a". The length is read once before the loop because each pop shortens the array.
  std::string labels(ScriptValue m) {
    std::string out;
    ScriptValue items = get(m, "items");
    int32_t n = valueToInt32(get(items, "length"));
    for (int32_t i = 0; i < n; ++i) out += (i ? "," : "") + text(get(call(items, "pop"), "label"));
    return out;
  }

  Presenter presenter;
  std::vector<std::string> log;
};

TEST_F(MenuClassesTest, ItemsKeepTheirOrderAndBelongToOneMenu) {
  inPlayer(world.player(), [&] {
    ScriptValue m = menu(), other = menu();
    ScriptValue a = item("a"), b = item("b"), c = item("c");
    call(m, "addItem", {a});
    call(m, "addItem", {c});
    // The menu holds a and c at this point, so index 1 puts b between them. The call returns the
    // added item itself.
    EXPECT_EQ(call(m, "addItemAt", {b, intToValue(1)}), b);
    EXPECT_EQ(valueToInt32(get(m, "numItems")), 3);
    EXPECT_EQ(labels(m), "c,b,a") << "items answers a copy (popped here, the menu keeps them)";
    EXPECT_EQ(valueToInt32(get(m, "numItems")), 3);
    EXPECT_EQ(get(b, "menu"), m);
    // Moving a to index 2 turns a, b, c into b, c, a. The index is the item's place after the
    // move, which is why b is then found at 0.
    call(m, "setItemIndex", {a, intToValue(2)});
    EXPECT_EQ(valueToInt32(call(m, "getItemIndex", {a})), 2);
    EXPECT_EQ(call(m, "getItemAt", {intToValue(0)}), b);
    // Adding an item to another menu moves it there.
    call(other, "addItem", {b});
    // With b gone the first menu is c, a. The three checks look at the move from each side: the
    // old menu's count, its containsItem, and the item's own menu property.
    EXPECT_EQ(valueToInt32(get(m, "numItems")), 2);
    EXPECT_FALSE(valueToBoolean(call(m, "containsItem", {b})));
    EXPECT_EQ(get(b, "menu"), other);
    set(c, "name", s("third"));
    // The lookup goes by the name set just before, which differs from the item's label "c".
    EXPECT_EQ(call(m, "getItemByName", {s("third")}), c);
    EXPECT_EQ(call(m, "removeItemAt", {intToValue(0)}), c);
    EXPECT_TRUE(isNullValue(get(c, "menu")));
    // Emptying the menu also has to unlink its items: a was still in it, and its menu property
    // must be null afterwards, just as for an item removed alone.
    call(m, "removeAllItems");
    EXPECT_EQ(valueToInt32(get(m, "numItems")), 0);
    EXPECT_TRUE(isNullValue(get(a, "menu")));
  });
}

TEST_F(MenuClassesTest, SubmenusNameTheirParentAndCopiesAreDeep) {
  inPlayer(world.player(), [&] {
    ScriptValue top = menu(), sub = menu();
    call(sub, "addItem", {item("inner")});
    // addSubmenu makes the item that opens the submenu and returns it. The links then run from the
    // opener to the submenu and from the submenu to the menu holding the opener, not to the
    // opener.
    ScriptValue opener = call(top, "addSubmenu", {sub, s("more")});
    EXPECT_EQ(text(get(opener, "label")), "more");
    EXPECT_EQ(get(opener, "submenu"), sub);
    EXPECT_EQ(get(sub, "parent"), top);
    // A shallow copy would put the same submenu under two openers, though it can name only one
    // parent. So the clone must hold a new submenu whose parent is the clone, with its own item
    // labelled "inner".
    ScriptValue copy = call(top, "clone");
    ScriptValue copiedOpener = call(copy, "getItemAt", {intToValue(0)});
    ScriptValue copiedSub = get(copiedOpener, "submenu");
    EXPECT_NE(copiedSub, sub);
    EXPECT_EQ(get(copiedSub, "parent"), copy);
    EXPECT_EQ(text(get(call(copiedSub, "getItemAt", {intToValue(0)}), "label")), "inner");
    EXPECT_EQ(text(call(item("x"), "toString")),
              "[NativeMenuItem label=x keyEquivalent= keyEquivalentChar=0 keyEquivalentModifiers=]");
  });
}

// One bad call and the error it must raise. The name does double duty: the test picks its
// operation by comparing this text, and the test case is named after it. A name that matches no
// operation throws nothing and so fails its row.
struct BadBuild {
  const char* name;
  const char* errorClass;
  int32_t id;
};

class MenuBuildErrorsTest : public MenuClassesTest, public ::testing::WithParamInterface<BadBuild> {};

TEST_P(MenuBuildErrorsTest, RaisesItsErrorAndLeavesTheMenuAsItWas) {
  const BadBuild& row = GetParam();
  inPlayer(world.player(), [&] {
    // The starting point for each row is m holding a and the opener of sub, and sub holding the
    // opener of deeper. So m has two items, and m is an ancestor of deeper two levels up.
    ScriptValue m = menu(), sub = menu(), deeper = menu();
    ScriptValue a = item("a");
    call(m, "addItem", {a});
    call(m, "addSubmenu", {sub, s("sub")});
    call(sub, "addSubmenu", {deeper, s("deeper")});
    // Copied into a std::string so that the comparisons below compare text; comparing the const
    // char pointer with a literal would compare addresses.
    std::string op = row.name;
    Thrown t = thrown([&] {
      if (op == "addItem null") call(m, "addItem", {kNullObjectValue});
      // With two items, 0 and 1 are taken and 2 is the place after the last, so 3 is the first
      // index that lies beyond the end for an insertion.
      if (op == "addItemAt past the end") call(m, "addItemAt", {item("x"), intToValue(3)});
      if (op == "addItemAt below zero") call(m, "addItemAt", {item("x"), intToValue(-1)});
      if (op == "getItemAt past the end") call(m, "getItemAt", {intToValue(2)});
      if (op == "removeItemAt below zero") call(m, "removeItemAt", {intToValue(-1)});
      if (op == "removeItem of another menu") call(m, "removeItem", {item("x")});
      // Here 2 is already too far, unlike for an insertion: a is in the menu already and can only
      // move between indices 0 and 1.
      if (op == "setItemIndex past the end") call(m, "setItemIndex", {a, intToValue(2)});
      if (op == "addSubmenu null") call(m, "addSubmenu", {kNullObjectValue, s("x")});
      if (op == "a menu as its own submenu") call(m, "addSubmenu", {m, s("x")});
      // This would close a ring: m holds sub, sub holds deeper, and deeper would hold m. Comparing
      // only with the direct parent, sub, would not find it; the whole chain of parents has to be
      // looked at.
      if (op == "an ancestor as a submenu") call(deeper, "addSubmenu", {m, s("x")});
      // The same ring made through the property instead of addSubmenu: a sits in m, so giving a
      // the submenu m puts m inside itself. The setter needs the check as well.
      if (op == "submenu set to the holding menu") set(a, "submenu", m);
    });
    EXPECT_EQ(t.className, row.errorClass);
    EXPECT_EQ(t.id, row.id);
    // The menu must be unchanged after the error, so the checks have to come before the first
    // change. The null parent matters for the ring rows, where a late check would already have
    // linked m to its new parent.
    EXPECT_EQ(valueToInt32(get(m, "numItems")), 2) << "nothing changed";
    EXPECT_EQ(call(m, "getItemAt", {intToValue(0)}), a);
    EXPECT_TRUE(isNullValue(get(m, "parent")));
  });
}

// The expected error follows the kind of mistake: 2007 for null, 2006 for an index out of range,
// 2004 for an item that is not in this menu, and 2150 for a menu that would end up inside itself.
INSTANTIATE_TEST_SUITE_P(Rows, MenuBuildErrorsTest,
                         ::testing::Values(BadBuild{"addItem null", "TypeError", 2007},
                                           BadBuild{"addItemAt past the end", "RangeError", 2006},
                                           BadBuild{"addItemAt below zero", "RangeError", 2006},
                                           BadBuild{"getItemAt past the end", "RangeError", 2006},
                                           BadBuild{"removeItemAt below zero", "RangeError", 2006},
                                           BadBuild{"removeItem of another menu", "ArgumentError", 2004},
                                           BadBuild{"setItemIndex past the end", "RangeError", 2006},
                                           BadBuild{"addSubmenu null", "TypeError", 2007},
                                           BadBuild{"a menu as its own submenu", "ArgumentError", 2150},
                                           BadBuild{"an ancestor as a submenu", "ArgumentError", 2150},
                                           BadBuild{"submenu set to the holding menu", "ArgumentError", 2150}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique within the suite. "addItem null"
                           // becomes "addItem_null".
                           std::string n = info.param.name;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a plain char can hold.
                           for (char& ch : n) ch = std::isalnum(uint8_t(ch)) ? ch : '_';
                           return n;
                         });

TEST_F(MenuClassesTest, AChoiceTravelsFromTheItemUpThroughItsMenusUntilStopped) {
  inPlayer(world.player(), [&] {
    ScriptValue top = menu(), sub = menu();
    ScriptValue leaf = item("leaf");
    call(sub, "addItem", {leaf});
    call(top, "addSubmenu", {sub, s("sub")});
    listen(leaf, "select", logger("item"));
    listen(sub, "select", logger("sub"));
    listen(top, "select", logger("top"));
    EXPECT_TRUE(choose(leaf));
    // Each line ends in "leaf": the event's target stays the chosen item while the event passes
    // through the menus.
    EXPECT_EQ(log, (std::vector<std::string>{"item select leaf", "sub select leaf", "top select leaf"}));
    log.clear();
    // The first menu listener that stops the event keeps it from the menus above.
    listen(sub, "select", logger("sub stopping", true));
    EXPECT_TRUE(choose(leaf));
    // The stopping listener was added to sub after the plain one, so both of them log, in that
    // order, and only top is missing.
    EXPECT_EQ(log, (std::vector<std::string>{"item select leaf", "sub select leaf", "sub stopping select leaf"}));
    log.clear();
    // A disabled item, or a separator, is not chosen.
    set(leaf, "enabled", kFalseValue);
    EXPECT_FALSE(choose(leaf));
    // The second constructor argument makes this item a separator. It is enabled and in no menu,
    // so the false answer has to come from its being a separator.
    EXPECT_FALSE(choose(make(kClass_NativeMenuItem, {s("-"), kTrueValue})));
    EXPECT_TRUE(log.empty());
  });
}

TEST_F(MenuClassesTest, DisplayAnnouncesTheMenuAndHandsItToTheHost) {
  inPlayer(world.player(), [&] {
    // isSupported is a static property, so it is read from the class object. The name top is the
    // fixture's toplevel here; in other tests of this file a local menu of that name hides it.
    ScriptValue cls = objectToValue(top->apiClasses()->get(uint32_t(kClass_NativeMenu)));
    EXPECT_TRUE(valueToBoolean(get(cls, "isSupported")));
    ScriptValue m = menu(), a = item("a");
    call(m, "addItem", {a});
    listen(m, "displaying", logger("menu"));
    listen(a, "displaying", logger("item"));
    // A "preparing" listener may still add an item, which then hears "displaying" too.
    ScriptValue late = item("late");
    listen(m, "preparing", listener([&](ScriptValue) {
      log.push_back("menu preparing");
      call(m, "addItem", {late});
    }));
    listen(late, "displaying", logger("item"));
    call(m, "display", {kNullObjectValue, doubleToValue(core, 12), doubleToValue(core, 34)});
    // The menu hears both of its events before any item hears "displaying", and the items follow
    // in menu order. For late to be included, the items must be gone through after the "preparing"
    // listeners have run.
    EXPECT_EQ(log, (std::vector<std::string>{"menu preparing", "menu displaying undefined", "item displaying a",
                                             "item displaying late"}));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(objectToValue(presenter.shown[0]), m);
    EXPECT_EQ(presenter.at[0], std::make_pair(12.0, 34.0));
    // A host without menus shows nothing and says so.
    world.player().setMenuPresenter(nullptr);
    // isSupported follows the presenter of the moment, not the one present when the class was set
    // up. The display call after it raises nothing and leaves the count of shown menus at one.
    EXPECT_FALSE(valueToBoolean(get(cls, "isSupported")));
    call(m, "display", {kNullObjectValue, doubleToValue(core, 0), doubleToValue(core, 0)});
    EXPECT_EQ(presenter.shown.size(), 1u);
  });
}

TEST_F(MenuClassesTest, AContextMenuItemAlsoSendsMenuItemSelectNamingTheGestureAndTheOwner) {
  inPlayer(world.player(), [&] {
    ScriptValue m = make(kClass_ContextMenu);
    // For a ContextMenuItem the second argument asks for a separator before the item. The item
    // itself is no separator and can therefore be chosen below, unlike a NativeMenuItem made with
    // true in that place.
    ScriptValue it = make(kClass_ContextMenuItem, {s("Hello"), kTrueValue});
    EXPECT_EQ(text(get(it, "caption")), "Hello");
    EXPECT_TRUE(valueToBoolean(get(it, "separatorBefore")));
    EXPECT_FALSE(valueToBoolean(get(it, "isSeparator")));
    call(m, "addItem", {it});
    EXPECT_EQ(valueToInt32(get(get(m, "customItems"), "length")), 1);
    EXPECT_FALSE(isNullValue(get(m, "clipboardItems")));
    ScriptValue owner = make(kClass_Sprite), over = make(kClass_Sprite);
    world.player().setContextMenuOwner(valueObject(owner));
    std::vector<std::string> seen;
    listen(m, "menuSelect", listener([&](ScriptValue e) {
      // Each property that does not match leaves a " ?" in its place, so a failing comparison of
      // the whole list shows which of the two was wrong.
      seen.push_back(text(get(e, "type")) + (get(e, "mouseTarget") == over ? " over" : " ?") +
                     (get(e, "contextMenuOwner") == owner ? " owner" : " ?"));
    }));
    listen(it, "menuItemSelect", listener([&](ScriptValue e) {
      seen.push_back(text(get(e, "type")) + (get(e, "mouseTarget") == over ? " over" : " ?") +
                     (get(e, "contextMenuOwner") == owner ? " owner" : " ?"));
    }));
    listen(it, "select", listener([&](ScriptValue e) { seen.push_back(text(get(e, "type"))); }));
    ScriptValue mouse = make(kClass_MouseEvent, {s("contextMenu")});
    // The menu is told of the gesture from inside a listener, because the mouse event has over as
    // its target while it is being dispatched there.
    call(over, "addEventListener", {s("contextMenu"), listener([&](ScriptValue e) {
                                      call(m, "dispatchContextMenuSelect", {e});
                                    })});
    call(over, "dispatchEvent", {mouse});
    EXPECT_TRUE(valueToBoolean(get(it, "enabled")));
    EXPECT_TRUE(valueToBoolean(get(it, "visible")));
    EXPECT_TRUE(choose(it));
    // "select" comes before "menuItemSelect" although its listener was added later, so the order
    // is that of the two events. The choice is made after the mouse event has ended and still
    // names over, so the gesture's target has to be remembered until then.
    EXPECT_EQ(seen, (std::vector<std::string>{"menuSelect over owner", "select", "menuItemSelect over owner"}));
    world.player().setContextMenuOwner(nullptr);
    world.player().setContextMenuTarget(nullptr);
  });
}

// The root player for constructWorkerPlayer, whose parameters have no place for it. It is set just
// before the worker is created and cleared right after.
test::TestPlayer* gRoot = nullptr;

// Builds the worker in storage supplied by the caller, which must be at least sizeof(TestPlayer),
// the size given in the PlayerFactory. The host pointer is cast unchecked, so createPlayer must be
// passed a StepLog.
Player* constructWorkerPlayer(void* storage, PlayerGlobals* globals, GC* gc, void* host) {
  return new (storage) test::TestPlayer(globals, gc, gRoot, static_cast<test::StepLog*>(host));
}

// A script menu and its platform menu are bound both ways, once: the menu's
// platform menu is made on first need and kept; a platform menu without a
// script menu gets a new NativeMenu, the same one on every later request;
// null stays null. A "select" listener marks the menu, another type does not.
TEST_F(MenuClassesTest, AMenuAndItsPlatformMenuAreBoundBothWaysOnce) {
  inPlayer(world.player(), [&] {
    ScriptValue m = menu();
    auto* native = dynamic_cast<menus::MenuObject*>(valueObject(m));
    ASSERT_NE(native, nullptr);
    // existingPlatformMenu only looks and platformMenu creates, so this check has to come before
    // the first call of the latter.
    EXPECT_EQ(native->existingPlatformMenu(), nullptr) << "made on first need";
    menus::PlatformMenu* p = native->platformMenu();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(native->platformMenu(), p);
    EXPECT_EQ(p->scriptObject(), native);
    EXPECT_EQ(menus::menuObjectForPlatformMenu(p, native), native);
    EXPECT_EQ(menus::menuObjectForPlatformMenu(nullptr, native), nullptr);
    // A platform menu the platform made: wrapped once.
    menus::PlatformMenu* fromPlatform = menus::PlatformMenu::create(world.player().collector());
    events::EventDispatcherObject* wrapper = menus::menuObjectForPlatformMenu(fromPlatform, native);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_NE(wrapper, native);
    EXPECT_EQ(menus::menuObjectForPlatformMenu(fromPlatform, native), wrapper);
    EXPECT_TRUE(isNullValue(get(objectToValue(wrapper), "parent")));
    EXPECT_EQ(valueToInt32(get(objectToValue(wrapper), "numItems")), 0);
    // A platform menu keeps the script menu bound to it until it is bound again: binding the menu to
    // another platform menu leaves the first one's binding whole (the counted field had written into it).
    menus::PlatformMenu* other = menus::PlatformMenu::create(world.player().collector());
    native->bindPlatformMenu(other);
    EXPECT_EQ(p->scriptObject(), native);
    EXPECT_EQ(native->platformMenu(), other);
    EXPECT_EQ(other->scriptObject(), native);
    // A context menu is a menu too.
    EXPECT_NE(dynamic_cast<menus::MenuObject*>(valueObject(make(kClass_ContextMenu))), nullptr);
    // The function is kept in a variable because removeEventListener finds a listener by the same
    // function object; a second call of logger would make a different one.
    ScriptValue f = logger("m");
    listen(m, "change", f);
    EXPECT_FALSE(native->selectMarked());
    listen(m, "select", f);
    EXPECT_TRUE(native->selectMarked());
    call(m, "removeEventListener", {s("select"), f});
    EXPECT_TRUE(native->selectMarked()) << "never cleared";
  });
}


// An item's platform item is made on first need and names the script item
// through its listener: a platform item is wrapped once when it has a
// listener, anew each time when it has none. This platform's items are
// inert (no menu, no submenu); their listener's report of a choice is the
// choice of the script item.
TEST_F(MenuClassesTest, AnItemAndItsPlatformItemAreBoundThroughItsListener) {
  // Both values are used in more than one player block, so they live outside the blocks and are
  // registered with the collector. The roots take their addresses, which is why they start at 0
  // and are assigned later.
  ScriptValue it = 0, m = 0;
  CollectorRoot heldItem(world.player().collector(), &it, sizeof it);
  CollectorRoot heldMenu(world.player().collector(), &m, sizeof m);
  menus::MenuItemListener* listener = nullptr;
  inPlayer(world.player(), [&] {
    it = item("Add");
    auto* native = dynamic_cast<menus::MenuItemObject*>(valueObject(it));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->existingPlatformItem(), nullptr) << "made on first need";
    menus::PlatformMenuItem* p = native->platformItem();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(native->platformItem(), p);
    EXPECT_FALSE(p->isSeparator());
    EXPECT_EQ(p->menu(), nullptr);
    EXPECT_EQ(p->submenu(), nullptr);
    listener = p->listener();
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listener->asMenuItemListener(), listener);
    EXPECT_EQ(listener->scriptItem(), native);
    // Starts as true so that the false expected below proves that the call wrote the flag. The
    // later checks change the expected value from call to call for the same reason.
    bool created = true;
    EXPECT_EQ(menus::menuItemObjectForPlatformItem(p, native, &created), native);
    EXPECT_FALSE(created);
    auto* separator = dynamic_cast<menus::MenuItemObject*>(valueObject(make(kClass_NativeMenuItem, {s("-"), kTrueValue})));
    ASSERT_NE(separator, nullptr);
    EXPECT_TRUE(separator->platformItem()->isSeparator());
    // Platform items the platform made: with a listener, one wrapper; without, a new one each time.
    GC* gc = world.player().collector();
    menus::PlatformMenuItem* heard =
        menus::PlatformMenuItem::create(gc, menus::MenuItemListener::create(gc, &world.player()), false);
    menus::MenuItemObject* wrapper = menus::menuItemObjectForPlatformItem(heard, native, &created);
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(created);
    EXPECT_NE(wrapper, native);
    EXPECT_EQ(wrapper->existingPlatformItem(), heard);
    EXPECT_TRUE(isNullValue(get(objectToValue(wrapper), "label")) || text(get(objectToValue(wrapper), "label")).empty());
    EXPECT_EQ(menus::menuItemObjectForPlatformItem(heard, native, &created), wrapper);
    EXPECT_FALSE(created);
    menus::PlatformMenuItem* silent = menus::PlatformMenuItem::create(gc, nullptr, false);
    menus::MenuItemObject* first = menus::menuItemObjectForPlatformItem(silent, native, &created);
    EXPECT_TRUE(created);
    // Without a listener the platform item has nowhere to name its script item, so a second
    // request cannot find the first wrapper and makes another.
    EXPECT_NE(menus::menuItemObjectForPlatformItem(silent, native, &created), first);
    m = menu();
    call(m, "addItem", {it});
    listen(it, "select", logger("item"));
    listen(m, "select", logger("menu"));
  });
  // The platform's report comes from the host, outside the player.
  EXPECT_TRUE(listener->select(true));
  EXPECT_EQ(log, (std::vector<std::string>{"item select Add", "menu select Add"}));
  log.clear();
  // Setting a property runs script code, so the player is entered again for it, while the
  // listener's report on either side is made from outside.
  inPlayer(world.player(), [&] { set(it, "enabled", kFalseValue); });
  EXPECT_FALSE(listener->select(true)) << "a disabled item is not chosen";
  EXPECT_TRUE(log.empty());
}


TEST(MenuWorkerTest, AWorkersPlayerMakesNoMenusButMayMakeItems) {
  test::PlayerWorld world;
  gRoot = &world.player();
  Player* worker = PlayerHost::createPlayer(&world.globals, nullptr, &world.steps(),
                                            PlayerFactory{sizeof(test::TestPlayer), constructWorkerPlayer});
  gRoot = nullptr;
  ASSERT_NE(worker, nullptr);
  inPlayer(*worker, [&] {
    test::ApiCalls api;
    api.core = test::vmCoreOf(*worker);
    api.top = api.core->makeToplevelForDomain(nullptr);
    for (int32_t cls : {kClass_NativeMenu, kClass_ContextMenu, kClass_ContextMenuItem}) {
      // Both results are reset for each class, so an error from the previous class cannot pass for
      // one of this class when nothing is thrown.
      int32_t id = 0;
      bool illegal = false;
      guardScript(api.core, kTryFrameNative, [&] { api.make(cls, {api.s("x")}); }, [&](ThrownValue* v) {
        id = valueToInt32(api.get(v->value(), "errorID"));
        illegal = api.top->builtinClass(builtinClassIndex(BuiltinClass::IllegalOperationError))->isType(v->value());
      });
      EXPECT_TRUE(illegal) << cls;
      EXPECT_EQ(id, 3731) << cls;
    }
    ScriptValue it = api.make(kClass_NativeMenuItem, {api.s("fine")});
    EXPECT_EQ(api.text(api.get(it, "label")), "fine");
  });
  // The worker was built on the world's globals and step log, so it is destroyed while the world
  // still exists, and only after its player block has been left.
  Player::destroy(worker);
}

}  // namespace
}  // namespace qz
