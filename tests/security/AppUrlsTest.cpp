// "app:" and "app-storage:" URLs: their files under the bundle and the
// storage folder, against python's unquote and normpath; their canonical
// text against python's quote; resolution against a base; and the URLs that
// name no file because they climb out of their folder.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "security/AppUrls.h"
#include "security/UrlRecord.h"

namespace qz {
namespace {

// Runs `program` (python reading the rows from its own list); one line a row.
std::vector<std::string> pythonLines(const std::string& program) {
  const std::string path = testing::TempDir() + "appurls_" + std::to_string(getpid()) + ".py";
  {
    // The inner block closes the stream, which flushes the script to disk before python opens it.
    // The process id in the name keeps test programs that run side by side from overwriting each
    // other's script.
    std::ofstream py(path);
    py << program;
  }
  std::vector<std::string> out;
  // If the pipe can't be opened the result stays empty, and a script that fails prints fewer rows
  // than expected. Callers therefore compare the row count with their input before they index into
  // it.
  if (FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r")) {
    // fgets takes at most 4095 characters here, so a longer output line would come back as two
    // rows and shift those after it.
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out.push_back(s);
    }
    pclose(p);
  }
  std::remove(path.c_str());
  return out;
}

// Builds a python list of raw triple-quoted strings, so percent signs, backslashes and double
// quotes reach python unchanged. A row must not contain three single quotes in a row, nor end with
// a single quote or a backslash, since either would break the literal.
std::string pyList(const std::vector<std::string>& rows) {
  std::string list = "[\n";
  for (const std::string& r : rows) list += "  r'''" + r + "''',\n";
  return list + "]\n";
}

// The storage folder contains a space, so the expected paths also show that folders are taken as
// plain file paths and not as escaped URL text.
const AppUrlFolders kFolders{"/opt/sums/bundle", "/home/kid/.local/share/sums/Local Store"};

// URLs whose path stays inside its folder: the path python's unquote and
// normpath give below the folder.
TEST(AppUrlsTest, UrlsNameFilesBelowTheirFolderAsPythonFoldsThem) {
  const std::vector<std::string> urls = {
      "app:/main.swf",
      "APP:/workers/vecl.swf",
      "app:///workers//vecl.swf",
      "  app:/a/./b/../c.swf?x=1#top",
      "app:/sounds/one%20two.mp3",
      "app:/%C3%A4pfel/z%C3%A4hlen.png",
      "app:/a/%2e%2e/b.png",
      "app:/a/b%2F..%2Fc.png",
      "app:/100%",
      "app:/",
      "app-storage:/progress/stars.dat",
      "App-Storage:/deep/er/../../x",
  };
  // Despite its name, schemes holds the root folder for each URL. It runs parallel to paths, and
  // the script zips the two together.
  std::vector<std::string> schemes, paths;
  for (const std::string& u : urls) {
    // The scheme is cut at the first colon, which also removes leading blanks, and the query or
    // fragment goes before python decodes anything. "  app:/a/./b/../c.swf?x=1#top" leaves
    // "/a/./b/../c.swf", which folds to "/a/c.swf".
    const size_t colon = u.find(':');
    std::string rest = u.substr(colon + 1);
    rest = rest.substr(0, rest.find_first_of("?#"));
    // The search text leaves out the first letter of the word so that it matches both
    // "app-storage:" and "App-Storage:".
    const bool storage = u.find("torage:") != std::string::npos;
    schemes.push_back(storage ? kFolders.storage : kFolders.bundle);
    paths.push_back(rest);
  }
  // Decoding comes before folding, so an escaped slash acts as a separator: "/a/b%2F..%2Fc.png"
  // becomes "/a/b/../c.png" and then "/a/c.png". Leading slashes are collapsed by hand because
  // normpath keeps exactly two of them. The bare root prints the folder without a trailing slash.
  const std::vector<std::string> expected = pythonLines(
      "import posixpath\nfrom urllib.parse import unquote\nroots = " + pyList(schemes) + "paths = " + pyList(paths) +
      "for root, p in zip(roots, paths):\n"
      "  n = posixpath.normpath('/' + unquote(p).lstrip('/'))\n"
      "  print(root if n == '/' else posixpath.join(root, n.lstrip('/')))\n");
  ASSERT_EQ(expected.size(), urls.size()) << "python3 did not run";
  for (size_t i = 0; i < urls.size(); ++i) {
    std::string path;
    ASSERT_TRUE(appUrlToPath(kFolders, urls[i].c_str(), &path)) << urls[i];
    EXPECT_EQ(path, expected[i]) << urls[i];
  }
}

// python's normpath stops a climb at the root; here such a URL names no
// file at all, however its dots and slashes are written.
TEST(AppUrlsTest, UrlsThatClimbOutOfTheirFolderNameNoFile) {
  // "app:/a/../../bundle2/x" would land in /opt/sums/bundle2, whose path begins with the text of
  // the bundle folder, so comparing bare prefixes would wrongly admit it. The "%00" row decodes to
  // a NUL, which would cut a C path short.
  const char* const refused[] = {
      "app:/../secret.txt",        "app:/a/../../bundle2/x",   "app:/%2e%2e/x",
      "app:/a/%2E%2E%2f%2e%2e/x",  "app-storage:/../../.ssh",  "app:/a%00.swf",
      "http://example.test/a.swf", "file:///opt/sums/main.swf", "apps:/main.swf",
      "",
  };
  for (const char* url : refused) {
    // The preset text shows that a refused URL leaves the caller's string untouched.
    std::string path = "unchanged";
    EXPECT_FALSE(appUrlToPath(kFolders, url, &path)) << url;
    EXPECT_EQ(path, "unchanged") << url;
  }
  EXPECT_FALSE(appUrlToPath(kFolders, nullptr, nullptr));
  // A machine without a data root has no storage folder.
  std::string path;
  EXPECT_FALSE(appUrlToPath(AppUrlFolders::forDataRoot("/opt/b", ""), "app-storage:/x", &path));
  // A trailing slash on the bundle folder is accepted, and the storage folder is the data root
  // with "Local Store" added.
  EXPECT_TRUE(appUrlToPath(AppUrlFolders::forDataRoot("/opt/b/", "/d"), "app-storage:/x", &path));
  EXPECT_EQ(path, "/d/Local Store/x");
  // The scheme test skips a leading blank and needs no slash after the colon, but it compares the
  // whole name: "application" starts with "app" and still counts as neither scheme.
  EXPECT_EQ(appSchemeOf(" app:/x"), AppScheme::App);
  EXPECT_EQ(appSchemeOf("app-storage:x"), AppScheme::AppStorage);
  EXPECT_EQ(appSchemeOf("application:/x"), AppScheme::None);
}

TEST(AppUrlsTest, CanonicalTextsEscapeAsPythonsQuote) {
  const std::vector<std::string> paths = {
      "a b/c.swf", "%41%42%43", "zählen", "x%2fy", "semi;colon/at@and&", "~tilde_-.", "100%", "q\"uote<>",
  };
  // Python decodes first and escapes again segment by segment, so needless escapes vanish and
  // missing ones appear: "%41%42%43" gives "app:/ABC", "x%2fy" gives "app:/x/y", and the lone
  // percent in "100%" becomes "%25". Empty segments are dropped.
  const std::vector<std::string> expected = pythonLines(
      "from urllib.parse import quote, unquote\npaths = " + pyList(paths) +
      "for p in paths:\n"
      "  print('app:/' + '/'.join(quote(s, safe=\"-._~!$&'()*+,;=:@\") for s in unquote(p).split('/') if s))\n");
  ASSERT_EQ(expected.size(), paths.size()) << "python3 did not run";
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string out;
    ASSERT_TRUE(canonicalAppUrl(("App:/" + paths[i]).c_str(), &out)) << paths[i];
    EXPECT_EQ(out, expected[i]) << paths[i];
  }
  std::string out;
  // Only the path is rewritten. The query and fragment are copied as they stand, blank included,
  // and the slash that ends the folder survives the folding.
  ASSERT_TRUE(canonicalAppUrl("APP-STORAGE:///a/./b/?q=1 2#f", &out));
  EXPECT_EQ(out, "app-storage:/a/b/?q=1 2#f");
  EXPECT_FALSE(canonicalAppUrl("app:/../x", &out));
}

TEST(AppUrlsTest, RelativeUrlsResolveAgainstTheirBase) {
  struct Row {
    const char* rel;
    const char* base;
    // For an app: base, true resolves a relative path from the top of the bundle and false from
    // the base's own folder. The app-storage: row "c/d.png" uses its base's folder although the
    // flag is true.
    bool applicationRoot;
    const char* resolved;  ///< null: not resolved
  } rows[] = {
      {"img/a.png", "app:/dir/main.swf", true, "app:/img/a.png"},
      {"img/a.png", "app:/dir/main.swf", false, "app:/dir/img/a.png"},
      {"/x.png", "app-storage:/a/b", true, "app-storage:/x.png"},
      {"c/d.png", "app-storage:/a/b", true, "app-storage:/a/c/d.png"},
      {"../up.png?v=2", "App:/dir/sub/main.swf", false, "app:/dir/up.png?v=2"},
      {"../../../out.png", "app:/dir/main.swf", false, nullptr},
      {"http://h/x", "app:/dir/main.swf", true, nullptr},
      {"a.png", "http://h/dir/main.swf", true, nullptr},
      {"a b.png", "app:/dir/m.swf?from=/x/y", false, "app:/dir/a%20b.png"},
  };
  // The base's query has to be cut off before its last slash is looked for: with
  // "app:/dir/m.swf?from=/x/y" the folder is "/dir/", not something ending in "/x/". The result is
  // also escaped, so "a b.png" becomes "a%20b.png".
  for (const Row& r : rows) {
    std::string out = "unchanged";
    const bool resolved = resolveAppUrl(r.rel, r.base, r.applicationRoot, &out);
    EXPECT_EQ(resolved, r.resolved != nullptr) << r.rel << " against " << r.base;
    if (r.resolved) {
      EXPECT_EQ(out, r.resolved) << r.rel << " against " << r.base;
    }
  }
}

TEST(AppUrlsTest, RecordsMapToFileRecordsOfTheirFiles) {
  UrlRecord file;
  ASSERT_TRUE(appUrlToFileRecord(kFolders, UrlRecord("app:/workers/vecl.swf"), &file));
  EXPECT_EQ(file.urlKind(), UrlKind::File);
  // The URL is decoded to a path and that path is escaped again for the file: form, so blanks from
  // the folder and from the URL both end up as "%20".
  EXPECT_STREQ(file.url.text(), "file:///opt/sums/bundle/workers/vecl.swf");
  ASSERT_TRUE(appUrlToFileRecord(kFolders, UrlRecord("app-storage:/my%20stars.dat"), &file));
  EXPECT_STREQ(file.url.text(), "file:///home/kid/.local/share/sums/Local%20Store/my%20stars.dat");
  PryleString path;
  // Going back from the file URL must give the real path with its blanks, which shows that nothing
  // was escaped twice.
  ASSERT_TRUE(fileUrlToPath(file.url.text(), &path, false, true));
  EXPECT_STREQ(path.text(), "/home/kid/.local/share/sums/Local Store/my stars.dat");
  EXPECT_FALSE(appUrlToFileRecord(kFolders, UrlRecord("app:/../x"), &file));
  EXPECT_FALSE(appUrlToFileRecord(kFolders, UrlRecord("http://h/x"), &file));
}

}  // namespace
}  // namespace qz
