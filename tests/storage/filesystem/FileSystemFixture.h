/*
 * Gives each test a LinuxFileSystem over a newly emptied folder, which TearDown deletes. SetUp
 * makes the folder and its tmp subfolder first, then hands their paths and the fake volume query
 * over through the config. The free-space figure is one static shared across the process, so SetUp
 * resets it before each test.
 */
#pragma once
// A file system whose data root and temporary folder are a fresh folder of
// the test's own, and whose free space a test may set.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "storage/filesystem/LinuxFileSystem.h"

namespace qz::storage::testing {

/// The free bytes the volume seam answers; negative: "cannot say".
inline double& fakeFreeBytes() {
  static double bytes = 1e12;
  return bytes;
}

inline bool fakeVolumeSpace(const std::string&, double* free, double* total) {
  // A negative figure makes the query fail with both outputs untouched.
  if (fakeFreeBytes() < 0) return false;
  *free = fakeFreeBytes();
  *total = 1e13;
  return true;
}

class FileSystemFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test binaries running at the same time out of each other's folders.
    root_ = std::string(QZ_STORAGE_OUT) + "/fs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/tmp").c_str(), 0755), 0);
    fakeFreeBytes() = 1e12;
    FileSystemConfig config;
    // Only named here, not created, unlike tmp.
    config.dataRoot = root_ + "/data";
    config.temporaryDirectory = root_ + "/tmp";
    config.homeDirectory = root_;
    config.volumeSpace = fakeVolumeSpace;
    fs_ = std::make_unique<LinuxFileSystem>(config);
  }
  // Permissions come back first, since rm cannot empty a folder a test made unwritable.
  void TearDown() override {
    (void)std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
  }

  std::string path(const std::string& name) const { return root_ + "/" + name; }
  static void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool present(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as present.
    return ::lstat(path.c_str(), &st) == 0;
  }

  std::string root_;
  std::unique_ptr<LinuxFileSystem> fs_;
};

}  // namespace qz::storage::testing
