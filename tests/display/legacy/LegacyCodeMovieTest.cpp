// The movie whose loaded bytes hold action code: a scope entered for code
// makes one movie's rules govern and names, as the running-code movie, the
// movie the code's bytes lie in (a DoAction block of the root movie),
// found through the running-code movie, the code's own clip or the
// player's levels in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "LegacyDisplayRig.h"

namespace qz::legacytest {
namespace {

TEST(LegacyCodeMovieTest, AScopeForCodeNamesTheMovieWhoseBytesHoldIt) {
  // A DoAction block (a stop) in the first frame.
  LegacyDisplayRig r(6, [](test::SwfBuilder& swf) { swf.tags.tag(12, std::vector<uint8_t>{0x07, 0x00}); });
  SwfContent* root = r.root();
  SwfContent* pad = r.clip("pad")->movie();
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(pad, root);
  const uint8_t* bytes = root->movie()->reader().data();
  ASSERT_NE(bytes, nullptr);
  // The block's actions, after its short tag header (code 12, length 2).
  const uint8_t block[] = {0x02, 0x03, 0x07, 0x00};
  const uint8_t* end = bytes + root->movie()->dataLength();
  const uint8_t* at = std::search(bytes, end, std::begin(block), std::end(block));
  ASSERT_NE(at, end);
  const uint8_t* code = at + 2;
  using Code = legacy::LegacyRuntime::Code;
  const uint8_t elsewhere[4] = {0x07, 0, 0, 0};
  struct Row {
    const char* what;
    Code code;
    SwfContent* running;
  };
  const std::vector<Row> rows = {
      {"found among the levels", {code, nullptr, false}, root->movie()},
      {"the movie of its own clip", {code, pad, false}, root->movie()},
      {"bytes no movie holds", {elsewhere, pad, false}, nullptr},
      {"the movie's first byte is not strictly inside", {bytes, nullptr, false}, nullptr},
      {"generated code", {code, pad, true}, nullptr},
      {"no address", {nullptr, pad, false}, nullptr},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(r.rt->movieForCode(row.code), row.running) << row.what;
    legacy::LegacyRuntime::ScriptMovieScope scope;
    scope.enterForCode(*r.rt, pad, row.code);
    EXPECT_TRUE(scope.active()) << row.what;
    EXPECT_EQ(r.rt->scriptRuleMovie(), pad) << row.what;
    EXPECT_EQ(r.rt->runningCodeMovie(), row.running) << row.what;
    scope.exit();
    EXPECT_EQ(r.rt->scriptRuleMovie(), nullptr) << row.what;
    EXPECT_EQ(r.rt->runningCodeMovie(), nullptr) << row.what;
  }
  // A running-code movie whose bytes hold the code stays; once active a
  // scope takes no second entry.
  legacy::LegacyRuntime::ScriptMovieScope outer(*r.rt, pad);
  EXPECT_EQ(r.rt->runningCodeMovie(), pad);
  {
    legacy::LegacyRuntime::ScriptMovieScope inner;
    inner.enterForCode(*r.rt, root, {code, nullptr, false});
    EXPECT_EQ(r.rt->scriptRuleMovie(), root);
    EXPECT_EQ(r.rt->runningCodeMovie(), pad);
    inner.enterForCode(*r.rt, pad, {elsewhere, nullptr, false});
    EXPECT_EQ(r.rt->scriptRuleMovie(), root) << "active already";
  }
  EXPECT_EQ(r.rt->scriptRuleMovie(), pad);
  EXPECT_EQ(r.rt->runningCodeMovie(), pad);
  outer.exit();
  // The rules of the movie named govern: SWF 6 root, names fold.
  EXPECT_FALSE(r.rt->caseSensitive());
}

}  // namespace
}  // namespace qz::legacytest
