// The fallback walk over the font engine's registry: the script's lists
// along the locale chain, then the block group's, each list in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text/EngineTestSupport.h"
#include "text/engine/FallbackLookup.h"
#include "text/fonts/engine/Fallback.h"

namespace qz::textengine {
namespace {

// Each lookup test registers fonts by name in a fresh registry, drains a lookup with hasMore and
// next, and compares the names that reached the maker with the expected order. No font is opened:
// the maker appends the requested name to a Walk and answers with the running count cast to a
// pointer. The same Walk is passed as owner and as context, so the maker can check that both
// arrive. The last test needs no registry and checks only the mapping from code point to block
// group.
struct Walk {
  std::vector<std::string> names;
  int failOn = -1;  ///< Index of the value whose font the maker fails to make.
};

// Records the values asked for; answers a distinct non-null dummy per value.
EngineFont* recordingMaker(void* owner, EngineAllocator*, uint32_t* errorOut, const FontRequest& value,
                           void* context) {
  auto* walk = static_cast<Walk*>(owner);
  EXPECT_EQ(context, owner) << "the context is passed through";
  walk->names.emplace_back(value.name, value.name + value.length);
  // The name is already appended, so the size minus one is this value's index: with failOn 2 the
  // third request fails. The default of -1 matches no index.
  if (static_cast<int>(walk->names.size()) - 1 == walk->failOn) {
    *errorOut = 7;
    return nullptr;
  }
  // The count is at least 1 here, so the result is never null. It only marks the turn and must not
  // be dereferenced.
  return reinterpret_cast<EngineFont*>(walk->names.size());
}

struct LookupFixture : ::testing::Test {
  qz::test::TestEngineAllocator allocator;
  FallbackRegistry* registry = nullptr;
  const FallbackLocale *root = nullptr, *zh = nullptr, *zhHK = nullptr, *ja = nullptr;
  void SetUp() override {
    EngineStatus status = 0;
    registry = FallbackRegistry::create(allocator, &status, nullptr);
    ASSERT_NE(registry, nullptr);
    root = registry->internLocale(&status, "");
    zhHK = registry->internLocale(&status, "zh_HK");
    zh = registry->internLocale(&status, "zh");
    ja = registry->internLocale(&status, "ja");
    ASSERT_EQ(status, 0);
  }
  void TearDown() override {
    FallbackRegistry::destroy(registry);
    // The lookups draw on the same allocator, so a lookup that was not released shows up here as
    // well.
    EXPECT_EQ(allocator.liveBlocks(), 0);
  }
  // The code is a script index as passed to walk(), although the registry calls it a class. The
  // block group lists are filled by group() through registerScriptFont.
  void script(uint32_t code, const FallbackLocale* locale, const char16_t* name) {
    EngineStatus status = 0;
    registry->registerClassFont(&status, code, locale, name);
    ASSERT_EQ(status, 0);
  }
  void group(uint32_t code, const FallbackLocale* locale, const char16_t* name) {
    EngineStatus status = 0;
    registry->registerScriptFont(&status, code, locale, name);
    ASSERT_EQ(status, 0);
  }
  std::vector<std::string> walk(int32_t scriptIndex, uint32_t codePoint, const FallbackLocale* locale,
                                int failOn = -1) {
    Walk w;
    w.failOn = failOn;
    uint32_t error = 0;
    FallbackLookup* lookup =
        FallbackLookup::create(allocator, registry, recordingMaker, &w, scriptIndex, codePoint, locale, &w, &error);
    EXPECT_NE(lookup, nullptr);
    if (lookup == nullptr) return {};
    while (FallbackLookup::hasMore(lookup)) {
      size_t before = w.names.size();
      EngineFont* font = FallbackLookup::next(lookup);
      // The count before the call is the index of the value this call asks for, so null is
      // expected at failOn and nowhere else. A null font does not end the walk; only hasMore does.
      EXPECT_EQ(font == nullptr, static_cast<int>(before) == failOn);
    }
    // The maker's 7 must still be there after later values have succeeded.
    EXPECT_EQ(lookup->error, failOn >= 0 ? 7u : 0u);
    FallbackLookup::release(lookup);
    return w.names;
  }
};

using Names = std::vector<std::string>;

TEST_F(LookupFixture, ScriptListsAlongTheChainThenTheBlockGroup) {
  // Han (24) for Hong Kong, for Chinese and for the root; the CJK group (61) below them.
  script(24, root, u"R1");
  script(24, zhHK, u"HK1");
  script(24, zhHK, u"HK2");  // same locale again: one node, both in order
  script(24, zh, u"ZH");
  group(61, root, u"G-root");
  group(61, zh, u"G-zh");
  // The chain is zh_HK, zh, root. Script 24 gives HK1 and HK2, then ZH, then R1; only then does
  // U+6C34, in block group 61, start the same chain again, where zh_HK has no entry and zh comes
  // before root.
  EXPECT_EQ(walk(24, 0x6C34, zhHK), (Names{"HK1", "HK2", "ZH", "R1", "G-zh", "G-root"}));
  EXPECT_EQ(walk(24, 0x6C34, ja), (Names{"R1", "G-root"})) << "root values serve every locale";
  // Index 2 is ZH. The maker records a name before it fails, so the list is the same as without
  // the failure.
  EXPECT_EQ(walk(24, 0x6C34, zhHK, 2), (Names{"HK1", "HK2", "ZH", "R1", "G-zh", "G-root"}))
      << "a font the maker cannot make is passed over";
}

TEST_F(LookupFixture, AScriptWithoutListsGoesStraightToTheBlockGroup) {
  group(6, root, u"Arabic block");
  // Script 1 has nothing registered, so the only source is group 6, to which U+0627 belongs.
  EXPECT_EQ(walk(1, 0x0627, zhHK), (Names{"Arabic block"}));
  EXPECT_EQ(walk(126, 0x0627, root), (Names{"Arabic block"})) << "a script past the table is none";
  EXPECT_EQ(walk(1, 0x41, root), Names{}) << "no list for the Latin group";
}

TEST_F(LookupFixture, AnEmptyRegistryAndFailedAllocationsAreSafe) {
  Walk w;
  uint32_t error = 0;
  FallbackLookup* lookup = FallbackLookup::create(allocator, nullptr, recordingMaker, &w, 24, 0x6C34, root, &w, &error);
  ASSERT_NE(lookup, nullptr);
  // Without a registry create still succeeds, and the lookup is exhausted from the start.
  EXPECT_FALSE(FallbackLookup::hasMore(lookup));
  EXPECT_EQ(FallbackLookup::next(lookup), nullptr);
  FallbackLookup::release(lookup);
  allocator.failAfter(0);
  EXPECT_EQ(FallbackLookup::create(allocator, registry, recordingMaker, &w, 24, 0x6C34, root, &w, &error), nullptr);
  // Only the low 16 bits are compared: 54 in the high byte and 1 in the low one, 0x3601.
  EXPECT_EQ(error & 0xFFFF, (54u << 8) | 1u);
  allocator.failAfter(-1);
}

TEST(FallbackBlockGroup, RangeStartsAndEnds) {
  struct Row {
    uint32_t codePoint;
    int32_t group;
  };
  // Neighbours such as 0x036F and 0x0370 pin the exact edge of a range. Values above 0x10FFFF fall
  // back to 0, the group that U+0041 has too.
  const Row rows[] = {{0x0000, 0},   {0x0041, 0},   {0x036F, 0},   {0x0370, 1},   {0x05D0, 5},   {0x0627, 6},
                      {0x0750, 6},   {0x0905, 10},  {0x10A0, 4},   {0x19E0, 34},  {0x2460, 60},  {0x3042, 56},
                      {0x4E00, 61},  {0x9FFF, 61},  {0xA000, 63},  {0xAC00, 24},  {0xFB1D, 5},   {0xFFFD, 73},
                      {0x1F600, 97}, {0x20000, 96}, {0x10FFFF, 96}, {0x110000, 0}, {0xFFFFFFFF, 0}};
  for (const Row& r : rows) EXPECT_EQ(fallbackBlockGroup(r.codePoint), r.group) << std::hex << r.codePoint;
}

}  // namespace
}  // namespace qz::textengine
