// TextRenderer and CSMSettings as the movie's code calls them: the override
// of the version's default and the maximal level of the root movie, a
// display mode that stays grey, and tables of cutoffs registered for a
// font's name and style, refused whole when an entry is no CSMSettings.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "display/swf/SwfContent.h"
#include "display/text/MovieCode.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "support/swf/SwfBuilder.h"
#include "text/fonts/CsmTables.h"
#include "vm/abc/ClassTable.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/object/ClassClosure.h"

namespace qz {
namespace {

using namespace abc_apilib;

// The smallest movie these tests need: no tags besides the one showFrame, since they only read and
// write settings and draw nothing.
test::SwfBuilder emptyMovie() {
  test::SwfBuilder swf(10, true);
  // The frame is in twips, 20 to a pixel, so 2000 / 20 = 100 pixels each way, the same 100 x 100
  // that RendererWorld gives its stage.
  swf.file.frame = {0, 2000, 0, 2000};
  // The rate is 8.8 fixed point: 10 << 8 is 10 frames per second.
  swf.file.frameRate = 10 << 8;
  swf.tags.showFrame();
  return swf;
}

struct RendererWorld : test::StageWorld {
  RendererWorld() : StageWorld(emptyMovie(), 100, 100, View::Plain, "app:/main.swf") { tick(); }
  template <class Body>
  test::Thrown asMovie(Body&& body) {
    // An error raised by the script calls comes back as the Thrown result, so a test can check its
    // class and id; the rest of the body is skipped.
    return test::asMovie(*this, std::forward<Body>(body));
  }
  // The class object itself, not an instance: the tests get, set and call its static members.
  ScriptValue renderer() { return objectToValue(top()->apiClasses()->get(uint32_t(kClass_TextRenderer))); }
  ScriptValue s(const char* t) { return stringToValue(str(t)); }
  // Null is told apart before the conversion and written as "null".
  std::string text(ScriptValue v) { return isNullValue(v) ? "null" : test::textOf(valueToString(core(), v)); }
  ScriptValue settings(double size, double inside, double outside) {
    ClassClosure* c = top()->apiClasses()->get(uint32_t(kClass_CSMSettings));
    // Slot 0 carries the class and is not counted, so construct gets 3 for the three numbers
    // behind it.
    ScriptValue argv[4] = {objectToValue(c), doubleToValue(core(), size), doubleToValue(core(), inside),
                           doubleToValue(core(), outside)};
    return c->construct(3, argv);
  }
  ScriptValue array(std::initializer_list<ScriptValue> elements) {
    ClassClosure* c = top()->builtinClass(builtinClassIndex(BuiltinClass::Array));
    // Even with no arguments slot 0 must be there. The temporary vector lives until the end of the
    // full expression, so its data stays valid throughout construct.
    ScriptValue a = c->construct(0, std::vector<ScriptValue>{objectToValue(c)}.data());
    // Elements go in through the script's own push, so an array can hold values of mixed types.
    for (ScriptValue e : elements) call(a, "push", {e});
    return a;
  }
  SwfContent* root() { return stage->rootTimeline(); }
  // Null means either that the root movie has no settings at all or that none of its tables has
  // this name and style.
  const CsmTable* table(const char* name, int32_t style) {
    const MovieCsmSettings* m = root()->csmSettingsIfAny();
    return m ? m->tables.find(std::string(name), style) : nullptr;
  }
};

TEST(TextRendererClassTest, OverrideLevelAndDisplayModeAreTheRootMoviesSettings) {
  RendererWorld w;
  std::vector<std::string> got;
  test::Thrown t = w.asMovie([&] {
    got.push_back(w.text(w.get(w.renderer(), "antiAliasType")));
    w.set(w.renderer(), "antiAliasType", w.s("on"));
    // Joins the word the script reads back with the number the root movie holds, so one entry
    // checks both: "on1" is "on" with 1, and below "off" goes with 0 and "default" with 999.
    got.push_back(w.text(w.get(w.renderer(), "antiAliasType")) + std::to_string(w.root()->antiAliasOverride()));
    w.set(w.renderer(), "antiAliasType", w.s("advanced"));  // any other word is off
    got.push_back(w.text(w.get(w.renderer(), "antiAliasType")) + std::to_string(w.root()->antiAliasOverride()));
    w.set(w.renderer(), "antiAliasType", w.s("default"));
    got.push_back(w.text(w.get(w.renderer(), "antiAliasType")) + std::to_string(w.root()->antiAliasOverride()));
    got.push_back(w.text(w.get(w.renderer(), "maxLevel")));
    w.set(w.renderer(), "maxLevel", intToValue(5));  // not a level: unchanged
    got.push_back(w.text(w.get(w.renderer(), "maxLevel")));
    w.set(w.renderer(), "maxLevel", intToValue(7));
    got.push_back(w.text(w.get(w.renderer(), "maxLevel")));
    // Setting this raises no error, yet the value read back is "crt".
    w.set(w.renderer(), "displayMode", w.s("lcd"));
    got.push_back(w.text(w.get(w.renderer(), "displayMode")));
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  // One entry for each push, in order. A throw halfway would leave the list short, and its last
  // entry shows how far the body got.
  EXPECT_EQ(got, (std::vector<std::string>{"default", "on1", "off0", "default999", "4", "4", "7", "crt"}));
  // Runs in a body of its own because the throw ends it. Error 2007 is the one for a parameter
  // that must not be null.
  test::Thrown null = w.asMovie([&] { w.set(w.renderer(), "antiAliasType", kNullObjectValue); });
  EXPECT_TRUE(null.thrown);
  EXPECT_EQ(null.className, "TypeError");
  EXPECT_EQ(null.id, 2007);
}

TEST(TextRendererClassTest, TablesAreRegisteredForANameAndStyle) {
  RendererWorld w;
  test::Thrown t = w.asMovie([&] {
    ScriptValue table = w.array({w.settings(8, 0.3, -0.4), w.settings(20, 0.7, -0.6)});
    w.call(w.renderer(), "setAdvancedAntiAliasingTable", {w.s("Kids"), w.s("boldItalic"), w.s("light"), table});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  // "boldItalic" is stored under style 3; further down "plain" is found under 0 and "bold" is
  // looked up under 1.
  const CsmTable* kids = w.table("Kids", 3);
  ASSERT_NE(kids, nullptr);
  ASSERT_EQ(kids->entries.size(), 2u);
  EXPECT_FLOAT_EQ(kids->entries[1].fontSize, 20);
  EXPECT_FLOAT_EQ(kids->entries[1].insideCutoff, 0.7f);
  EXPECT_FLOAT_EQ(kids->entries[1].outsideCutoff, -0.6f);
  // "light" is stored as colour class 1, "dark" as 0.
  EXPECT_EQ(kids->entries[0].colorClass, 1);
  // A null table only makes the font choose again; "plain" and other words are regular, other colours dark.
  t = w.asMovie([&] {
    // This call must not throw, or the registration after it would be skipped and the lookup of
    // style 0 would fail.
    w.call(w.renderer(), "setAdvancedAntiAliasingTable", {w.s("Kids"), w.s("plain"), w.s("dark"), kNullObjectValue});
    w.call(w.renderer(), "setAdvancedAntiAliasingTable",
           {w.s("Kids"), w.s("plain"), w.s("dark"), w.array({w.settings(12, 0.5, -0.5)})});
  });
  EXPECT_FALSE(t.thrown) << t.className << " " << t.id;
  const CsmTable* plain = w.table("Kids", 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(plain->entries.size(), 1u);
  EXPECT_EQ(plain->entries[0].colorClass, 0);
}

TEST(TextRendererClassTest, AnEntryThatIsNoSettingsRefusesTheWholeTable) {
  RendererWorld w;
  struct Row {
    const char* what;
    bool nullName, nullStyle, nullColor, badEntry;
    const char* className;
    int32_t id;
  };
  // Each row breaks a single argument, so the error can only come from that one. 2007 stands for a
  // null argument, 2005 for one of the wrong type.
  const Row rows[] = {
      {"null name", true, false, false, false, "TypeError", 2007},
      {"null style", false, true, false, false, "TypeError", 2007},
      {"null colour", false, false, true, false, "TypeError", 2007},
      {"an entry that is a plain object", false, false, false, true, "TypeError", 2005},
  };
  // All rows share one world, so a table stored by an earlier row would also show up in the later
  // ones.
  for (const Row& r : rows) {
    test::Thrown t = w.asMovie([&] {
      // The bad entry is a string with the same numbers as the first entry, and it comes second:
      // the valid entry before it must not be kept either.
      ScriptValue table = w.array({w.settings(8, 0.3, -0.4), r.badEntry ? w.s("8, 0.3, -0.4") : w.settings(9, 0, 0)});
      w.call(w.renderer(), "setAdvancedAntiAliasingTable",
             {r.nullName ? kNullObjectValue : w.s("Kids"), r.nullStyle ? kNullObjectValue : w.s("bold"),
              r.nullColor ? kNullObjectValue : w.s("light"), table});
    });
    EXPECT_TRUE(t.thrown) << r.what;
    EXPECT_EQ(t.className, r.className) << r.what;
    EXPECT_EQ(t.id, r.id) << r.what;
    EXPECT_EQ(w.table("Kids", 1), nullptr) << r.what << ": nothing is stored";
  }
}

}  // namespace
}  // namespace qz
