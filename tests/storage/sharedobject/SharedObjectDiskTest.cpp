// Shared-object files on disk: atomic replacement, reported failures, and a
// child process killed at random moments of a loop of writes that always
// leaves the old file or the new one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {
namespace {

using Bytes = std::vector<uint8_t>;

/// The image of state `i`: a number record and a padding text large enough
/// that a write takes several system calls' worth of time.
Bytes stateImage(uint32_t i) {
  TaggedBlockBuffer buffer;
  writeSharedObjectFile(buffer, 0, "progress", "", [&](TaggedBlockBuffer& b) {
    b.writeU32(3);
    const uint8_t n[] = {0x03, 'n', 0x05};
    b.writeBytes(n, sizeof n);
    b.writeDouble(i);
    b.writeByte(0);
    const uint32_t pad = 16384;
    const uint32_t header = (pad << 1) | 1;  // a three-byte U29
    const uint8_t p[] = {0x07, 'p', 'a', 'd', 0x06, static_cast<uint8_t>(0x80 | (header >> 14)),
                         static_cast<uint8_t>(0x80 | ((header >> 7) & 0x7F)), static_cast<uint8_t>(header & 0x7F)};
    b.writeBytes(p, sizeof p);
    std::string text(pad, static_cast<char>('a' + i % 26));
    b.writeBytes(reinterpret_cast<const uint8_t*>(text.data()), pad);
    b.writeByte(0);
    return true;
  });
  return Bytes(buffer.data(), buffer.data() + buffer.position());
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class SharedObjectDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::string(QZ_SOL_OUT) + "/disk-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::string cmd = "chmod -R u+w '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
    (void)std::system(cmd.c_str());
  }
  Bytes contents(const std::string& path) {
    Bytes b;
    EXPECT_TRUE(readSharedObjectImage(path, &b)) << path;
    return b;
  }
  std::string root_;
};

TEST_F(SharedObjectDiskTest, WritesReplaceThroughTheTemporaryFileAndEmptyImagesRemove) {
  EXPECT_EQ(sharedObjectTemporaryPath("/a/Main.swf/progress.sol"), "/a/Main.swf/progress.sxx");
  const std::string target = root_ + "/Local Store/#SharedObjects/Main.swf/progress.sol";
  const Bytes one = stateImage(1), two = stateImage(2);
  std::string error;
  ASSERT_TRUE(writeSharedObjectImage(target, one.data(), one.size(), false, &error)) << error;
  EXPECT_EQ(contents(target), one);
  ASSERT_TRUE(writeSharedObjectImage(target, two.data(), two.size(), false, &error)) << error;
  EXPECT_EQ(contents(target), two);
  EXPECT_FALSE(exists(sharedObjectTemporaryPath(target)));
  // A temporary file left by a crash is never taken for the store and goes
  // with the next write.
  std::ofstream(sharedObjectTemporaryPath(target)) << "half";
  ASSERT_TRUE(writeSharedObjectImage(target, one.data(), one.size(), false, &error)) << error;
  EXPECT_EQ(contents(target), one);
  EXPECT_FALSE(exists(sharedObjectTemporaryPath(target)));

  // Folders removed between two writes (deleteAll) are made again.
  ASSERT_EQ(std::system(("rm -rf '" + root_ + "/Local Store'").c_str()), 0);
  ASSERT_TRUE(writeSharedObjectImage(target, two.data(), two.size(), false, &error)) << error;
  EXPECT_EQ(contents(target), two);

  std::ofstream(sharedObjectTemporaryPath(target)) << "half";
  ASSERT_TRUE(writeSharedObjectImage(target, nullptr, 0, true, &error)) << error;
  EXPECT_FALSE(exists(target));
  EXPECT_FALSE(exists(sharedObjectTemporaryPath(target)));
  EXPECT_TRUE(writeSharedObjectImage(target, nullptr, 0, true, &error)) << "nothing to remove is no failure";
  Bytes none;
  EXPECT_FALSE(readSharedObjectImage(target, &none));
}

// Every failure is reported with its errno name, and the old file stays.
TEST_F(SharedObjectDiskTest, FailuresAreReportedAndKeepTheOldFile) {
  const Bytes one = stateImage(1), two = stateImage(2);
  std::string error;
  // A file where a folder must be made.
  ASSERT_TRUE(writeSharedObjectImage(root_ + "/blocked", one.data(), one.size(), false, &error)) << error;
  EXPECT_FALSE(writeSharedObjectImage(root_ + "/blocked/inner/so.sol", one.data(), one.size(), false, &error));
  EXPECT_NE(error.find("create folder"), std::string::npos) << error;
  EXPECT_NE(error.find("ENOTDIR"), std::string::npos) << error;
  // A folder where the file must go: the rename fails, nothing is left over.
  const std::string dirTarget = root_ + "/dir.sol";
  ASSERT_EQ(::mkdir(dirTarget.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dirTarget + "/x").c_str(), 0755), 0);
  EXPECT_FALSE(writeSharedObjectImage(dirTarget, one.data(), one.size(), false, &error));
  EXPECT_NE(error.find("rename"), std::string::npos) << error;
  EXPECT_FALSE(exists(sharedObjectTemporaryPath(dirTarget)));
  // A folder where the temporary file goes, which no user can write, root
  // neither: the old file stays as it was.
  const std::string kept = root_ + "/kept/so.sol";
  ASSERT_TRUE(writeSharedObjectImage(kept, one.data(), one.size(), false, &error)) << error;
  ASSERT_EQ(::mkdir(sharedObjectTemporaryPath(kept).c_str(), 0755), 0);
  EXPECT_FALSE(writeSharedObjectImage(kept, two.data(), two.size(), false, &error));
  EXPECT_NE(error.find("create"), std::string::npos) << error;
  EXPECT_EQ(contents(kept), one);
  ASSERT_EQ(::rmdir(sharedObjectTemporaryPath(kept).c_str()), 0);
  // A folder the process may not write: the old file stays as it was.
  if (::geteuid() != 0) {
    const std::string target = root_ + "/ro/so.sol";
    ASSERT_TRUE(writeSharedObjectImage(target, one.data(), one.size(), false, &error)) << error;
    ASSERT_EQ(::chmod((root_ + "/ro").c_str(), 0555), 0);
    EXPECT_FALSE(writeSharedObjectImage(target, two.data(), two.size(), false, &error));
    EXPECT_NE(error.find("EACCES"), std::string::npos) << error;
    EXPECT_EQ(contents(target), one);
    EXPECT_FALSE(writeSharedObjectImage(target, nullptr, 0, true, &error)) << "a removal that fails is reported";
    EXPECT_EQ(contents(target), one);
  }
}

// A child writes states 1, 2, 3, ... and reports each finished write; it is
// killed with SIGKILL at random moments. After every kill the file holds the
// last reported state or the one after it, whole.
TEST_F(SharedObjectDiskTest, KilledWritersLeaveTheOldOrTheNewState) {
  const std::string target = root_ + "/#SharedObjects/Main.swf/progress.sol";
  Bytes first = stateImage(0);
  ASSERT_TRUE(writeSharedObjectImage(target, first.data(), first.size(), false));
  std::mt19937 random(52);
  uint32_t stored = 0;
  int landedMidWrite = 0;
  for (int kill = 0; kill < 200; ++kill) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      for (uint32_t i = stored + 1;; ++i) {
        Bytes image = stateImage(i);
        if (!writeSharedObjectImage(target, image.data(), image.size(), false)) ::_exit(3);
        if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(4);
      }
    }
    ::close(fds[1]);
    uint32_t reported = stored;
    const int wait = static_cast<int>(random() % 3);
    for (int r = 0; r < wait; ++r) {
      uint32_t i;
      if (::read(fds[0], &i, sizeof i) == sizeof i) reported = i;
    }
    // A random moment inside the next write.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 3000);
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped by itself: " << status;
    uint32_t i;
    while (::read(fds[0], &i, sizeof i) == sizeof i) reported = i;
    ::close(fds[0]);

    Bytes now;
    ASSERT_TRUE(readSharedObjectImage(target, &now)) << "kill " << kill;
    if (now == stateImage(reported)) {
      stored = reported;
    } else {
      ASSERT_EQ(now, stateImage(reported + 1)) << "kill " << kill << ": neither state " << reported << " nor the next";
      stored = reported + 1;
      ++landedMidWrite;
    }
    SharedObjectFileFrame frame;
    ASSERT_TRUE(readSharedObjectFileFrame(now.data(), now.size(), &frame));
  }
  // Some kills fell after a write finished and before its report.
  RecordProperty("kills_after_an_unreported_write", landedMidWrite);
}

}  // namespace
}  // namespace qz
