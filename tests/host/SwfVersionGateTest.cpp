/*
 * Checks how a root SWF's version byte becomes an API version. The first test drives the pure
 * mapping with a table. The fixture's tests write small files into a fresh temporary folder and
 * name them by URL, so the same table shows what is read, what falls back to the maximum and what
 * is refused. The gate's result is the lower of the namespace version and the version the header
 * gives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "host/ios/SwfVersionGate.h"

namespace qz::host {
namespace {

class SwfVersionGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // is copied to root afterwards.
    char pattern[] = "/tmp/qz_gate_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override {
    // rmdir removes an empty directory only, so the files have to go first.
    for (const std::string& f : files) std::remove(f.c_str());
    rmdir(root.c_str());
  }
  void write(const std::string& name, const std::string& bytes) {
    std::string path = root + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    files.push_back(path);
  }
  std::string root;
  std::vector<std::string> files;
};

TEST(SwfVersionLevelsTest, ApiVersionOfEachSwfVersion) {
  struct Case {
    // The rows from 11 to 44 follow 2 x version - 11: 20 gives 29 and 44 gives 77. The steps after
    // that are not monotonic: 49 gives 81, 50 gives 79, 51 gives 81.
    int32_t swf, api;
  } cases[] = {{0, 1}, {9, 1}, {10, 9}, {11, 11}, {20, 29}, {30, 49}, {31, 51}, {44, 77},
               {45, 81}, {49, 81}, {50, 79}, {51, 81}, {255, 81}};
  for (const Case& c : cases) EXPECT_EQ(apiVersionForSwfVersion(c.swf), c.api) << c.swf;
}

TEST_F(SwfVersionGateTest, TheRootSwfsHeaderDecidesTheApiVersion) {
  write("v45.swf", std::string("CWS") + char(45) + "rest");
  write("v50.swf", std::string("FWS") + char(50));
  write("v60.swf", std::string("ZWS") + char(60));
  // Where char is signed this byte is negative; the expected 81 needs it read as 255.
  write("v255.swf", std::string("CWS") + char(255));
  write("short.swf", "CWS");
  write("notswf.swf", std::string("XWS") + char(60));
  struct Case {
    const char* url;
    int32_t namespaceVersion;
    bool accepted;
    int32_t api;
  } cases[] = {
      {"app:/v45.swf", 90, true, 81},
      {"app:/v50.swf", 90, true, 79},
      {"app:/v45.swf", 40, true, 40},        // the descriptor's namespace is lower still
      {"app:/v60.swf", 90, false, 82},       // newer than the runtime allows
      {"app:/v255.swf", 90, true, 81},
      {"app:/short.swf", 90, true, 81},      // unreadable headers use the maximum
      {"app:/notswf.swf", 90, true, 81},
      {"app:/missing.swf", 90, true, 81},
      {"http://host/v60.swf", 90, true, 81}, // only "app:" URLs are read
      {"app:/%76%36%30.swf", 90, false, 82}, // escapes name the same file
      {"app:/../v60.swf", 90, true, 81},     // never read outside the folder
  };
  for (const Case& c : cases) {
    SwfVersionGate gate;
    EXPECT_EQ(gate.check(c.url, c.namespaceVersion, root), c.accepted) << c.url;
    EXPECT_EQ(gate.apiVersion, c.api) << c.url;
    EXPECT_EQ(gate.namespaceVersion, c.namespaceVersion);
  }
}

TEST_F(SwfVersionGateTest, PathsThatClimbOutOfTheApplicationFolderAreNeverRead) {
  write("v30.swf", std::string("CWS") + char(30));
  // With the folder's own name the climbing URLs lead back to a file that exists, so -1 means the
  // path was refused, not that the file was missing.
  std::string folder = root.substr(root.rfind('/') + 1);
  EXPECT_EQ(appSwfVersion("app:/v30.swf", root), 30);
  EXPECT_EQ(appSwfVersion("app:/./v30.swf", root), 30);
  for (const std::string& url : {"app:/../" + folder + "/v30.swf", "app:/%2E%2E/" + folder + "/v30.swf",
                                 std::string("app:/v30.swf%00"), std::string("app:"), std::string("app:/")}) {
    EXPECT_EQ(appSwfVersion(url, root), -1) << url;
  }
}

}  // namespace
}  // namespace qz::host
