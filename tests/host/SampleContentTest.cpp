// The bundle's sample root SWF, read back by an independent reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "SampleContent.h"
#include "host/ios/RootContent.h"

namespace qz {
namespace {

// Writes the bytes to a temporary file and returns what the Python reader prints about it. A
// failed or short write gives an empty string, which then fails the caller's searches. QZ_SWF_DUMP
// must be a string literal, since it is joined to its neighbours at compile time.
std::string dump(const std::vector<uint8_t>& bytes) {
  char path[] = "/tmp/qzsample-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  ssize_t n = ::write(fd, bytes.data(), bytes.size());
  ::close(fd);
  std::string out;
  if (n == ssize_t(bytes.size())) {
    FILE* p = popen(("python3 " QZ_SWF_DUMP " " + std::string(path)).c_str(), "r");
    char buf[4096];
    size_t k;
    while (p && (k = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, k);
    if (p) pclose(p);
  }
  unlink(path);
  return out;
}

// The numbers are in SWF units: 9600 x 6400 twips is 480 x 320 pixels at 20 a pixel, and rate 7680
// is 30 x 256, an 8.8 fixed-point 30.
TEST(SampleContentTest, HoldsShapesABitmapAndAButtonOnTheStage) {
  std::string text = dump(content::buildSampleSwf(true));
  for (const char* line : {"CWS 30 frame=(0,9600,0,6400) rate=7680 count=1\n", "FileAttributes flags=0x8\n",
                           "SetBackgroundColor d8ecf8\n", "DefineBitsLossless [long] id=4 format=5 16x16",
                           "fills=[bitmap41:4 [scale=5242880,5242880", "DefineButton2 id=9 menu=0 records=[states=1 id=6",
                           "[states=4 id=8 depth=3", "[states=8 id=6 depth=4", "PlaceObject2 depth=5 id=9\nShowFrame\nEnd\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST(SampleContentTest, TheHostReadsBothForms) {
  char dir[] = "/tmp/qzsample-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::vector<uint8_t> a, b;
  std::string error;
  for (bool compressed : {true, false}) {
    std::string path = std::string(dir) + (compressed ? "/c.swf" : "/f.swf");
    std::vector<uint8_t> bytes = content::buildSampleSwf(compressed);
    // The temporary stream closes at the end of this statement, so the file is complete before
    // readRootSwf opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(readRootSwf(path, compressed ? a : b, error)) << error;
    // rmdir below removes only an empty folder, so both files must be gone by then.
    unlink(path.c_str());
  }
  rmdir(dir);
  EXPECT_EQ(a, b) << "the inflated image is the plain file";
}

}  // namespace
}  // namespace qz
