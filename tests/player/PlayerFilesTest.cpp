/*
 * Exercises the reading and writing of whole files against real files in a temporary directory,
 * and the clamping of 64-bit values to narrower sizes. The fixture gives each test its own
 * directory and helpers that write a file and read it back as text. Buffers returned by the
 * readers belong to the caller and are released with runtimeFree.
 */
#include "player/PlayerFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "memory/heap/FixedMalloc.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

class PlayerFilesTest : public test::TestHeapFixture {
 protected:
  void SetUp() override {
    TestHeapFixture::SetUp();
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qz-files-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  void TearDown() override {
    // The directory goes with whatever a test left in it, so tests needn't delete their files.
    std::filesystem::remove_all(root_);
    TestHeapFixture::TearDown();
  }
  std::string path(const char* name) const { return (root_ / name).string(); }
  std::string put(const char* name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    return path(name);
  }
  // Copies the text into a string and frees the buffer. A null result becomes "<null>", so a
  // failed read can't be mistaken for an empty file.
  std::string text(const std::string& p) {
    char* t = PlatformServices::readTextFile(localFileSystem(), p.c_str());
    if (!t) return "<null>";
    std::string s = t;
    runtimeFree(t);
    return s;
  }
  std::filesystem::path root_;
};

TEST_F(PlayerFilesTest, WholeFileEndsWithTwoZeroBytes) {
  // Starts at a value no file here has, so the 0 expected below proves that the call wrote it.
  uint32_t size = 99;
  uint8_t* empty = PlatformServices::readWholeFile(localFileSystem(), put("empty", "").c_str(), size);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty[0], 0);
  EXPECT_EQ(empty[1], 0);
  runtimeFree(empty);
  uint8_t* data = PlatformServices::readWholeFile(localFileSystem(), put("abc", "abc").c_str(), size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data)), "abc");
  // For "abc" the size is 3 and the zeros sit at 3 and 4; the string comparison above already
  // relies on the first. The size doesn't count them.
  EXPECT_EQ(data[4], 0);
  runtimeFree(data);
  EXPECT_EQ(PlatformServices::readWholeFile(localFileSystem(), path("missing").c_str(), size), nullptr);
}

TEST_F(PlayerFilesTest, HeadNeedsExactlyTheCount) {
  std::string p = put("head", "FWS\x0a");
  char buffer[8] = {};
  EXPECT_TRUE(PlatformServices::readFileHead(localFileSystem(), p.c_str(), buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "FWS");
  // The file has 4 bytes, so asking for 5 fails instead of giving a short read, while asking for 3
  // above succeeds.
  EXPECT_FALSE(PlatformServices::readFileHead(localFileSystem(), p.c_str(), buffer, 5));
  EXPECT_FALSE(PlatformServices::readFileHead(localFileSystem(), path("missing").c_str(), buffer, 1));
}

TEST_F(PlayerFilesTest, TextByItsMark) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string utf8;
  };
  // Lengths are given where the bytes contain zeros, which would otherwise end the string early.
  // The literals are split after \xFE so that the A isn't taken as another hex digit. In the pair
  // row, units D83D and DE00 combine to U+1F600; a high unit followed by A gives U+FFFD and keeps
  // the A. An odd last byte is dropped. Byte 0x80 without a mark becomes the euro sign, as in
  // Windows-1252, not the control character of Latin-1.
  const Row rows[] = {
      {"utf16le", std::string("\xFF\xFE" "A\0", 4), "A"},
      {"utf16be", std::string("\xFE\xFF\0\xE9\0z", 6), "\xC3\xA9z"},
      {"utf16 pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), "\xF0\x9F\x98\x80"},
      {"utf16 odd", std::string("\xFF\xFE" "A\0B", 5), "A"},
      {"utf16be odd", std::string("\xFE\xFF\0A\0", 5), "A"},
      {"utf16 mark and odd byte", std::string("\xFF\xFE" "A", 3), ""},
      {"utf16 lone high", std::string("\xFF\xFE\x3D\xD8" "A\0", 6), "\xEF\xBF\xBD" "A"},
      {"utf16 stops at zero unit", std::string("\xFF\xFE" "A\0\0\0B\0", 8), "A"},
      {"utf8 mark", "\xEF\xBB\xBFk=v", "k=v"},
      {"code page", "caf\xE9", "caf\xC3\xA9"},
      {"code page euro", "\x80", "\xE2\x82\xAC"},
      {"ascii", "plain", "plain"},
      {"mark only", "\xFF\xFE", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(text(put(row.name, row.bytes)), row.utf8) << row.name;
  EXPECT_EQ(text(path("missing")), "<null>");
}

TEST_F(PlayerFilesTest, WriteThenAppend) {
  std::string p = path("out.txt");
  EXPECT_TRUE(PlatformServices::writeWholeFile(localFileSystem(), p.c_str(), "one", 3, FileWriteMode::Truncate));
  EXPECT_TRUE(PlatformServices::writeWholeFile(localFileSystem(), p.c_str(), "two", 3, FileWriteMode::Append));
  EXPECT_EQ(text(p), "onetwo");
  // Writing zero bytes still succeeds and empties the file, which then reads as "" and not as
  // "<null>".
  EXPECT_TRUE(PlatformServices::writeWholeFile(localFileSystem(), p.c_str(), "", 0, FileWriteMode::Truncate));
  EXPECT_EQ(text(p), "");
  // Missing parent directories aren't created, so the write fails.
  EXPECT_FALSE(PlatformServices::writeWholeFile(localFileSystem(), path("no/such/dir").c_str(), "x", 1,
                                                FileWriteMode::Truncate));
}

TEST(ClampTest, FileSizesAndInt32) {
  struct Row {
    int64_t v;
    uint32_t size;
    bool sizeOverflow;
    int32_t i32;
    bool i32Overflow;
  };
  // The result is true when the value had to be changed. 0x80000000 still fits the unsigned size
  // but is cut to 0x7FFFFFFF as an int32, and -1 becomes 0 in both, even though an int32 could
  // hold it.
  const Row rows[] = {
      {0, 0, false, 0, false},
      {5, 5, false, 5, false},
      {0x7FFFFFFF, 0x7FFFFFFF, false, 0x7FFFFFFF, false},
      {0x80000000LL, 0x80000000u, false, 0x7FFFFFFF, true},
      {0xFFFFFFFFLL, 0xFFFFFFFFu, false, 0x7FFFFFFF, true},
      {0x100000000LL, 0xFFFFFFFFu, true, 0x7FFFFFFF, true},
      {-1, 0, true, 0, true},
  };
  for (const Row& row : rows) {
    // Both outputs start at 1, which no row expects, so a call that leaves its output unwritten
    // fails.
    uint32_t size = 1;
    int32_t i32 = 1;
    EXPECT_EQ(clampFileSize(row.v, size), row.sizeOverflow) << row.v;
    EXPECT_EQ(size, row.size) << row.v;
    EXPECT_EQ(clampToInt32(row.v, i32), row.i32Overflow) << row.v;
    EXPECT_EQ(i32, row.i32) << row.v;
  }
}

}  // namespace
}  // namespace qz
