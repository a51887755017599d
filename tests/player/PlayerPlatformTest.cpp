// What the Player holds for its platform and its support caches.
#include <gtest/gtest.h>

#include <memory>

#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/platform/HeadlessPlatform.h"
#include "player/platform/PlatformFactory.h"
#include "player/support/IntegerNameCache.h"
#include "player/support/PlayerGcListener.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/core/VmCore.h"

namespace qz {
namespace {

using test::inPlayer;
using test::PlayerWorld;

// Reports its own destruction through a counter the test owns, so the test can see when the Player
// lets go of a factory. Its true answer differs from the base class's false, which shows whose
// answer a call returned.
struct CountedFactory final : PlatformFactory {
  explicit CountedFactory(int* deleted) : deleted(deleted) {}
  ~CountedFactory() override { ++*deleted; }
  bool datagramSocketSupport() override { return true; }
  int* deleted;
};

struct CountedPlatform final : HeadlessPlatform {
  explicit CountedPlatform(int* deleted) : deleted(deleted) {}
  ~CountedPlatform() override { ++*deleted; }
  std::string labelText() override { return "counted"; }
  int* deleted;
};

TEST(PlayerPlatformTest, TheFactoryIsOwnedReplacedAndOverriddenPerToplevel) {
  // Declared before the world, so it is destroyed after it: a factory deleted as late as the
  // world's own teardown still has a live counter to increment.
  int deleted = 0;
  PlayerWorld world;
  Player& player = world.player();
  EXPECT_FALSE(player.platformFactory().datagramSocketSupport());  // the base answer
  player.setPlatformFactory(std::make_unique<CountedFactory>(&deleted));
  EXPECT_TRUE(player.platformFactory().datagramSocketSupport());
  player.setPlatformFactory(std::make_unique<CountedFactory>(&deleted));
  EXPECT_EQ(deleted, 1);  // the previous one is deleted
  inPlayer(player, [&] {
    PlayerVmCore* core = test::vmCoreOf(player);
    PlayerToplevel* plain = core->makeToplevelForDomain(nullptr);
    // Addresses are compared because equal answers would not prove that both refer to one object.
    EXPECT_EQ(&plain->platformFactory(), &player.platformFactory());
    // The toplevel refers to this very object, which lives only until the lambda returns, so its
    // factory must not be asked for anything after that.
    PlatformFactory own;
    PlayerToplevel* mine = core->makeToplevelForDomain(&own);
    EXPECT_EQ(&mine->platformFactory(), &own);
    EXPECT_FALSE(mine->platformFactory().datagramSocketSupport());
  });
  player.setPlatformFactory(nullptr);  // back to the base answers
  // One deletion came from the replacement and one from the null, which leaves no counted factory
  // alive until the next call installs a third.
  EXPECT_EQ(deleted, 2);
  EXPECT_FALSE(player.platformFactory().datagramSocketSupport());
  player.setPlatformFactory(std::make_unique<CountedFactory>(&deleted));
  world.destroyPlayer();
  // The player reference dangles from here on, so only the counter is read.
  EXPECT_EQ(deleted, 3);  // and the last one goes with the player
}

TEST(PlayerPlatformTest, ThePlatformAnswersAreOwnedAndReplaced) {
  int deleted = 0;
  PlayerWorld world;
  Player& player = world.player();
  EXPECT_EQ(player.platform().labelText(), "");  // a player without a window system
  EXPECT_EQ(player.platform().defaultScriptTimeLimit(), 15000);
  player.setPlatform(std::make_unique<CountedPlatform>(&deleted));
  EXPECT_EQ(player.platform().labelText(), "counted");
  player.setPlatform(nullptr);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(player.platform().labelText(), "");
  player.setPlatform(std::make_unique<CountedPlatform>(&deleted));
  world.destroyPlayer();
  EXPECT_EQ(deleted, 2);
}

// The integer names are the core's interned strings, and the player's
// collector listener sees the player's collections.
TEST(PlayerPlatformTest, SupportCachesWorkThroughThePlayersCoreAndCollector) {
  PlayerWorld world;
  Player& player = world.player();
  // Fatal on failure, because the listener is dereferenced below.
  ASSERT_NE(player.gcListener(), nullptr);
  inPlayer(player, [&] {
    PlayerVmCore* core = test::vmCoreOf(player);
    String* name = player.integerNames().nameOfInteger(42);
    // This compares pointers, not text: it holds only if both calls yield the same interned
    // String.
    EXPECT_EQ(name, core->internLatin1Chars("42"));
    EXPECT_EQ(player.integerNames().cached(42), name);
    uint32_t sweeps = player.gcListener()->sweepCount();
    player.collector()->collect();
    // Tests for growth rather than an exact step, so it does not depend on how many sweeps one
    // collection counts.
    EXPECT_GT(player.gcListener()->sweepCount(), sweeps);
  });
}

}  // namespace
}  // namespace qz
