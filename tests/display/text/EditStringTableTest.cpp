// The edit menu's caption table: keys and captions from the resource's
// asf > str > val structure (the last val of a key wins, elements elsewhere
// are ignored), text in UTF-8 or UTF-16 of either byte order after its
// mark, a missing or broken file giving empty captions and read again at
// the next lookup.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "display/text/EditStringTable.h"

namespace qz {
namespace {

const char kCaptions[] =
    "<?xml version=\"1.0\"?>\n"
    "<asf>\n"
    "  <str name=\"EDIT__CUT\"><val>Cut</val></str>\n"
    "  <str name=\"EDIT__COPY\"><val>Copie</val><val>Copy</val></str>\n"
    "  <str name=\"EDIT__PASTE\"><val>P&amp;aste</val></str>\n"
    "  <str><val>no name</val></str>\n"
    "  <other name=\"EDIT__DELETE\"><val>Nope</val></other>\n"
    "</asf>\n"
    "<asf><str name=\"EDIT__SELECT_ALL\"><val>Tout s\xc3\xa9lectionner</val></str></asf>\n"
    "<str name=\"EDIT__DELETE\"><val>outside</val></str>\n";

std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
  for (char c : ascii) {
    if (bigEndian) out.push_back('\0');
    out.push_back(c);
    if (!bigEndian) out.push_back('\0');
  }
  return out;
}

TEST(EditStringTableTest, CaptionsComeFromTheStrAndValElementsOfEachAsf) {
  EditStringTable table(nullptr);
  ASSERT_TRUE(table.loadText(kCaptions));
  EXPECT_EQ(table.lookup("EDIT__CUT"), "Cut");
  EXPECT_EQ(table.lookup("EDIT__COPY"), "Copy");
  EXPECT_EQ(table.lookup("EDIT__PASTE"), "P&aste");
  EXPECT_EQ(table.lookup("EDIT__SELECT_ALL"), "Tout s\xc3\xa9lectionner");
  EXPECT_EQ(table.lookup("EDIT__DELETE"), "");
  EXPECT_EQ(table.find("EDIT__DELETE"), nullptr);
}

TEST(EditStringTableTest, ByteOrderMarksPickTheEncoding) {
  const std::string text = "<asf><str name=\"EDIT__CUT\"><val>Cut</val></str></asf>";
  const std::string forms[] = {text, "\xEF\xBB\xBF" + text, utf16(text, true), utf16(text, false)};
  for (const std::string& bytes : forms) {
    EditStringTable table(nullptr);
    EXPECT_TRUE(table.loadText(bytes));
    EXPECT_EQ(table.lookup("EDIT__CUT"), "Cut") << bytes.size();
  }
}

TEST(EditStringTableTest, AFileThatIsMissingOrBrokenIsReadAgainLater) {
  const std::string path = ::testing::TempDir() + "edit_captions.xml";
  std::remove(path.c_str());
  int asked = 0;
  EditStringTable table([&] {
    ++asked;
    return path;
  });
  EXPECT_EQ(table.lookup("EDIT__CUT"), "");
  EXPECT_FALSE(table.loaded());
  std::ofstream(path, std::ios::binary) << "<asf><str name=\"EDIT__CUT\"><val>Cut</val></str";
  EXPECT_EQ(table.lookup("EDIT__CUT"), "");  // cut off inside a tag
  EXPECT_FALSE(table.loaded());
  std::ofstream(path, std::ios::binary) << kCaptions;
  EXPECT_EQ(table.lookup("EDIT__CUT"), "Cut");
  EXPECT_TRUE(table.loaded());
  std::remove(path.c_str());
  EXPECT_EQ(table.lookup("EDIT__COPY"), "Copy");  // read once it succeeded
  EXPECT_EQ(asked, 3);
  // No path at all: empty captions.
  EditStringTable none([] { return std::string(); });
  EXPECT_EQ(none.lookup("EDIT__CUT"), "");
}

}  // namespace
}  // namespace qz
