// Services this platform does not offer, as scripts probe them: the
// authoring bridges refuse after checking their arguments, the product
// manager answers false and checks the names of what it would download, the
// installer installs nothing and the updater always refuses.
#include <gtest/gtest.h>

#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::inPlayer;

// Probes services that have nothing behind them here and pins down the exact error or neutral
// value a script receives. A table of rows drives the static members of the authoring bridges; the
// arguments of a row decide whether the null check or the feature refusal answers. The plain tests
// cover the product manager, the installer and the updater, which can be instantiated but have no
// effect. Statics go through cls(), instance members through make().
class SmallServicesTest : public test::ApiMessagesTest {
 protected:
  ScriptValue cls(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
};

struct BridgeRow {
  // Becomes the test's name. It is kept apart from `member` because installActions occurs in two
  // rows and gtest needs unique names.
  const char* name;
  int32_t cls;
  const char* member;
  int argc;  // arguments given, each null unless `named` says which are texts
  // One flag for the whole row: with argc 2, true calls with ("a", "a") and false with (null,
  // null). With argc 0 it has no effect.
  bool texts;
  const char* expected;
};

class AuthoringBridgeTest : public SmallServicesTest, public ::testing::WithParamInterface<BridgeRow> {};

TEST_P(AuthoringBridgeTest, ChecksItsArgumentsThenRefuses) {
  inPlayer(world.player(), [&] {
    const BridgeRow& r = GetParam();
    ScriptValue a = r.texts ? s("a") : kNullValue;
    std::string message = thrown([&] {
      // The three forms cover argc 0 to 2. Another count would make no call and leave the message
      // empty, which fails against the expected text.
      if (r.argc == 0) call(cls(r.cls), r.member);
      if (r.argc == 1) call(cls(r.cls), r.member, {a});
      if (r.argc == 2) call(cls(r.cls), r.member, {a, a});
    });
    EXPECT_EQ(message, r.expected);
  });
}

// Shared by the rows below and by the actionsList check, so the wording is kept in one place.
constexpr const char* kAuthoring = "Error #2013: Feature can only be used in Pryle Authoring.";

// The rows show the order of the checks: installActions with two texts gets as far as #2013, while
// with two nulls it stops at #2007 for the name.
INSTANTIATE_TEST_SUITE_P(
    Rows, AuthoringBridgeTest,
    ::testing::Values(BridgeRow{"getProperty", kClass_XMLUI, "getProperty", 1, true, kAuthoring},
                      BridgeRow{"setProperty", kClass_XMLUI, "setProperty", 2, true, kAuthoring},
                      BridgeRow{"accept", kClass_XMLUI, "accept", 0, false, kAuthoring},
                      BridgeRow{"cancel", kClass_XMLUI, "cancel", 0, false, kAuthoring},
                      BridgeRow{"install", kClass_CustomActions, "installActions", 2, true, kAuthoring},
                      // The name is named even when the data is null too.
                      BridgeRow{"installNulls", kClass_CustomActions, "installActions", 2, false,
                                "Error #2007: Parameter name must be non-null."},
                      BridgeRow{"uninstallNull", kClass_CustomActions, "uninstallActions", 1, false,
                                "Error #2007: Parameter name must be non-null."},
                      BridgeRow{"getActions", kClass_CustomActions, "getActions", 1, true, kAuthoring}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmallServicesTest, CustomActionsHasNoInstancesAndNoList) {
  inPlayer(world.player(), [&] {
    // The constructor refuses with an error of its own, #2012, so the members of this class are
    // reached through the class object.
    EXPECT_EQ(thrown([&] { make(kClass_CustomActions); }), "Error #2012: CustomActions class cannot be instantiated.");
    EXPECT_EQ(thrown([&] { get(cls(kClass_CustomActions), "actionsList"); }), kAuthoring);
  });
}

TEST_F(SmallServicesTest, TheProductManagerIsAllowedButDoesNothing) {
  inPlayer(world.player(), [&] {
    EXPECT_TRUE(valueToBoolean(get(cls(kClass_ProductManager), "isAllowed")));
    ScriptValue pm = make(kClass_ProductManager, {s("game"), booleanToValue(true)});
    EXPECT_FALSE(valueToBoolean(get(pm, "running")));
    EXPECT_FALSE(valueToBoolean(get(pm, "installed")));
    EXPECT_TRUE(isNullValue(get(pm, "installedVersion")));
    EXPECT_FALSE(valueToBoolean(call(pm, "launch")));
    ClassClosure* arrayClass = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
    // Slot 0 holds the class itself and is not counted as an argument, so construct(0, argv) makes
    // an empty Array.
    ScriptValue argv[1] = {objectToValue(arrayClass)};
    ScriptValue dirs = arrayClass->construct(0, argv);
    call(dirs, "push", {s("a"), s("b")});
    // The inner check runs inside the guarded body, so this line tests two things: that download
    // returns without an error, and that it returns false.
    EXPECT_EQ(thrown([&] { EXPECT_FALSE(valueToBoolean(call(pm, "download", {s("x"), s("c"), dirs}))); }), "");
    // A dot, a slash and a non-ASCII character each make the second argument unacceptable, while
    // the plain "c" above passed.
    for (const char* bad : {"c.swf", "a/b", "\xC3\xA9"}) {
      // The error carries an empty message. Comparing the message alone could not tell it from no
      // error, so the form with the class name is needed.
      EXPECT_EQ(thrown([&] { call(pm, "download", {s("x"), s(bad), dirs}); }, Form::NameAndMessage), "ArgumentError: ")
          << bad;
    }
    // The folder list is checked as well: the same "x" and "c" passed before, so this refusal
    // comes from the added "..".
    call(dirs, "push", {s("..")});
    EXPECT_EQ(thrown([&] { call(pm, "download", {s("x"), s("c"), dirs}); }, Form::NameAndMessage), "ArgumentError: ");
    // Letters of both cases, digits, a hyphen and an underscore pass, and the text comes back
    // unchanged; the empty text passes too.
    EXPECT_EQ(text(call(pm, "validate", {s("Abc-12_z")})), "Abc-12_z");
    EXPECT_EQ(text(call(pm, "validate", {s("")})), "");
  });
}

TEST_F(SmallServicesTest, NothingIsInstalledOrUpdated) {
  inPlayer(world.player(), [&] {
    ScriptValue installer = make(kClass_ApplicationInstaller);
    // install returns without an error, and isInstalled still reads false afterwards.
    call(installer, "install");
    EXPECT_FALSE(valueToBoolean(get(installer, "isInstalled")));
    EXPECT_TRUE(isNullValue(call(cls(kClass_ApplicationInstaller), "iconDigest", {kNullValue})));
    EXPECT_EQ(text(get(cls(kClass_ApplicationInstallerMode), "SHORTCUTS_ONLY")), "shortcuts_only");
    EXPECT_FALSE(valueToBoolean(get(cls(kClass_Updater), "isSupported")));
    ScriptValue updater = make(kClass_Updater);
    // The refusal has no error number, and the null first argument is not reported.
    EXPECT_EQ(thrown([&] { call(updater, "update", {kNullValue, s("2.0")}); }),
              "This method is not supported in this profile.");
  });
}

}  // namespace
}  // namespace qz
