// Open files: the open flags, reads, writes, seeks and truncation, the
// free-space guard of checked writes, failing platform writes reported,
// the anonymous temporary file, log files and standard error redirected.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "storage/filesystem/FileSystemFixture.h"

namespace qz::storage {
namespace {

using testing::fakeFreeBytes;
using OpenFilesTest = testing::FileSystemFixture;

// Exercises open files from the flag check through reading, writing and closing, and reads the
// bytes back by path to see what reached the disk. Ownership matters: the open calls return raw
// pointers the tests must delete, and deleting one closes the file. Errors live in two places, the
// file system's getLastError for failed opens and the file's own for failed operations. Checked
// writes can also be turned down by the free-space guard, which refusedForSpace reports separately
// from an error.
TEST(OpenFlagsTest, ValidSets) {
  using namespace OpenFlags;
  // The rows show the rule: reading or writing must be asked for, the create, append and temporary
  // flags need kWrite beside them, and an unknown bit spoils a set that is otherwise valid.
  const struct {
    uint32_t flags;
    bool valid;
  } rows[] = {
      {kRead, true},
      {kWrite, true},
      {kRead | kWrite | kCreate | kTruncate | kAppend | kTemporary, true},
      {0, false},
      {kCreate, false},
      {kRead | kCreate, false},
      {kRead | kAppend, false},
      {kRead | kTemporary, false},
      {kWrite | 0x04, false},
      {kWrite | 0x100, false},
  };
  for (const auto& row : rows) EXPECT_EQ(isValidOpenFlags(row.flags), row.valid) << std::hex << row.flags;
}

TEST_F(OpenFilesTest, OpenFailuresRecordTheirNumbers) {
  fs_->setLastError(0);
  EXPECT_EQ(fs_->openFile(path("x"), 0x100 | OpenFlags::kRead), nullptr);
  EXPECT_EQ(fs_->getLastError(), 0) << "invalid flags record nothing";
  EXPECT_EQ(fs_->openForRead(path("missing")), nullptr);
  EXPECT_EQ(fs_->getLastError(), 3003);
  ASSERT_TRUE(fs_->createDirectory(path("dir")));
  // Linux lets open succeed on a folder for reading, so the refusal must come from a check of the
  // file type.
  EXPECT_EQ(fs_->openFile(path("dir"), OpenFlags::kRead), nullptr);
  EXPECT_EQ(fs_->getLastError(), 3006);
  for (int mode : {0, 1}) {
    // Reset on each pass, so the second mode cannot pass on the number the first one left.
    fs_->setLastError(0);
    EXPECT_EQ(fs_->openForWrite(path("dir"), mode), nullptr);
    EXPECT_EQ(fs_->getLastError(), 3006) << "a writer of a folder, mode " << mode;
  }
  EXPECT_EQ(fs_->openForWrite(path("no/such/folder/f"), 1), nullptr);
  // A missing parent is ENOENT, which would map to 3003 as it does for reads; a writer that cannot
  // make its file reports 2038 instead.
  EXPECT_EQ(fs_->getLastError(), 2038) << "the file could not be made";
  // A read of a missing name with colons opens nothing else: here the colon
  // is part of the name, and the slash form is another file.
  ASSERT_TRUE(fs_->createDirectory(path("a/b")));
  put(path("a/b/c"), "other file");
  EXPECT_EQ(fs_->openForRead(path("a:b:c")), nullptr);
  EXPECT_EQ(fs_->getLastError(), 3003);
  if (::geteuid() != 0) {
    put(path("locked"), "x");
    // Mode 0 shuts out the owner too, but not root, hence the user check around this part.
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    EXPECT_EQ(fs_->openForRead(path("locked")), nullptr);
    EXPECT_EQ(fs_->getLastError(), 3001);
    EXPECT_EQ(fs_->openForWrite(path("locked"), 0), nullptr);
    EXPECT_EQ(fs_->getLastError(), 3001);
  }
}

TEST_F(OpenFilesTest, WriterModesEmptyOrAppend) {
  put(path("f"), "old");
  {
    // Mode 0 keeps the content and adds to its end. The inner scope closes the file before its
    // content is read back.
    std::unique_ptr<PlatformFileWriter> w(fs_->openForWrite(path("f"), 0));
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->appendChecked("+1", 2));
    ASSERT_TRUE(w->appendChecked("+2", 2));
    EXPECT_TRUE(w->flush());
  }
  EXPECT_EQ(contents(path("f")), "old+1+2");
  {
    std::unique_ptr<PlatformFileWriter> w(fs_->openForWrite(path("f"), 1));
    ASSERT_NE(w, nullptr);
    // No flush follows, so this case also shows that closing the writer is enough for the bytes to
    // arrive.
    ASSERT_TRUE(w->appendChecked("new", 3));
  }
  EXPECT_EQ(contents(path("f")), "new");
}

TEST_F(OpenFilesTest, ReadWriteSeekAndTruncate) {
  using namespace OpenFlags;
  std::unique_ptr<PlatformFile> f(fs_->openFile(path("rw"), kRead | kWrite | kCreate));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->path(), path("rw"));
  ASSERT_TRUE(f->write("hello", 5));
  int64_t at = -1, size = -1;
  ASSERT_TRUE(f->getPosition(&at));
  ASSERT_TRUE(f->getSize(&size));
  EXPECT_EQ(at, 5);
  EXPECT_EQ(size, 5);
  // At the size a read gives nothing and succeeds.
  char buffer[32];
  // Starts at 99 so that the 0 expected below must have been written by the read.
  uint64_t count = 99;
  ASSERT_TRUE(f->read(buffer, sizeof buffer, &count));
  EXPECT_EQ(count, 0u);
  // Past the end: the gap reads as zero bytes.
  ASSERT_TRUE(f->seek(3, 2, &at));
  // Origin 2 counts from the end: size 5 plus 3 is 8. Seeking alone does not grow the file; the
  // one-byte write at 8 makes the size 9 and leaves bytes 5 to 7 as zeros.
  EXPECT_EQ(at, 8);
  ASSERT_TRUE(f->write("!", 1));
  ASSERT_TRUE(f->getSize(&size));
  EXPECT_EQ(size, 9);
  EXPECT_EQ(contents(path("rw")), std::string("hello\0\0\0!", 9));
  // Back to the start, an overwrite in the middle, a read from there.
  ASSERT_TRUE(f->seek(1, 1, &at));
  // Origin 1 counts from the start, so the two bytes land at 1 and 2, "hello" becomes "hELlo" and
  // the position moves to 3.
  ASSERT_TRUE(f->write("EL", 2));
  // Origin 0 counts from the current position: 3 minus 3 is 0.
  ASSERT_TRUE(f->seek(-3, 0, &at));
  EXPECT_EQ(at, 0);
  ASSERT_TRUE(f->read(buffer, 4, &count));
  EXPECT_EQ(std::string(buffer, count), "hELl");
  ASSERT_TRUE(f->seek(0, 2, &at));
  EXPECT_EQ(at, 9);
  // Below 0, or an overflow: 2038, the position back at 0.
  EXPECT_FALSE(f->seek(-10, 0, &at));
  EXPECT_EQ(at, 0);
  EXPECT_EQ(f->getLastError(), 2038);
  ASSERT_TRUE(f->getPosition(&at));
  EXPECT_EQ(at, 0);
  // The size is 9, so adding INT64_MAX does not fit in 64 bits; the sum must be refused rather
  // than wrap to a negative position.
  EXPECT_FALSE(f->seek(INT64_MAX, 2, &at)) << "an overflow";
  // Truncation to the position.
  ASSERT_TRUE(f->seek(2, 1, &at));
  // Truncation takes no length and cuts at the current position, here 2, so the seek before it
  // decides what is kept.
  ASSERT_TRUE(f->truncate());
  ASSERT_TRUE(f->getSize(&size));
  EXPECT_EQ(size, 2);
  EXPECT_EQ(contents(path("rw")), "hE");
  ASSERT_TRUE(f->append("z", 1));
  EXPECT_EQ(contents(path("rw")), "hEz");
}

TEST_F(OpenFilesTest, TheFreeSpaceGuardRefusesAtOneHundredMebibytesOrLess) {
  const double limit = 100.0 * 1024 * 1024;
  // The limit itself, 104857600 bytes, is still refused, and one byte more is enough. A reading of
  // -1 lets the write through although it is below the limit, while 0 refuses it.
  const struct {
    double free;
    bool writes;
  } rows[] = {{limit, false}, {limit - 1, false}, {0, false}, {limit + 1, true}, {-1, true}};
  for (const auto& row : rows) {
    // Set through the returned reference before the file is opened, so both checked writes of this
    // row see the value.
    fakeFreeBytes() = row.free;
    std::unique_ptr<PlatformFile> f(fs_->openFile(path("guarded"), OpenFlags::kWrite | OpenFlags::kCreate |
                                                                       OpenFlags::kTruncate));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->writeChecked("abc", 3), row.writes) << row.free;
    // This flag is how a caller tells a refusal from a failed write, since the refusal leaves the
    // last error at 0.
    EXPECT_EQ(f->refusedForSpace(), !row.writes);
    EXPECT_EQ(f->appendChecked("de", 2), row.writes) << row.free;
    EXPECT_EQ(f->getLastError(), 0) << "a refusal records nothing";
    EXPECT_EQ(contents(path("guarded")), row.writes ? "abcde" : "") << row.free;
  }
}

TEST_F(OpenFilesTest, AFailingPlatformWriteIsReported) {
  // The full device takes the open and fails every write with ENOSPC.
  std::unique_ptr<PlatformFileWriter> w(fs_->openForWrite("/dev/full", 0));
  ASSERT_NE(w, nullptr);
  // Nothing is flushed here, so the failure has to show in the append itself; bytes kept in a
  // buffer would hide it until later.
  EXPECT_FALSE(w->appendChecked("lost?", 5));
  // The number below also concerns space, but it comes from the platform's ENOSPC and not from the
  // guard.
  EXPECT_FALSE(w->refusedForSpace());
  EXPECT_EQ(w->getLastError(), 3004);
}

TEST_F(OpenFilesTest, TheAnonymousTemporaryFileLivesInTheTemporaryFolderUntilClosed) {
  PlatformFile* f = fs_->openAnonymousTempFile();
  ASSERT_NE(f, nullptr);
  // Copied before the delete, because the path is still needed once the file object is gone.
  const std::string where = f->path();
  EXPECT_EQ(where.rfind(path("tmp/PryleTmp."), 0), 0u) << where;
  ASSERT_TRUE(f->write("scratch", 7));
  // The file keeps its name while open instead of being unlinked at creation; the delete below is
  // what removes it.
  EXPECT_TRUE(present(where));
  delete f;
  EXPECT_FALSE(present(where));
}

TEST_F(OpenFilesTest, LogFiles) {
  std::string logs;
  // Asked for first because this call also makes the folder that the next line writes into.
  ASSERT_TRUE(fs_->getLogsDirectory(&logs));
  put(logs + "/keep.log", "kept");
  EXPECT_FALSE(fs_->writeLogFile("keep.log", "", 0)) << "nothing to append";
  EXPECT_EQ(contents(logs + "/keep.log"), "kept");
  EXPECT_TRUE(fs_->writeLogFile("keep.log", " more", 0));
  EXPECT_EQ(contents(logs + "/keep.log"), "kept more");
  // Empty text is a real request in mode 1, where it empties the file, but a refusal in mode 0,
  // where it would change nothing.
  EXPECT_TRUE(fs_->writeLogFile("keep.log", "", 1));
  EXPECT_TRUE(present(logs + "/keep.log"));
  EXPECT_EQ(contents(logs + "/keep.log"), "");
  EXPECT_TRUE(fs_->writeLogFile("new.log", "line\n", 1));
  EXPECT_EQ(contents(logs + "/new.log"), "line\n");
}

TEST_F(OpenFilesTest, StandardErrorRedirectedTruncatesOrAppends) {
  const std::string log = path("stderr.log");
  put(log, "before\n");
  // In a child: the test program keeps its own standard error.
  for (bool truncate : {false, true}) {
    // The appending child runs first and must find "before"; the truncating one then has to drop
    // both lines it left.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      bool ok = fs_->redirectStandardError(log, truncate);
      std::fputs(truncate ? "fresh\n" : "added\n", stderr);
      // _exit does not flush stdio buffers, so the text is pushed out here while the redirection
      // holds.
      std::fflush(stderr);
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure the child has finished writing before the log is read, and its exit
    // status carries the result of the redirect back.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(contents(log), truncate ? "fresh\n" : "before\nadded\n");
  }
}

}  // namespace
}  // namespace qz::storage
