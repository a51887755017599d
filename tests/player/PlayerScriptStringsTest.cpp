// The player's script strings: the pre-made ones interned once, strings
// made from C text by the content's version, the clip property numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory/base/PlayerString.h"
#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"
#include "player/PlayerScriptStrings.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

std::string utf8Of(PlayerString* s) {
  char* text = s ? s->toNewUtf8() : nullptr;
  std::string out = text ? text : "";
  runtimeFree(text);
  return out;
}

TEST(PlayerScriptStringsTest, PreMadeStringsAreTheInternedNames) {
  test::PlayerWorld world;
  Player& p = world.player();
  test::inPlayer(p, [&] {
    EXPECT_EQ(utf8Of(p.scriptString(ScriptStringId::Version)), "$version");
    EXPECT_EQ(utf8Of(p.scriptString(ScriptStringId::OnLoadInit)), "onLoadInit");
    EXPECT_EQ(utf8Of(p.scriptString(ScriptStringId::LegacyConstructor)), "__constructor__");
    for (int i = 0; i < kScriptStringCount; ++i) {
      auto id = static_cast<ScriptStringId>(i);
      PlayerString* again = p.internLegacyName(p.scriptStringFromCString(scriptStringText(id)));
      EXPECT_EQ(again, p.scriptString(id)) << scriptStringText(id);
    }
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
    // Names of old content match without letter case.
    EXPECT_EQ(p.internLegacyName(p.scriptStringFromCString("ONLOAD")), p.scriptString(ScriptStringId::OnLoad));
    p.setSwfVersion(51);
    EXPECT_NE(p.internLegacyName(p.scriptStringFromCString("ONLOAD")), p.scriptString(ScriptStringId::OnLoad));
  });
}

TEST(PlayerScriptStringsTest, ClipPropertyNumbers) {
  test::PlayerWorld world;
  Player& p = world.player();
  test::inPlayer(p, [&] {
    for (int i = 0; i < 22; ++i) EXPECT_EQ(p.clipPropertyIndex(p.scriptStringFromCString(kClipPropertyNames[i])), i + 1);
    EXPECT_EQ(p.clipPropertyIndex(p.scriptStringFromCString("_X")), 0);
    EXPECT_EQ(p.clipPropertyIndex(p.scriptStringFromCString("_parent")), 0);
    p.setSwfVersion(6);
    EXPECT_EQ(p.clipPropertyIndex(p.scriptStringFromCString("_X")), 1);
    EXPECT_EQ(p.clipPropertyIndex(p.scriptStringFromCString("_YMouse")), 22);
    p.setSwfVersion(51);
  });
}

}  // namespace
}  // namespace qz
