// StageWebView's script side over a recording platform view: the
// constructor's media setting, the checks of every member before the
// platform is asked, the view port's rounding and limits, the listener's
// reports as events, the stage's hidden sprite, and dispose finishing on
// the next timer pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "api/webview/StageWebViewClasses.h"
#include "apilib_classes.h"
#include "StageWorld.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "player/Player.h"
#include "player/PlayerTimers.h"
#include "player/PlayerVmCore.h"
#include "memory/gc/Rooted.h"
#include "render/bitmap/api/BitmapDataObject.h"
#include "support/DeadStack.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::StageWorld;

// Every call the script side makes, in order.
struct WebViewCallLog {
  // One string per call, holding a short name and, where it matters, the arguments after a colon.
  // joined() puts single spaces between them, so one comparison checks both what was called and in
  // which order, and an empty log gives "".
  std::vector<std::string> calls;
  std::string joined() const {
    std::string out;
    for (const std::string& c : calls) out += (out.empty() ? "" : " ") + c;
    return out;
  }
};

class RecordingWebView final : public webview::PlatformStageWebView {
 public:
  // The log is borrowed from the factory and has to outlive the view, because close() writes to
  // it. The listener and the core go to the base class, which answers listener() and core() later.
  RecordingWebView(webview::StageWebViewListener* listener, VmCore* core, WebViewCallLog* log, bool media,
                   bool lingers = false)
      : PlatformStageWebView(listener, core), log_(log), media_(media), lingers_(lingers) {}
  // The object must come from new, since an ordinary close ends in its own deletion and nothing
  // may touch the view afterwards. The entry is logged first, while log_ can still be read.
  void close() override {
    log_->calls.push_back("close");
    // A lingering view ends later, as a platform whose view goes away
    // asynchronously does: the test deletes it.
    if (lingers_) {
      // Cutting the link here is what lets a view outlive its script object: afterwards listener()
      // and owner() answer null instead of pointing at a collected object.
      dropListener();
    } else {
      delete this;
    }
  }
  void stop() override { log_->calls.push_back("stop"); }
  void reload() override { log_->calls.push_back("reload"); }
  // A fixed answer, so the location property has a known value. The same address is expected in
  // the locationChange event, whose report carries no address of its own.
  String* location() override { return core()->internLatin1Chars("http://127.0.0.1/here"); }
  String* title() override { return core()->internLatin1Chars("Here"); }
  // Back answers true and forward false, so a script getter wired to the wrong one of the two
  // would show in the test.
  bool isHistoryBackEnabled() override { return true; }
  void historyBack() override { log_->calls.push_back("back"); }
  bool isHistoryForwardEnabled() override { return false; }
  void historyForward() override { log_->calls.push_back("forward"); }
  void loadURL(String* url) override { log_->calls.push_back("url:" + test::textOf(url)); }
  void loadString(String* text, String* type) override {
    log_->calls.push_back("string:" + test::textOf(text) + ":" + test::textOf(type));
  }
  void postMessage(String* text) override { log_->calls.push_back("post:" + test::textOf(text)); }
  void assignFocus(int32_t code) override { log_->calls.push_back("focus:" + std::to_string(code)); }
  // The entry holds the edges of the port and not its size: a port at (10, 12) that is 100 wide
  // and 50 high is logged as "frame:10,12,110,62".
  void updateFrame() override {
    const SRECT& p = viewPort();
    log_->calls.push_back("frame:" + std::to_string(p.xmin) + "," + std::to_string(p.ymin) + "," +
                          std::to_string(p.xmax) + "," + std::to_string(p.ymax));
  }
  void attachToStage(ScriptObject*) override { log_->calls.push_back("attach"); }
  void detachFromStage(ScriptObject*) override { log_->calls.push_back("detach"); }
  // The width alone is logged, which is enough to tell a drawing at the port's size from one at
  // twice the size: 40 against 80. True reports the drawing as done.
  bool drawViewPortToBitmapData(BitmapDataObject* bitmap) override {
    log_->calls.push_back("draw:" + std::to_string(bitmap->core()->width()));
    return true;
  }
  bool mediaPlaybackRequiresUserAction() override { return media_; }

 private:
  WebViewCallLog* log_;
  bool media_;
  bool lingers_;
};

// Makes the views and keeps the one log they share, so calls from several views would appear in a
// single sequence. It does not own the views, which delete themselves in close() or, when
// lingering, are deleted by the test.
class RecordingWebViewFactory final : public webview::StageWebViewFactory {
 public:
  bool isSupported() override { return true; }
  webview::PlatformStageWebView* create(VmCore* core, webview::StageWebViewListener* listener,
                                        bool media) override {
    last = new RecordingWebView(listener, core, &log, media, lingering);
    return last;
  }
  WebViewCallLog log;
  // Read when a view is created, so a test has to set it before making the view. Changing it later
  // has no effect on a view that exists.
  bool lingering = false;
  // The newest view, as a plain pointer. It is not reset when a view closes, so it may be used
  // only until an ordinary view's close() or a lingering view's deletion.
  RecordingWebView* last = nullptr;
};

test::SwfBuilder webViewStageContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  return swf;
}

// Installs a recording factory for the length of one test and gives it a stage world to run in.
// The installed factory is a global pointer to a member of this fixture, so TearDown has to clear
// it before the fixture is destroyed.
class StageWebViewClassesTest : public ::testing::Test {
 protected:
  void SetUp() override { webview::setStageWebViewFactory(&factory); }
  void TearDown() override { webview::setStageWebViewFactory(nullptr); }

  // Ticks the world and then runs the body with the player entered, with call helpers made afresh
  // each time. A test with two steps calls this twice. A script value carried from one call to the
  // next needs a root of its own, because the collector may run between them.
  void inside(const std::function<void(test::ApiCalls&)>& body) {
    w.tick();
    test::inPlayer(w.world.player(), [&] {
      test::ApiCalls api;
      api.core = w.core();
      api.top = w.top();
      body(api);
    });
  }
  // "Class id" of what `body` threw; empty when nothing was.
  std::string raised(const std::function<void()>& body) {
    test::Thrown t = w.thrown(body);
    return t.thrown ? t.className + " " + std::to_string(t.id) : "";
  }
  // The sides are passed as doubles so that the tests can give fractions, NaN, infinities and
  // negative sizes, which the view port has to round or refuse.
  ScriptValue rect(test::ApiCalls& api, double x, double y, double width, double height) {
    return api.make(kClass_Rectangle, {doubleToValue(api.core, x), doubleToValue(api.core, y),
                                       doubleToValue(api.core, width), doubleToValue(api.core, height)});
  }

  // Declared before the world, so it is destroyed after it. A view that is closed while the world
  // goes down still finds the log it writes to.
  RecordingWebViewFactory factory;
  StageWorld w{webViewStageContent()};
};

TEST_F(StageWebViewClassesTest, WithoutAPlatformNothingIsSupportedAndNothingIsMade) {
  // Undoes what SetUp installed, which leaves the script side with no factory to ask.
  webview::setStageWebViewFactory(nullptr);
  inside([&](test::ApiCalls& api) {
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(kClass_StageWebView)));
    EXPECT_FALSE(valueToBoolean(api.get(cls, "isSupported")));
    test::Thrown t = w.thrown([&] { api.make(kClass_StageWebView); });
    EXPECT_EQ(t.className + " " + std::to_string(t.id), "IllegalOperationError 1001");
  });
  // Putting the factory back in the same world shows that isSupported is looked up at each read:
  // the earlier false must not stick.
  webview::setStageWebViewFactory(&factory);
  inside([&](test::ApiCalls& api) {
    ScriptValue cls = objectToValue(api.top->apiClasses()->get(uint32_t(kClass_StageWebView)));
    EXPECT_TRUE(valueToBoolean(api.get(cls, "isSupported")));
  });
}

// The rows show which argument counts. A lone boolean changes nothing, as "f" still gives true.
// With two booleans the second decides, as "tf" gives false. A single object counts only through
// its own media property.
TEST_F(StageWebViewClassesTest, TheConstructorsArgumentsGiveTheMediaSetting) {
  // Arguments by code, made on the stack as each row runs: 't' true, 'f' false, 'o' an empty object, 'n' an object
  // whose "mediaPlaybackRequiresUserAction" is false, 'x' one whose other property is false, '1' and '0' ints.
  struct Row {
    const char* name;
    const char* args;
    const char* expect;  // "true", "false" or the error
  };
  const Row rows[] = {
      {"none", "", "true"},
      {"true", "t", "true"},
      {"false alone", "f", "true"},
      {"empty object", "o", "true"},
      {"other property", "x", "true"},
      {"property false", "n", "false"},
      {"two booleans", "tf", "false"},
      {"two trues", "tt", "true"},
      {"a number", "1", "ArgumentError 2004"},
      {"boolean and number", "t0", "ArgumentError 2004"},
      {"three", "ttt", "ArgumentError 2004"},
  };
  inside([&](test::ApiCalls& api) {
    for (const Row& r : rows) {
      ClassClosure* c = api.top->apiClasses()->get(uint32_t(kClass_StageWebView));
      // Slot 0 holds the class as receiver and is not counted in argc, so four slots are just
      // enough for the longest row, "ttt". A longer row needs a bigger array.
      ScriptValue argv[4] = {objectToValue(c)};
      int32_t argc = 0;
      for (const char* a = r.args; *a; ++a) {
        ScriptValue v = kUndefinedValue;
        switch (*a) {
          case 't': v = kTrueValue; break;
          case 'f': v = kFalseValue; break;
          case '1': v = intToValue(1); break;
          case '0': v = intToValue(0); break;
          default:
            // The codes 'o', 'n' and 'x' all arrive here and start from an empty object. Only 'n'
            // and 'x' then get a property, so 'o' stays empty.
            v = api.object();
            if (*a == 'n') api.set(v, "mediaPlaybackRequiresUserAction", kFalseValue);
            if (*a == 'x') api.set(v, "somethingElse", kFalseValue);
            break;
        }
        // The index is raised before the store, so the first argument lands in slot 1, after the
        // receiver.
        argv[++argc] = v;
      }
      ScriptValue made = kUndefinedValue;
      // If the constructor throws, the assignment never happens and there is no object to read.
      // Such a row is judged by its error text alone and then skipped.
      std::string error = raised([&] { made = c->construct(argc, argv); });
      if (!error.empty()) {
        EXPECT_EQ(error, r.expect) << r.name;
        continue;
      }
      EXPECT_EQ(api.text(api.get(made, "mediaPlaybackRequiresUserAction")), r.expect) << r.name;
    }
  });
}

// The refused calls come first, while the log is still empty, so a single check after them proves
// that none got through. The accepted calls then follow on the same view.
TEST_F(StageWebViewClassesTest, MembersCheckTheirArgumentsBeforeThePlatformIsAsked) {
  inside([&](test::ApiCalls& api) {
    ScriptValue view = api.make(kClass_StageWebView);
    // The calls are stored as functions and not made while the table is built, so that each runs
    // under raised() and its error is matched with its own row.
    struct Row {
      const char* what;
      std::function<void()> call;
      const char* expect;
    };
    const std::vector<Row> rows = {
        {"loadURL null", [&] { api.call(view, "loadURL", {kNullObjectValue}); },
         "TypeError 2007"},
        {"loadString null", [&] { api.call(view, "loadString", {kNullObjectValue}); },
         "TypeError 2007"},
        {"loadString null type", [&] { api.call(view, "loadString", {api.s("x"), kNullObjectValue}); },
         "TypeError 2007"},
        {"postMessage", [&] { api.call(view, "postMessage", {api.s("hi")}); },
         "ArgumentError 2004"},
        {"draw null", [&] { api.call(view, "drawViewPortToBitmapData", {kNullObjectValue}); },
         "TypeError 2007"},
        {"assignFocus null", [&] { api.call(view, "assignFocus", {kNullObjectValue}); },
         "TypeError 2007"},
        {"drawAsync null", [&] { api.call(view, "drawViewPortAsync", {kNullObjectValue}); },
         "TypeError 2007"},
        {"drawAsync other", [&] { api.call(view, "drawViewPortAsync", {api.object()}); },
         "ArgumentError 2004"},
    };
    for (const Row& r : rows) EXPECT_EQ(raised(r.call), r.expect) << r.what;
    EXPECT_EQ(factory.log.joined(), "") << "nothing reached the platform";

    // Two translations show in the log below. Without a type, loadString passes "text/html". With
    // the type "javascript:postMessage" the text goes to the platform's postMessage and not to
    // loadString, giving "post:hello".
    api.call(view, "loadURL", {api.s("http://127.0.0.1/a")});
    api.call(view, "loadString", {api.s("<p>x</p>")});
    api.call(view, "loadString", {api.s("hello"), api.s("javascript:postMessage")});
    api.call(view, "reload");
    api.call(view, "historyBack");
    // The platform says there is no forward history, yet the call is expected in the log: the
    // script side hands it on without asking isHistoryForwardEnabled first.
    api.call(view, "historyForward");
    api.call(view, "stop");
    EXPECT_EQ(factory.log.joined(),
              "url:http://127.0.0.1/a string:<p>x</p>:text/html post:hello reload back forward stop");
    EXPECT_EQ(api.text(api.get(view, "location")), "http://127.0.0.1/here");
    EXPECT_EQ(api.text(api.get(view, "title")), "Here");
    EXPECT_TRUE(valueToBoolean(api.get(view, "isHistoryBackEnabled")));
    EXPECT_FALSE(valueToBoolean(api.get(view, "isHistoryForwardEnabled")));
  });
}

TEST_F(StageWebViewClassesTest, TheViewPortIsRoundedCheckedAndStoredOnlyWhenItChanges) {
  inside([&](test::ApiCalls& api) {
    ScriptValue view = api.make(kClass_StageWebView);
    EXPECT_TRUE(isNullOrUndefined(api.get(view, "viewPort")));
    // The empty port never shows up in the log either. The check further down expects one single
    // frame entry, which belongs to the port set next.
    api.set(view, "viewPort", rect(api, 0, 0, 0, 0));
    EXPECT_TRUE(isNullOrUndefined(api.get(view, "viewPort"))) << "an empty port reads back as null";
    // Halves go to the even neighbour: 10.5 becomes 10 and 11.5 becomes 12. With 100 by 50 added,
    // the right and bottom edges are 110 and 62.
    api.set(view, "viewPort", rect(api, 10.5, 11.5, 100, 50));
    ScriptValue port = api.get(view, "viewPort");
    EXPECT_EQ(api.text(api.get(port, "x")) + "," + api.text(api.get(port, "y")) + "," +
                  api.text(api.get(port, "width")) + "," + api.text(api.get(port, "height")),
              "10,12,100,50");
    // 10.4 also rounds to 10, so this port equals the stored one after rounding. The comparison
    // has to use the rounded values, or a second frame entry would appear.
    api.set(view, "viewPort", rect(api, 10.4, 12, 100, 50));
    EXPECT_EQ(factory.log.joined(), "frame:10,12,110,62") << "the same port again is not applied";
    const double nan = std::nan("");
    // One value that is not a number, one infinite width (1.0 / 0.0) and one negative width. They
    // are refused with an error, unlike the all-zero port above, which is accepted.
    for (ScriptValue bad : {rect(api, nan, 0, 1, 1), rect(api, 0, 0, 1.0 / 0.0, 1), rect(api, 0, 0, -5, 1)})
      EXPECT_EQ(raised([&] { api.set(view, "viewPort", bad); }), "ArgumentError 2004");
    // Null is a valid value, not an error: it takes the port away, and the property reads as null
    // again.
    api.set(view, "viewPort", kNullObjectValue);
    EXPECT_TRUE(isNullOrUndefined(api.get(view, "viewPort")));
  });
}

// The port is 40 by 30, so the sizes taken are 40 by 30 and 80 by 60. Both sides have to match the
// same scale.
TEST_F(StageWebViewClassesTest, DrawingTakesTheViewPortsSizeOrTwiceIt) {
  inside([&](test::ApiCalls& api) {
    ScriptValue view = api.make(kClass_StageWebView);
    api.set(view, "viewPort", rect(api, 0, 0, 40, 30));
    // Setting the port logged a frame entry. Clearing the log leaves only the drawings to compare.
    factory.log.calls.clear();
    auto bitmap = [&](int32_t width, int32_t height) {
      return api.make(kClass_BitmapData, {intToValue(width), intToValue(height)});
    };
    api.call(view, "drawViewPortToBitmapData", {bitmap(40, 30)});
    api.call(view, "drawViewPortToBitmapData", {bitmap(80, 60)});
    // 80 by 30 doubles the width but not the height, and 41 by 30 is one pixel too wide. Neither
    // may reach the platform, which the two entries expected below confirm.
    EXPECT_EQ(raised([&] { api.call(view, "drawViewPortToBitmapData", {bitmap(80, 30)}); }), "ArgumentError 2004");
    EXPECT_EQ(raised([&] { api.call(view, "drawViewPortToBitmapData", {bitmap(41, 30)}); }), "ArgumentError 2004");
    EXPECT_EQ(factory.log.joined(), "draw:40 draw:80");

    // The asynchronous form draws at once and says so with the bitmap.
    std::vector<std::string> heard;
    ScriptValue listener = api.listener([&](ScriptValue e) {
      heard.push_back(api.text(api.get(e, "type")) + ":" + api.text(api.get(e, "targetType")));
    });
    api.call(view, "addEventListener", {api.s("webViewDrawComplete"), listener});
    api.call(view, "drawViewPortAsync", {bitmap(40, 30)});
    // Checked straight after the call, with no tick between, so the event must have been sent
    // before drawViewPortAsync returned.
    EXPECT_EQ(heard, (std::vector<std::string>{"webViewDrawComplete:BMP"}));
    // Nothing is left pending: a second drawing is taken.
    api.call(view, "drawViewPortAsync", {bitmap(80, 60)});
    EXPECT_EQ(heard.size(), 2u);
  });
}

TEST_F(StageWebViewClassesTest, ThePlatformsReportsArriveAsEvents) {
  inside([&](test::ApiCalls& api) {
    ScriptValue view = api.make(kClass_StageWebView);
    // The test plays the platform: it takes the listener the view was given and calls its reports
    // directly.
    webview::StageWebViewListener* listener = factory.last->listener();
    ASSERT_NE(listener, nullptr);
    // Nobody listens: nothing is prevented.
    EXPECT_FALSE(listener->locationChanging(api.str("http://127.0.0.1/next")));
    std::vector<std::string> heard;
    bool prevent = false;
    // One listener serves all six event types. Properties that only some events have are read
    // through optional(), and the line grows by those present, as in "error 3228 no route" or
    // "focusIn top".
    ScriptValue log = api.listener([&](ScriptValue e) {
      std::string line = api.text(api.get(e, "type"));
      ScriptValue location = api.optional(e, "location");
      if (!isNullOrUndefined(location)) line += " " + api.text(location);
      ScriptValue id = api.optional(e, "errorID");
      if (!isNullOrUndefined(id)) line += " " + api.text(id) + " " + api.text(api.get(e, "text"));
      ScriptValue direction = api.optional(e, "direction");
      if (!isNullOrUndefined(direction)) line += " " + api.text(direction);
      if (valueToBoolean(api.get(e, "cancelable"))) line += " cancelable";
      heard.push_back(line);
      if (prevent) api.call(e, "preventDefault");
    });
    for (const char* type : {"locationChanging", "locationChange", "error", "complete", "focusIn", "focusOut"})
      api.call(view, "addEventListener", {api.s(type), log});
    EXPECT_FALSE(listener->locationChanging(api.str("http://127.0.0.1/next")));
    // Prevention is on for this single report. The result of locationChanging carries the
    // listener's decision back to the platform, true meaning that the load is refused.
    prevent = true;
    EXPECT_TRUE(listener->locationChanging(api.str("http://127.0.0.1/refused")));
    prevent = false;
    listener->locationChange();
    // A code of 0 is reported with errorID 3228, while a code that is given, such as 3229 below,
    // is passed on unchanged.
    listener->error(api.str("no route"), 0);
    listener->error(api.str("The protocol is not supported.: tel:1"), 3229);
    listener->complete();
    // Focus directions come as numbers and leave as names: 2 becomes "top" and 7 becomes "none".
    // In the other direction, assignFocus turns "bottom" into 3.
    listener->focusIn(2);
    listener->focusOut(7);
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "locationChanging http://127.0.0.1/next cancelable",
                         "locationChanging http://127.0.0.1/refused cancelable",
                         "locationChange http://127.0.0.1/here",
                         "error 3228 no route",
                         "error 3229 The protocol is not supported.: tel:1",
                         "complete",
                         "focusIn top",
                         "focusOut none",
                     }));
  });
}

// Follows a view onto the stage and off again. Child counts are compared with the count taken
// beforehand, so the test does not depend on what the content places.
TEST_F(StageWebViewClassesTest, TheStageTakesTheHiddenSpriteAndGivesItBack) {
  inside([&](test::ApiCalls& api) {
    ScriptValue stage = w.object(w.stage->stageNode());
    const double before = valueToNumber(api.get(stage, "numChildren"));
    ScriptValue view = api.make(kClass_StageWebView);
    api.set(view, "viewPort", rect(api, 0, 0, 40, 30));
    EXPECT_TRUE(isNullOrUndefined(api.get(view, "stage")));
    // Off the stage focus requests are not even checked.
    api.call(view, "assignFocus", {api.s("left")});
    // Attaching adds one child to the stage. From here the view has a display context and its
    // focus requests are checked, so "left", ignored a moment ago, is now an error.
    api.set(view, "stage", stage);
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before + 1);
    EXPECT_EQ(api.get(view, "stage"), stage);
    EXPECT_EQ(factory.last->listener()->stageDisplayContext(), &w.stage->displayContext());
    EXPECT_EQ(raised([&] { api.call(view, "assignFocus", {api.s("left")}); }), "ArgumentError 2004");
    api.call(view, "assignFocus", {api.s("bottom")});
    api.set(view, "stage", stage);  // the same stage: nothing happens
    api.set(view, "stage", kNullObjectValue);
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before);
    EXPECT_TRUE(isNullOrUndefined(api.get(view, "stage")));
    // The single attach shows that setting the same stage twice did nothing, and the single focus
    // entry shows that neither "left" request reached the platform.
    EXPECT_EQ(factory.log.joined(), "frame:0,0,40,30 attach focus:3 detach");
  });
}

// The work is split over two player entries because dispose takes effect in two parts: the script
// side refuses calls at once, while the platform view is left for the timer pass.
TEST_F(StageWebViewClassesTest, DisposeRefusesEveryMemberAndClosesTheViewAtTheNextTimerPass) {
  ScriptValue view = kNullObjectValue;
  // The view is kept from one entry to the next in a plain local, which the collector is told
  // about here. Without the root it could be collected in between, and its end would close the
  // view before the timer pass is tested.
  CollectorRoot hold(w.world.player().collector(), &view, sizeof view, CollectorRoot::kStackLike);
  std::vector<std::string> heard;
  double before = 0;
  inside([&](test::ApiCalls& api) {
    view = api.make(kClass_StageWebView);
    ScriptValue stage = w.object(w.stage->stageNode());
    before = valueToNumber(api.get(stage, "numChildren"));
    api.set(view, "stage", stage);
    ScriptValue log = api.listener([&](ScriptValue e) { heard.push_back(api.text(api.get(e, "type"))); });
    api.call(view, "addEventListener", {api.s("complete"), log});
    api.call(view, "dispose");
    EXPECT_EQ(raised([&] { api.get(view, "location"); }), "ArgumentError 2004");
    EXPECT_EQ(raised([&] { api.call(view, "dispose"); }), "ArgumentError 2004");
    // A report from the platform may still arrive between dispose and the closing. The listener
    // has to accept the call and send no event, although a "complete" listener is registered.
    factory.last->listener()->complete();
    EXPECT_TRUE(heard.empty()) << "a disposed view reports nothing";
    EXPECT_EQ(factory.log.joined(), "attach") << "the view closes later";
  });
  inside([&](test::ApiCalls& api) {
    // The pass is run by hand. It leaves the stage before closing, which the order "detach close"
    // checks. The platform view deletes itself in that close, so factory.last is not used
    // afterwards.
    w.world.player().intervalTimers().runTimers(w.world.player());
    EXPECT_EQ(factory.log.joined(), "attach detach close");
    ScriptValue stage = w.object(w.stage->stageNode());
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before) << "the sprite left the stage";
  });
}

// Makes a view nothing holds and answers its weak cell.
[[gnu::noinline]] GCWeakRef* unheldWebView(test::ApiCalls& api, RecordingWebViewFactory& factory, bool dispose) {
  // The object is referred to only from this frame. Keeping the function out of line means the
  // frame is gone on return, so no local of the caller can keep the object alive.
  ScriptValue view = api.make(kClass_StageWebView);
  RecordingWebView* platform = factory.last;
  // The object is its own listener and its own owner. The casts go through its class because a
  // base pointer can differ from the object's address, and the comparison needs the adjusted one.
  EXPECT_EQ(platform->listener(), static_cast<webview::StageWebViewListener*>(
                                      static_cast<webview::StageWebViewObject*>(valueObject(view))));
  EXPECT_EQ(platform->owner(), static_cast<gl::WebViewOwner*>(platform->listener()));
  if (dispose) api.call(view, "dispose");
  // A weak cell does not keep its object alive, so the caller can watch through it whether the
  // object has been collected.
  return api.core->gc()->weakRefFor(valueObject(view));
}

// Stale copies of a pointer in unused stack space can keep an object alive, so that space is
// cleared before each collection. It gives up after four rounds without failing, and the callers
// check the cell themselves.
void collectUntilDead(VmCore* core, GCWeakRef* cell) {
  for (int i = 0; i < 4 && test::referentLives(cell); ++i) {
    test::clearDeadStack();
    core->gc()->collect();
  }
}

// The view was never put on a stage, so its end logs "close" with no detach before it. The
// platform view lingers, which allows the test to question it after its object is gone.
TEST_F(StageWebViewClassesTest, AViewThatOutlivesItsCollectedObjectReachesNothing) {
  factory.lingering = true;
  inside([&](test::ApiCalls& api) {
    GCWeakRef* cell = unheldWebView(api, factory, false);
    // Nothing else will free this view: a lingering close only drops the listener, so the test has
    // to delete it at the end.
    RecordingWebView* view = factory.last;
    collectUntilDead(api.core, cell);
    ASSERT_EQ(cell->get(), nullptr) << "nothing holds the view's object";
    EXPECT_EQ(factory.log.joined(), "close") << "its end closed the view";
    // A late report (an asynchronous drawing finishing) finds no owner.
    EXPECT_EQ(view->listener(), nullptr);
    EXPECT_EQ(view->owner(), nullptr);
    EXPECT_EQ(view->ownerDisplayContext(), nullptr);
    delete view;
  });
}

// The dispose has asked for a timer pass, but the object dies first and closes the view itself.
// This view does not linger, so it is already deleted, and a second close from the pass would
// touch freed memory.
TEST_F(StageWebViewClassesTest, AnObjectCollectedBeforeItsDisposePassLeavesThePassNothing) {
  inside([&](test::ApiCalls& api) {
    GCWeakRef* cell = unheldWebView(api, factory, true);
    collectUntilDead(api.core, cell);
    ASSERT_EQ(cell->get(), nullptr);
    EXPECT_EQ(factory.log.joined(), "close");
  });
  inside([&](test::ApiCalls&) {
    // The log must be the same as before the pass, with one "close" and not two.
    w.world.player().intervalTimers().runTimers(w.world.player());
    EXPECT_EQ(factory.log.joined(), "close") << "the pass finds nothing to finish";
  });
}

}  // namespace
}  // namespace qz
