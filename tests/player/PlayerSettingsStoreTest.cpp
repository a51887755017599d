// The per-domain settings store, its defaults and the policies' own answers.
#include <gtest/gtest.h>

#include <string>

#include "player/PlayerSettingsStore.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

using test::PlayerWorld;

// A domain that is nothing but its text, so a test can put settings under any name it likes.
struct NamedDomain final : SettingsDomain {
  explicit NamedDomain(std::string name) : name(std::move(name)) {}
  std::string domainText() const override { return name; }
  std::string name;
};

TEST(PlayerSettingsStoreTest, DefaultsDoNotOverwriteWhatWasWritten) {
  PlayerWorld world;
  PlayerSettingsStore& store = world.player().settingsStore();
  // Asked before the first read, because that read's default pass puts values in the store.
  EXPECT_FALSE(store.hasData());
  EXPECT_EQ(store.getInt("gain"), 50);
  // 80 differs from the default of 50, so a default pass that overwrote it would show in the next
  // read.
  store.setNumber("gain", 80);
  EXPECT_EQ(store.getInt("gain"), 80);  // the default pass of this read keeps 80
  EXPECT_EQ(store.getInt("gain"), 80);
  store.releaseData();
  EXPECT_EQ(store.getInt("gain"), 50);  // written again after a release
}

TEST(PlayerSettingsStoreTest, TheDefaultsAndTheirTypes) {
  // Each pass builds a new world, and the debugger flag is set before the first read because the
  // default pass goes by it.
  for (bool debugger : {false, true}) {
    PlayerWorld world;
    world.globals.isDebugger = debugger;
    PlayerSettingsStore& store = world.player().settingsStore();
    EXPECT_EQ(store.getInt("defaultklimit"), 100);
    EXPECT_EQ(store.getInt("secureCrossDomainCacheSize"), -1);
    EXPECT_TRUE(store.getBool("allowThirdPartyLSOAccess"));
    EXPECT_FALSE(store.getBool("crossdomainAllow"));
    EXPECT_EQ(store.getString("defaultcamera"), "");
    EXPECT_EQ(store.get(nullptr, "trustedPaths").kind, SettingValue::Kind::Object);
    // The debugger's keys only for a debugger player.
    EXPECT_EQ(store.get(nullptr, "debuggerLocalhost").isUndefined(), !debugger) << debugger;
    // A missing key reads as false, so an ordinary player gets false here and a debugger player
    // gets the default, true.
    EXPECT_EQ(store.getBool("debuggerDontShow"), debugger) << debugger;
    EXPECT_TRUE(store.get(nullptr, "nosuchsetting").isUndefined());
  }
}

TEST(PlayerSettingsStoreTest, TypedReadsConvertLikeTheLegacyLayer) {
  PlayerWorld world;
  PlayerSettingsStore& store = world.player().settingsStore();
  struct Case {
    SettingValue value;
    int32_t asInt;
    bool asBool;
    const char* asText;
  };
  // Text must be a number as a whole: "4x" gives 0, yet is true because it is not empty. Numbers
  // drop their fraction toward zero, -1.5 to -1, and wrap at 32 bits: 4294967301 is 2^32 + 5, so
  // it reads as 5.
  const Case cases[] = {
      {SettingValue::ofText("42"), 42, true, "42"},
      {SettingValue::ofText("4x"), 0, true, "4x"},
      {SettingValue::ofText(""), 0, false, ""},
      {SettingValue::ofBoolean(true), 1, true, "true"},
      {SettingValue::ofNumber(4294967301.0), 5, true, "4294967301"},
      {SettingValue::ofNumber(-1.5), -1, true, "-1.5"},
      {SettingValue::ofNumber(0), 0, false, "0"},
      {SettingValue::null(), 0, false, "null"},
  };
  for (const Case& c : cases) {
    // Every row writes the same key, so each write has to replace the value of the row before.
    store.setValue("x", c.value);
    EXPECT_EQ(store.getInt("x"), c.asInt) << c.asText;
    EXPECT_EQ(store.getBool("x"), c.asBool) << c.asText;
    EXPECT_EQ(store.getString("x"), c.asText);
  }
}

TEST(PlayerSettingsStoreTest, DomainsAreKeptApart) {
  PlayerWorld world;
  PlayerSettingsStore& store = world.player().settingsStore();
  NamedDomain a("a.example"), b("b.example");
  store.set(&a, "allow", SettingValue::ofBoolean(true), true);
  store.set(&a, "allow", SettingValue::ofBoolean(false), false);  // exists: kept
  EXPECT_EQ(store.get(&a, "allow"), SettingValue::ofBoolean(true));
  // Undefined, not false: neither the other domain nor the null one has an entry at all.
  EXPECT_TRUE(store.get(&b, "allow").isUndefined());
  EXPECT_TRUE(store.get(nullptr, "allow").isUndefined());
}

TEST(PlayerSettingsStoreTest, AContentResetReleasesTheStore) {
  PlayerWorld world;
  world.player().settingsStore().setNumber("gain", 80);
  world.player().resetContent(true);
  // Checked with hasData, since getInt would bring the defaults back and hide whether the store
  // was emptied.
  EXPECT_FALSE(world.player().settingsStore().hasData());
}

}  // namespace
}  // namespace qz
