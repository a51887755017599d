// File URLs and paths, read back by python's urllib; canonical paths
// against names on disk; trash, root folders, the legacy content-folder
// link, backup marks (read by python's os.getxattr) and the hooks this
// platform answers with fixed values.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/filesystem/FileErrors.h"
#include "storage/filesystem/FilePaths.h"
#include "storage/filesystem/FileSystemFixture.h"

namespace qz::storage {
namespace {

using testing::FileSystemFixture;

std::string python(const std::string& script, const std::string& arg) {
  std::string command = "python3 -c '" + script + "' '" + arg + "'";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// What python makes of a file URL: its path, decoded.
std::string pythonPathOf(const std::string& url) {
  return python("import sys,urllib.parse as u;print(u.unquote(u.urlparse(sys.argv[1]).path))", url);
}

TEST(FilePathsTest, FileUrlsReadBackToTheirPaths) {
  const struct {
    const char* path;
    const char* url;
  } rows[] = {
      {"/a b/c#d", "file:///a%20b/c%23d"},
      {"/x/50%/y?z", "file:///x/50%25/y%3Fz"},
      {"/k:v@h&q=1+2$,;", "file:///k%3Av%40h%26q%3D1%2B2%24%2C%3B"},
      {"/caf\xC3\xA9/[x]{y}|^`\"<>\\", "file:///caf%C3%A9/%5Bx%5D%7By%7D%7C%5E%60%22%3C%3E%5C"},
      {"/plain/dir", "file:///plain/dir"},
  };
  for (const auto& row : rows) {
    const std::string url = pathToFileUrl(row.path, "/home/u");
    EXPECT_EQ(url, row.url);
    EXPECT_EQ(pythonPathOf(url), row.path) << url;
    std::string back;
    ASSERT_TRUE(fileUrlToPath(url, &back));
    EXPECT_EQ(back, row.path);
    // The older form is read back by python too, and by its own reader.
    const std::string legacy = pathToFileUrlLegacy(row.path, "/home/u", "/cwd");
    EXPECT_EQ(pythonPathOf(legacy), row.path) << legacy;
    ASSERT_TRUE(fileUrlToPathLegacy(legacy, &back));
    EXPECT_EQ(back, row.path) << legacy;
  }
  EXPECT_EQ(pathToFileUrl("~/notes", "/home/u"), "file:///home/u/notes");
  // The older form drops a folder's trailing "/" but keeps the root's, and makes relative paths absolute.
  EXPECT_EQ(pathToFileUrlLegacy("/dir/", "", ""), "file:///dir");
  EXPECT_EQ(pathToFileUrlLegacy("/", "", ""), "file:///");
  EXPECT_EQ(pathToFileUrlLegacy("rel/x", "", "/cwd"), "file:///cwd/rel/x");
  // A URL whose text is already encoded, or not, gives the same path.
  std::string path;
  ASSERT_TRUE(fileUrlToPath("file:///a b/c", &path));
  EXPECT_EQ(path, "/a b/c");
  ASSERT_TRUE(fileUrlToPathLegacy("file:///q?r", &path));
  EXPECT_EQ(path, "/q?r");
  EXPECT_FALSE(fileUrlToPath("", &path));
  EXPECT_EQ(standardizePath("~/a/./b//../c/", "/home/u"), "/home/u/a/c");
  EXPECT_EQ(standardizePath("/../x", ""), "/x");
}

class FileLayerTest : public FileSystemFixture {};

TEST_F(FileLayerTest, CanonicalPathsTakeTheNamesOnDiskAndFollowLinks) {
  ASSERT_TRUE(fs_->createDirectory(path("Alpha/Beta")));
  put(path("Alpha/Beta/File.txt"), "x");
  const struct {
    std::string given;
    bool ok;
    std::string expected;
  } rows[] = {
      {path("alpha/BETA/file.TXT"), true, path("Alpha/Beta/File.txt")},
      {path("Alpha/./Beta/../Beta/File.txt"), true, path("Alpha/Beta/File.txt")},
      {path("alpha/Gamma"), false, path("alpha/Gamma")},
  };
  for (const auto& row : rows) {
    std::string p = row.given;
    EXPECT_EQ(fs_->canonicalStep(&p), row.ok) << row.given;
    EXPECT_EQ(p, row.expected);
  }
  // A link is replaced by its destination, a relative one joined to the link's folder.
  ASSERT_EQ(::symlink("Beta/File.txt", path("Alpha/link").c_str()), 0);
  std::string p = path("Alpha/link");
  ASSERT_TRUE(fs_->canonicalStep(&p));
  EXPECT_EQ(p, path("Alpha/Beta/File.txt"));
  ASSERT_EQ(::symlink("alpha/beta", path("caseLink").c_str()), 0);
  p = path("caseLink");
  ASSERT_TRUE(fs_->canonicalizePath(&p));
  EXPECT_EQ(p, path("Alpha/Beta"));
  // A loop of links never settles: the path stays as given.
  ASSERT_EQ(::symlink(path("loopB").c_str(), path("loopA").c_str()), 0);
  ASSERT_EQ(::symlink(path("loopA").c_str(), path("loopB").c_str()), 0);
  p = path("loopA");
  EXPECT_FALSE(fs_->canonicalizePath(&p));
  EXPECT_EQ(p, path("loopA"));
}

TEST_F(FileLayerTest, TrashRemovesTheItemAndRootsAreOneFolder) {
  EXPECT_FALSE(fs_->moveToTrash(path("none")));
  EXPECT_EQ(fs_->getLastError(), FileError::kMissing);
  ASSERT_TRUE(fs_->createDirectory(path("tree/inner")));
  put(path("tree/inner/f"), "x");
  put(path("single"), "y");
  EXPECT_TRUE(fs_->moveToTrash(path("tree")));
  EXPECT_TRUE(fs_->moveToTrash(path("single")));
  EXPECT_FALSE(present(path("tree")));
  EXPECT_FALSE(present(path("single")));
  DirectoryEntry entry;
  DirectoryEnumerator* roots = fs_->openRootDirectories(&entry);
  ASSERT_NE(roots, nullptr);
  EXPECT_EQ(entry.name, "/");
  EXPECT_EQ(entry.kind, 1);
  EXPECT_FALSE(fs_->nextDirectoryEntry(roots, &entry));
  fs_->closeDirectory(roots);
}

TEST_F(FileLayerTest, TheLegacyContentFolderIsLinkedOnlyWhenItsOldFolderExists) {
  // The store of content "Main.swf" for an executable named "sums": the old folder is "sums.swf".
  FileSystemConfig config;
  config.dataRoot = path("data");
  config.temporaryDirectory = path("tmp");
  config.executablePath = path("bin/sums");
  LinuxFileSystem fs(config);
  const std::string store = path("so");
  ASSERT_TRUE(fs.createDirectory(store));
  const std::string file = store + "/Main.swf/progress.sol";
  EXPECT_FALSE(fs.linkLegacyContentFolder(file.c_str())) << "no old folder";
  EXPECT_FALSE(fs.linkLegacyContentFolder(nullptr));
  ASSERT_TRUE(fs.createDirectory(store + "/sums.swf"));
  // Content named otherwise in the descriptor: nothing.
  config.initialWindowContent = "Other.swf";
  LinuxFileSystem other(config);
  EXPECT_FALSE(other.linkLegacyContentFolder(file.c_str()));
  EXPECT_FALSE(present(store + "/Main.swf"));
  ASSERT_TRUE(fs.linkLegacyContentFolder(file.c_str()));
  EXPECT_TRUE(fs.isSymbolicLink(store + "/Main.swf"));
  std::string target;
  ASSERT_TRUE(fs.readSymbolicLink(store + "/Main.swf", &target));
  EXPECT_EQ(target, store + "/sums.swf");
  // Once the folder exists nothing more is done.
  EXPECT_FALSE(fs.linkLegacyContentFolder(file.c_str()));
}

TEST_F(FileLayerTest, BackupMarksReadBackAndFixedAnswers) {
  ASSERT_TRUE(fs_->createDirectory(path("#SharedObjects")));
  const std::string folder = path("#SharedObjects");
  EXPECT_FALSE(fs_->isExcludedFromBackup(folder));
  if (!fs_->setExcludedFromBackup(folder, true)) GTEST_SKIP() << "this volume keeps no user attributes";
  EXPECT_TRUE(fs_->isExcludedFromBackup(folder));
  EXPECT_EQ(python("import os,sys;print(os.getxattr(sys.argv[1],\"user.qz.excluded-from-backup\").decode())", folder),
            "1");
  EXPECT_TRUE(fs_->setExcludedFromBackup(folder, false));
  EXPECT_FALSE(fs_->isExcludedFromBackup(folder));
  EXPECT_FALSE(fs_->isExcludedFromBackup(path("missing")));
  // This platform has no creator codes, packages, save handles or default applications.
  put(path("f"), "x");
  fs_->setLastError(0);
  EXPECT_EQ(fs_->getCreatorCode(path("f")), 0u);
  EXPECT_EQ(fs_->getLastError(), FileError::kMissing);
  EXPECT_FALSE(fs_->isPackage(path("f")));
  EXPECT_FALSE(fs_->hasSaveHandles());
  EXPECT_EQ(fs_->openSaveHandle(1, path("f")), nullptr);
  fs_->setLastError(0);
  EXPECT_FALSE(fs_->openWithDefaultApplication(path("f")));
  EXPECT_EQ(fs_->getLastError(), 0);
  std::string out = "kept";
  EXPECT_FALSE(fs_->getApplicationResourceDirectory(&out));
  EXPECT_EQ(out, "kept");
  std::string documents;
  ASSERT_TRUE(fs_->getDocumentsDirectory(&documents));
  EXPECT_EQ(documents, path("data/Documents"));
}

}  // namespace
}  // namespace qz::storage
