// Key and character codes of key records, from the table in key_codes.txt.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "display/events/InputRecords.h"

namespace qz::events {
namespace {

uint32_t parseCharacter(const std::string& text) {
  if (text.size() > 2 && text.compare(0, 2, "U+") == 0) return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
  return static_cast<unsigned char>(text[0]);
}

TEST(KeyCodesTest, RecordsGiveTheCodesOfTheTable) {
  std::ifstream in(std::string(QZ_EVENTS_DATA) + "/key_codes.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, value;
    int64_t keyCode = 0, charCode = 0;
    fields >> kind >> value >> keyCode >> charCode;
    ASSERT_FALSE(fields.fail()) << line;
    SCOPED_TRACE(line);
    KeyEventRecord r;
    r.isKeyType = kind == "type";
    r.numericPad = kind == "pad";
    r.code = r.isKeyType ? static_cast<uint32_t>(std::stoul(value)) : parseCharacter(value);
    EXPECT_EQ(r.keyCode(), keyCode);
    EXPECT_EQ(r.keyCode(), keyCode);  // the cached answer
    EXPECT_EQ(r.keyCodeCache, keyCode);  // -1 stays uncached
    EXPECT_EQ(static_cast<int64_t>(r.charCode()), charCode);
    ++rows;
  }
  EXPECT_GT(rows, 0);
}


}  // namespace
}  // namespace qz::events
