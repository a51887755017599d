#include <gtest/gtest.h>

#include "host/ios/InputRecords.h"

namespace qz {
namespace {

TEST(InputRecordsTest, KeysMapByKeyboardUsage) {
  struct Case {
    int usage;
    const char* characters;
    bool shift;
    int32_t code;
    bool special;
  };
  const Case cases[] = {
      {225, "", true, 101, true},   // Shift alone
      {229, "", false, 101, true},  // right Shift
      {4, "a", false, 97, false},
      {4, "A", true, 65, false},    // the character's own byte, with the flag
      {41, "\x1b", false, 19, true},  // Escape, the back key
      {40, "\r", false, 13, true},
      {158, "", false, 13, true},
      {42, "", false, 8, true},
      {43, "\t", false, 18, true},
      {58, "", false, 41, true},    // F1
      {69, "", false, 52, true},    // F12
      {104, "", false, 53, true},   // F13
      {106, "", false, 55, true},   // F15
      {73, "", false, 5, true},
      {82, "", false, 14, true},
      {227, "", false, 103, true},
      {230, "", false, 104, true},
      {32, "\xc2\xa3", true, 163, false},  // a non-ASCII character on the 3 key
      {33, "\xc2\xa3", false, 0, false},   // on another key: ignored
      {32, "\xf0\x9f\x98\x80", false, 0, false},  // two UTF-16 units
      {129, "", false, 0, false},   // nothing typed, not in the table
      {4, "ab", false, 0, false},
      {4, "\xc3", false, 0, false},  // a broken sequence
  };
  for (const Case& c : cases) {
    KeyEventRecord r = keyRecordForPress(c.usage, c.characters, KeyModifiers{.shift = c.shift});
    EXPECT_EQ(r.code, uint32_t(c.code)) << "usage " << c.usage;
    EXPECT_EQ(r.isKeyType, c.special) << "usage " << c.usage;
    EXPECT_EQ(r.shift, c.shift);
    EXPECT_EQ(r.keyCodeCache, -1);
  }
}

TEST(InputRecordsTest, FocusKeysAlsoGiveAKeyPress) {
  struct Case {
    int usage;
    const char* characters;
    bool shift;
    bool press;
    uint32_t code;
    bool keyType;
  };
  const Case cases[] = {
      {43, "\t", false, true, 18, true},  // Tab
      {43, "\t", true, true, 18, true},   // Shift+Tab keeps its shift
      {80, "", false, true, 1, true},      // left, right, up, down
      {79, "", false, true, 2, true},
      {82, "", false, true, 14, true},
      {81, "", false, true, 15, true},
      {40, "\r", false, true, 13, false},  // Enter as the character 13
      {88, "\r", false, true, 13, false},  // the pad's Enter types a return
      {44, " ", false, true, 32, false},   // Space
      {4, "a", false, false, 97, false},   // a letter: key down and up only
      {41, "\x1b", false, false, 19, true},
      {225, "", true, false, 101, true},
      {75, "", false, false, 16, true},    // Page Up
  };
  for (const Case& c : cases) {
    KeyEventRecord down = keyRecordForPress(c.usage, c.characters, KeyModifiers{.shift = c.shift});
    KeyEventRecord press;
    EXPECT_EQ(focusKeyPress(down, &press), c.press) << "usage " << c.usage;
    if (!c.press) continue;
    EXPECT_EQ(press.code, c.code) << "usage " << c.usage;
    EXPECT_EQ(press.isKeyType, c.keyType) << "usage " << c.usage;
    EXPECT_EQ(press.shift, c.shift) << "usage " << c.usage;
  }
}

}  // namespace
}  // namespace qz
