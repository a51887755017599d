// Deleting and measuring shared-object folders on a real tree, measured
// against du's apparent sizes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "storage/sharedobject/SharedObjectFolders.h"

namespace qz {
namespace {

// Builds a small tree of files with known sizes and runs the disk usage and deletion functions on
// it. The folder's name holds the process id, and SetUp clears and refills it for each test, so
// one test's deletions can't reach the next. The usage test compares against a sum read through
// find, while the deletion test works in steps, each relying on what the one before it left.
class SharedObjectFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::string(QZ_SOL_OUT) + "/folders-" + std::to_string(::getpid());
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    // The application's own folder, and a domain with files at two levels.
    put(root_ + "/#SharedObjects/Main.swf/progress.sol", 300);
    put(root_ + "/example.com/a.swf/big.sol", 5000);
    put(root_ + "/example.com/a.swf/small.sol", 10);
    put(root_ + "/example.com/b.swf/deep/c.sol", 2048);
    put(root_ + "/example.com/top.sol", 1);
  }
  void TearDown() override { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }
  // The parent folders come first because an ofstream creates none. The path needs a slash:
  // without one the whole of it would be made a directory.
  void put(const std::string& path, size_t size) {
    (void)std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  }
  static bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  std::string root_;
};

TEST_F(SharedObjectFoldersTest, UsageCountsEveryFileAtLeastOneKilobyteAndSkipsTheProtectedAndTheExcluded) {
  const std::string domain = root_ + "/example.com";
  const std::string own = root_ + "/#SharedObjects";
  // du's apparent size of the files, each raised to 1024.
  const std::string command = "find '" + domain + "' -type f -printf '%s\\n'";
  uint64_t reference = 0;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    // The sizes 5000, 10, 2048 and 1 add up as 5000 + 1024 + 2048 + 1024 = 9096.
    for (unsigned long long size; std::fscanf(p, "%llu", &size) == 1;) reference += size < 1024 ? 1024 : size;
    ::pclose(p);
  }
  // Pins the reference itself, so that a find that printed nothing stops the test here instead of
  // comparing zeros.
  ASSERT_EQ(reference, 5000u + 1024 + 2048 + 1024);
  EXPECT_EQ(sharedObjectFolderDiskUsage(domain, own, "", true), reference);
  EXPECT_EQ(sharedObjectFolderDiskUsage(domain, own, "", false), 1024u) << "the folder's own file only";
  // The excluded path is spelled in another case than a.swf/big.sol on disk and still matches,
  // which leaves 9096 - 5000 = 4096.
  EXPECT_EQ(sharedObjectFolderDiskUsage(domain, own, domain + "/A.SWF/BIG.sol", true), reference - 5000);
  EXPECT_EQ(sharedObjectFolderDiskUsage(own, own, "", true), 0u) << "the application's own folder";
  EXPECT_EQ(sharedObjectFolderDiskUsage(own + "/Main.swf", own, "", true), 1024u) << "the folders below it count";
  EXPECT_EQ(sharedObjectFolderDiskUsage(root_ + "/missing", own, "", true), 0u);
  EXPECT_EQ(clampDiskUsage(0x7FFFFFFFull), 0x7FFFFFFF);
  // One past the largest signed 32-bit value stays at that value instead of turning negative.
  EXPECT_EQ(clampDiskUsage(0x80000000ull), 0x7FFFFFFF);
  EXPECT_EQ(clampDiskUsage(5), 5);
}

TEST_F(SharedObjectFoldersTest, DeletingATreeRemovesItsFilesAndFoldersButNeverTheProtectedFolder) {
  const std::string own = root_ + "/#SharedObjects";
  deleteSharedObjectFolderTree(root_ + "/example.com", own, false);
  EXPECT_FALSE(exists(root_ + "/example.com/top.sol"));
  EXPECT_TRUE(exists(root_ + "/example.com/a.swf/big.sol")) << "not recursive: sub-folders stay, and so does the folder";
  deleteSharedObjectFolderTree(root_ + "/example.com", own, true);
  EXPECT_FALSE(exists(root_ + "/example.com"));
  // Target and protected folder are the same here: even a recursive call leaves the files inside
  // alone.
  deleteSharedObjectFolderTree(own, own, true);
  EXPECT_TRUE(exists(own + "/Main.swf/progress.sol"));
  deleteSharedObjectFolderTree(own + "/Main.swf", own, true);
  EXPECT_FALSE(exists(own + "/Main.swf"));
  EXPECT_TRUE(exists(own)) << "the protected folder itself stays";
}

}  // namespace
}  // namespace qz
