#include "host/ios/ResourceBundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

namespace qz::host {
namespace {

class ResourceBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-resources-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  void file(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) mkdir((dir_ + "/" + relative.substr(0, slash)).c_str(), 0755);
    std::ofstream(dir_ + "/" + relative) << "x";
  }
  std::string dir_;
};

// The folder itself first, then each preferred language's folder in order
// (language and region), then English; nothing when no folder has it.
TEST_F(ResourceBundleTest, LocalizedResourcesFollowThePreferredLanguages) {
  file("plain.png");
  file("de_DE.lproj/plain.png");
  file("de_DE.lproj/word.txt");
  file("fr.lproj/word.txt");
  file("en.lproj/word.txt");
  file("en.lproj/only-english.txt");
  ResourceBundle bundle(dir_);
  struct Row {
    const char* name;
    const char* languages;
    const char* found;  ///< relative to the folder; empty for none
  };
  const Row rows[] = {
      {"plain.png", "de-DE", "plain.png"},
      {"word.txt", "de-DE;fr", "de_DE.lproj/word.txt"},
      {"word.txt", "fr;de-DE", "fr.lproj/word.txt"},
      {"word.txt", "it;de-DE", "de_DE.lproj/word.txt"},
      {"word.txt", "de", "en.lproj/word.txt"},
      {"only-english.txt", "de-DE;fr", "en.lproj/only-english.txt"},
      {"missing.txt", "de-DE", ""},
      {"word.txt", ";;not a tag;fr", "fr.lproj/word.txt"},
  };
  for (const Row& r : rows) {
    const std::string want = *r.found ? dir_ + "/" + r.found : std::string();
    EXPECT_EQ(bundle.pathForLocalizedResource(r.name, r.languages), want) << r.name << " " << r.languages;
  }
  EXPECT_EQ(bundle.pathForResource("word", "txt", "fr"), dir_ + "/fr.lproj/word.txt");
}

}  // namespace
}  // namespace qz::host

namespace qz::host {
namespace {

// The texts every producer below writes, each with what makes a reader
// stumble: quotes, backslashes, line breaks, markup characters, Cyrillic
// and a character beyond the first plane (a surrogate pair in UTF-16).
const std::pair<const char*, const char*> kStringsFixture[] = {
    {"Hello", "Hello"},
    {"quote \"and\" back\\slash", "a\\b \"c\""},
    {"two\nlines", "line one\nline two\ttab"},
    {"markup", "<b>&amp; 1 < 2 > 0</b>"},
    {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\x9c\xd0\xb8\xd1\x80 \xf0\x9f\x8c\x9f"},
    {"empty", ""},
};

std::string readBytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Files of other producers: python's plistlib (its XML form) and a strings
// text python escapes, each re-encoded by iconv into UTF-16 with its mark,
// UTF-16 of either byte order without one, and UTF-8 with a mark; all read
// to the same table.
TEST_F(ResourceBundleTest, StringTablesOfOtherProducersReadAlike) {
  std::string py =
      "import plistlib, sys\n"
      "d = {'Hello': 'Hello', 'quote \"and\" back\\\\slash': 'a\\\\b \"c\"', 'two\\nlines': 'line one\\nline two\\ttab',\n"
      "     'markup': '<b>&amp; 1 < 2 > 0</b>', '\\u041f\\u0440\\u0438\\u0432\\u0435\\u0442': '\\u041c\\u0438\\u0440 "
      "\\U0001F31F', 'empty': ''}\n"
      "open(sys.argv[1] + '/plist.strings', 'wb').write(plistlib.dumps(d))\n"
      "esc = lambda s: s.replace('\\\\', '\\\\\\\\').replace('\"', '\\\\\"').replace('\\n', '\\\\n')\n"
      "text = '/* written by a script */\\n' + ''.join('\"%s\" = \"%s\";\\n' % (esc(k), esc(v)) for k, v in d.items())\n"
      "open(sys.argv[1] + '/plain.strings', 'w', encoding='utf-8').write(text)\n"
      "open(sys.argv[1] + '/marked.strings', 'w', encoding='utf-8-sig').write(text)\n";
  std::ofstream(dir_ + "/write.py") << py;
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + dir_ + "/write.py' '" + dir_ + "'").c_str()), 0);
  for (const char* encoding : {"UTF-16", "UTF-16LE", "UTF-16BE"}) {
    for (const char* form : {"plain", "plist"}) {
      const std::string command = std::string("iconv -f UTF-8 -t ") + encoding + " '" + dir_ + "/" + form +
                                  ".strings' > '" + dir_ + "/" + form + "-" + encoding + ".strings'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  // iconv's plain "UTF-16" leads with its byte-order mark.
  const std::string marked = readBytesOf(dir_ + "/plain-UTF-16.strings");
  ASSERT_GE(marked.size(), 2u);
  EXPECT_TRUE((uint8_t(marked[0]) == 0xFF && uint8_t(marked[1]) == 0xFE) ||
              (uint8_t(marked[0]) == 0xFE && uint8_t(marked[1]) == 0xFF));
  for (const char* name : {"plist", "plain", "marked", "plain-UTF-16", "plain-UTF-16LE", "plain-UTF-16BE", "plist-UTF-16",
                           "plist-UTF-16LE", "plist-UTF-16BE"}) {
    StringsTable table;
    std::string error;
    ASSERT_TRUE(parseStringsTable(readBytesOf(dir_ + "/" + name + ".strings"), table, error)) << name << ": " << error;
    EXPECT_EQ(table.size(), std::size(kStringsFixture)) << name;
    for (const auto& [key, text] : kStringsFixture) {
      auto found = table.find(key);
      ASSERT_NE(found, table.end()) << name << " " << key;
      EXPECT_EQ(found->second, text) << name << " " << key;
    }
  }
}

// The strings form's own rules: unquoted words, a key standing for itself,
// escapes (octal, \U with a surrogate pair and an unpaired one), both
// comments, the last of two entries; and what it refuses, by line.
TEST_F(ResourceBundleTest, TheStringsFormAndItsErrors) {
  StringsTable table;
  std::string error;
  ASSERT_TRUE(parseStringsTable("// top\nplain_key.1 = some/value-2;\n\"alone\";\n/* a\n comment */ \"esc\" = "
                                "\"\\101\\t\\U00e9\\Ud83c\\Udf1f\\Ud800x\\q\";\n\"twice\" = \"first\"; \"twice\" = \"last\";",
                                table, error))
      << error;
  EXPECT_EQ(table["plain_key.1"], "some/value-2");
  EXPECT_EQ(table["alone"], "alone");
  EXPECT_EQ(table["esc"], "A\t\xc3\xa9\xf0\x9f\x8c\x9f\xef\xbf\xbdxq");
  EXPECT_EQ(table["twice"], "last");
  EXPECT_EQ(table.size(), 4u);
  ASSERT_TRUE(parseStringsTable("", table, error));
  EXPECT_TRUE(table.empty());

  struct Bad {
    std::string bytes;
    const char* error;
  };
  const Bad bad[] = {
      {"\"a\" = \"b\";\n\"c\" = \"d\"\n", "line 3: expected ';' after the entry of \"c\""},
      {"\n\"a\" = \"never closed;\n\n", "line 2: a quoted text is not closed"},
      {"\"a\" = ;", "line 1: expected a text after '=', got ';'"},
      {"/* open\n\n", "line 1: a comment is not closed"},
      {"\"a\" = \"\\777\";", "line 1: an octal escape above \\377"},
      {"\"a\" = \"\xff\";", "not UTF-8 text (byte 7)"},
      {std::string("\xff\xfe\x22\x00\x61", 5), "UTF-16 text of an odd number of bytes"},
      {std::string("\xff\xfe\x00\xd8\x22\x00", 6), "UTF-16 text with an unpaired surrogate at byte 0"},
      {"<plist><dict><key>n</key><integer>1</integer></dict></plist>", "line 1: the value of \"n\" is not a <string>"},
      {"<plist>\n<dict><key>n</key><string>a &nbsp; b</string></dict></plist>", "line 2: the unknown entity &nbsp;"},
      {"<plist><dict><key>n</key><string>open</dict></plist>", "line 1: <string> holds markup"},
      {"<plist><array/></plist>", "line 1: expected <dict>"},
  };
  for (const Bad& b : bad) {
    StringsTable kept{{"kept", "yes"}};
    std::string why;
    EXPECT_FALSE(parseStringsTable(b.bytes, kept, why)) << b.bytes;
    EXPECT_EQ(why, b.error) << b.bytes;
    EXPECT_EQ(kept.size(), 1u) << b.bytes;
  }
}

// Tables come from the preferred language's folder, default to
// "Localizable", stay once read; a missing key or table answers the value,
// else the key, else nothing; a damaged table is told and read again later.
TEST_F(ResourceBundleTest, LocalizedStringsComeFromTheLanguagesTables) {
  file("de_DE.lproj/x");
  file("en.lproj/x");
  std::ofstream(dir_ + "/de_DE.lproj/Localizable.strings") << "\"OK\" = \"Gut\";";
  std::ofstream(dir_ + "/en.lproj/Localizable.strings") << "\"OK\" = \"Fine\";";
  std::ofstream(dir_ + "/en.lproj/Dialogs.strings") << "\"Cancel\" = \"Stop\"";  // no ';'
  ResourceBundle bundle(dir_);
  EXPECT_EQ(bundle.localizedStringForKey("OK", "", "", "de-DE"), "Gut");
  // Kept once read: neither another language nor a changed file changes it.
  std::ofstream(dir_ + "/de_DE.lproj/Localizable.strings") << "\"OK\" = \"Anders\";";
  EXPECT_EQ(bundle.localizedStringForKey("OK", "", "Localizable", "fr"), "Gut");
  EXPECT_EQ(ResourceBundle(dir_).localizedStringForKey("OK", "", "", "fr"), "Fine");
  struct Row {
    const char* key;
    const char* value;
    const char* table;
    const char* answer;
  };
  const Row rows[] = {
      {"Missing", "Fallback", "", "Fallback"},
      {"Missing", "", "", "Missing"},
      {"OK", "", "NoSuchTable", "OK"},
      {"", "", "NoSuchTable", ""},
      {"", "", "", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(bundle.localizedStringForKey(r.key, r.value, r.table, "de-DE"), r.answer) << r.key;
  std::string log;
  EXPECT_EQ(bundle.localizedStringForKey("Cancel", "", "Dialogs", "de-DE", &log), "Cancel");
  EXPECT_EQ(log, dir_ + "/en.lproj/Dialogs.strings: line 1: expected ';' after the entry of \"Cancel\"");
  std::ofstream(dir_ + "/en.lproj/Dialogs.strings") << "\"Cancel\" = \"Stop\";";
  EXPECT_EQ(bundle.localizedStringForKey("Cancel", "", "Dialogs", "de-DE"), "Stop");
}

}  // namespace
}  // namespace qz::host
