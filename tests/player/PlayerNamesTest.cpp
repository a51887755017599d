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

}  // namespace
}  // namespace qz
