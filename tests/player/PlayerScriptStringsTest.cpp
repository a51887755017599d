// The player's script strings: the pre-made ones interned once, strings
// made from C text by the content's version, the clip property numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/base/PlayerString.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerScriptStrings.h"
#include "player/legacy/LegacyHeap.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

TEST(PlayerScriptStringsTest, PreMadeStringsAreTheInternedNames) {
  test::PlayerWorld world;
  Player& p = world.player();
  test::inPlayer(p, [&] {
    legacy::LegacyRuntime* rt = p.legacyRuntime();
    ASSERT_NE(rt, nullptr);
    ASSERT_NE(p.scriptString(ScriptStringId::Version), nullptr);
    EXPECT_EQ(p.scriptString(ScriptStringId::Version)->text, "$version");
    EXPECT_EQ(p.scriptString(ScriptStringId::OnLoadInit)->text, "onLoadInit");
    EXPECT_EQ(p.scriptString(ScriptStringId::LegacyConstructor)->text, "__constructor__");
    for (int i = 0; i < kScriptStringCount; ++i) {
      auto id = static_cast<ScriptStringId>(i);
      EXPECT_EQ(rt->intern(scriptStringText(id)), p.scriptString(id)) << scriptStringText(id);
    }
    // Held for the player's life: collections keep them.
    legacy::LegacyString* version = p.scriptString(ScriptStringId::Version);
    p.collector()->collect();
    p.collector()->collect();
    EXPECT_EQ(p.scriptString(ScriptStringId::Version), version);
    EXPECT_EQ(rt->intern("$version"), version);
    EXPECT_EQ(version->text, "$version");
    EXPECT_EQ(p.emptyPlayerString()->length(), 0u);
  });
}

TEST(PlayerScriptStringsTest, CTextIsReadByTheContentsVersion) {
  test::PlayerWorld world;
  Player& p = world.player();
  test::inPlayer(p, [&] {
    const char* text = "Gr\xC3\xB6\xC3\x9F" "e";  // UTF-8
    PlayerString* modern = p.scriptStringFromCString(text);
    EXPECT_EQ(std::u16string(modern->chars(), modern->length()), u"Gr\u00F6\u00DFe");
    EXPECT_FALSE(modern->isEightBit());
    p.setSwfVersion(5);
    PlayerString* old = p.scriptStringFromCString(text);  // code-page bytes, one unit each
    EXPECT_TRUE(old->isEightBit());
    EXPECT_EQ(old->length(), std::strlen(text));
    p.setSwfVersion(51);
    // Names match without letter case through their shared partner.
    legacy::LegacyString* upper = p.nameOfCString("ONLOAD", 5);
    EXPECT_NE(upper, p.scriptString(ScriptStringId::OnLoad));
    EXPECT_TRUE(legacy::legacySameNameCaseless(upper, p.scriptString(ScriptStringId::OnLoad)));
  });
}

// The clip property names are the legacy layer's: "_x" 0 ... "_ymouse" 21,
// letter case ignored.
TEST(PlayerScriptStringsTest, ClipPropertyNumbers) {
  test::PlayerWorld world;
  Player& p = world.player();
  test::inPlayer(p, [&] {
    EXPECT_EQ(p.clipPropertyIndex(p.nameOfCString("_x", 10)), 0);
    EXPECT_EQ(p.clipPropertyIndex(p.nameOfCString("_X", 10)), 0);
    EXPECT_EQ(p.clipPropertyIndex(p.nameOfCString("_YMouse", 6)), 21);
    EXPECT_EQ(p.clipPropertyIndex(p.nameOfCString("_parent", 10)), -1);
  });
}

}  // namespace
}  // namespace qz
