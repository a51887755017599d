// Names of numbers, C text and VM strings: interned once, by the legacy
// number text's rules and the content's version.
#include <gtest/gtest.h>

#include <string>

#include "display/events/ApiPlayerTest.h"
#include "memory/base/PlayerString.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerScriptStrings.h"

namespace qz {
namespace {

std::string utf8(PlayerString* s) {
  char* text = s ? s->toNewUtf8() : nullptr;
  std::string out = text ? text : "";
  runtimeFree(text);
  return out;
}

class PlayerNamesTest : public test::ApiPlayerTest {};

TEST_F(PlayerNamesTest, NamesAreInternedOnce) {
  Player& p = world.player();
  test::inPlayer(p, [&] {
    struct Row {
      double value;
      const char* text;
    };
    const Row rows[] = {{5, "5"}, {-12, "-12"}, {0.1, "0.1"}, {1e21, "1e+21"}, {1.0 / 3.0, "0.333333333333333"}};
    for (const Row& r : rows) {
      PlayerString* name = p.nameOfNumber(r.value);
      EXPECT_EQ(utf8(name), r.text);
      EXPECT_EQ(p.nameOfNumber(r.value), name);
      EXPECT_EQ(p.nameOfCString(r.text, 51), name);
    }
    EXPECT_EQ(p.nameOfCString("", 51), p.emptyPlayerString());
    EXPECT_EQ(p.nameOfString(str("")), p.emptyPlayerString());
    EXPECT_EQ(p.nameOfString(str("onLoad")), p.scriptString(ScriptStringId::OnLoad));
    EXPECT_EQ(p.nameOfCString("onLoad", 51), p.scriptString(ScriptStringId::OnLoad));
    // Text of old content is code-page text, one unit per byte.
    EXPECT_EQ(p.nameOfCString("Gr\xC3\xB6\xC3\x9F" "e", 5)->length(), 7u);
    EXPECT_EQ(p.nameOfCString("Gr\xC3\xB6\xC3\x9F" "e", 6)->length(), 5u);
  });
}

}  // namespace
}  // namespace qz
