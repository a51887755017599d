// What the player answers the image layer's decodes: a corrupt bitmap tag
// stops the content, decoded pixels go into the renderer's cache once it
// has given one, and each decode is one ".rend.buildbits" span.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/BitmapCharacter.h"
#include "memory/platform/Telemetry.h"
#include "image/PlayerBitmapHost.h"
#include "support/image/ByteFixtures.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

struct CountingCache final : BitmapPixelCache {
  void add(BitmapCacheItem*) override { ++added; }
  void remove(BitmapCacheItem*) override { ++removed; }
  void touch(BitmapCacheItem*) override {}
  void makeRoom(uint64_t) override {}
  int added = 0, removed = 0;
};

struct RecordingSession final : TelemetrySession {
  RecordingSession() { setActive(true); }
  int64_t currentTime() override { return ++clock; }
  void sendSpan(const char* name, int64_t, bool) override { spans.emplace_back(name); }
  void sendSpanWithValue(const char*, int64_t, int64_t, bool) override {}
  void sendTextMetric(const char*, const char*) override {}
  int64_t clock = 0;
  std::vector<std::string> spans;
};

RecordingSession* gSession = nullptr;
TelemetrySession* recordingLookup() { return gSession; }

// A 2 x 1 DefineBitsLossless body (from the character id on), 32-bit pixels.
std::vector<uint8_t> losslessBody() {
  std::vector<uint8_t> body;
  test::putLe(body, 7, 2);
  body.push_back(5);
  test::putLe(body, 2, 2);
  test::putLe(body, 1, 2);
  const std::vector<uint8_t> z = test::deflate({0xFF, 0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60});
  body.insert(body.end(), z.begin(), z.end());
  return body;
}

TEST(PlayerBitmapHost, ADecodeFillsTheRenderersCacheAndIsOneSpan) {
  test::PlayerWorld world;
  PlayerBitmapHost host(world.player());
  CountingCache cache;
  host.setPixelCache(&cache);
  RecordingSession session;
  gSession = &session;
  setTelemetrySessionLookup(recordingLookup);

  const std::vector<uint8_t> body = losslessBody();
  {
    BitmapCharacter character(nullptr, 20, body.data(), uint32_t(body.size()));
    character.ensureDecoded(&host, nullptr, false);
    EXPECT_TRUE(character.holdsPixels());
    EXPECT_EQ(cache.added, 1);
  }
  EXPECT_EQ(cache.removed, 1);
  EXPECT_EQ(session.spans, std::vector<std::string>{".rend.buildbits"});
  EXPECT_EQ(session.spanNesting(), 0);
  EXPECT_FALSE(world.player().isContentAborted());

  setTelemetrySessionLookup(nullptr);
  gSession = nullptr;
}

TEST(PlayerBitmapHost, ACorruptTagStopsTheContent) {
  test::PlayerWorld world;
  // DefineBitsJPEG3 whose alpha offset is negative.
  std::vector<uint8_t> body;
  test::putLe(body, 7, 2);
  test::putLe(body, 0xFFFFFFF0u, 4);
  body.insert(body.end(), {0xFF, 0xD8, 0xFF, 0xD9});
  BitmapCharacter character(nullptr, 35, body.data(), uint32_t(body.size()));
  PlayerBitmapHost host(world.player());
  character.ensureDecoded(&host, nullptr, false);
  EXPECT_FALSE(character.holdsPixels());
  EXPECT_TRUE(world.player().isContentAborted());
}

TEST(PlayerBitmapHost, TheVersionIsThePlayersWhileItIsOpen) {
  test::PlayerWorld world;
  PlayerBitmapHost host(world.player());
  world.player().setSwfVersion(8);
  EXPECT_EQ(host.swfVersion(), 8);
  EXPECT_GE(host.cpuCount(), 1);
}

// The player keeps one host from its first use on, for its loaders' decodes.
TEST(PlayerBitmapHost, ThePlayerKeepsItsOwnHost) {
  test::PlayerWorld world;
  EXPECT_EQ(world.player().bitmapDecoding(), nullptr);
  PlayerBitmapHost& host = PlayerBitmapHost::of(world.player());
  EXPECT_EQ(&PlayerBitmapHost::of(world.player()), &host);
  EXPECT_EQ(world.player().bitmapDecoding(), static_cast<PlayerBitmapDecoding*>(&host));
  world.player().setSwfVersion(12);
  EXPECT_EQ(host.swfVersion(), 12);
}

}  // namespace
}  // namespace qz
