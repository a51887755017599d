// Small player services: the quality names, the pointer dispatch's weakly
// held target, the feature refusal of scripts and the player's asset cache.
#include <gtest/gtest.h>

#include <string>

#include "display/events/ApiPlayerTest.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/AssetCache.h"
#include "player/Player.h"

namespace qz {
namespace {

class PlayerServicesTest : public test::ApiMessagesTest {};

TEST_F(PlayerServicesTest, QualityNames) {
  Player& p = world.player();
  struct Row {
    Quality quality;
    bool best;
    const char* name;
  };
  const Row rows[] = {{Quality::Low, false, "LOW"},   {Quality::Medium, false, "MEDIUM"}, {Quality::High, false, "HIGH"},
                      {Quality::High, true, "BEST"},  {Quality::X8, false, "8X8"},        {Quality::X16, false, "16X16"}};
  for (const Row& r : rows) {
    p.setQuality(r.quality);
    p.setBestQuality(r.best);
    EXPECT_STREQ(p.qualityName(), r.name);
  }
  p.setQuality(static_cast<Quality>(9));
  EXPECT_EQ(p.qualityName(), nullptr);
  p.setQuality(Quality::Medium);
  p.setBestQuality(false);
}

TEST_F(PlayerServicesTest, ThePointerTargetIsHeldThroughAWeakCell) {
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(world.player().pointerTarget(), nullptr);
    ScriptObject* target = valueObject(object());
    world.player().setPointerTarget(target);
    EXPECT_EQ(world.player().pointerTarget(), target);
    world.player().setPointerTarget(nullptr);
    EXPECT_EQ(world.player().pointerTarget(), nullptr);
  });
}

TEST_F(PlayerServicesTest, ScriptsAreToldAFeatureIsNotAvailable) {
  test::inPlayer(world.player(), [&] {
    EXPECT_EQ(thrown([&] { world.player().throwFeatureNotAvailable(top); }),
              "Error #3731: This feature is not available within this context.");
  });
}

TEST_F(PlayerServicesTest, TheAssetCacheLivesUnderTheCacheFolderOfTheSettings) {
  char pattern[] = "/tmp/qz-cache-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern;
  world.player().globals()->cacheFolder = base;
  const std::string folder = world.player().assetCache().folder();
  world.player().globals()->cacheFolder.clear();
  EXPECT_EQ(folder.rfind(base + "/AssetCache/", 0), 0u) << folder;
  EXPECT_EQ(&world.player().assetCache(), &world.player().assetCache());
  std::system(("rm -rf '" + base + "'").c_str());
}

}  // namespace
}  // namespace qz
