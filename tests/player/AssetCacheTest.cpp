// The asset cache against files named and hashed by the system's own
// digest tools, its limit from the settings, and the eviction of the least
// recently used entries.
#include "player/AssetCache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "memory/heap/PlatformServices.h"
#include "memory/heap/PlayerGlobals.h"
#include "player/PlayerSettingsStore.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The first word the digest tool prints for `path`.
std::string toolDigest(const char* tool, const std::string& path) {
  std::string line = commandOutput(std::string(tool) + " '" + path + "'");
  return line.substr(0, line.find(' '));
}

void digestOf(const std::string& digits, uint8_t (&out)[20]) {
  for (int i = 0; i < 20; ++i) out[i] = uint8_t(std::stoi(digits.substr(size_t(i) * 2, 2), nullptr, 16));
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> fieldsOf(const std::string& record) {
  std::vector<std::string> out;
  std::stringstream s(record);
  std::string field;
  while (std::getline(s, field, '\0')) out.push_back(field);
  return out;
}

class AssetCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-assets-XXXXXX";
    base_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(base_); }
  PlayerGlobals& globals() { return *world_.player().globals(); }

  // Writes an entry's content under the name its SHA-1 gives; answers the digits.
  std::string addContent(AssetCache& cache, const std::string& bytes) {
    const std::string staging = base_ + "/staging";
    std::ofstream(staging, std::ios::binary) << bytes;
    const std::string digits = toolDigest("sha1sum", staging);
    fs::rename(staging, cache.folder() + "/" + digits + ".swz");
    return digits;
  }
  void addRecord(AssetCache& cache, const std::string& digits, bool changed, double lastUse) {
    std::string record = std::string(changed ? "1" : "0") + '\0' + std::to_string(int64_t(lastUse)) + '\0' + "1" +
                         '\0' + digits + std::string(24, '0') + '\0';
    std::ofstream(cache.folder() + "/" + digits + ".heu", std::ios::binary) << record;
  }

  std::string base_;
  test::PlayerWorld world_;
};

TEST_F(AssetCacheTest, TheFolderHasAnEightCharacterNameThatIsFoundAgain) {
  AssetCache first(&world_.player(), base_);
  ASSERT_FALSE(first.folder().empty());
  const std::string name = fs::path(first.folder()).filename().string();
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(name.find_first_not_of("ABCDEFGHJKLMNPQRSTUVWXYZ23456789"), std::string::npos) << name;
  EXPECT_EQ(fs::path(first.folder()).parent_path().filename(), "AssetCache");
  AssetCache second(&world_.player(), base_);
  EXPECT_EQ(second.folder(), first.folder());
  // A base that cannot hold folders gives a cache without one.
  std::ofstream(base_ + "/plain") << "x";
  AssetCache none(&world_.player(), base_ + "/plain");
  EXPECT_TRUE(none.folder().empty());
  uint8_t digest[20] = {};
  EXPECT_FALSE(none.lookup(digest, "http://example.org/a.swz"));
}

TEST_F(AssetCacheTest, TheLimitFollowsTheSettings) {
  AssetCache cache(&world_.player(), base_);
  EXPECT_EQ(cache.limit(), 20971520);
  world_.player().settingsStore().setInt("secureCrossDomainCacheSize", 100);
  EXPECT_EQ(cache.limit(), 102400);
  globals().config.assetCacheSizeSet = true;
  globals().config.assetCacheSizeMb = 7;
  EXPECT_EQ(cache.limit(), 7 * 1048576);
  globals().config.localFileReadDisable = true;
  EXPECT_EQ(cache.limit(), 0);
  globals().config = PlayerGlobals::ConfigValues{};
}

TEST_F(AssetCacheTest, ALookupHitRewritesTheEntrysRecord) {
  AssetCache cache(&world_.player(), base_);
  const std::string digits = addContent(cache, std::string(5000, 'q'));
  uint8_t digest[20];
  digestOf(digits, digest);
  EXPECT_EQ(AssetCache::digestDigits(digest), digits);
  const std::string url = "https://lessons.example.org/library.swz";
  const double before = wallClockMillis();
  std::optional<std::string> hit = cache.lookup(digest, url);
  ASSERT_TRUE(hit);
  EXPECT_EQ(*hit, cache.folder() + "/" + digits + ".swz");
  // The URL hash as the system's tool computes it.
  const std::string urlFile = base_ + "/url";
  std::ofstream(urlFile, std::ios::binary) << url;
  const std::string urlHash = toolDigest("sha256sum", urlFile);
  std::vector<std::string> f = fieldsOf(readAll(cache.folder() + "/" + digits + ".heu"));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], "0");
  EXPECT_GE(std::stod(f[1]), std::floor(before));
  EXPECT_EQ(f[2], "1");
  EXPECT_EQ(f[3], digits + std::string(24, '0'));
  EXPECT_EQ(f[4], urlHash);
  ASSERT_TRUE(cache.lookup(digest, url));
  f = fieldsOf(readAll(cache.folder() + "/" + digits + ".heu"));
  EXPECT_EQ(f[0], "0");
  EXPECT_EQ(f[2], "2");
  // Served for another URL: the entry is marked changed, and stays so.
  ASSERT_TRUE(cache.lookup(digest, "https://mirror.example.org/library.swz"));
  ASSERT_TRUE(cache.lookup(digest, "https://mirror.example.org/library.swz"));
  f = fieldsOf(readAll(cache.folder() + "/" + digits + ".heu"));
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[2], "4");
  // Content deleted by hand misses and leaves the record.
  fs::remove(*hit);
  EXPECT_FALSE(cache.lookup(digest, url));
  EXPECT_TRUE(fs::exists(cache.folder() + "/" + digits + ".heu"));
  // Local file reading disabled: every lookup misses.
  const std::string other = addContent(cache, "other bytes");
  digestOf(other, digest);
  globals().config.localFileReadDisable = true;
  EXPECT_FALSE(cache.lookup(digest, url));
  globals().config.localFileReadDisable = false;
  EXPECT_TRUE(cache.lookup(digest, url));
}

TEST_F(AssetCacheTest, EnforcingTheLimitEvictsTheLeastRecentlyUsedFirst) {
  AssetCache cache(&world_.player(), base_);
  globals().config.assetCacheSizeSet = true;
  globals().config.assetCacheSizeMb = 1;
  // Five entries of 300000 bytes, 307200 bytes each with their records:
  // 1536000 bytes, so 906854.4 must go, three entries' worth.
  std::vector<std::string> digits;
  for (int i = 0; i < 5; ++i) {
    digits.push_back(addContent(cache, std::string(300000, char('a' + i))));
    addRecord(cache, digits.back(), /*changed=*/i == 0, 1000.0 * (i + 1));  // entry 0 is the oldest
  }
  EXPECT_EQ(cache.currentSize(), 1536000);
  EXPECT_EQ(cache.listEntries(true).size(), 5u);
  EXPECT_EQ(cache.listEntries(false).size(), 4u);
  cache.enforceLimit();
  // The changed entry is spared by the first round, which was enough.
  for (int i = 0; i < 5; ++i) {
    const bool kept = i == 0 || i == 4;
    EXPECT_EQ(fs::exists(cache.folder() + "/" + digits[size_t(i)] + ".swz"), kept) << i;
    EXPECT_EQ(fs::exists(cache.folder() + "/" + digits[size_t(i)] + ".heu"), kept) << i;
  }
  EXPECT_EQ(cache.currentSize(), 2 * 307200);
  cache.addToSize(4096);
  EXPECT_EQ(cache.currentSize(), 2 * 307200 + 4096);
  globals().config = PlayerGlobals::ConfigValues{};
}

TEST_F(AssetCacheTest, WhenEntriesAloneCannotMeetTheLimitStrayFilesAndThenAnyEntryGo) {
  AssetCache cache(&world_.player(), base_);
  globals().config.assetCacheSizeSet = true;
  globals().config.assetCacheSizeMb = 1;
  const std::string changed = addContent(cache, std::string(700000, 'c'));
  addRecord(cache, changed, true, 1000);
  std::ofstream(cache.folder() + "/stray.bin", std::ios::binary) << std::string(600000, 's');
  cache.enforceLimit();
  EXPECT_FALSE(fs::exists(cache.folder() + "/stray.bin"));
  // Without the stray file the size is within the limit: the entry stays.
  EXPECT_TRUE(fs::exists(cache.folder() + "/" + changed + ".swz"));
  std::ofstream(cache.folder() + "/other.bin", std::ios::binary) << std::string(200000, 's');
  const std::string second = addContent(cache, std::string(400000, 'd'));
  addRecord(cache, second, true, 2000);
  fs::remove(cache.folder() + "/cacheSize.txt");
  cache.enforceLimit();
  // Only changed entries: the last round takes the oldest until enough went.
  EXPECT_FALSE(fs::exists(cache.folder() + "/" + changed + ".swz"));
  EXPECT_TRUE(fs::exists(cache.folder() + "/" + second + ".swz"));
  EXPECT_LE(cache.currentSize(), cache.limit());
  globals().config = PlayerGlobals::ConfigValues{};
}

}  // namespace
}  // namespace qz
