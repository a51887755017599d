// Names of numbers, C text and VM strings: names of the legacy layer's one
// table, by the legacy number text's rules and the content's version.
#include <gtest/gtest.h>

#include <string>

#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"
#include "player/PlayerScriptStrings.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {
namespace {

class PlayerNamesTest : public test::ApiPlayerTest {};

TEST_F(PlayerNamesTest, NamesAreInternedOnce) {
  Player& p = world.player();
  test::inPlayer(p, [&] {
    legacy::LegacyRuntime* rt = p.legacyRuntime();
    ASSERT_NE(rt, nullptr);
    struct Row {
      double value;
      const char* text;
    };
    const Row rows[] = {{5, "5"}, {-12, "-12"}, {0.1, "0.1"}, {1e21, "1e+21"}, {1.0 / 3.0, "0.333333333333333"}};
    for (const Row& r : rows) {
      legacy::LegacyString* name = p.nameOfNumber(r.value);
      ASSERT_NE(name, nullptr);
      EXPECT_EQ(name->text, r.text);
      EXPECT_EQ(p.nameOfNumber(r.value), name);
      EXPECT_EQ(p.nameOfCString(r.text, 51), name);
      // The legacy layer's own lookups find the same name.
      EXPECT_EQ(rt->intern(r.text), name);
    }
    EXPECT_EQ(p.nameOfCString("", 51), rt->names().empty());
    EXPECT_EQ(p.nameOfString(str("")), rt->names().empty());
    EXPECT_EQ(p.nameOfString(str("onLoad")), p.scriptString(ScriptStringId::OnLoad));
    EXPECT_EQ(p.nameOfCString("onLoad", 51), p.scriptString(ScriptStringId::OnLoad));
    // Text of old content is code-page text: the Latin-1 bytes name what
    // the UTF-8 text names for newer content.
    legacy::LegacyString* old = p.nameOfCString("Gr\xF6\xDF" "e", 5);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->text, "Gr\xC3\xB6\xC3\x9F" "e");
    EXPECT_EQ(p.nameOfCString("Gr\xC3\xB6\xC3\x9F" "e", 6), old);
  });
}

// The name a value stands for as a member name, by kind, in content of SWF 6
// and of SWF 7: only undefined's name changes between them.
TEST_F(PlayerNamesTest, NameOfValueByKindAndVersion) {
  Player& p = world.player();
  test::inPlayer(p, [&] {
    legacy::LegacyRuntime& rt = *p.legacyRuntime();
    legacy::LegacyRuntime::EntryScope entry(rt);
    struct Row {
      legacy::LegacyValue value;
      const char* swf6;
      const char* swf7;
    };
    const Row rows[] = {
        {legacy::legacyIntegerWord(5), "5", "5"},
        {legacy::legacyIntegerWord(-3), "-3", "-3"},
        {rt.number(0.1), "0.1", "0.1"},
        {rt.number(1.0 / 3.0), "0.333333333333333", "0.333333333333333"},
        {rt.number(1e21), "1e+21", "1e+21"},
        {legacy::kLegacyUndefined, "", "undefined"},
        {legacy::kLegacyNull, "null", "null"},
        {legacy::kLegacyTrue, "true", "true"},
        {legacy::kLegacyFalse, "false", "false"},
        {rt.string("abc"), "abc", "abc"},
        {rt.name("onLoad"), "onLoad", "onLoad"},
        {rt.string(""), "", ""},
    };
    for (int32_t version : {6, 7}) {
      rt.setRootVersion(version);
      for (const Row& r : rows) {
        const char* want = version == 6 ? r.swf6 : r.swf7;
        const legacy::LegacyValue name = p.nameOfValue(r.value);
        ASSERT_EQ(legacy::legacyTagOf(name), legacy::LegacyTag::kName) << want;
        EXPECT_EQ(legacy::legacyStringOf(name)->text, want) << "SWF " << version;
        // Interned: the same name as the layer's own table answers.
        EXPECT_EQ(legacy::legacyStringOf(name), rt.intern(want)) << want;
        EXPECT_EQ(p.displayNameOfValue(r.value), name) << want;
      }
    }
  });
}

}  // namespace
}  // namespace qz
