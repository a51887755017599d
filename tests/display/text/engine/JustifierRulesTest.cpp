// Justification rules made from a justifier's settings: the spacings in the engine's 1/2048 units, letter
// spacing, the lines justified, and the East Asian style and trailing-space rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "display/text/engine/JustifierRules.h"
#include "text/fonts/engine/EngineAllocator.h"
#include "text/fonts/engine/Justification.h"

namespace qz::textengine::api {
namespace {

// The engine's objects on the C heap, as the device-text layer makes them.
void* heapAllocate(EngineAllocator*, size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* heapReallocate(EngineAllocator*, void* block, size_t size) { return std::realloc(block, size == 0 ? 1 : size); }
void heapRelease(EngineAllocator*, void* block) { std::free(block); }
int32_t noSwitch(EngineAllocator*, int32_t) { return 0; }

class JustifierRulesTest : public ::testing::Test {
 protected:
  EngineAllocator* allocator() { return &heap_; }
  EngineAllocator heap_{&heapAllocate, &heapReallocate, &heapRelease, &noSwitch, nullptr};
};

TEST_F(JustifierRulesTest, SpaceRulesTakeTheSpacingsInEngineUnits) {
  JustifierSettings s;
  s.locale = "en";
  s.lineJustification = 2;
  s.minimumSpacing = 0.5;
  s.optimumSpacing = 1.2;
  s.maximumSpacing = 1.5;
  EngineStatus status = 0;
  SpaceRules* rules = makeSpaceRules(allocator(), &status, s);
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rules->groups[1].minimum, 1024);
  EXPECT_EQ(rules->groups[1].optimum, 2458);  // 1.2 * 2048 + 0.5, truncated
  EXPECT_EQ(rules->groups[1].maximum, 3072);
  EXPECT_EQ(rules->lineJustification, 2);
  // Without letter spacing the letters keep the locale's rule: none for English.
  EXPECT_EQ(rules->groups[3].maximum, 0);
  rules->release();

  s.letterSpacing = true;
  rules = makeSpaceRules(allocator(), &status, s);
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->groups[3].minimum, 0);
  EXPECT_EQ(rules->groups[3].optimum, 0);
  EXPECT_EQ(rules->groups[3].maximum, 2048);
  rules->release();
}

TEST_F(JustifierRulesTest, EastAsianRulesTakeTheStyleAndTheTrailingSpaceRule) {
  JustifierSettings s;
  s.locale = "ja";
  s.lineJustification = 1;
  s.justificationStyle = 2;
  s.composeTrailingIdeographicSpaces = true;
  EngineStatus status = 0;
  EastAsianRules* rules = makeEastAsianRules(allocator(), &status, s);
  ASSERT_NE(rules, nullptr);
  EXPECT_EQ(rules->justificationStyle, 2);
  // Composed trailing spaces are not left to hang.
  EXPECT_EQ(rules->trailingSpaceFlag, 0);
  EXPECT_EQ(rules->lineJustification, 1);
  rules->release();
}

TEST(JustifierSpacingTest, RoundsHalfUnitsUp) {
  EXPECT_EQ(spacingUnits(0), 0);
  EXPECT_EQ(spacingUnits(1), 2048);
  EXPECT_EQ(spacingUnits(0.25 / 2048), 0);
  EXPECT_EQ(spacingUnits(0.5 / 2048), 1);
}

}  // namespace
}  // namespace qz::textengine::api
