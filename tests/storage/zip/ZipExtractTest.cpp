// Extraction below a folder: files with their modes and times, folders,
// links; names and links that would leave the folder refused, links already
// there or made by the same archive never followed, failed writes not
// counted.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "storage/zip/ZipExtract.h"
#include "storage/zip/ZipTestTools.h"

namespace qz::storage::zip {
namespace {

using testing::readFileText;
using testing::writeFileText;

ExtractEntry fileEntry(const char* name, const std::string& data, uint32_t flags = kDefaultFileFlags) {
  ExtractEntry e;
  e.name = name;
  e.flags = flags;
  e.data = reinterpret_cast<const uint8_t*>(data.data());
  e.size = data.size();
  return e;
}

std::string linkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, size_t(n));
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

class ZipExtractTest : public testing::ZipFolderTest {
 protected:
  void SetUp() override {
    ZipFolderTest::SetUp();
    dest_ = root_ + "/dest";
    ASSERT_EQ(::mkdir(dest_.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root_ + "/outside").c_str(), 0755), 0);
  }
  std::string dest_;
};

TEST_F(ZipExtractTest, FilesFoldersAndLinksAreWrittenWithTheirModesAndTimes) {
  Extractor x(dest_);
  ASSERT_TRUE(x.ready());
  const std::string sums = "1+2=3\n", script = "#!/bin/sh\n";
  ExtractEntry file = fileEntry("a/b/sums.txt", sums);
  file.hasModified = true;
  file.modifiedMs = 1700000000999.0;
  ExtractResult r = x.extract(file);
  EXPECT_TRUE(r.counted);
  struct stat st;
  ASSERT_EQ(::stat((dest_ + "/a/b/sums.txt").c_str(), &st), 0);
  EXPECT_EQ(readFileText(dest_ + "/a/b/sums.txt"), sums);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_mtime, 1700000000) << "whole seconds";
  EXPECT_EQ(st.st_atime, 1700000000);

  EXPECT_TRUE(x.extract(fileEntry("run.sh", script, 0x81ED0000)).counted);
  ASSERT_EQ(::stat((dest_ + "/run.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // The set-id bits are not part of what an entry may ask for.
  EXPECT_TRUE(x.extract(fileEntry("setid", script, 0x8FFF0000)).counted);
  ASSERT_EQ(::stat((dest_ + "/setid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0777u);

  ExtractEntry folder;
  folder.name = "c/d/";
  folder.flags = kDirectoryFlags;
  EXPECT_TRUE(x.extract(folder).counted);
  EXPECT_TRUE(exists(dest_ + "/c/d"));
  // An empty file is an empty file, and counts; an empty entry named as a folder is a folder.
  ExtractEntry empty = fileEntry("e/empty.txt", "");
  r = x.extract(empty);
  EXPECT_TRUE(r.counted);
  EXPECT_EQ(r.error, ZipError::None);
  ASSERT_EQ(::stat((dest_ + "/e/empty.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  r = x.extract(fileEntry("e/named/", ""));
  EXPECT_TRUE(r.counted);
  ASSERT_EQ(::stat((dest_ + "/e/named").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // An empty link has no destination: nothing is made.
  r = x.extract(fileEntry("e/nowhere", "", kLinkFlags));
  EXPECT_FALSE(r.counted);
  EXPECT_NE(::lstat((dest_ + "/e/nowhere").c_str(), &st), 0);

  // A link inside the folder is made and does not count.
  r = x.extract(fileEntry("a/link", "b/sums.txt", kLinkFlags));
  EXPECT_FALSE(r.counted);
  EXPECT_EQ(r.error, ZipError::None);
  EXPECT_EQ(linkText(dest_ + "/a/link"), "b/sums.txt");
  EXPECT_EQ(readFileText(dest_ + "/a/link"), sums);
  EXPECT_TRUE(x.extract(fileEntry("a/up", "../run.sh", kLinkFlags)).error == ZipError::None);
  // Something already there: the link is not made.
  EXPECT_EQ(x.extract(fileEntry("run.sh", "a", kLinkFlags)).error, ZipError::LinkFailed);
  // Folders on the way take the permission bits of the folder they are made in, not its sticky bit (a shared
  // folder's; the set-group-id bit the system itself passes on).
  ASSERT_EQ(::mkdir((dest_ + "/shared").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dest_ + "/shared").c_str(), 01777), 0);
  EXPECT_TRUE(x.extract(fileEntry("shared/made/f", "x")).counted);
  ASSERT_EQ(::stat((dest_ + "/shared/made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 01000, 0u);
  // An existing file is replaced whole.
  EXPECT_TRUE(x.extract(fileEntry("a/b/sums.txt", "9")).counted);
  EXPECT_EQ(readFileText(dest_ + "/a/b/sums.txt"), "9");
}

TEST_F(ZipExtractTest, NamesAndLinksThatLeaveTheFolderAreRefused) {
  Extractor x(dest_);
  writeFileText(root_ + "/outside/secret", "keep");
  ASSERT_EQ(::symlink((root_ + "/outside").c_str(), (dest_ + "/planted").c_str()), 0);
  ASSERT_EQ(::symlink((root_ + "/outside/secret").c_str(), (dest_ + "/planted-file").c_str()), 0);
  struct Row {
    const char* name;
    const char* data;
    uint32_t flags;
    ZipError error;
  };
  const Row rows[] = {
      {"../escape", "x", kDefaultFileFlags, ZipError::UnsafeName},
      {"a/../../escape", "x", kDefaultFileFlags, ZipError::UnsafeName},
      {"a/..", "", kDirectoryFlags, ZipError::UnsafeName},
      {"/tmp/absolute", "x", kDefaultFileFlags, ZipError::UnsafeName},
      {"", "x", kDefaultFileFlags, ZipError::NoName},
      {"./", "", kDirectoryFlags, ZipError::NoName},
      // Links already in the destination are not followed, neither on the way nor at the end.
      {"planted/secret", "overwritten", kDefaultFileFlags, ZipError::ThroughLink},
      {"planted/new", "x", kDefaultFileFlags, ZipError::ThroughLink},
      {"planted-file", "overwritten", kDefaultFileFlags, ZipError::ThroughLink},
      {"planted", "", kDirectoryFlags, ZipError::ThroughLink},
      // Links whose destination leaves the folder.
      {"abs-link", "/etc/passwd", kLinkFlags, ZipError::UnsafeLinkTarget},
      {"up-link", "../outside/secret", kLinkFlags, ZipError::UnsafeLinkTarget},
      {"deep/up-link", "../x/../../outside", kLinkFlags, ZipError::UnsafeLinkTarget},
      // A link made by this extraction, then a file written through it.
      {"inner", "sub", kLinkFlags, ZipError::None},
      {"inner/file", "x", kDefaultFileFlags, ZipError::ThroughLink},
  };
  for (const Row& row : rows) {
    const ExtractResult r = x.extract(fileEntry(row.name, row.data, row.flags));
    EXPECT_EQ(r.error, row.error) << row.name << ": " << zipErrorText(r.error);
    EXPECT_FALSE(r.counted) << row.name;
  }
  EXPECT_EQ(readFileText(root_ + "/outside/secret"), "keep");
  EXPECT_FALSE(exists(root_ + "/outside/new"));
  EXPECT_FALSE(exists(root_ + "/escape"));
  EXPECT_FALSE(exists(dest_ + "/abs-link"));
  EXPECT_FALSE(exists(dest_ + "/up-link"));
  EXPECT_EQ(linkText(dest_ + "/inner"), "sub");
  EXPECT_FALSE(exists(dest_ + "/sub"));
}

TEST_F(ZipExtractTest, AFailedWriteIsNotCounted) {
  Extractor x(dest_);
  // A folder where the file should go: the open fails.
  ASSERT_EQ(::mkdir((dest_ + "/taken").c_str(), 0755), 0);
  ExtractResult r = x.extract(fileEntry("taken", "x"));
  EXPECT_FALSE(r.counted);
  EXPECT_EQ(r.error, ZipError::WriteFailed);
  // A file where a folder on the way should be.
  writeFileText(dest_ + "/plain", "p");
  r = x.extract(fileEntry("plain/inside", "x"));
  EXPECT_FALSE(r.counted);
  EXPECT_EQ(r.error, ZipError::CreateFailed);
  // A folder that may not be written (root passes every permission test: then the full device instead).
  ASSERT_EQ(::mkdir((dest_ + "/locked").c_str(), 0555), 0);
  r = x.extract(fileEntry("locked/file", "x"));
  if (::geteuid() != 0) {
    EXPECT_FALSE(r.counted);
    EXPECT_EQ(r.error, ZipError::WriteFailed);
  }
  // A write the file-size limit stops part way.
  struct rlimit was;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  void (*before)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = was;
  small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  r = x.extract(fileEntry("big", "more than four bytes"));
  ::setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, before);
  EXPECT_FALSE(r.counted);
  EXPECT_EQ(r.error, ZipError::WriteFailed);
  Extractor missing(root_ + "/none");
  EXPECT_FALSE(missing.ready());
  EXPECT_FALSE(missing.extract(fileEntry("a", "x")).counted);
}

}  // namespace
}  // namespace qz::storage::zip
