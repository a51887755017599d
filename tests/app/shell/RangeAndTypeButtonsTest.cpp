// The range and type buttons of the build's configuration in the running application: the preset that starting a
// sub-application applies for each arithmetic mode, and the labels the buttons show without a title of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppSettings.h"
#include "app/Main.h"
#include "support/app/AppSuite.h"
#include "vm/core/String.h"
#include "vm/exec/AotBody.h"
#include "vm/core/VmCore.h"
#include "vm/object/ScriptObject.h"

namespace qz {
namespace {
using Settings = abc_app::as::AppSettingsClass;

// Late-bound access by the names the test writes, and texts both ways.
struct ButtonsScript {
  // A reference to the body that app_->enter hands to its lambda; the struct is made inside the
  // lambda and must not leave it.
  AotBody& cx;
  ScriptValue get(ScriptValue o, const char* name) { return getPublic(cx, o, name); }
  void set(ScriptValue o, const char* name, ScriptValue v) { setPublic(cx, o, name, v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) {
    return callPublic(cx, o, name, args);
  }
  ScriptValue make(const char* qualified, std::initializer_list<ScriptValue> args = {}) {
    return constructPublic(cx, qualified, args);
  }
  // Takes bytes and a byte count. A label such as "2×3=?" has five characters but six bytes, so
  // the length must come from the UTF-8 text and not from a count of characters.
  String* str(const std::string& utf8) {
    return cx.core()->internUtf8Text(reinterpret_cast<const uint8_t*>(utf8.data()), int32_t(utf8.size()));
  }
  double number(ScriptValue v) { return cx.toNumber(v); }
  // Labels are compared as UTF-8, which is how the signs × and ÷ stand in the tables below.
  // Anything that isn't a string reads "null" and so fails against each expected label.
  static std::string text(ScriptValue v) {
    return isStringValue(v) ? std::string(Utf8StringCopy(valueString(v)).c_str()) : std::string("null");
  }
};

// An empty slot holds no title, so null is turned into "null" before any copy is made; a missing
// title then shows up as a failed comparison.
std::string buttonText(String* s) { return s ? std::string(Utf8StringCopy(s).c_str()) : std::string("null"); }

// One side of a preset: the button width (0: the reset width), and either buttons switched on by number or titled
// buttons, with the stored titles, the integer values of integer ranges and the font size.
struct PresetPart {
  // Where the width is 0, the test expects what the reset leaves: 138 for ranges and 172 for
  // types.
  double width;
  // Button numbers count from 1 and needn't start there: modes 2 and 3 switch on ranges 2 to 6 and
  // leave range 1 off. The expected number of buttons is the length of this list, here 5, and not
  // the highest number in it. It is left empty where titles are given.
  std::vector<int32_t> buttons;
  // If this isn't empty it decides the whole side: the title at index i belongs to button i + 1,
  // the buttons after the last title are off, and simple rendering is expected to be on.
  std::vector<const char*> titles;
  // Runs parallel to titles and holds the upper bound where a title names two: "2 ... 11" goes
  // with 11. It stays empty for decimal ranges such as "0,1 ... 9,9" and for those from a negative
  // to a positive bound, and then no value is compared.
  std::vector<int32_t> values;
  // One size for all titles of the side. It is compared only for titled buttons, so the 0 of an
  // untitled side is never checked.
  double font;
};
struct PresetRow {
  // The modes that share this preset. A mode belongs in one row only, because the lookup in the
  // test keeps the last row that names it.
  std::vector<int32_t> modes;
  // The expected rendering scale. The test sets it to 1 before each mode, so a row with 1 means
  // that the scale is left as it was or set to the same value.
  double scale;
  // The two sides don't depend on each other: mode 25 has three ranges and no types, mode 38 no
  // ranges and four types, and mode 31 neither, only a scale of 0.8.
  PresetPart range, type;
};
// Mode 36 shows how to read a row. The scale is 1; its ranges are 180 wide with the titles 30, 50,
// 70 and 99, the same numbers as values, and font size 40; its types are 180 wide with four
// patterns at size 42 and no values. The mode lists add up to 200 numbers, which is the count the
// first test checks at its end, so adding or removing a mode here means changing that number too.
const PresetRow kPresets[] = {
    {{0, 1}, 1, {0, {1, 2, 3, 4, 5, 6}, {}, {}, 0}, {0, {1, 2, 3, 4}, {}, {}, 0}},
    {{2, 3}, 1, {0, {2, 3, 4, 5, 6}, {}, {}, 0}, {0, {1, 2, 3, 4}, {}, {}, 0}},
    {{11, 12, 26, 27, 29, 30, 49}, 1, {180, {}, {}, {}, 0}, {0, {}, {"1+2=?", "1+?=3", "?+1=3", "?+?=?"}, {}, 45}},
    {{14, 16, 22, 23, 118}, 1, {180, {}, {"10", "20"}, {10, 20}, 40}, {0, {}, {}, {}, 0}},
    {{25}, 1, {180, {}, {"30", "50", "99"}, {30, 50, 99}, 40}, {0, {}, {}, {}, 0}},
    {{31, 64, 67, 89, 96, 124}, 0.8, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{32}, 1, {180, {}, {"60", "80", "99"}, {60, 80, 99}, 40}, {0, {}, {}, {}, 0}},
    {{33}, 0.8, {180, {}, {"30", "50", "99"}, {30, 50, 99}, 40}, {0, {}, {}, {}, 0}},
    {{34, 41, 50, 52, 54, 57, 119, 122}, 0.7, {180, {}, {"200", "300", "500", "999"}, {200, 300, 500, 999}, 45}, {0, {}, {}, {}, 0}},
    {{35, 55}, 1, {180, {}, {}, {}, 0}, {0, {}, {"3-2=?", "3-?=1", "?-2=1", "?-?=?"}, {}, 45}},
    {{36}, 1, {180, {}, {"30", "50", "70", "99"}, {30, 50, 70, 99}, 40}, {180, {}, {"16-9=?", "16-?=7", "?-9=7", "?-?=?"}, {}, 42}},
    {{37, 51, 56, 65, 92, 95, 121, 123}, 0.8, {180, {}, {"30", "50", "70", "99"}, {30, 50, 70, 99}, 45}, {0, {}, {}, {}, 0}},
    {{38}, 1, {0, {}, {}, {}, 0}, {180, {}, {"30-20=?", "30-?=10", "?-20=10", "?-?=?"}, {}, 42}},
    {{39}, 0.7, {0, {}, {}, {}, 0}, {220, {}, {"300-200=?", "300-?=100", "?-200=100", "?-?=?"}, {}, 42}},
    {{53}, 0.7, {180, {}, {"2000", "3000", "5000", "9999"}, {2000, 3000, 5000, 9999}, 45}, {0, {}, {}, {}, 0}},
    {{58}, 0.7, {180, {}, {"5000", "9999", "50000", "99999"}, {5000, 9999, 50000, 99999}, 40}, {0, {}, {}, {}, 0}},
    {{59}, 0.7, {180, {}, {"100", "200", "500", "999"}, {100, 200, 500, 999}, 45}, {0, {}, {}, {}, 0}},
    {{66, 93}, 0.8, {180, {}, {"300", "500", "700", "999"}, {300, 500, 700, 999}, 45}, {0, {}, {}, {}, 0}},
    {{73}, 0.9, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{83, 84, 85}, 0.8, {180, {1, 2, 3, 4}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{86}, 0.65, {240, {}, {"0,1 ... 9,9", "0,01 ... 9,99", "0,001 ... 9,999"}, {}, 40}, {172, {}, {"1,1+2,2=?", "1,1+?=3,3", "?+2,2=3,3", "?+?=?"}, {}, 42}},
    {{87}, 0.65, {240, {}, {"0,1 ... 9,9", "0,01 ... 9,99", "0,001 ... 9,999"}, {}, 40}, {172, {}, {"3,3-2,2=?", "3,3-?=1,1", "?-2,2=1,1", "?-?=?"}, {}, 42}},
    {{88}, 0.6, {240, {}, {"0,1 ... 9,9", "0,01 ... 9,99"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{90, 91}, 1, {0, {}, {}, {}, 0}, {0, {1, 2, 3, 4}, {}, {}, 0}},
    {{94}, 0.7, {180, {}, {"3000", "5000", "7000", "9999"}, {3000, 5000, 7000, 9999}, 45}, {0, {}, {}, {}, 0}},
    {{98}, 1, {180, {}, {"2 ... 11", "2 ... 20"}, {11, 20}, 40}, {0, {}, {}, {}, 0}},
    {{99}, 1, {180, {}, {"3 ... 12", "3 ... 20"}, {12, 20}, 40}, {0, {}, {}, {}, 0}},
    {{100}, 1, {180, {}, {"4 ... 13", "4 ... 20"}, {13, 20}, 40}, {0, {}, {}, {}, 0}},
    {{101}, 1, {180, {}, {"5 ... 14", "5 ... 20"}, {14, 20}, 40}, {0, {}, {}, {}, 0}},
    {{102}, 1, {180, {}, {"6 ... 15", "6 ... 20"}, {15, 20}, 40}, {0, {}, {}, {}, 0}},
    {{103}, 1, {180, {}, {"7 ... 16", "7 ... 20"}, {16, 20}, 40}, {0, {}, {}, {}, 0}},
    {{104}, 1, {180, {}, {"8 ... 17", "8 ... 20"}, {17, 20}, 40}, {0, {}, {}, {}, 0}},
    {{105}, 1, {180, {}, {"9 ... 18", "9 ... 20"}, {18, 20}, 40}, {0, {}, {}, {}, 0}},
    {{106}, 1, {180, {}, {"10 ... 20", "10 ... 30"}, {20, 30}, 40}, {0, {}, {}, {}, 0}},
    {{107}, 1, {180, {}, {"11 ... 20", "11 ... 30"}, {20, 30}, 40}, {0, {}, {}, {}, 0}},
    {{108, 109, 110, 111, 112, 113, 114, 115, 116, 117}, 1, {180, {}, {"1 ... 10", "1 ... 20"}, {10, 20}, 45}, {0, {}, {}, {}, 0}},
    {{120}, 0.8, {160, {}, {"10", "20", "30", "50", "99"}, {10, 20, 30, 50, 99}, 40}, {0, {}, {}, {}, 0}},
    {{125}, 0.9, {0, {}, {}, {}, 0}, {180, {1, 2, 3, 4}, {}, {}, 0}},
    {{126}, 0.9, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{127, 128}, 0.8, {180, {}, {"300", "500", "700", "999"}, {300, 500, 700, 999}, 45}, {0, {}, {}, {}, 0}},
    {{129, 130}, 0.7, {180, {}, {"3000", "5000", "7000", "9999"}, {3000, 5000, 7000, 9999}, 45}, {0, {}, {}, {}, 0}},
    {{131, 156, 158}, 0.7, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{132, 133}, 0.8, {180, {1, 2, 3, 4}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{134}, 0.6, {220, {1, 2}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{135}, 0.7, {220, {1, 2}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{136, 137}, 0.8, {180, {1, 2}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{138, 146, 147, 148, 149, 159, 195, 203}, 0.8, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{139, 140}, 0.7, {200, {1, 2}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{141, 175}, 0.7, {180, {1, 2}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{142, 150}, 0.65, {240, {}, {"0,01 ... 9,99", "0,001 ... 9,999"}, {}, 40}, {180, {}, {"1,1+2,2=?", "1,1+?=3,3", "?+2,2=3,3", "?+?=?"}, {}, 42}},
    {{143, 151}, 0.65, {240, {}, {"0,01 ... 9,99", "0,001 ... 9,999"}, {}, 40}, {180, {}, {"3,3-2,2=?", "3,3-?=1,1", "?-2,2=1,1", "?-?=?"}, {}, 42}},
    {{144}, 0.6, {240, {}, {"0,1 ... 9,9", "0,01 ... 9,99"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{145}, 0.7, {260, {}, {"0,01 ... 9,99", "0,001 ... 99,999"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{152, 155}, 0.55, {0, {}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{153, 154, 157}, 0.7, {240, {}, {"0,1 ... 9,9", "0,01 ... 9,99"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{160}, 0.8, {180, {1, 2, 3, 4}, {}, {}, 0}, {180, {}, {"a+b=?", "a+?=c", "?+b=c", "?+?=?"}, {}, 42}},
    {{161}, 0.8, {180, {1, 2, 3, 4}, {}, {}, 0}, {180, {}, {"a-b=?", "a-?=c", "?-b=c", "?-?=?"}, {}, 42}},
    {{162}, 0.6, {220, {1, 2}, {}, {}, 0}, {180, {}, {"a+b=?", "a+?=c", "?+b=c", "?+?=?"}, {}, 42}},
    {{163}, 0.6, {220, {1, 2}, {}, {}, 0}, {180, {}, {"a-b=?", "a-?=c", "?-b=c", "?-?=?"}, {}, 42}},
    {{164}, 0.8, {180, {1, 2}, {}, {}, 0}, {180, {}, {"a+b=?", "a+?=c", "?+b=c", "?+?=?"}, {}, 42}},
    {{165}, 0.8, {180, {1, 2}, {}, {}, 0}, {180, {}, {"a-b=?", "a-?=c", "?-b=c", "?-?=?"}, {}, 42}},
    {{167, 168}, 0.6, {220, {1, 2, 3}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{169, 174}, 0.7, {180, {1, 2, 3}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{170, 176}, 0.7, {180, {1, 2}, {}, {}, 0}, {180, {1, 2, 3, 4}, {}, {}, 0}},
    {{171, 172, 173, 177}, 0.7, {220, {1, 2, 3}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{186}, 0.7, {180, {1, 2, 3, 4}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{187, 188}, 0.7, {220, {1, 2, 3, 4}, {}, {}, 0}, {180, {}, {"a+b=?", "a+?=c", "?+b=c", "?+?=?"}, {}, 42}},
    {{189, 190}, 0.7, {220, {1, 2, 3, 4}, {}, {}, 0}, {180, {}, {"a-b=?", "a-?=c", "?-b=c", "?-?=?"}, {}, 42}},
    {{191, 193}, 0.7, {220, {1, 2, 3}, {}, {}, 0}, {180, {1, 2, 3, 4}, {}, {}, 0}},
    {{192, 194}, 0.7, {220, {1, 2, 3, 4}, {}, {}, 0}, {0, {}, {}, {}, 0}},
    {{196}, 0.7, {220, {}, {"-10 ... 10", "-20 ... 20", "-100 ... 100", "-1000 ... 1000"}, {}, 40}, {180, {}, {"a+b=?", "a+?=c", "?+b=c", "?+?=?"}, {}, 42}},
    {{197}, 0.7, {220, {}, {"-10 ... 10", "-20 ... 20", "-100 ... 100", "-1000 ... 1000"}, {}, 40}, {180, {}, {"a-b=?", "a-?=c", "?-b=c", "?-?=?"}, {}, 42}},
    {{198}, 0.7, {220, {}, {"-10 ... 10", "-20 ... 20", "-50 ... 50", "-100 ... 100"}, {}, 40}, {180, {1, 2, 3, 4}, {}, {}, 0}},
    {{199}, 0.7, {240, {}, {"-20 ... 20", "-100 ... 100", "-1000 ... 1000"}, {}, 40}, {0, {1, 2, 3, 4}, {}, {}, 0}},
    {{200, 201}, 0.55, {220, {}, {"-10 ... 10", "-20 ... 20", "-100 ... 100"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{202}, 0.55, {180, {}, {"-10 ... 10", "-20 ... 20"}, {}, 40}, {0, {}, {}, {}, 0}},
    {{215, 216, 217, 218, 219, 220}, 1, {180, {}, {"1 ... 6", "1 ... 10"}, {6, 10}, 45}, {0, {}, {}, {}, 0}},
    {{221, 222, 223, 224, 225, 226}, 1, {180, {}, {"1 ... 10", "1 ... 15", "1 ... 20"}, {10, 15, 20}, 45}, {0, {}, {}, {}, 0}},
    {{227, 228, 229, 230, 231, 232}, 1, {180, {}, {"1 ... 20", "1 ... 50", "1 ... 70", "1 ... 100"}, {20, 50, 70, 100}, 45}, {0, {}, {}, {}, 0}},
    {{233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256}, 1, {180, {}, {"1 ... 10", "1 ... 12"}, {10, 12}, 45}, {0, {}, {}, {}, 0}},
    {{257, 258, 259, 260, 261, 262}, 1, {180, {}, {"50", "100"}, {50, 100}, 45}, {0, {}, {}, {}, 0}},
};

// What one range or type slot of the settings holds.
struct Slot {
  // Whether the button is switched on. In simple mode the slots after the last title must be off
  // as well.
  bool on;
  // The runtime's own string, null where no title was set, hence read through buttonText.
  String* title;
  double font;
  // Has a meaning for ranges only; typeSlot fills in 0.
  int32_t value;
};
// The settings have separate accessors for each number, so the switch turns a number into the
// right four. Numbers count from 1, and any number outside 1 to 5 is read as range 6, so callers
// must stay within 1 to 6.
Slot rangeSlot(Settings s, int32_t n) {
  switch (n) {
    case 1: return {s.USE_RANGE_1(), s.RANGE_1_TITLE(), s.RANGE_1_FONT_SIZE(), s.RANGE_1_INT_VALUE()};
    case 2: return {s.USE_RANGE_2(), s.RANGE_2_TITLE(), s.RANGE_2_FONT_SIZE(), s.RANGE_2_INT_VALUE()};
    case 3: return {s.USE_RANGE_3(), s.RANGE_3_TITLE(), s.RANGE_3_FONT_SIZE(), s.RANGE_3_INT_VALUE()};
    case 4: return {s.USE_RANGE_4(), s.RANGE_4_TITLE(), s.RANGE_4_FONT_SIZE(), s.RANGE_4_INT_VALUE()};
    case 5: return {s.USE_RANGE_5(), s.RANGE_5_TITLE(), s.RANGE_5_FONT_SIZE(), s.RANGE_5_INT_VALUE()};
    default: return {s.USE_RANGE_6(), s.RANGE_6_TITLE(), s.RANGE_6_FONT_SIZE(), s.RANGE_6_INT_VALUE()};
  }
}
// Works like rangeSlot for the four types: the default branch serves type 4, and callers must stay
// within 1 to 4.
Slot typeSlot(Settings s, int32_t n) {
  switch (n) {
    case 1: return {s.USE_TASK_TYPE_1(), s.TYPE_1_TITLE(), s.TYPE_1_FONT_SIZE(), 0};
    case 2: return {s.USE_TASK_TYPE_2(), s.TYPE_2_TITLE(), s.TYPE_2_FONT_SIZE(), 0};
    case 3: return {s.USE_TASK_TYPE_3(), s.TYPE_3_TITLE(), s.TYPE_3_FONT_SIZE(), 0};
    default: return {s.USE_TASK_TYPE_4(), s.TYPE_4_TITLE(), s.TYPE_4_FONT_SIZE(), 0};
  }
}

class RangeAndTypeButtonsTest : public AppSuite {};

// Every mode identifier and a few numbers beyond them, each from the reset the selection screen makes first: the
// mode's preset or, without one, nothing but the activation.
TEST_F(RangeAndTypeButtonsTest, EveryModeGetsExactlyItsPreset) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    Settings s = Settings::of(cx);
    // The click handler is called on the concrete configuration class, so the object in the
    // settings is cast first. The label test only draws and gets by with the interface.
    abc_app::as::AppConfig config = abc_app::as::AppConfig::cast(cx, objectToValue(s.mCurrentAppConfig()));
    // Together with 0 to 282 this makes 286 numbers. 200 of them have a preset; the other 86,
    // among them -1, 300 and 1000, must come out as the plain reset state.
    std::vector<int32_t> modes{-1, 300, 1000};
    for (int32_t m = 0; m <= 282; ++m) modes.push_back(m);
    int32_t withPreset = 0;
    for (int32_t mode : modes) {
      const PresetRow* preset = nullptr;
      // Searches all rows without stopping at a match. A mode that no row names leaves the pointer
      // null, which stands for "no preset" from here on.
      for (const PresetRow& row : kPresets) {
        for (int32_t m : row.modes) {
          if (m == mode) preset = &row;
        }
      }
      // Adds 1 for a mode that was found, whatever the number of rows naming it.
      withPreset += preset != nullptr;
      // Each mode starts from the reset, so that buttons, titles and widths of the mode before
      // can't pass for part of this one's preset.
      s.initTaskTypesAndRanges();
      // Set by hand along with the reset. Otherwise a 0.55 from an earlier mode could still stand
      // when a mode without a preset is expected to show 1.
      s.REDUCED_RENDERING_SCALE(1);
      // Game type 25, the mode and four switches. Afterwards the test expects the sign
      // localization on, the one for division off, the decimal one on and the multi-board input
      // off.
      config.onButtonClick(25, mode, true, false, true, false);
      EXPECT_EQ(s.ACTIVE_GAME_TYPE(), 25);
      // Fatal, unlike the check before it: if the mode wasn't taken over, the comparisons with its
      // preset would say nothing.
      ASSERT_EQ(s.GAME_MODE(), mode);
      EXPECT_TRUE(s.SHOW_MATH_LOCALIZATION_ON_INFO_VIEW() && !s.SHOW_DIVISION_MATH_LOCALIZATION() &&
                  s.SHOW_DECIMAL_LOCALIZATION_ON_INFO_VIEW() && !s.USE_MULTI_BOARD_INPUT());
      // Stands in for both sides of a mode without a preset. Its zeros and empty lists expect the
      // reset width, no buttons, hidden button groups and no simple rendering.
      static const PresetPart kNone{0, {}, {}, {}, 0};
      EXPECT_EQ(s.REDUCED_RENDERING_SCALE(), preset ? preset->scale : 1) << mode;
      // The two sides, each against the reset state where the preset leaves it.
      for (bool range : {true, false}) {
        // One loop body serves both sides. From here on range chooses the accessor, the reset
        // width and the number of slots, and p holds what is expected.
        const PresetPart& p = preset ? (range ? preset->range : preset->type) : kNone;
        const char* side = range ? " range" : " type";
        double width = range ? s.RANGE_BUTTON_WIDTH() : s.TYPE_BUTTON_WIDTH();
        // Reads as: the width of the preset if it has one, else 138 for ranges or 172 for types.
        // Mode 39 therefore expects ranges of 138 and types of 220.
        EXPECT_EQ(width, p.width ? p.width : range ? 138 : 172) << mode << side;
        int32_t count = range ? s.NUMBER_OF_RANGES() : s.NUMBER_OF_TASK_TYPES();
        bool titled = !p.titles.empty();
        // Mode 25 counts its three titles, mode 2 its five button numbers, and a side with neither
        // expects 0.
        EXPECT_EQ(count, int32_t(titled ? p.titles.size() : p.buttons.size())) << mode << side;
        // A group of buttons is hidden exactly when it has none, so the flag must agree with the
        // count in both directions.
        EXPECT_EQ(range ? s.HIDE_TASK_RANGE_BUTTONS() : s.HIDE_TASK_TYPE_BUTTONS(), count == 0) << mode << side;
        // Simple rendering belongs to titled buttons alone. Buttons switched on by number get
        // their labels from the mode, which the label test covers.
        EXPECT_EQ(range ? s.RENDER_SIMPLE_RANGES() : s.RENDER_SIMPLE_TYPES(), titled) << mode << side;
        // Goes over all slots of the side, including those that must be off; a button too many
        // would otherwise be seen only in the count.
        for (int32_t n = 1; n <= (range ? 6 : 4); ++n) {
          Slot slot = range ? rangeSlot(s, n) : typeSlot(s, n);
          // With titles the first slots are on without a gap: in mode 25 slots 1 to 3 are on and 4
          // to 6 off. Without titles the list decides: in mode 2 slot 1 is off and 2 to 6 are on.
          bool on = titled ? n <= int32_t(p.titles.size())
                           : std::find(p.buttons.begin(), p.buttons.end(), n) != p.buttons.end();
          EXPECT_EQ(slot.on, on) << mode << side << " " << n;
          // Title, size and value are compared only for the slots that a title fills. What the
          // others hold is left open.
          if (!titled || n > int32_t(p.titles.size())) continue;
          EXPECT_EQ(buttonText(slot.title), p.titles[size_t(n - 1)]) << mode << side << " " << n;
          EXPECT_EQ(slot.font, p.font) << mode << side << " " << n;
          // Decimal and signed ranges have no integer values in the table, so their slots aren't
          // compared; indexing the empty list would be out of bounds.
          if (!p.values.empty()) {
            EXPECT_EQ(slot.value, p.values[size_t(n - 1)]) << mode << side << " " << n;
          }
        }
      }
    }
    // Guards the table itself: a preset row that was lost, or a mode number typed twice in place
    // of another, changes this count.
    EXPECT_EQ(withPreset, 200);
  }));
}

// One piece of a label: its text, where it stands (centred pieces: in the middle of the face), its size and
// horizontal stretch.
struct LabelPiece {
  // The exact text of one field. A lone "-" is a drawn stroke and not a minus: stretched, it is
  // the bar of a fraction, and shrunk to about a third, the multiplication dot.
  const char* text;
  // In a fraction the numerator stands at y = -16, the bar at 1 and the denominator at 22, all at
  // size 44; y is the top of the field and may lie above the face. The stretch of the bar goes
  // with the denominator: 3.5 for 6 and 10, 4 for 20, 4.2 for 50 and 6 for 100.
  double x, y, size, scaleX;
  // For a centred piece x and y are not compared and stand as 0. The dot labels mix both kinds:
  // the pattern is centred, and the stroke is placed in the blank between its operands.
  bool centred;
};
// Tells the test which of the two renderers to call for the row.
enum Kind { kRange, kType };
struct LabelRow {
  Kind kind;
  // Put into the settings before drawing, since the renderers get only the sprite and the button
  // number. Numbers without a label of their own are listed too, such as 60 or 300.
  int32_t mode;
  int32_t signs;  // the sign convention: 1 the US one, any other the dot one
  // The button number, also just outside the buttons in use. Mode 0 draws nothing for type 5, mode
  // 90 falls back to "?×?=?" for 0 and 5, and mode 60 shows "Range 7".
  int32_t n;
  // In the order in which the renderer adds the fields, since piece i is compared with child i. An
  // empty list means that the sprite must stay without children.
  std::vector<LabelPiece> pieces;
};
// Mode 83, range 1 reads 1/10 ... 9/10 in seven pieces: 1, bar, 10, the dots, 9, bar, 10. Mode
// 134, range 1 has eight, because its upper bound is the mixed number 19 19/20 with the whole 19
// at y = 4. The number just past the last button a mode uses, such as 3 for mode 134 or 4 for mode
// 169, expects nothing. The sign convention changes the type patterns, × to a dot and ÷ to a
// colon; modes 83 and 84 give the same fractions under either convention.
const LabelRow kLabels[] = {
    {kType, 0, 1, 0, {}},
    {kType, 0, 1, 1, {{"1+2=?", 0, 0, 60, 1, true}}},
    {kType, 0, 1, 2, {{"1+?=3", 0, 0, 60, 1, true}}},
    {kType, 0, 1, 3, {{"?+2=3", 0, 0, 60, 1, true}}},
    {kType, 0, 1, 4, {{"?+?=?", 0, 0, 60, 1, true}}},
    {kType, 0, 1, 5, {}},
    {kType, 0, 3, 0, {}},
    {kType, 0, 3, 1, {{"1+2=?", 0, 0, 60, 1, true}}},
    {kType, 0, 3, 2, {{"1+?=3", 0, 0, 60, 1, true}}},
    {kType, 0, 3, 3, {{"?+2=3", 0, 0, 60, 1, true}}},
    {kType, 0, 3, 4, {{"?+?=?", 0, 0, 60, 1, true}}},
    {kType, 0, 3, 5, {}},
    {kType, 1, 1, 0, {}},
    {kType, 1, 1, 1, {{"3-2=?", 0, 0, 60, 1, true}}},
    {kType, 1, 1, 2, {{"3-?=1", 0, 0, 60, 1, true}}},
    {kType, 1, 1, 3, {{"?-2=1", 0, 0, 60, 1, true}}},
    {kType, 1, 1, 4, {{"?-?=?", 0, 0, 60, 1, true}}},
    {kType, 1, 1, 5, {}},
    {kType, 1, 3, 0, {}},
    {kType, 1, 3, 1, {{"3-2=?", 0, 0, 60, 1, true}}},
    {kType, 1, 3, 2, {{"3-?=1", 0, 0, 60, 1, true}}},
    {kType, 1, 3, 3, {{"?-2=1", 0, 0, 60, 1, true}}},
    {kType, 1, 3, 4, {{"?-?=?", 0, 0, 60, 1, true}}},
    {kType, 1, 3, 5, {}},
    {kType, 2, 1, 0, {}},
    {kType, 2, 1, 1, {{"2×3=?", 0, 0, 60, 1, true}}},
    {kType, 2, 1, 2, {{"2×?=6", 0, 0, 60, 1, true}}},
    {kType, 2, 1, 3, {{"?×3=6", 0, 0, 60, 1, true}}},
    {kType, 2, 1, 4, {{"?×?=?", 0, 0, 60, 1, true}}},
    {kType, 2, 1, 5, {}},
    {kType, 2, 2, 0, {}},
    {kType, 2, 2, 1, {{"2 3=?", 0, 0, 60, 1, true}, {"-", 58, -18, 74, 0.31, false}}},
    {kType, 2, 2, 2, {{"2 ?=6", 0, 0, 60, 1, true}, {"-", 56, -18, 74, 0.31, false}}},
    {kType, 2, 2, 3, {{"? 3=6", 0, 0, 60, 1, true}, {"-", 50, -18, 74, 0.31, false}}},
    {kType, 2, 2, 4, {{"? ?=?", 0, 0, 60, 1, true}, {"-", 56, -18, 74, 0.31, false}}},
    {kType, 2, 2, 5, {}},
    {kType, 3, 1, 0, {}},
    {kType, 3, 1, 1, {{"6÷3=?", 0, 0, 45, 1, true}}},
    {kType, 3, 1, 2, {{"6÷?=2", 0, 0, 45, 1, true}}},
    {kType, 3, 1, 3, {{"?÷3=2", 0, 0, 45, 1, true}}},
    {kType, 3, 1, 4, {{"?÷?=?", 0, 0, 45, 1, true}}},
    {kType, 3, 1, 5, {}},
    {kType, 125, 1, 2, {{"6÷?=2", 0, 0, 45, 1, true}}},
    {kType, 3, 2, 0, {}},
    {kType, 3, 2, 1, {{"6:3=?", 0, 0, 45, 1, true}}},
    {kType, 3, 2, 2, {{"6:?=2", 0, 0, 45, 1, true}}},
    {kType, 3, 2, 3, {{"?:3=2", 0, 0, 45, 1, true}}},
    {kType, 3, 2, 4, {{"?:?=?", 0, 0, 45, 1, true}}},
    {kType, 3, 2, 5, {}},
    {kType, 125, 2, 2, {{"6:?=2", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 0, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 1, {{"3×2=?", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 2, {{"3×?=6", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 3, {{"?×2=6", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 4, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 90, 1, 5, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 91, 1, 4, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 90, 2, 0, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 90, 2, 1, {{"3 2=?", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 90, 2, 2, {{"3 ?=6", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 90, 2, 3, {{"? 2=6", 0, 0, 45, 1, true}, {"-", 61, 6, 45, 0.42, false}}},
    {kType, 90, 2, 4, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 90, 2, 5, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 91, 2, 4, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 65, 6, 45, 0.42, false}}},
    {kType, 170, 1, 0, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 170, 1, 1, {{"a×b=?", 0, 0, 45, 1, true}}},
    {kType, 170, 1, 2, {{"a×?=c", 0, 0, 45, 1, true}}},
    {kType, 170, 1, 3, {{"?×b=c", 0, 0, 45, 1, true}}},
    {kType, 170, 1, 4, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 170, 1, 5, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 191, 1, 4, {{"?×?=?", 0, 0, 45, 1, true}}},
    {kType, 198, 1, 3, {{"?×b=c", 0, 0, 45, 1, true}}},
    {kType, 170, 2, 0, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 69, 6, 45, 0.42, false}}},
    {kType, 170, 2, 1, {{"a b=?", 0, 0, 45, 1, true}, {"-", 69, 6, 45, 0.42, false}}},
    {kType, 170, 2, 2, {{"a ?=c", 0, 0, 45, 1, true}, {"-", 71, 6, 45, 0.42, false}}},
    {kType, 170, 2, 3, {{"? b=c", 0, 0, 45, 1, true}, {"-", 67, 6, 45, 0.42, false}}},
    {kType, 170, 2, 4, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 69, 6, 45, 0.42, false}}},
    {kType, 170, 2, 5, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 69, 6, 45, 0.42, false}}},
    {kType, 191, 2, 4, {{"? ?=?", 0, 0, 45, 1, true}, {"-", 69, 6, 45, 0.42, false}}},
    {kType, 198, 2, 3, {{"? b=c", 0, 0, 45, 1, true}, {"-", 67, 6, 45, 0.42, false}}},
    {kType, 176, 1, 0, {}},
    {kType, 176, 1, 1, {{"a÷b=?", 0, 0, 45, 1, true}}},
    {kType, 176, 1, 2, {{"a÷?=c", 0, 0, 45, 1, true}}},
    {kType, 176, 1, 3, {{"?÷b=c", 0, 0, 45, 1, true}}},
    {kType, 176, 1, 4, {{"?÷?=?", 0, 0, 45, 1, true}}},
    {kType, 176, 1, 5, {}},
    {kType, 193, 1, 2, {{"a÷?=c", 0, 0, 45, 1, true}}},
    {kType, 199, 1, 4, {{"?÷?=?", 0, 0, 45, 1, true}}},
    {kType, 176, 2, 0, {}},
    {kType, 176, 2, 1, {{"a:b=?", 0, 0, 45, 1, true}}},
    {kType, 176, 2, 2, {{"a:?=c", 0, 0, 45, 1, true}}},
    {kType, 176, 2, 3, {{"?:b=c", 0, 0, 45, 1, true}}},
    {kType, 176, 2, 4, {{"?:?=?", 0, 0, 45, 1, true}}},
    {kType, 176, 2, 5, {}},
    {kType, 193, 2, 2, {{"a:?=c", 0, 0, 45, 1, true}}},
    {kType, 199, 2, 4, {{"?:?=?", 0, 0, 45, 1, true}}},
    {kType, 60, 1, 2, {{"Type 2", 0, 0, 50, 1, true}}},
    {kType, 4, 2, 0, {{"Type 0", 0, 0, 50, 1, true}}},
    {kType, 282, 1, 5, {{"Type 5", 0, 0, 50, 1, true}}},
    {kType, 300, 3, 1, {{"Type 1", 0, 0, 50, 1, true}}},
    {kRange, 0, 1, 0, {}},
    {kRange, 0, 1, 1, {{"10", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 2, {{"20", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 3, {{"50", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 4, {{"100", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 5, {{"200", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 6, {{"1000", 0, 0, 60, 1, true}}},
    {kRange, 0, 1, 7, {}},
    {kRange, 1, 1, 2, {{"20", 0, 0, 60, 1, true}}},
    {kRange, 1, 1, 7, {}},
    {kRange, 2, 1, 3, {{"50", 0, 0, 60, 1, true}}},
    {kRange, 2, 1, 7, {}},
    {kRange, 3, 1, 4, {{"100", 0, 0, 60, 1, true}}},
    {kRange, 3, 1, 7, {}},
    {kRange, 60, 1, 3, {{"Range 3", 0, 0, 40, 1, true}}},
    {kRange, 60, 1, 7, {{"Range 7", 0, 0, 40, 1, true}}},
    {kRange, 125, 1, 0, {{"Range 0", 0, 0, 40, 1, true}}},
    {kRange, 300, 1, 1, {{"Range 1", 0, 0, 40, 1, true}}},
    {kRange, 7, 1, 6, {{"Range 6", 0, 0, 40, 1, true}}},
    {kRange, 83, 2, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 72, -9, 44, 1, false}, {"9", 114, -16, 44, 1, false}, {"-", 95, 1, 44, 3.5, false}, {"10", 107, 22, 44, 1, false}}},
    {kRange, 83, 2, 2, {{"1", 40, -16, 44, 1, false}, {"-", 13, 1, 44, 4, false}, {"20", 27, 22, 44, 1, false}, {"...", 74, -9, 44, 1, false}, {"19", 110, -16, 44, 1, false}, {"-", 93, 1, 44, 4, false}, {"20", 107, 22, 44, 1, false}}},
    {kRange, 83, 2, 3, {{"1", 39, -16, 44, 1, false}, {"-", 10, 1, 44, 4.2, false}, {"50", 26, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"49", 107, -16, 44, 1, false}, {"-", 92, 1, 44, 4.2, false}, {"50", 108, 22, 44, 1, false}}},
    {kRange, 83, 2, 4, {{"1", 34, -16, 44, 1, false}, {"-", -11, 1, 44, 6, false}, {"100", 13, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 113, -16, 44, 1, false}, {"-", 83, 1, 44, 6, false}, {"100", 108, 22, 44, 1, false}}},
    {kRange, 83, 1, 5, {}},
    {kRange, 84, 1, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 72, -9, 44, 1, false}, {"9", 114, -16, 44, 1, false}, {"-", 95, 1, 44, 3.5, false}, {"10", 107, 22, 44, 1, false}}},
    {kRange, 85, 2, 2, {{"1", 40, -16, 44, 1, false}, {"-", 13, 1, 44, 4, false}, {"20", 27, 22, 44, 1, false}, {"...", 74, -9, 44, 1, false}, {"19", 110, -16, 44, 1, false}, {"-", 93, 1, 44, 4, false}, {"20", 107, 22, 44, 1, false}}},
    {kRange, 132, 1, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 72, -9, 44, 1, false}, {"9", 114, -16, 44, 1, false}, {"-", 95, 1, 44, 3.5, false}, {"10", 107, 22, 44, 1, false}}},
    {kRange, 133, 2, 2, {{"1", 40, -16, 44, 1, false}, {"-", 13, 1, 44, 4, false}, {"20", 27, 22, 44, 1, false}, {"...", 74, -9, 44, 1, false}, {"19", 110, -16, 44, 1, false}, {"-", 93, 1, 44, 4, false}, {"20", 107, 22, 44, 1, false}}},
    {kRange, 160, 1, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 72, -9, 44, 1, false}, {"9", 114, -16, 44, 1, false}, {"-", 95, 1, 44, 3.5, false}, {"10", 107, 22, 44, 1, false}}},
    {kRange, 161, 2, 2, {{"1", 40, -16, 44, 1, false}, {"-", 13, 1, 44, 4, false}, {"20", 27, 22, 44, 1, false}, {"...", 74, -9, 44, 1, false}, {"19", 110, -16, 44, 1, false}, {"-", 93, 1, 44, 4, false}, {"20", 107, 22, 44, 1, false}}},
    {kRange, 186, 1, 3, {{"1", 39, -16, 44, 1, false}, {"-", 10, 1, 44, 4.2, false}, {"50", 26, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"49", 107, -16, 44, 1, false}, {"-", 92, 1, 44, 4.2, false}, {"50", 108, 22, 44, 1, false}}},
    {kRange, 134, 1, 1, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 134, 1, 2, {{"1", 24, -16, 44, 1, false}, {"-", -13, 1, 44, 6, false}, {"100", 11, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 106, 4, 44, 1, false}, {"99", 158, -16, 44, 1, false}, {"-", 127, 1, 44, 6, false}, {"100", 151, 22, 44, 1, false}}},
    {kRange, 134, 1, 3, {}},
    {kRange, 135, 2, 2, {{"1", 24, -16, 44, 1, false}, {"-", -13, 1, 44, 6, false}, {"100", 11, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 106, 4, 44, 1, false}, {"99", 158, -16, 44, 1, false}, {"-", 127, 1, 44, 6, false}, {"100", 151, 22, 44, 1, false}}},
    {kRange, 162, 1, 1, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 163, 2, 2, {{"1", 24, -16, 44, 1, false}, {"-", -13, 1, 44, 6, false}, {"100", 11, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 106, 4, 44, 1, false}, {"99", 158, -16, 44, 1, false}, {"-", 127, 1, 44, 6, false}, {"100", 151, 22, 44, 1, false}}},
    {kRange, 136, 1, 1, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 136, 1, 2, {{"1", 41, -16, 44, 1, false}, {"-", 14, 1, 44, 4, false}, {"20", 28, 22, 44, 1, false}, {"...", 75, -9, 44, 1, false}, {"19", 111, -16, 44, 1, false}, {"-", 94, 1, 44, 4, false}, {"20", 108, 22, 44, 1, false}}},
    {kRange, 136, 1, 3, {}},
    {kRange, 137, 2, 2, {{"1", 41, -16, 44, 1, false}, {"-", 14, 1, 44, 4, false}, {"20", 28, 22, 44, 1, false}, {"...", 75, -9, 44, 1, false}, {"19", 111, -16, 44, 1, false}, {"-", 94, 1, 44, 4, false}, {"20", 108, 22, 44, 1, false}}},
    {kRange, 141, 2, 2, {{"1", 41, -16, 44, 1, false}, {"-", 14, 1, 44, 4, false}, {"20", 28, 22, 44, 1, false}, {"...", 75, -9, 44, 1, false}, {"19", 111, -16, 44, 1, false}, {"-", 94, 1, 44, 4, false}, {"20", 108, 22, 44, 1, false}}},
    {kRange, 164, 1, 1, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 165, 2, 2, {{"1", 41, -16, 44, 1, false}, {"-", 14, 1, 44, 4, false}, {"20", 28, 22, 44, 1, false}, {"...", 75, -9, 44, 1, false}, {"19", 111, -16, 44, 1, false}, {"-", 94, 1, 44, 4, false}, {"20", 108, 22, 44, 1, false}}},
    {kRange, 170, 1, 1, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 176, 1, 1, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 139, 2, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 106, 4, 44, 1, false}, {"9", 137, -16, 44, 1, false}, {"-", 118, 1, 44, 3.5, false}, {"10", 130, 22, 44, 1, false}}},
    {kRange, 139, 2, 2, {{"1", 33, -16, 44, 1, false}, {"-", 6, 1, 44, 4, false}, {"20", 20, 22, 44, 1, false}, {"...", 67, -9, 44, 1, false}, {"19", 100, 4, 44, 1, false}, {"19", 138, -16, 44, 1, false}, {"-", 121, 1, 44, 4, false}, {"20", 135, 22, 44, 1, false}}},
    {kRange, 139, 1, 3, {}},
    {kRange, 140, 1, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"10", 32, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 106, 4, 44, 1, false}, {"9", 137, -16, 44, 1, false}, {"-", 118, 1, 44, 3.5, false}, {"10", 130, 22, 44, 1, false}}},
    {kRange, 167, 2, 1, {{"1", 52, -16, 44, 1, false}, {"-", 30, 1, 44, 3.5, false}, {"10", 43, 22, 44, 1, false}, {"...", 84, -9, 44, 1, false}, {"9", 117, 4, 44, 1, false}, {"9", 148, -16, 44, 1, false}, {"-", 129, 1, 44, 3.5, false}, {"10", 141, 22, 44, 1, false}}},
    {kRange, 167, 2, 2, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 167, 2, 3, {{"1", 24, -16, 44, 1, false}, {"-", -13, 1, 44, 6, false}, {"100", 11, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 106, 4, 44, 1, false}, {"99", 158, -16, 44, 1, false}, {"-", 127, 1, 44, 6, false}, {"100", 151, 22, 44, 1, false}}},
    {kRange, 167, 1, 4, {}},
    {kRange, 168, 1, 1, {{"1", 52, -16, 44, 1, false}, {"-", 30, 1, 44, 3.5, false}, {"10", 43, 22, 44, 1, false}, {"...", 84, -9, 44, 1, false}, {"9", 117, 4, 44, 1, false}, {"9", 148, -16, 44, 1, false}, {"-", 129, 1, 44, 3.5, false}, {"10", 141, 22, 44, 1, false}}},
    {kRange, 169, 2, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"6", 37, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"5", 117, -16, 44, 1, false}, {"-", 98, 1, 44, 3.5, false}, {"6", 114, 22, 44, 1, false}}},
    {kRange, 169, 2, 2, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 169, 2, 3, {{"1", 40, -16, 44, 1, false}, {"-", 13, 1, 44, 4, false}, {"20", 27, 22, 44, 1, false}, {"...", 74, -9, 44, 1, false}, {"19", 110, -16, 44, 1, false}, {"-", 93, 1, 44, 4, false}, {"20", 107, 22, 44, 1, false}}},
    {kRange, 169, 1, 4, {}},
    {kRange, 174, 1, 1, {{"1", 41, -16, 44, 1, false}, {"-", 19, 1, 44, 3.5, false}, {"6", 37, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"5", 117, -16, 44, 1, false}, {"-", 98, 1, 44, 3.5, false}, {"6", 114, 22, 44, 1, false}}},
    {kRange, 175, 2, 2, {{"1", 42, -16, 44, 1, false}, {"-", 20, 1, 44, 3.5, false}, {"10", 33, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"9", 115, -16, 44, 1, false}, {"-", 96, 1, 44, 3.5, false}, {"10", 108, 22, 44, 1, false}}},
    {kRange, 171, 2, 1, {{"1", 50, -16, 44, 1, false}, {"-", 28, 1, 44, 3.5, false}, {"6", 46, 22, 44, 1, false}, {"...", 82, -9, 44, 1, false}, {"5", 115, 4, 44, 1, false}, {"5", 146, -16, 44, 1, false}, {"-", 127, 1, 44, 3.5, false}, {"6", 143, 22, 44, 1, false}}},
    {kRange, 171, 2, 2, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 171, 2, 3, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 171, 1, 4, {}},
    {kRange, 172, 1, 2, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 173, 2, 3, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 177, 2, 1, {{"1", 50, -16, 44, 1, false}, {"-", 28, 1, 44, 3.5, false}, {"6", 46, 22, 44, 1, false}, {"...", 82, -9, 44, 1, false}, {"5", 115, 4, 44, 1, false}, {"5", 146, -16, 44, 1, false}, {"-", 127, 1, 44, 3.5, false}, {"6", 143, 22, 44, 1, false}}},
    {kRange, 191, 2, 3, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 193, 2, 2, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 187, 2, 1, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 187, 2, 2, {{"1", 44, -16, 44, 1, false}, {"-", 17, 1, 44, 4, false}, {"20", 31, 22, 44, 1, false}, {"...", 78, -9, 44, 1, false}, {"19", 111, 4, 44, 1, false}, {"19", 149, -16, 44, 1, false}, {"-", 132, 1, 44, 4, false}, {"20", 146, 22, 44, 1, false}}},
    {kRange, 187, 2, 3, {{"1", 39, -16, 44, 1, false}, {"-", 10, 1, 44, 4.2, false}, {"50", 26, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"49", 106, 4, 44, 1, false}, {"49", 149, -16, 44, 1, false}, {"-", 134, 1, 44, 4.2, false}, {"50", 150, 22, 44, 1, false}}},
    {kRange, 187, 2, 4, {{"1", 24, -16, 44, 1, false}, {"-", -13, 1, 44, 6, false}, {"100", 11, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"99", 106, 4, 44, 1, false}, {"99", 158, -16, 44, 1, false}, {"-", 127, 1, 44, 6, false}, {"100", 151, 22, 44, 1, false}}},
    {kRange, 187, 1, 5, {}},
    {kRange, 188, 1, 1, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 189, 2, 2, {{"1", 44, -16, 44, 1, false}, {"-", 17, 1, 44, 4, false}, {"20", 31, 22, 44, 1, false}, {"...", 78, -9, 44, 1, false}, {"19", 111, 4, 44, 1, false}, {"19", 149, -16, 44, 1, false}, {"-", 132, 1, 44, 4, false}, {"20", 146, 22, 44, 1, false}}},
    {kRange, 190, 1, 3, {{"1", 39, -16, 44, 1, false}, {"-", 10, 1, 44, 4.2, false}, {"50", 26, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"49", 106, 4, 44, 1, false}, {"49", 149, -16, 44, 1, false}, {"-", 134, 1, 44, 4.2, false}, {"50", 150, 22, 44, 1, false}}},
    {kRange, 192, 1, 1, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"6", 47, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"5", 116, 4, 44, 1, false}, {"5", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"6", 144, 22, 44, 1, false}}},
    {kRange, 192, 1, 2, {{"1", 51, -16, 44, 1, false}, {"-", 29, 1, 44, 3.5, false}, {"10", 42, 22, 44, 1, false}, {"...", 83, -9, 44, 1, false}, {"9", 116, 4, 44, 1, false}, {"9", 147, -16, 44, 1, false}, {"-", 128, 1, 44, 3.5, false}, {"10", 140, 22, 44, 1, false}}},
    {kRange, 192, 1, 3, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
    {kRange, 192, 1, 4, {{"1", 39, -16, 44, 1, false}, {"-", 10, 1, 44, 4.2, false}, {"50", 26, 22, 44, 1, false}, {"...", 73, -9, 44, 1, false}, {"49", 106, 4, 44, 1, false}, {"49", 149, -16, 44, 1, false}, {"-", 134, 1, 44, 4.2, false}, {"50", 150, 22, 44, 1, false}}},
    {kRange, 192, 1, 5, {}},
    {kRange, 194, 1, 3, {{"1", 43, -16, 44, 1, false}, {"-", 16, 1, 44, 4, false}, {"20", 30, 22, 44, 1, false}, {"...", 77, -9, 44, 1, false}, {"19", 110, 4, 44, 1, false}, {"19", 148, -16, 44, 1, false}, {"-", 131, 1, 44, 4, false}, {"20", 145, 22, 44, 1, false}}},
};

TEST_F(RangeAndTypeButtonsTest, LabelsShowTheBoundsAndPatternsOfTheMode) {
  ASSERT_TRUE(app_->enter([](AotBody& cx, ScriptObject*) {
    ButtonsScript js{cx};
    Settings s = Settings::of(cx);
    abc_app::as::IAppConfig config = s.mCurrentAppConfig();
    // Both are overwritten for each row and put back after the loop, so the running application
    // goes on with the mode and signs it had.
    int32_t signs = s.mApp().mMathLocalization(), mode = s.GAME_MODE();
    for (const LabelRow& row : kLabels) {
      s.GAME_MODE(row.mode);
      // Must be set before the renderer is called: the label is built for the mode and signs in
      // force at that moment, and fields already drawn are not looked at again.
      s.mApp().mMathLocalization(row.signs);
      // A button's face: 180 x 80.
      ScriptValue face = js.make("pryle.display.Sprite");
      // The sprite is new for each row, so its children are the pieces of this label alone. The
      // filled rectangle gives it the 180 x 80 bounds on which the centred texts depend.
      js.call(js.get(face, "graphics"), "beginFill", {cx.box(0x336699u)});
      js.call(js.get(face, "graphics"), "drawRect", {cx.box(0), cx.box(0), cx.box(180), cx.box(80)});
      auto* sprite = reinterpret_cast<DisplayObject*>(valueObject(face));
      if (row.kind == kRange) {
        config.renderRangeButtonText(sprite, row.n);
      } else {
        config.renderTypeButtonText(sprite, row.n);
      }
      // Names the row in each failure message, for example "range 2 of mode 83 signs 2"; with this
      // many rows a bare pair of numbers couldn't be placed.
      std::string what = std::string(row.kind == kRange ? "range " : "type ") + std::to_string(row.n) + " of mode " +
                         std::to_string(row.mode) + " signs " + std::to_string(row.signs);
      // Fatal, because the loops below fetch one child for each expected piece. For a row without
      // pieces this is the whole check: nothing may have been drawn.
      ASSERT_EQ(js.number(js.get(face, "numChildren")), double(row.pieces.size())) << what;
      // Placed pieces may be squeezed alike where the embedded font is wider than the one they were placed for.
      double squeeze = 1;
      // In each row that begins with a placed piece, that piece is a "1" with a stretch of 1, so
      // its scaleX is the common squeeze itself. Rows beginning with a centred text keep 1, also
      // for the dot drawn after it.
      if (!row.pieces.empty() && !row.pieces[0].centred) {
        squeeze = js.number(js.get(js.call(face, "getChildAt", {cx.box(0)}), "scaleX"));
        // Below 0.6 the digits would be too narrow to read, and above 1 the label would have been
        // widened, which is not expected.
        EXPECT_GT(squeeze, 0.6) << what;
        EXPECT_LE(squeeze, 1) << what;
      }
      struct Box {
        // Horizontal extent of a text without its gutters, and the top by which texts in one line
        // are told from those above or below.
        double left, right, top;
      };
      std::vector<Box> boxes;
      for (size_t i = 0; i < row.pieces.size(); ++i) {
        const LabelPiece& p = row.pieces[i];
        // Children and expected pieces run in the same order, so a label drawn in another order
        // fails here even if it looks the same.
        ScriptValue field = js.call(face, "getChildAt", {cx.box(int32_t(i))});
        EXPECT_EQ(ButtonsScript::text(js.get(field, "text")), p.text) << what << " piece " << i;
        EXPECT_EQ(js.number(js.get(js.get(field, "defaultTextFormat"), "size")), p.size) << what << " piece " << i;
        // The squeeze multiplies each piece's own stretch: at a squeeze of 0.9 a bar of 3.5 must
        // have 3.15. The tolerance only takes up floating-point rounding.
        EXPECT_NEAR(js.number(js.get(field, "scaleX")), p.scaleX * squeeze, 1e-9) << what << " piece " << i;
        double x = js.number(js.get(field, "x")), y = js.number(js.get(field, "y"));
        // Where the text stands, less the field's 2-pixel gutters.
        double w = js.number(js.get(field, "width"));
        // Strokes are left out, as a bar is meant to lie close to its numbers. The gutters belong
        // to the field and shrink with it, so 2 x squeeze is taken off at each side of the width
        // already scaled.
        if (std::string(p.text) != "-") boxes.push_back({x + 2 * squeeze, x + w - 2 * squeeze, y});
        if (p.centred) {
          // Positions are whole twips.
          EXPECT_NEAR(x, (180 - js.number(js.get(field, "width"))) * 0.5, 0.05) << what;
          EXPECT_NEAR(y, (80 - js.number(js.get(field, "height"))) * 0.5, 0.05) << what;
        } else {
          // Exact, unlike the centred case: the table's positions are whole pixels, and the
          // squeeze narrows the fields without moving them.
          EXPECT_EQ(x, p.x) << what << " piece " << i;
          EXPECT_EQ(y, p.y) << what << " piece " << i;
        }
      }
      // Legible in the embedded font: no two texts run into each other (but a numerator over its denominator), the
      // fields touching by their glyphs' side bearings at most.
      for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = 0; j < boxes.size(); ++j) {
          // A numerator at -16 and a denominator at 22 are 38 apart and are not compared. The dots
          // at -9 and a whole number at 4 are within 35 of both, so they must keep clear of the
          // numerators and of the denominators.
          bool sameRow = std::abs(boxes[i].top - boxes[j].top) < 35;  // all but a numerator and its denominator
          // Each pair comes up in both orders; this keeps the one with the left text first, so the
          // next line can compare its right edge with the other's left edge. A text is never
          // compared with itself.
          if (i == j || !sameRow || boxes[i].left > boxes[j].left) continue;
          EXPECT_LE(boxes[i].right, boxes[j].left + 3) << what << " pieces " << i << " and " << j;
        }
      }
    }
    // Back to the mode and signs saved before the loop.
    s.GAME_MODE(mode);
    s.mApp().mMathLocalization(signs);
  }));
}


// The buttons as a child sees them over the application's background, written as a picture to look at: a row per
// mode, its range buttons then its type buttons, the first of each pressed.
TEST_F(RangeAndTypeButtonsTest, ButtonsOfSeveralModesAsShown) {
  struct Shown {
    // The mode to show and the sign convention to draw it with.
    int32_t mode, signs;
  };
  // A mix of cases: labels drawn for the mode (0, 2, 170, 192), titles on both sides (36, 87),
  // titled ranges beside drawn type labels (199), and ranges without any types (65).
  const Shown rows[] = {{0, 1}, {2, 2}, {36, 1}, {87, 2}, {170, 1}, {192, 2}, {199, 1}, {65, 1}};
  ASSERT_TRUE(app_->enter([&](AotBody& cx, ScriptObject* main) {
    ButtonsScript js{cx};
    Settings s = Settings::of(cx);
    abc_app::as::AppConfig config = abc_app::as::AppConfig::cast(cx, objectToValue(s.mCurrentAppConfig()));
    ScriptValue sheet = js.make("pryle.display.Sprite");
    // Added to the application's own object, so the buttons appear over its real background in the
    // written frame.
    js.call(objectToValue(main), "addChild", {sheet});
    // Small enough that the longest row fits the 1280 x 800 design.
    js.set(sheet, "scaleX", cx.box(0.62));
    // Eight rows of 100 from y = 10 end at 810, which is about 502 of the 800 pixels after
    // scaling.
    js.set(sheet, "scaleY", cx.box(0.62));
    double y = 10;
    for (const Shown& row : rows) {
      // As in the preset test, reset and scale come before the click, so that a row shows only the
      // buttons of its own mode.
      s.initTaskTypesAndRanges();
      s.REDUCED_RENDERING_SCALE(1);
      config.onButtonClick(25, row.mode);
      // Set after the click and before any button is rendered, because the labels take the signs
      // in force when they are drawn.
      s.mApp().mMathLocalization(row.signs);
      // Mode 0 makes the longest row: six ranges of 138 and four types of 172, each with 4 for the
      // border and 8 for the gap, come to 900 + 736. With the 30 between the groups and the 10 at
      // the left that is 1676, or about 1039 of 1280 after scaling.
      double x = 10;
      // Puts a button at the current place and moves x on by its measured width, border included,
      // plus a gap of 8. It works on x and y by reference, so the calls must come in the order of
      // the buttons from left to right.
      auto place = [&](DisplayObject* button) {
        ScriptValue b = objectToValue(reinterpret_cast<ScriptObject*>(button));
        js.set(b, "x", cx.box(x));
        js.set(b, "y", cx.box(y));
        js.call(sheet, "addChild", {b});
        x += js.number(js.get(b, "width")) + 8;
      };
      for (int32_t n = 1; n <= 6; ++n) {
        // Slots that are off are skipped without leaving a gap. The pressed state goes by the
        // number 1, so a group that starts at 2, like the ranges of mode 2, shows all its buttons
        // unpressed.
        if (rangeSlot(s, n).on) place(s.renderRangeButton(n, n == 1 ? 2 : 1));
      }
      // Sets the types apart from the ranges; in a row without types it has no visible effect.
      x += 30;
      for (int32_t n = 1; n <= 4; ++n) {
        if (typeSlot(s, n).on) place(s.renderTypeButton(n, n == 1 ? 2 : 1));
      }
      // A button is 84 high with its border, so 16 remain between the rows.
      y += 100;
    }
    // Ends on convention 1 whatever the last row in the list used.
    s.mApp().mMathLocalization(1);
  }));
  // Runs outside the lambda: the sheet is only attached so far, and the application has to tick
  // before the frame written next can show it.
  app_->tick(2);
  // Checks only that a picture was written. How the buttons look is for a person to judge, so a
  // layout that is merely ugly doesn't fail here.
  EXPECT_FALSE(app_->writeFrame("app_shell_range_and_type_buttons").empty());
}

}  // namespace
}  // namespace qz
