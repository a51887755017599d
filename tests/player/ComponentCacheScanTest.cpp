// The component cache's size and index scans over folders filled by other
// producers: coreutils' truncate for content sizes, python for index files,
// and the asset cache's own record writer.
#include "player/ComponentCacheScan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "player/AssetCache.h"
#include "support/player/TestPlayer.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

// Checks computeCacheSize and scanCacheIndex against real files in a temporary folder that is made
// and removed around each test. The size tests pin the block arithmetic and show that the figure
// kept in cacheSize.txt is preferred to a new count. The index tests write .heu files whose
// NUL-ended fields are flag, age, next and name, then compare the returned records, which follow
// file name order after a blank record 0. The last test lets AssetCache write the record, so
// writer and scanner must agree on the format.
std::string scanTestCommandOutput(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// Binary mode and the whole-buffer copy keep NUL bytes, which the check of cacheSize.txt depends
// on. A missing file reads as an empty string.
std::string scanTestReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ComponentCacheScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qz-component-cache-XXXXXX";
    folder_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // Creates the file if needed and sets its length without writing content. The ASSERT leaves only
  // this helper on failure, not the calling test.
  void truncateTo(const std::string& name, int64_t size) {
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(size) + " '" + folder_ + "/" + name + "'").c_str()), 0);
  }
  void write(const std::string& name, const std::string& bytes) {
    // Replaces earlier content. The temporary stream is closed at the end of the statement, so the
    // bytes are on file before a scan follows.
    std::ofstream(folder_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string folder_;
};

TEST_F(ComponentCacheScanTest, EachContentFileCountsItsBlocksAndOneForItsIndex) {
  EXPECT_EQ(blockSize(), 4096);
  struct Row {
    int64_t size;
    int64_t counted;
  };
  // Counted is (size / 4096 + 1 + 1) * 4096, with the last 1 for the index. So 4095 gives 0 + 1 +
  // 1 = 2 blocks, or 8192, while an exact 4096 already gives 1 + 1 + 1 = 3, or 12288. For 300000
  // it is 73 + 2 = 75 blocks, or 307200.
  const Row rows[] = {{0, 8192}, {1, 8192}, {4095, 8192}, {4096, 12288}, {5000, 12288}, {8192, 16384},
                      {300000, 307200}};
  int64_t expected = 0;
  int i = 0;
  for (const Row& row : rows) {
    char digits[41];
    std::snprintf(digits, sizeof digits, "%040d", i++);
    truncateTo(std::string(digits) + ".swz", row.size);
    // The explicit length 6 keeps the embedded NULs. The literals are split because \0 followed
    // directly by the digit 1 would be read as one octal escape.
    write(std::string(digits) + ".heu", std::string("0\0" "1\0" "1\0", 6) + digits);
    expected += row.counted;
  }
  // Folders and other files are no entries.
  fs::create_directory(folder_ + "/sub.swz");
  truncateTo("notes.txt", 9000);
  EXPECT_EQ(computeCacheSize(folder_), expected);
  // The result is kept as decimal text with its NUL, and read back from there.
  EXPECT_EQ(scanTestReadAll(folder_ + "/cacheSize.txt"), std::to_string(expected) + std::string(1, '\0'));
  // A new count would now be larger, so an unchanged result shows that the second call took the
  // kept figure.
  truncateTo("0000000000000000000000000000000000000099.swz", 100000);
  EXPECT_EQ(computeCacheSize(folder_), expected);
}

TEST_F(ComponentCacheScanTest, AKeptSizeOfMoreThanTenDigitsIsReadWhole) {
  // Fourteen digits also exceed 32 bits, so both the read length and the integer width are
  // exercised.
  write("cacheSize.txt", std::string("12345678901234") + '\0');
  EXPECT_EQ(computeCacheSize(folder_), 12345678901234);
  // The folder holds no content files, so 0 is right whether the empty file is read as zero or the
  // folder is counted again.
  write("cacheSize.txt", "");
  EXPECT_EQ(computeCacheSize(folder_), 0);
}

TEST_F(ComponentCacheScanTest, IndexFilesWrittenByPythonGiveTheirFields) {
  // Python writes index files from a seeded table and prints what each holds.
  const std::string script =
      "import random,sys\n"
      "r=random.Random(149)\n"
      "d=sys.argv[1]\n"
      "for i in range(40):\n"
      "  flag=r.choice([0,0,0,1,7])\n"
      "  age=r.randrange(10**12)\n"
      "  tail=r.choice(['','abc','x9'])\n"
      "  nxt=r.randrange(10**9)\n"
      "  name='%040x'%r.getrandbits(160)\n"
      "  name=name[:r.choice([40,40,12,1])]\n"
      "  open('%s/%03d.heu'%(d,i),'wb').write(b'%d\\0%d%s\\0%d\\0%s\\0'%(flag,age,tail.encode(),nxt,name.encode()))\n"
      "  print('%03d %d %d %d %s'%(i,flag,age,nxt,name))\n";
  // The age may be followed by letters, as in 123x9, while the printed table holds only the
  // number. The scan must therefore stop at the first character that is no digit.
  std::ofstream(folder_ + "/make.py") << script;
  const std::string table = scanTestCommandOutput("python3 '" + folder_ + "/make.py' '" + folder_ + "'");
  fs::remove(folder_ + "/make.py");
  struct Expected {
    int flag;
    double age;
    int64_t next;
    std::string name;
  };
  // The map sorts by the names 000 to 039, which is the order the records are expected in.
  std::map<std::string, Expected> expected;
  std::istringstream lines(table);
  std::string file;
  Expected e;
  while (lines >> file >> e.flag >> e.age >> e.next >> e.name) expected[file] = e;
  // Also catches a Python run that failed, since its table would be empty and the loops below
  // would compare nothing.
  ASSERT_EQ(expected.size(), 40u);
  for (bool includeAll : {false, true}) {
    int32_t count = -1;
    std::unique_ptr<CacheIndexArray> array = scanCacheIndex(folder_, includeAll, &count);
    ASSERT_TRUE(array);
    // Starts at 1 because the blank record 0 is included in the count.
    int32_t wanted = 1;
    for (const auto& [name, x] : expected) wanted += includeAll || x.flag == 0;
    ASSERT_EQ(count, wanted);
    const CacheIndexRecord zero{};
    EXPECT_EQ(std::memcmp(&array->records[0], &zero, sizeof zero), 0);
    int32_t at = 1;
    for (const auto& [name, x] : expected) {
      if (!includeAll && x.flag != 0) continue;
      const CacheIndexRecord& r = array->records[at++];
      EXPECT_EQ(r.ageKey, x.age) << name;
      EXPECT_EQ(r.next, x.next) << name;
      // A 40-character name fills the field and leaves no NUL, so the length search is bounded at
      // 40.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.baseName), strnlen(reinterpret_cast<const char*>(r.baseName), 40)),
                x.name)
          << name;
    }
  }
  // Without a place for the count the scan returns no array.
  EXPECT_FALSE(scanCacheIndex(folder_, true, nullptr));
}

TEST_F(ComponentCacheScanTest, HeadsCutShortOrOverlongAreReadSafely) {
  // Only 130 bytes are read: a long name is cut to 40 raw bytes; a file
  // shorter than its fields leaves zeros; no NUL at all stays in bounds.
  write("a.heu", std::string("0\0" "123abc\0" "5\0", 11) + std::string(60, 'n'));
  write("b.heu", "");
  write("c.heu", std::string(200, '7'));
  // The flag takes 2 bytes and the nines 127, so the NUL that ends the age is byte 130 and the 4
  // lies just beyond the read. The age is thus complete, about 1e127, while next stays zero.
  write("d.heu", std::string("0\0", 2) + std::string(127, '9') + std::string("\0" "4\0", 3));
  int32_t count = 0;
  std::unique_ptr<CacheIndexArray> array = scanCacheIndex(folder_, true, &count);
  // Four files and the blank record. The empty b.heu still gets a record of its own.
  ASSERT_EQ(count, 5);
  EXPECT_EQ(array->records[1].ageKey, 123);
  EXPECT_EQ(array->records[1].next, 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->records[1].baseName), 40), std::string(40, 'n'));
  EXPECT_EQ(array->records[2].ageKey, 0);
  EXPECT_EQ(array->records[2].baseName[0], 0);
  EXPECT_EQ(array->records[3].ageKey, 0);  // the pinned flag is all of it
  EXPECT_GT(array->records[4].ageKey, 9e125);
  EXPECT_EQ(array->records[4].next, 0);  // past the 130 bytes read
  EXPECT_EQ(array->records[4].baseName[0], 0);
  // c.heu's first field is nonzero: left out unless all are asked for.
  EXPECT_EQ((scanCacheIndex(folder_, false, &count), count), 4);
}

TEST_F(ComponentCacheScanTest, TheArrayDoublesOnceItsElementsAreAllInUse) {
  // The blank record takes a place too: 1998 files use 1999 of 2000 elements, while 1999 files use
  // all 2000 and bring the growth to 4000.
  for (const int files : {1998, 1999}) {
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    for (int i = 0; i < files; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%04d.heu", i);
      write(name, std::string("0\0", 2) + std::to_string(i) + std::string("\0" "0\0", 3) + name);
    }
    int32_t count = 0;
    std::unique_ptr<CacheIndexArray> array = scanCacheIndex(folder_, false, &count);
    ASSERT_EQ(count, files + 1);
    EXPECT_EQ(array->capacity, files == 1999 ? 4000u : 2000u);
    // File i lands in record i + 1, since the zero-padded names sort in number order. The last
    // record checks that the contents are intact after growth.
    EXPECT_EQ(array->records[size_t(files)].ageKey, files - 1);
    EXPECT_EQ(array->records[1].ageKey, 0);
  }
}

TEST_F(ComponentCacheScanTest, TheAssetCachesOwnRecordsScanAsItWroteThem) {
  test::PlayerWorld world;
  AssetCache cache(&world.player(), folder_);
  ASSERT_FALSE(cache.folder().empty());
  uint8_t digest[20];
  // Gives the bytes 00, 11 up to ff and then 00 to 33 again, so swapped digits or bytes would
  // mostly show up in the name.
  for (int i = 0; i < 20; ++i) digest[i] = uint8_t(0x11 * (i % 16));
  const std::string digits = AssetCache::digestDigits(digest);
  // The content is placed before the lookups, so that they find a file and write its record.
  std::ofstream(cache.folder() + "/" + digits + ".swz", std::ios::binary) << std::string(5000, 'c');
  ASSERT_TRUE(cache.lookup(digest, "https://lessons.example.org/library.swz"));
  ASSERT_TRUE(cache.lookup(digest, "https://lessons.example.org/library.swz"));
  int32_t count = 0;
  std::unique_ptr<CacheIndexArray> array = scanCacheIndex(cache.folder(), false, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(array->records[1].baseName), 40), digits);
  // The two lookups above leave 2 in this field.
  EXPECT_EQ(array->records[1].next, 2);
  EXPECT_EQ(array->records[1].ageKey, cache.listEntries(true).at(0).key);
  // Its content file and record, as the cache's own eviction counts them.
  EXPECT_EQ(computeCacheSize(cache.folder()), 2 * 4096 + 4096);
}

}  // namespace
}  // namespace qz
