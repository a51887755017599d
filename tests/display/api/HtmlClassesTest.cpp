// The HTML classes of a device without HTML in the display list: HTMLLoader
// answers its fixed empty values on the stage, HTMLHost works on it and
// makes no window, and the package and property walkers of page scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StageWorld.h"
#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "vm/core/ValueConversions.h"

namespace qz {
namespace {

using namespace abc_apilib;
using test::StageWorld;

// The frame rectangle is in twips, twenty to a pixel, so 120 * 20 by 90 * 20 gives a stage of 120
// x 90 pixels. One showFrame is enough, as the tests need a stage and no content on it.
test::SwfBuilder htmlStageContent() {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 120 * 20, 0, 90 * 20};
  swf.tags.showFrame();
  return swf;
}

struct HtmlWorld {
  // The member w is built by its default initializer before this body runs, so the first tick
  // already has a world. It puts every test body after one frame step.
  HtmlWorld() { w.tick(); }
  // Runs the body inside the player with a fresh ApiCalls, whose core and top are filled in first
  // because the script calls go through them. The helper lives on this call's stack, so a body
  // must not keep a reference to it.
  void inside(const std::function<void(test::ApiCalls&)>& body) {
    test::inPlayer(w.world.player(), [&] {
      test::ApiCalls api;
      api.core = w.core();
      api.top = w.top();
      body(api);
    });
  }
  // Folds an error into one comparable string, for example "ArgumentError 2004". No error gives
  // the empty string, which callers use as the test for success.
  std::string raised(const std::function<void()>& body) {
    test::Thrown t = w.thrown(body);
    return t.thrown ? t.className + " " + std::to_string(t.id) : "";
  }
  // Gives the class object itself, not an instance, so that static properties, constants and
  // static methods can be reached through the same get and call helpers.
  ScriptValue cls(test::ApiCalls& api, int32_t index) {
    return objectToValue(api.top->apiClasses()->get(uint32_t(index)));
  }
  StageWorld w{htmlStageContent()};
};

TEST(HtmlClassesTest, HTMLLoaderIsAnEmptyStubOnTheStage) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    ScriptValue loaderClass = h.cls(api, kClass_HTMLLoader);
    EXPECT_FALSE(valueToBoolean(api.get(loaderClass, "isSupported")));
    EXPECT_EQ(valueToNumber(api.get(loaderClass, "swfCapability")), 3221);
    EXPECT_EQ(valueToNumber(api.get(loaderClass, "pdfCapability")), 3201);
    EXPECT_TRUE(isNullOrUndefined(api.call(loaderClass, "createRootWindow")));
    ScriptValue loader = api.make(kClass_HTMLLoader);
    ScriptValue stage = h.w.object(h.w.stage->stageNode());
    // The loader goes on the stage before its size is written, so the zeros read back below are
    // not merely those of an object outside the display list.
    api.call(stage, "addChild", {loader});
    api.set(loader, "width", doubleToValue(api.core, 100));
    api.set(loader, "height", doubleToValue(api.core, 50));
    // The 100 and 50 just written are gone: the setters accept a value without an error and the
    // getters still answer zero.
    EXPECT_EQ(valueToNumber(api.get(loader, "width")), 0);
    EXPECT_EQ(valueToNumber(api.get(loader, "height")), 0);
    ScriptValue request = api.make(kClass_URLRequest, {api.s("http://127.0.0.1/page.html")});
    api.call(loader, "load", {request});
    api.call(loader, "loadString", {api.s("<p>x</p>")});
    // Neither the request nor the HTML string leaves a trace, so location is as empty after both
    // loads as if none had been made.
    EXPECT_TRUE(isNullOrUndefined(api.get(loader, "location")));
    api.set(loader, "userAgent", api.s("agent"));
    EXPECT_TRUE(isNullOrUndefined(api.get(loader, "userAgent"))) << "nothing is stored";
    for (const char* flag : {"loaded", "manageCookies", "useCache", "paintsDefaultBackground", "hasFocusableContent"})
      EXPECT_FALSE(valueToBoolean(api.get(loader, flag))) << flag;
    EXPECT_EQ(valueToNumber(api.get(loader, "historyLength")), 0);
    // With a history length of 0 even index 0 is out of range, and the answer is null or
    // undefined, not an error.
    EXPECT_TRUE(isNullOrUndefined(api.call(loader, "getHistoryAt", {intToValue(0)})));
  });
}

TEST(HtmlClassesTest, TheCapabilityAndOptionClassesHoldTheirValues) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    ScriptValue swf = h.cls(api, kClass_HTMLSWFCapability), pdf = h.cls(api, kClass_HTMLPDFCapability);
    EXPECT_EQ(valueToNumber(api.get(swf, "STATUS_OK")), 0);
    EXPECT_EQ(valueToNumber(api.get(swf, "ERROR_INSTALLED_PLAYER_TOO_OLD")), 3222);
    EXPECT_EQ(valueToNumber(api.get(pdf, "ERROR_CANNOT_LOAD_READER")), 3204);
    EXPECT_EQ(valueToNumber(api.get(pdf, "ERROR_PREFERRED_READER_TOO_OLD")), 3203);
    ScriptValue options = api.make(kClass_HTMLWindowCreateOptions);
    // NaN marks a coordinate that was not given. It compares unequal to itself, so an equality
    // expectation could not pass here and isnan is needed.
    EXPECT_TRUE(std::isnan(valueToNumber(api.get(options, "x"))));
    EXPECT_TRUE(std::isnan(valueToNumber(api.get(options, "height"))));
    EXPECT_TRUE(valueToBoolean(api.get(options, "scrollBarsVisible")));
    EXPECT_FALSE(valueToBoolean(api.get(options, "fullscreen")));
    ScriptValue item = api.make(kClass_HTMLHistoryItem, {api.s("http://a/"), api.s("http://b/"), kTrueValue,
                                                         api.s("Title")});
    // Joining the four properties into one string checks the order of the constructor's arguments
    // too: swapping the two addresses would change the text.
    EXPECT_EQ(api.text(api.get(item, "url")) + " " + api.text(api.get(item, "originalUrl")) + " " +
                  api.text(api.get(item, "isPost")) + " " + api.text(api.get(item, "title")),
              "http://a/ http://b/ true Title");
  });
}

TEST(HtmlClassesTest, HTMLHostTakesOneLoaderAndMakesNoWindow) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    ScriptValue host = api.make(kClass_HTMLHost);
    ScriptValue first = api.make(kClass_HTMLLoader), second = api.make(kClass_HTMLLoader);
    api.call(host, "setHTMLControl", {first});
    EXPECT_EQ(api.get(host, "htmlLoader"), first);
    // The refusal concerns a different loader arriving while the first is still held. The host
    // keeps its first one, which the null assignment at the end then clears.
    EXPECT_EQ(h.raised([&] { api.call(host, "setHTMLControl", {second}); }), "ArgumentError 2004");
    EXPECT_TRUE(isNullOrUndefined(api.get(host, "window"))) << "the loader is on no stage";
    EXPECT_TRUE(isNullOrUndefined(api.get(host, "windowRect")));
    api.call(host, "updateTitle", {api.s("t")});
    api.call(host, "windowFocus");
    EXPECT_TRUE(isNullOrUndefined(api.call(host, "createWindow", {api.make(kClass_HTMLWindowCreateOptions)})));
    // A host constructed with false takes the same path as the default one: createWindow still
    // answers nothing.
    EXPECT_TRUE(isNullOrUndefined(api.call(api.make(kClass_HTMLHost, {kFalseValue}), "createWindow",
                                           {api.make(kClass_HTMLWindowCreateOptions)})));
    // A null loader may always be set.
    api.call(host, "setHTMLControl", {kNullObjectValue});
    // Null is accepted although a loader is held, unlike the second loader above, and it empties
    // the host.
    EXPECT_TRUE(isNullOrUndefined(api.get(host, "htmlLoader")));
  });
}

TEST(HtmlClassesTest, PackagesNameTheirDefinitionsAndFindThem) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    ScriptValue domain = api.get(h.cls(api, kClass_ApplicationDomain), "currentDomain");
    // A null parent makes this the root package. Its name argument is dropped: the package name is
    // null or undefined, and "Point" is qualified without a prefix or a dot.
    ScriptValue root = api.make(kClass_Package, {kNullObjectValue, api.s("ignored"), domain});
    EXPECT_TRUE(isNullOrUndefined(api.call(root, "getFullyQualifiedPackageName")));
    EXPECT_EQ(api.text(api.call(root, "getFullyQualifiedName", {api.s("Point")})), "Point");
    // Uses thrown directly instead of raised, because the message text is checked as well as the
    // class.
    test::Thrown t = h.w.thrown([&] { api.make(kClass_Package, {root, kNullObjectValue, domain}); });
    EXPECT_EQ(t.className, "ArgumentError");
    EXPECT_NE(t.valueText.find("Only the root package may have null name."), std::string::npos) << t.valueText;
    // Qualified names are built along the parent chain. The root adds nothing, then "pryle" and
    // "geom" are joined by a dot, and a definition's name follows after another dot.
    ScriptValue pryle = api.make(kClass_Package, {root, api.s("pryle"), domain});
    ScriptValue geom = api.make(kClass_Package, {pryle, api.s("geom"), domain});
    EXPECT_EQ(api.text(api.call(geom, "getFullyQualifiedPackageName")), "pryle.geom");
    EXPECT_EQ(api.text(api.call(geom, "getFullyQualifiedName", {api.s("Point")})), "pryle.geom.Point");
    // The lookup is the domain's own answer.
    for (const char* name : {"pryle.geom.Point", "Object", "Main"}) {
      // Stays undefined when getDefinition throws; only the branch without an error compares
      // against it.
      ScriptValue direct = kUndefinedValue;
      const std::string raised = h.raised([&] { direct = api.call(domain, "getDefinition", {api.s(name)}); });
      ScriptValue looked = api.call(geom, "doLookup", {api.s(name)});
      if (raised.empty()) {
        EXPECT_EQ(looked, direct) << name;
      } else {
        EXPECT_TRUE(isNullOrUndefined(looked)) << name << ": a lookup that throws answers null";
      }
    }
    EXPECT_TRUE(isNullOrUndefined(api.call(geom, "doLookup", {api.s("pryle.geom.NoSuchThing")})));
  });
}

TEST(HtmlClassesTest, PropertyEnumHelperWalksTheNamesItWasGiven) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    // Both variables are captured by reference, so changing them later alters what the same helper
    // finds on its next walk.
    std::vector<const char*> names;
    bool fail = false;
    // The enumerator receives a callback and reports each name by invoking its "call" with a null
    // receiver and the name.
    ScriptValue enumerate = api.method([&](const std::vector<ScriptValue>& args) -> ScriptValue {
      // Calling a missing method on a plain object raises a script error before a single name is
      // reported.
      if (fail) api.call(api.object(), "noSuchMethod");
      for (const char* n : names) api.call(args.at(0), "call", {kNullObjectValue, api.s(n)});
      return kUndefinedValue;
    });
    ScriptValue getter = api.method([&](const std::vector<ScriptValue>& args) -> ScriptValue {
      return api.s(("value of " + api.text(args.at(0))).c_str());
    });
    ScriptValue helper = api.make(kClass_PropertyEnumHelper, {enumerate, getter});
    // This is the index protocol of a for-in loop: 0 asks for the first name, a returned index
    // asks for the one after it, and a returned 0 ends the walk.
    auto next = [&](int32_t i) { return int32_t(valueToNumber(api.call(helper, "nextNameIndex", {intToValue(i)}))); };
    EXPECT_EQ(next(0), 0) << "no names: the walk ends at once";
    names = {"a", "b", "c"};
    std::vector<std::string> walked;
    // Starting from 0 enumerates again: the earlier walk found no names, yet this one sees all
    // three. The loop relies only on zero as the end, not on particular index values.
    for (int32_t i = next(0); i != 0; i = next(i))
      walked.push_back(api.text(api.call(helper, "nextName", {intToValue(i)})) + "=" +
                       api.text(api.call(helper, "nextValue", {intToValue(i)})));
    EXPECT_EQ(walked, (std::vector<std::string>{"a=value of a", "b=value of b", "c=value of c"}));
    // Index 9 lies beyond the three names and gives null or undefined instead of an error.
    EXPECT_TRUE(isNullOrUndefined(api.call(helper, "nextName", {intToValue(9)})));
    // The names still hold a, b and c, so a zero now shows that the list of the previous walk is
    // not reused after a failure.
    fail = true;
    EXPECT_EQ(next(0), 0) << "an error while enumerating ends the walk";
  });
}

TEST(HtmlClassesTest, ThePopupListEscapesItsTextsAndComesAndGoesWithItsOwner) {
  HtmlWorld h;
  h.inside([&](test::ApiCalls& api) {
    ScriptValue owner = api.make(kClass_HTMLLoader);
    int32_t dismissed = 0;
    ScriptValue closeIfNeeded = api.method([&](const std::vector<ScriptValue>&) -> ScriptValue {
      ++dismissed;
      return kUndefinedValue;
    });
    // The constructor takes this callback too, but nothing here counts its calls, so it does
    // nothing.
    ScriptValue setDeactivate = api.method([&](const std::vector<ScriptValue>&) -> ScriptValue {
      return kUndefinedValue;
    });
    // The page template parses (its script and style in comments).
    ScriptValue popup = api.make(kClass_HTMLPopupWindow, {owner, closeIfNeeded, setDeactivate,
                                                          doubleToValue(api.core, 13)});
    // Escaping does not look for entities already present: the ampersand of the last word is
    // escaped again, so text that was escaped before shows literally.
    EXPECT_EQ(api.text(api.call(popup, "escapeStringIfNeeded", {api.s("a & b <c> \"d\" &amp;")})),
              "a &amp; b &lt;c&gt; &quot;d&quot; &amp;amp;");
    api.call(popup, "addGroupLabel", {api.s("Fruit <ripe>"), intToValue(0), kFalseValue});
    api.call(popup, "addOption", {api.s("Apple & pear"), intToValue(1), kTrueValue, kFalseValue, kTrueValue});
    api.call(popup, "addOption", {api.s("Quince"), intToValue(2), kFalseValue, kTrueValue, kTrueValue});
    api.call(popup, "addSeparator", {intToValue(3)});
    EXPECT_FALSE(valueToBoolean(api.call(popup, "isActive")));
    // An owner on no stage: nothing is shown.
    ScriptValue stage = h.w.object(h.w.stage->stageNode());
    // Taken while the owner is off the stage, this is the base for the counts below: the owner
    // makes it one more, the shown list two more, and closing the list brings it back to one more.
    const double before = valueToNumber(api.get(stage, "numChildren"));
    api.call(popup, "show", {intToValue(10), intToValue(10), intToValue(80)});
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before);
    api.call(stage, "addChild", {owner});
    api.call(popup, "show", {intToValue(10), intToValue(10), intToValue(80)});
    // The stage has no window of its own: the list is shown over it.
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before + 2) << "the list over the stage";
    api.call(popup, "close");
    EXPECT_EQ(valueToNumber(api.get(stage, "numChildren")), before + 1) << "only the owner is left";
    // The pick comes after close, and the count of exactly one shows that neither show nor close
    // had called the owner's callback before.
    api.call(popup, "popupClickHandler", {intToValue(1)});
    EXPECT_EQ(dismissed, 1) << "a pick dismisses the list through its owner";
  });
}

}  // namespace
}  // namespace qz
