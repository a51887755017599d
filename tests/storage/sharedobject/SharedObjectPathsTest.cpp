// The registry keys and file paths of local shared objects, from tables of
// content URLs, names and local paths; long paths hashed on a real folder.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "storage/sharedobject/SharedObjectDisk.h"
#include "storage/sharedobject/SharedObjectFile.h"
#include "storage/sharedobject/SharedObjectNames.h"
#include "storage/sharedobject/SharedObjectPaths.h"
#include "vm/builtins/amf/TaggedBlock.h"

namespace qz {
namespace {

// Derives registry keys and file paths from an origin, a name and an optional local path, first
// from tables and then in a real folder where existing files change the answer.
// buildSharedObjectPaths does the work in every test and fills a SharedObjectPaths. The tests on
// disk write an image to a derived path and derive again, so the order of their steps is part of
// what they check.
SharedObjectOrigin applicationOrigin(const std::string& url) {
  SharedObjectOrigin o;
  o.contentUrl = url;
  o.applicationContent = true;
  o.storageRoot = "/data/app/Local Store";
  o.storageFolderName = "#SharedObjects";
  o.storageNamePrefix = "#appid/org.example.sums";
  return o;
}

TEST(SharedObjectPathsTest, KeysAndFilesFollowTheContentTheNameAndTheLocalPath) {
  struct Case {
    SharedObjectOrigin origin;
    const char* name;
    const char* localPath;  ///< null: none given
    const char* key;        ///< null: refused
    const char* file;       ///< below the roots
  };
  SharedObjectOrigin web;
  web.contentUrl = "http://www.Example.com/games/sums.swf?level=2";
  SharedObjectOrigin v6;
  // The colons of the address become underscores and the port is left out, giving "[__1]".
  v6.contentUrl = "http://[::1]:8080/a.swf";
  SharedObjectOrigin local;
  local.contentUrl = "http://localhost/a.swf";
  // The runtime's code: its policy's domain name in place of its URL's.
  SharedObjectOrigin runtime;
  runtime.contentUrl = "http://www.example.com/r.swf";
  // Only the domain is replaced; "r.swf" still comes from the URL.
  runtime.storageDomainName = "runtime#org.example.sums";
  // A folder without a key text: the key says so.
  SharedObjectOrigin unnamed = applicationOrigin("app:/Main.swf");
  unnamed.storageNamePrefix.clear();
  // Key and file order their parts differently: the key puts the name before the content's path,
  // the file puts it after, as in "/s/games/sums.swf" against "/games/sums.swf/s.sol". A local
  // path takes the place of the content's path in both. It must be a prefix of that path, compared
  // without case, and its own spelling is kept, as "/LEVELS" shows.
  const Case cases[] = {
      // The application's progress: the SWF's name is the folder.
      {applicationOrigin("app:/Main.swf"), "gameProgress", nullptr, "/#appid/org.example.sums/gameProgress/Main.swf",
       "/#SharedObjects/Main.swf/gameProgress.sol"},
      {applicationOrigin("app:/Main.swf"), "progress", "/", "/#appid/org.example.sums/progress/",
       "/#SharedObjects/progress.sol"},
      {applicationOrigin("app:/Main.swf"), "progress", "/Other.swf", nullptr, nullptr},
      {applicationOrigin("app:/levels/Main.swf"), "progress", "/LEVELS", "/#appid/org.example.sums/progress/LEVELS",
       "/#SharedObjects/LEVELS/progress.sol"},
      {applicationOrigin("app:/levels/Main.swf"), "progress", "/lev", nullptr, nullptr},  // whole components only
      {applicationOrigin("app:/Main.swf"), "a/b", nullptr, "/#appid/org.example.sums/#a/b/Main.swf",
       "/#SharedObjects/Main.swf/#a/b.sol"},
      {applicationOrigin("app:/Main.swf"), "./a", nullptr, "/#appid/org.example.sums/a/Main.swf",
       "/#SharedObjects/Main.swf/a.sol"},
      {applicationOrigin("app:/Main.swf"), "a:b", nullptr, nullptr, nullptr},
      {applicationOrigin("app:/Main.swf"), "a/../b", nullptr, nullptr, nullptr},
      {applicationOrigin("app:/Main.swf"), "", nullptr, nullptr, nullptr},
      // Network content is filed by its domain and path.
      {web, "s", nullptr, "/www.example.com/s/games/sums.swf", "/www.example.com/games/sums.swf/s.sol"},
      {web, "s", "/games", "/www.example.com/s/games", "/www.example.com/games/s.sol"},
      {web, "s", "/other", nullptr, nullptr},
      {v6, "s", nullptr, "/[__1]/s/a.swf", "/[__1]/a.swf/s.sol"},
      {local, "s", nullptr, "/#localhost/s/a.swf", "/#localhost/a.swf/s.sol"},
      {runtime, "s", nullptr, "/runtime#org.example.sums/s/r.swf", "/runtime#org.example.sums/r.swf/s.sol"},
      {unnamed, "s", nullptr, "/error/s/Main.swf", "/#SharedObjects/Main.swf/s.sol"},
  };
  // The two roots differ so that a path built on the wrong one shows up.
  const SharedObjectRoots roots{"/primary", "/fallback"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.origin.contentUrl) + " " + c.name + " " + (c.localPath ? c.localPath : "-"));
    // The string only gives the calls below something to point at. A row without a local path
    // still passes a null pointer, so "none given" stays distinct from an empty path.
    const std::string local = c.localPath ? c.localPath : "";
    SharedObjectPaths paths;
    const bool ok = buildSharedObjectPaths(c.origin, &roots, c.name, c.localPath ? &local : nullptr,
                                           SharedObjectSecurity::Plain, SharedObjectUse::Create, &paths);
    ASSERT_EQ(ok, c.key != nullptr);
    // A refused row has a null file too, which must not reach the string concatenations below.
    if (!ok) continue;
    EXPECT_EQ(paths.registryKey, c.key);
    EXPECT_EQ(paths.writePath, std::string("/primary") + c.file);
    EXPECT_EQ(paths.fallbackPath, std::string("/fallback") + c.file);
    // Equal here because these names need neither escaping nor splitting; the next test has one
    // where the two differ.
    EXPECT_EQ(paths.legacyPath, paths.fallbackPath);
    EXPECT_EQ(paths.readPath, "") << "no file exists there";
    EXPECT_EQ(paths.longNameKey, "");
    // A look-up derives the same key without files.
    SharedObjectPaths key;
    // Without roots there is nothing to build a file path on, so the key is filled and the write
    // path stays empty.
    ASSERT_TRUE(buildSharedObjectPaths(c.origin, nullptr, c.name, c.localPath ? &local : nullptr,
                                       SharedObjectSecurity::Plain, SharedObjectUse::LookUp, &key));
    EXPECT_EQ(key.registryKey, paths.registryKey);
    EXPECT_EQ(key.writePath, "");
  }
}

TEST(SharedObjectPathsTest, HighBytesAreEscapedLongComponentsSplitAndSecureFilesNamedApart) {
  const SharedObjectRoots roots{"/r", "/r"};
  SharedObjectPaths paths;
  ASSERT_TRUE(buildSharedObjectPaths(applicationOrigin("app:/Main.swf"), &roots, "caf\xC3\xA9", nullptr,
                                     SharedObjectSecurity::Secure, SharedObjectUse::Create, &paths));
  EXPECT_EQ(paths.writePath, "/r/#SharedObjects/Main.swf/cafC#3A#9.ssl");
  // The legacy path keeps the raw bytes where the write path has them escaped.
  EXPECT_EQ(paths.legacyPath, "/r/#SharedObjects/Main.swf/caf\xC3\xA9.ssl");
  const std::string name32(28, 'n');  // with ".sol", a 32-byte component
  ASSERT_TRUE(buildSharedObjectPaths(applicationOrigin("app:/Main.swf"), &roots, name32, nullptr,
                                     SharedObjectSecurity::Plain, SharedObjectUse::Create, &paths));
  // The extension counts towards the limit: 28 + 4 = 32 bytes, so one "n" moves in front and the
  // last piece, 27 + 4, has 31.
  EXPECT_EQ(paths.writePath, "/r/#SharedObjects/Main.swf/n#/" + std::string(27, 'n') + ".sol");
}

// Gives each test an empty place on disk, named by the process id. SetUp only clears the folder
// and doesn't create it, so the functions under test have to make the folders they write into.
class SharedObjectPathsOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::string(QZ_SOL_OUT) + "/paths-" + std::to_string(::getpid());
    (void)std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void TearDown() override { (void)std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string root_;
};

// The record is the same for every image, so two images differ only by their key, which is what
// the search in a hash folder goes by.
std::vector<uint8_t> pathsKeyedImage(const std::string& key) {
  TaggedBlockBuffer buffer;
  writeSharedObjectFile(buffer, 0, "n", key, [](TaggedBlockBuffer& b) {
    b.writeU32(3);
    const uint8_t record[] = {0x03, 'a', 0x04, 0x01, 0x00};
    b.writeBytes(record, sizeof record);
    return true;
  });
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.position());
}

TEST_F(SharedObjectPathsOnDiskTest, PathsOfTwoHundredFiftyFiveBytesStayAndLongerOnesAreHashedAndNumbered) {
  SharedObjectOrigin origin = applicationOrigin("app:/Main.swf");
  const SharedObjectRoots roots{root_, root_};
  // Names of components of at most 20 bytes, so that splitting adds nothing: the one whose path is `total`
  // bytes long. Two layouts of the slashes, so that every length has a name not ending in one, whatever the
  // length of the temporary folder.
  auto nameOfLength = [&](size_t total) {
    // Asks the real function for each length instead of computing it, since the length of root_
    // varies by machine. Gives an empty string when no name fits, which the callers assert
    // against.
    for (size_t length = 1; length < 300; ++length) {
      for (size_t offset : {0, 10}) {
        std::string name;
        // With offset 0 the slashes fall at 20, 41 and so on, with offset 10 at 10, 31 and so on.
        // A name of 21 bytes would end in a slash in the first layout, but not in the second.
        for (size_t i = 0; i < length; ++i) name += (i + offset) % 21 == 20 ? '/' : 'x';
        if (name.back() == '/') continue;
        SharedObjectPaths probe;
        // The probe looks up instead of creating: this way a path of 256 bytes comes back at full
        // length, where Create would give the hashed one, as below.
        if (!buildSharedObjectPaths(origin, &roots, name, nullptr, SharedObjectSecurity::Plain,
                                    SharedObjectUse::LookUp, &probe))
          continue;
        if (probe.writePath.size() == total) return name;
      }
    }
    return std::string();
  };
  SharedObjectPaths paths;
  const std::string at255 = nameOfLength(255);
  ASSERT_FALSE(at255.empty());
  ASSERT_TRUE(buildSharedObjectPaths(origin, &roots, at255, nullptr, SharedObjectSecurity::Plain,
                                     SharedObjectUse::Create, &paths));
  ASSERT_EQ(paths.writePath.size(), 255u);
  EXPECT_EQ(paths.longNameKey, "");
  // An unhashed path sends this write to the fallback root; the hashed case below goes to the
  // write path instead.
  EXPECT_EQ(sharedObjectWriteTarget(paths, true), paths.fallbackPath);

  const std::string at256 = nameOfLength(256);
  ASSERT_FALSE(at256.empty());
  ASSERT_TRUE(buildSharedObjectPaths(origin, &roots, at256, nullptr, SharedObjectSecurity::Plain,
                                     SharedObjectUse::Create, &paths));
  // The key is the path below the root, with "#" before a name that holds slashes. As the root
  // isn't in it, the hash doesn't depend on where the files lie.
  const std::string key = "/#SharedObjects/Main.swf/#" + at256 + ".sol";
  EXPECT_EQ(paths.longNameKey, key);
  const std::string hashFolder = root_ + "/#SharedObjects/" + longNameHash(key);
  // The hash folder is still empty, so numbering starts at 1, and there is nothing to read yet.
  EXPECT_EQ(paths.writePath, hashFolder + "/00000001.sol");
  EXPECT_EQ(paths.readPath, "");
  // The application's write goes to the hashed file, not the long path.
  EXPECT_EQ(sharedObjectWriteTarget(paths, true), paths.writePath);

  // Once written, the file is found again by its key block; another long
  // name of the same hash folder takes the next number.
  const std::vector<uint8_t> image = pathsKeyedImage(key);
  ASSERT_TRUE(writeSharedObjectImage(paths.writePath, image.data(), image.size(), false));
  ASSERT_TRUE(buildSharedObjectPaths(origin, &roots, at256, nullptr, SharedObjectSecurity::Plain,
                                     SharedObjectUse::Create, &paths));
  EXPECT_EQ(paths.readPath, hashFolder + "/00000001.sol");
  EXPECT_EQ(paths.writePath, paths.readPath);
  const std::vector<uint8_t> other = pathsKeyedImage("/#SharedObjects/another/long/key.sol");
  // Overwrites number 1 with another key, as if a second long name had taken it. The search now
  // finds no match but a highest number of 1, so the next file is 2.
  ASSERT_TRUE(writeSharedObjectImage(hashFolder + "/00000001.sol", other.data(), other.size(), false));
  ASSERT_TRUE(buildSharedObjectPaths(origin, &roots, at256, nullptr, SharedObjectSecurity::Plain,
                                     SharedObjectUse::Create, &paths));
  EXPECT_EQ(paths.writePath, hashFolder + "/00000002.sol");
}

TEST_F(SharedObjectPathsOnDiskTest, TheReadPathIsTheExistingFileAndTheFolderIdIsMadeOnceAndFoundAgain) {
  int draws = 0;
  // Fixed bytes, starting 3, 12, 21, make the folder id the same on every run, so it can be
  // written out below. The counter goes up once per call, not per byte.
  auto random = [&](uint8_t* out, size_t n) {
    ++draws;
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(i * 9 + 3);
  };
  SharedObjectRoots roots;
  ASSERT_TRUE(makeSharedObjectRoots(root_ + "/Documents", random, &roots));
  EXPECT_EQ(roots.fallback, root_ + "/Documents");
  EXPECT_EQ(roots.primary, root_ + "/Documents/#SharedObjects/DNX8HS3C");
  struct stat st;
  // The primary folder must already exist on disk after the call, not just be named.
  EXPECT_EQ(::stat(roots.primary.c_str(), &st), 0);
  SharedObjectRoots again;
  ASSERT_TRUE(makeSharedObjectRoots(root_ + "/Documents", random, &again));
  EXPECT_EQ(again.primary, roots.primary);
  // Equal paths alone wouldn't prove this: a second draw would give the same bytes and so the same
  // name. Only the count tells finding from making again.
  EXPECT_EQ(draws, 1) << "the folder of the first run is found again";

  SharedObjectOrigin web;
  web.contentUrl = "https://example.com/a.swf";
  SharedObjectPaths paths;
  // An empty key is enough, as a short path is found by its file name and not by a key block.
  const std::vector<uint8_t> image = pathsKeyedImage("");
  // Derives into the same paths again, so readPath reflects the files that exist at the time of
  // each call.
  auto derive = [&] {
    return buildSharedObjectPaths(web, &roots, "s", nullptr, SharedObjectSecurity::Plain, SharedObjectUse::Create,
                                  &paths);
  };
  ASSERT_TRUE(derive());
  EXPECT_EQ(paths.readPath, "");
  // The fallback file has to be written first: once the primary root has one, the fallback no
  // longer shows as the read path.
  ASSERT_TRUE(writeSharedObjectImage(paths.fallbackPath, image.data(), image.size(), false));
  ASSERT_TRUE(derive());
  EXPECT_EQ(paths.readPath, paths.fallbackPath);
  ASSERT_TRUE(writeSharedObjectImage(paths.writePath, image.data(), image.size(), false));
  ASSERT_TRUE(derive());
  EXPECT_EQ(paths.readPath, paths.writePath) << "the primary root's file comes first";
}

}  // namespace
}  // namespace qz
