// The photo library and camera classes: what is supported on a machine
// without a camera, construction is checked, every operation meets its
// permission first, and the browse options keep what a picker would need.
// (The operations themselves: tests/media/camera/CameraRollTest.cpp.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "player/platform/HeadlessPlatform.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"

namespace qz {
namespace {

// Runs camera-class scripts under a chosen content URL and compares the resulting property values,
// events and thrown errors as text. A body passed to `as` executes inside the player with that
// URL's security context, so the same constructor call can succeed for one URL and be refused for
// the other. Two things outside the script decide the remaining answers: the player's platform,
// which supplies the permission state, and the replaceable capture device lister, which is swapped
// before a body runs and restored after it.
constexpr const char* kApplication = "app:/main.swf";
constexpr const char* kWeb = "http://a.example/main.swf";

class CameraClassesTest : public test::ApiMessagesTest {
 protected:
  /// Runs `body` in the player as code of the content at `url`.
  void as(const char* url, const std::function<void()>& body) {
    // The scope object lives exactly as long as this lambda, so the URL's context is current only
    // while `body` runs. Script calls that depend on the caller's sandbox have to be made inside
    // `body`.
    test::inPlayer(world.player(), [&] {
      CurrentSecurityContextScope scope(&world.player(),
                                        world.player().securityRegistry().contextForUrl(url, 30, true));
      body();
    });
  }
  ScriptValue classOf(int32_t index) { return objectToValue(top->apiClasses()->get(uint32_t(index))); }
  // Gives the error as "Name: message", so an expectation on it checks the error's class as well
  // as its wording.
  std::string named(const std::function<void()>& body) { return thrown(body, Form::NameAndMessage); }
  /// The message of a PermissionError that `body` throws; empty for anything else.
  std::string permissionError(const std::function<void()>& body) {
    // `out` stays empty both when nothing is thrown and when another kind of error is thrown.
    // Comparing with a non-empty message therefore proves the class and the text together.
    std::string out;
    ClassClosure* cls = top->apiClasses()->get(uint32_t(abc_apilib::kClass_PermissionError));
    guardScript(core, kTryFrameNative, body, [&](ThrownValue* t) {
      if (cls->isType(t->value())) out = text(get(t->value(), "message"));
    });
    return out;
  }
  ScriptValue rect(double x, double y, double w, double h) {
    return make(abc_apilib::kClass_Rectangle, {doubleToValue(core, x), doubleToValue(core, y), doubleToValue(core, w),
                                               doubleToValue(core, h)});
  }
};

// The permission states and notification styles as class constants; the
// device classes' answers compare equal to them.
TEST_F(CameraClassesTest, PermissionStatesAndNotificationStylesAreClassConstantsAndPermissionErrorsSayWhat) {
  as(kApplication, [&] {
    const struct {
      int32_t cls;
      const char* name;
      const char* value;
    } rows[] = {
        {abc_apilib::kClass_PermissionStatus, "UNKNOWN", "unknown"},
        {abc_apilib::kClass_PermissionStatus, "GRANTED", "granted"},
        {abc_apilib::kClass_PermissionStatus, "DENIED", "denied"},
        {abc_apilib::kClass_PermissionStatus, "ONLY_WHEN_IN_USE", "onlyWhenInUse"},
        {abc_apilib::kClass_NotificationStyle, "ALERT", "alert"},
        {abc_apilib::kClass_NotificationStyle, "SOUND", "sound"},
        {abc_apilib::kClass_NotificationStyle, "BADGE", "badge"},
    };
    for (const auto& r : rows) EXPECT_EQ(text(get(classOf(r.cls), r.name)), r.value) << r.name;
    ScriptValue status = get(classOf(abc_apilib::kClass_CameraRoll), "permissionStatus");
    EXPECT_EQ(text(status), text(get(classOf(abc_apilib::kClass_PermissionStatus), "UNKNOWN")));
    EXPECT_FALSE(isNullValue(make(abc_apilib::kClass_PermissionStatus)));
    EXPECT_FALSE(isNullValue(make(abc_apilib::kClass_NotificationStyle)));
    // The id passed as second argument is readable through `errorID` but does not show up in
    // `toString`, which quotes only the message.
    ScriptValue error = make(abc_apilib::kClass_PermissionError, {s("x"), intToValue(3800)});
    EXPECT_EQ(text(call(error, "toString")), "PermissionError: 'x'");
    EXPECT_EQ(valueToInt32(get(error, "errorID")), 3800);
  });
}

// A plain function, so that its address can be given to the device lister hook; the empty vector
// stands for a machine with no cameras, whatever hardware the test runs on.
std::vector<std::unique_ptr<platform::CaptureDevice>> noCameras() { return {}; }

TEST_F(CameraClassesTest, WithoutCameraOnlyTheRollIsSupportedAndEveryOperationNeedsItsPermission) {
  // The replacement outlives this test unless it is undone, hence the nullptr call at the end. The
  // checks in between are EXPECTs, which let a failing test carry on to that call.
  platform::setCaptureDeviceLister(&noCameras);
  as(kApplication, [&] {
    ScriptValue roll = classOf(abc_apilib::kClass_CameraRoll), ui = classOf(abc_apilib::kClass_CameraUI);
    EXPECT_TRUE(valueToBoolean(get(roll, "supportsAddBitmapData")));
    EXPECT_TRUE(valueToBoolean(get(roll, "supportsBrowseForImage")));
    EXPECT_FALSE(valueToBoolean(get(ui, "isSupported")));
    // Nobody keeps permissions on this platform.
    EXPECT_EQ(text(get(roll, "permissionStatus")), "unknown");
    EXPECT_EQ(text(get(ui, "permissionStatus")), "unknown");

    ScriptValue cameraRoll = make(abc_apilib::kClass_CameraRoll);
    std::string heard;
    call(cameraRoll, "addEventListener", {s("permissionStatus"), listener([&](ScriptValue e) {
           heard += text(get(e, "status"));
         })});
    call(cameraRoll, "requestPermission");
    // `heard` is read straight after the request, so the status event has to be dispatched during
    // `requestPermission` itself, not on a later frame. It also has to come once: a second event
    // would give "unknownunknown".
    EXPECT_EQ(heard, "unknown");
    ScriptValue bitmap = make(abc_apilib::kClass_BitmapData, {intToValue(2), intToValue(2)});
    EXPECT_EQ(permissionError([&] { call(cameraRoll, "addBitmapData", {bitmap}); }),
              "Error #3800: This call requires CameraRoll permission.");
    EXPECT_EQ(permissionError([&] { call(cameraRoll, "browseForImage"); }),
              "Error #3800: This call requires CameraRoll permission.");

    ScriptValue camera = make(abc_apilib::kClass_CameraUI);
    // No permission is granted here, yet the wrong media type gives an ArgumentError: the type is
    // checked before the permission. The valid "video" below passes that check and is stopped by
    // the permission instead.
    EXPECT_EQ(named([&] { call(camera, "launch", {s("IMAGE")}); }),
              "ArgumentError: Error #2004: One of the parameters is invalid.")
        << "the media type is compared exactly";
    EXPECT_EQ(permissionError([&] { call(camera, "launch", {s("video")}); }),
              "Error #3800: This call requires CameraUI permission.");
    // The camera's listener appends to the same string, so the roll's answer has to be removed
    // first.
    heard.clear();
    call(camera, "addEventListener", {s("permissionStatus"), listener([&](ScriptValue e) {
           heard += text(get(e, "status"));
         })});
    call(camera, "requestPermission");
    EXPECT_EQ(heard, "unknown");
  });
  as(kWeb, [&] {
    for (int32_t index : {abc_apilib::kClass_CameraRoll, abc_apilib::kClass_CameraUI,
                          abc_apilib::kClass_CameraRollBrowseOptions}) {
      EXPECT_EQ(named([&] { make(index); }),
                "SecurityError: Error #3205: Only application-sandbox content can access this feature.");
    }
  });
  platform::setCaptureDeviceLister(nullptr);
}

// With the permissions granted, each operation gets past its checks; the argument checks come first. (What a
// save writes touches the user's Pictures folder: it is tested with a folder of the test's own.)
TEST_F(CameraClassesTest, GrantedOperationsCheckTheirArguments) {
  struct Granting final : HeadlessPlatform {
    // Answers 562 whatever permission is asked about, so both the roll and the camera count as
    // permitted; scripts read this value as "granted".
    int32_t permissionStatus(int32_t) override { return 562; }
  };
  world.player().setPlatform(std::make_unique<Granting>());
  platform::setCaptureDeviceLister(&noCameras);
  as(kApplication, [&] {
    EXPECT_EQ(text(get(classOf(abc_apilib::kClass_CameraRoll), "permissionStatus")), "granted");
    ScriptValue cameraRoll = make(abc_apilib::kClass_CameraRoll), camera = make(abc_apilib::kClass_CameraUI);
    std::string heard;
    call(camera, "addEventListener", {s("error"), listener([&](ScriptValue e) {
           heard += text(get(e, "errorID")) + ":" + text(get(e, "text")) + " ";
         })});
    // With the permission granted and no device listed, the launch reports its failure as an error
    // event and does not throw. The listener ends each entry with a space, so "2014:unavailable "
    // also shows that exactly one event arrived.
    call(camera, "launch", {s("image")});
    EXPECT_EQ(heard, "2014:unavailable ");
    EXPECT_EQ(named([&] { call(cameraRoll, "addBitmapData", {kNullObjectValue}); }),
              "TypeError: Error #2007: Parameter bitmapData must be non-null.");
    ScriptValue bitmap = make(abc_apilib::kClass_BitmapData, {intToValue(2), intToValue(2)});
    // A disposed bitmap is still a non-null object, so it gets past the null check above and is
    // refused by a separate one, with its own error number.
    call(bitmap, "dispose");
    EXPECT_EQ(named([&] { call(cameraRoll, "addBitmapData", {bitmap}); }), "ArgumentError: Error #2015: Invalid BitmapData.");
  });
  platform::setCaptureDeviceLister(nullptr);
}

// Origins are rounded by their edges, not by their size: x 10.4 becomes 10, the right edge 10.4 +
// 30.2 = 40.6 becomes 41, and the width is 41 - 10 = 31, where rounding 30.2 alone would give 30.
// For the height, the bottom edge is clamped to 1073741823, and less the top edge 21 that leaves
// 1073741802.
TEST_F(CameraClassesTest, BrowseOptionsKeepTheirSizeAndOrigin) {
  as(kApplication, [&] {
    ScriptValue o = make(abc_apilib::kClass_CameraRollBrowseOptions);
    EXPECT_EQ(valueToNumber(get(o, "width")), 0);
    EXPECT_EQ(text(call(get(o, "origin"), "toString")), "(x=0, y=0, w=0, h=0)");
    // The setters are stored as functions so that each runs, and may throw, inside the loop's
    // guarded call and not while the table is being built.
    struct Row {
      const char* name;
      std::function<void()> body;
      const char* error;  // empty: accepted
    } rows[] = {
        {"width -1", [&] { set(o, "width", intToValue(-1)); }, "Error #2004: One of the parameters is invalid."},
        {"width NaN", [&] { set(o, "width", doubleToValue(core, NAN)); }, "Error #2004: One of the parameters is invalid."},
        {"height infinite", [&] { set(o, "height", doubleToValue(core, INFINITY)); }, ""},
        {"width 100", [&] { set(o, "width", intToValue(100)); }, ""},
        {"origin negative width", [&] { set(o, "origin", rect(0, 0, -1, 1)); }, "Error #2004: One of the parameters is invalid."},
        {"origin NaN", [&] { set(o, "origin", rect(NAN, 0, 1, 1)); }, "Error #2004: One of the parameters is invalid."},
        {"origin", [&] { set(o, "origin", rect(10.4, 20.6, 30.2, 2e9)); }, ""},
    };
    // The rows run in order on the one object `o`, so the accepted values remain for the checks
    // after the loop; adding or moving an accepted row changes what those must expect.
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      // Without a form argument, `thrown` gives the message without the error's class name, and an
      // empty string when nothing was thrown, which is how the accepted rows pass.
      EXPECT_EQ(thrown(row.body), row.error);
    }
    EXPECT_EQ(valueToNumber(get(o, "width")), 100) << "refused values change nothing";
    // Infinity is a legal size and is kept as it is, unlike NaN and negative numbers, which are
    // refused; the clamping below applies to the origin only.
    EXPECT_TRUE(std::isinf(valueToNumber(get(o, "height"))));
    // Whole numbers, the far edge clamped.
    EXPECT_EQ(text(call(get(o, "origin"), "toString")), "(x=10, y=21, w=31, h=1073741802)");
    EXPECT_NE(valueObject(get(o, "origin")), valueObject(get(o, "origin"))) << "a new rectangle each time";
  });
}

}  // namespace
}  // namespace qz
