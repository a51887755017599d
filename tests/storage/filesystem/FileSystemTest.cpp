// The file-system layer on POSIX: error numbers, folders, removal, renames
// and moves, temporary items, enumeration, and the volume's free space
// against the stat tool's own reading.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <set>

#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/FileSystemFixture.h"

namespace qz::storage {
namespace {

using testing::FileSystemFixture;

// Runs the storage layer against real files below a scratch folder and checks the results with
// direct POSIX calls or the fixture's put, contents and present helpers. A failing call returns
// false or null, and many cases then read getLastError for the number that says why. A case that
// expects no number sets it to 0 first, so an older failure cannot be mistaken for a new one.
// Steps within a test build on the files earlier steps left, so their order matters. The volume
// test works without the fixture and compares two readings of one disk.
TEST(FileErrorsTest, ErrnoValuesMapByName) {
  // Several errno values share a number: EINVAL, ELOOP and ENAMETOOLONG all give 3000, and EIO,
  // EISDIR and EXDEV all give 2038. A number therefore cannot be turned back into one errno.
  const struct {
    int error;
    int32_t number;
  } rows[] = {
      {EPERM, 3006},  {ENOENT, 3003}, {EACCES, 3001},       {EBUSY, 3013},  {EEXIST, 3011},
      {ENOTDIR, 3007}, {EINVAL, 3000}, {ELOOP, 3000},       {ENAMETOOLONG, 3000}, {ENOSPC, 3004},
      {EDQUOT, 3004}, {EROFS, 3008},  {ENOTEMPTY, 3010},   {EIO, 2038},    {EISDIR, 2038},
      {EXDEV, 2038},
  };
  for (const auto& row : rows) EXPECT_EQ(errnoToFileError(row.error), row.number) << strerrorname_np(row.error);
  EXPECT_STREQ(fileErrorText(3003), "File or directory does not exist.");
  EXPECT_STREQ(fileErrorText(2038), "File I/O Error.");
  // A number without a text gives null rather than an empty string, so callers must check before
  // printing it.
  EXPECT_EQ(fileErrorText(3002), nullptr);
}

using FileSystemTest = FileSystemFixture;

TEST_F(FileSystemTest, CreateDirectoryMakesEveryLevelWithItsParentsPermissions) {
  ASSERT_EQ(::mkdir(path("base").c_str(), 0750), 0);
  // The umask can take bits away from mkdir's mode but not from chmod's, so this second call makes
  // the parent exactly 0750 for the comparison below.
  ASSERT_EQ(::chmod(path("base").c_str(), 0750), 0);
  ASSERT_TRUE(fs_->createDirectory(path("base/a/b/c")));
  for (const char* level : {"base/a", "base/a/b", "base/a/b/c"}) {
    struct stat st;
    ASSERT_EQ(::stat(path(level).c_str(), &st), 0) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 drops the file-type bits and keeps the permission and special bits. Using
    // 0750 rather than a common default shows that the mode came from the parent.
    EXPECT_EQ(st.st_mode & 07777, 0750u) << level;
  }
  // An existing folder: true, nothing changed; a file on the way: false, nothing recorded.
  EXPECT_TRUE(fs_->createDirectory(path("base/a")));
  put(path("file"), "x");
  // Cleared so that the check for 0 below proves that neither refusal recorded a number; ENOTDIR,
  // for one, would have shown as 3007.
  fs_->setLastError(0);
  EXPECT_FALSE(fs_->createDirectory(path("file")));
  EXPECT_FALSE(fs_->createDirectory(path("file/inner")));
  EXPECT_EQ(fs_->getLastError(), 0);
  EXPECT_FALSE(fs_->createDirectory(""));
  // The last component is taken as the item's name, so this makes "made" and not "made/child.txt".
  EXPECT_TRUE(fs_->createParentDirectory(path("made/child.txt")));
  EXPECT_TRUE(fs_->isDirectory(path("made")));
  // Without a slash there is no parent to cut out of the path, and the answer is false rather than
  // a fallback to the current folder.
  EXPECT_FALSE(fs_->createParentDirectory("no-slash"));
}

TEST_F(FileSystemTest, RemovalRecordsWhyItFailed) {
  ASSERT_TRUE(fs_->createDirectory(path("dir/sub")));
  put(path("dir/sub/f"), "x");
  EXPECT_FALSE(fs_->deleteFile(path("dir")));
  // Linux's unlink answers EISDIR for a folder, which the table above turns into 2038. The
  // expected 3006 is thus a separate answer for folders, not the plain mapping.
  EXPECT_EQ(fs_->getLastError(), 3006);
  EXPECT_FALSE(fs_->deleteFile(path("missing")));
  EXPECT_EQ(fs_->getLastError(), 3003);
  // The folder still holds "sub", so it must survive this call; the link made next needs it as a
  // target.
  EXPECT_FALSE(fs_->deleteEmptyDirectory(path("dir")));
  EXPECT_EQ(fs_->getLastError(), 3010);
  // A link to a folder is unlinked, the folder kept.
  ASSERT_TRUE(fs_->createSymbolicLink(path("dir"), path("link")));
  EXPECT_TRUE(fs_->isSymbolicLink(path("link")));
  std::string target;
  ASSERT_TRUE(fs_->readSymbolicLink(path("link"), &target));
  EXPECT_EQ(target, path("dir"));
  // The target is not empty, so following the link would fail with 3010, and rmdir on the link
  // itself would fail with ENOTDIR. Success needs the link to be unlinked as a file.
  EXPECT_TRUE(fs_->deleteEmptyDirectory(path("link")));
  EXPECT_TRUE(fs_->isDirectory(path("dir")));
  // Removing a tree that is not there counts as a failure, not as work already done.
  EXPECT_FALSE(fs_->deleteDirectoryTree(path("missing")));
  EXPECT_EQ(fs_->getLastError(), 3003);
  EXPECT_TRUE(fs_->deleteDirectoryTree(path("dir")));
  EXPECT_FALSE(present(path("dir")));
}

TEST_F(FileSystemTest, RenameMovesWithinTheFolderOrToAFullPathAndReplacesAFile) {
  ASSERT_TRUE(fs_->createDirectory(path("a")));
  ASSERT_TRUE(fs_->createDirectory(path("b")));
  put(path("a/one"), "1");
  // The new name comes first and the item second. A bare name stays in the item's folder, so "two"
  // for a/one becomes a/two.
  ASSERT_TRUE(fs_->renameItem("two", path("a/one")));
  EXPECT_EQ(contents(path("a/two")), "1");
  ASSERT_TRUE(fs_->renameItem(path("b/three"), path("a/two")));
  EXPECT_EQ(contents(path("b/three")), "1");
  put(path("b/new"), "2");
  // Here the item is b/new and the name is taken by b/three, whose old content "1" gives way to
  // "2" without an overwrite flag.
  ASSERT_TRUE(fs_->renameItem(path("b/three"), path("b/new")));
  EXPECT_EQ(contents(path("b/three")), "2");
  EXPECT_FALSE(present(path("b/new")));
  EXPECT_FALSE(fs_->renameItem("", path("b/three")));
  EXPECT_FALSE(fs_->renameItem("x", path("b/missing")));
  EXPECT_EQ(fs_->getLastError(), 3003);
}

TEST_F(FileSystemTest, MoveRefusesAnExistingDestinationUnlessOverwriting) {
  put(path("from"), "f");
  ASSERT_TRUE(fs_->createDirectory(path("to/inner")));
  put(path("to/inner/x"), "x");
  EXPECT_FALSE(fs_->moveItem(path("from"), path("to"), false));
  // An occupied destination has its own number, 3012, distinct from the 3011 that EEXIST maps to.
  EXPECT_EQ(fs_->getLastError(), 3012);
  // POSIX rename cannot put a file over a folder, so overwriting has to clear the whole tree at
  // "to" before the move.
  ASSERT_TRUE(fs_->moveItem(path("from"), path("to"), true));
  EXPECT_EQ(contents(path("to")), "f");
  ASSERT_TRUE(fs_->moveItem(path("to"), path("deep/er/file"), false)) << "its folder is made";
  EXPECT_EQ(contents(path("deep/er/file")), "f");
  // The move above took "to" away, so it now serves as the missing source.
  EXPECT_FALSE(fs_->moveItem(path("to"), path("elsewhere"), false));
  EXPECT_EQ(fs_->getLastError(), 3003);
}

TEST_F(FileSystemTest, CopyTakesAFolderWithAllItHoldsAndRefusesAnExistingDestination) {
  ASSERT_TRUE(fs_->createDirectory(path("src/inner")));
  put(path("src/a.txt"), "alpha");
  // The length is given because the bytes start with a zero; built from the bare literal, the
  // string would be empty and the copy check would prove nothing.
  put(path("src/inner/b.bin"), std::string("\0\1\2", 3));
  // The target is relative and is stored as written. The copy must carry the link itself with the
  // same text, not the file it leads to.
  ASSERT_TRUE(fs_->createSymbolicLink("a.txt", path("src/link")));
  ASSERT_TRUE(fs_->copyItem(path("src"), path("copies/dst"), false)) << "its folder is made";
  EXPECT_EQ(contents(path("copies/dst/a.txt")), "alpha");
  EXPECT_EQ(contents(path("copies/dst/inner/b.bin")), std::string("\0\1\2", 3));
  std::string target;
  ASSERT_TRUE(fs_->readSymbolicLink(path("copies/dst/link"), &target));
  EXPECT_EQ(target, "a.txt");
  // The folders agree, as the diff tool reads them.
  EXPECT_EQ(std::system(("diff -r '" + path("src") + "' '" + path("copies/dst") + "' >/dev/null").c_str()), 0);
  EXPECT_FALSE(fs_->copyItem(path("src/a.txt"), path("copies/dst"), false));
  EXPECT_EQ(fs_->getLastError(), 3012);
  ASSERT_TRUE(fs_->copyItem(path("src/a.txt"), path("copies/dst"), true)) << "the tree at the destination goes first";
  EXPECT_EQ(contents(path("copies/dst")), "alpha");
  EXPECT_EQ(contents(path("src/a.txt")), "alpha") << "the source stays";
  EXPECT_FALSE(fs_->copyItem(path("missing"), path("x"), false));
  EXPECT_EQ(fs_->getLastError(), 3003);
  EXPECT_FALSE(fs_->copyItem("", path("x"), false));
}

TEST_F(FileSystemTest, TemporaryItemsGoToTheApplicationsTemporaryFolder) {
  std::string file, folder, named, inside;
  ASSERT_TRUE(fs_->makeTempFilePath(&named));
  ASSERT_TRUE(fs_->createTempFile(&file));
  ASSERT_TRUE(fs_->createTempDirectory(&folder));
  // The test does not make "made/here" beforehand; the call has to supply the folder as well as
  // the file.
  ASSERT_TRUE(fs_->createTempFileIn(path("made/here"), &inside));
  for (const std::string& p : {named, file, folder}) {
    // Searching backwards from position 0 can match at the start alone, so this is a starts-with
    // check. The length check after it requires six characters behind the prefix.
    EXPECT_EQ(p.rfind(path("tmp/PryleTmp."), 0), 0u) << p;
    EXPECT_EQ(p.size(), path("tmp/PryleTmp.XXXXXX").size()) << p;
  }
  EXPECT_EQ(inside.rfind(path("made/here/PryleTmp."), 0), 0u) << inside;
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode is wider than the 0600 that mkstemp gives a file, and the folder's 0755 below is
  // wider than mkdtemp's 0700.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  // A temporary folder that cannot be written to: false, the output left empty.
  if (::geteuid() != 0) {
    // Permission bits do not hold back root, so this part runs for ordinary users alone.
    ASSERT_EQ(::chmod(path("tmp").c_str(), 0555), 0);
    std::string none;
    EXPECT_FALSE(fs_->makeTempFilePath(&none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(fs_->createTempFile(&none));
    // A plain mapping of EACCES would give 3001; a temporary file that cannot be made reports the
    // general 2038 instead.
    EXPECT_EQ(fs_->getLastError(), 2038);
  }
}

TEST_F(FileSystemTest, LocationsFollowTheDataRoot) {
  std::string out;
  ASSERT_TRUE(fs_->getPlayerDataDirectory(&out));
  EXPECT_EQ(out, path("data/Documents"));
  ASSERT_TRUE(fs_->getApplicationDataRoot(&out));
  EXPECT_EQ(out, path("data"));
  ASSERT_TRUE(fs_->getCachesDirectory(&out));
  EXPECT_EQ(out, path("data/Caches"));
  ASSERT_TRUE(fs_->getTemporaryDirectory(&out));
  EXPECT_EQ(out, path("tmp"));
  ASSERT_TRUE(fs_->getPlayerTempDirectory(&out));
  EXPECT_EQ(out, path("tmp/.tavox/Pryle_Player"));
  ASSERT_TRUE(fs_->getLogsDirectory(&out));
  // Unlike the other locations here, this one has a side effect, which the next check confirms.
  EXPECT_EQ(out, path("data/Documents/Logs"));
  EXPECT_TRUE(fs_->isDirectory(out)) << "the logs folder is made when asked for";
}

TEST_F(FileSystemTest, QueriesAnswerWithoutChangingAnything) {
  put(path("f"), "12345");
  ASSERT_TRUE(fs_->createDirectory(path(".hidden")));
  int64_t size = -1;
  ASSERT_TRUE(fs_->getFileSize(path("f"), &size));
  EXPECT_EQ(size, 5);
  EXPECT_FALSE(fs_->getFileSize("", &size));
  ASSERT_TRUE(fs_->getItemSize(path(".hidden"), &size));
  EXPECT_EQ(size, 0);
  EXPECT_FALSE(fs_->getItemSize(path("missing"), &size));
  EXPECT_TRUE(fs_->isHidden(path(".hidden")));
  EXPECT_FALSE(fs_->isHidden(path("f")));
  EXPECT_FALSE(fs_->isHidden(path("missing")));
  // False from isHidden can mean "not hidden" or "not there"; the recorded number tells the two
  // apart.
  EXPECT_EQ(fs_->getLastError(), 3003);
  EXPECT_EQ(fs_->getAccessMode(path("missing")), 0);
  // The mode is a sum of 2 for reading and 1 for writing: 3 here, 2 once the file is 0444, 1 once
  // it is 0200, and 0 for a missing path.
  EXPECT_EQ(fs_->getAccessMode(path("f")), 3);
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path("f").c_str(), 0444), 0);
    EXPECT_EQ(fs_->getAccessMode(path("f")), 2);
    ASSERT_EQ(::chmod(path("f").c_str(), 0200), 0);
    EXPECT_EQ(fs_->getAccessMode(path("f")), 1);
  }
  double creation = 0, modification = 0;
  ASSERT_TRUE(fs_->getFileTimes(path("f"), &creation, &modification));
  struct stat st;
  ASSERT_EQ(::stat(path("f").c_str(), &st), 0);
  // Times are milliseconds, but cut to whole seconds: a change at 12.7 s after the epoch reads
  // 12000, not 12700.
  EXPECT_EQ(modification, double(st.st_mtim.tv_sec) * 1000.0);
  EXPECT_GT(creation, 0);
  EXPECT_FALSE(fs_->getFileTimes(path("missing"), &creation, &modification));
  EXPECT_EQ(fs_->getLastError(), 3003);
}

TEST_F(FileSystemTest, EnumerationGivesTheImmediateEntriesWithTheirKinds) {
  ASSERT_TRUE(fs_->createDirectory(path("list/sub/deeper")));
  put(path("list/a.txt"), "a");
  put(path("list/.dot"), "d");
  DirectoryEntry entry;
  // Opening already fills in the first entry, hence the do-while below; a plain while loop would
  // lose it.
  DirectoryEnumerator* e = fs_->openDirectory(path("list"), &entry);
  ASSERT_NE(e, nullptr);
  // Folders list their entries in no promised order, so the pairs are collected in a set before
  // comparing.
  std::set<std::pair<std::string, int>> seen;
  do seen.insert({entry.name, entry.kind});
  while (fs_->nextDirectoryEntry(e, &entry));
  fs_->closeDirectory(e);
  // Kind 1 marks a folder and 0 a file. "deeper" is absent because the listing does not descend,
  // and "." and ".." are left out.
  EXPECT_EQ(seen, (std::set<std::pair<std::string, int>>{{"a.txt", 0}, {".dot", 0}, {"sub", 1}}));
  EXPECT_EQ(fs_->openDirectory(path("missing"), &entry), nullptr);
  ASSERT_TRUE(fs_->createDirectory(path("empty")));
  // An empty folder gives null just as a missing one does, since there is no first entry to hand
  // over; null alone does not mean an error.
  EXPECT_EQ(fs_->openDirectory(path("empty"), &entry), nullptr);
  fs_->closeDirectory(nullptr);
}

// The platform's free space against the stat tool's reading of the same volume.
TEST(VolumeSpaceTest, AgreesWithTheStatTool) {
  LinuxFileSystem fs;
  const std::string where = QZ_STORAGE_OUT;
  // The format asks for the blocks open to ordinary users, the block size and the total block
  // count, in the order fscanf reads them.
  FILE* p = ::popen(("stat -f -c '%a %S %b' '" + where + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  double available = 0, block = 0, blocks = 0;
  ASSERT_EQ(std::fscanf(p, "%lf %lf %lf", &available, &block, &blocks), 3);
  ::pclose(p);
  double free = -1, total = -1;
  ASSERT_TRUE(fs.getVolumeSpace(where, &free, &total));
  // Both sides are whole numbers of bytes, which doubles hold exactly up to 2^53, so exact
  // equality is fair for the total.
  EXPECT_EQ(total, blocks * block);
  // Other builds write to the same disk meanwhile.
  EXPECT_NEAR(free, available * block, 512.0 * 1024 * 1024);
  double only = -1;
  ASSERT_TRUE(fs.getSpaceAvailable(where, &only));
  // The query does not climb to the nearest existing folder; a path that is missing fails.
  EXPECT_FALSE(fs.getVolumeSpace(where + "/missing/x", &free, &total));
}

}  // namespace
}  // namespace qz::storage
