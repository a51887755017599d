// Compiled bodies of RangeAndTypeButtonRenderer, the base of a build's configuration: the preset of the range and
// type buttons that starting a sub-application applies for its arithmetic mode, and the labels those buttons show
// when a preset switches them on without a title.
#include <cmath>

#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/Main.h"
#include "app/RangeAndTypeButtonRenderer.h"
#include "vm/core/String.h"
#include "vm/object/ScriptObject.h"

namespace qz::abc_app {
using namespace as;

// Fills the application settings with a mode's buttons on a click, and later draws the texts of
// those buttons that were given none. The renderer argument is unnamed in each function here, so
// whatever passes from the click to the drawing passes through AppSettings. The click handler runs
// one preset and then activates the mode; the two drawing functions read GAME_MODE on each call
// and pick their texts by it. Presets that use setRanges or setTaskTypes therefore depend on the
// tables further down, and the two places have to be changed together. Presets that pass titles
// carry their texts themselves.
void RangeAndTypeButtonRenderer_ctor(RangeAndTypeButtonRenderer, MethodEnv*) {}

// Starts a sub-application: the preset of its mode (scale; range buttons: width, then buttons switched on or titled
// buttons in order; type buttons alike), then its game type and mode with the four localisation and input flags.
// The caller has reset the buttons and the scale; a mode without a preset changes neither.
void RangeAndTypeButtonRenderer_onButtonClick(RangeAndTypeButtonRenderer, int32_t type_, int32_t range_,
                                              bool showMathLocalization_, bool useDivisionMathLocalization_,
                                              bool showDecimalLocalization_, bool useMultiBoardInput_,
                                              MethodEnv* env) {
  AotBody cx(env);
  // The lambdas below capture this settings handle by reference, so every button they add lands in
  // the same settings that the direct calls change.
  AppSettingsClass s = AppSettingsClass::of(cx);
  // Integer ranges share one title, its "%" replaced by each value; decimal ranges and type buttons have a title
  // each.
  auto intRanges = [&](PoolString title, double font, std::initializer_list<int32_t> values) {
    // One button is added per value, in list order. The title "1 ... %" with {6, 10} gives "1 ...
    // 6" and "1 ... 10"; the bare title "%" with {10, 20} gives just "10" and "20".
    for (int32_t v : values) s.addSimpleIntRange(cx.str(title), font, v);
  };
  // The title is passed on whole, with no number put into it. That is why the signed integer
  // ranges of the MODE_042 presets, such as "-10 ... 10", also go through here: both of their
  // bounds change from button to button.
  auto decimalRanges = [&](double font, std::initializer_list<PoolString> titles) {
    for (PoolString t : titles) s.addDecimalRange(cx.str(t), font);
  };
  // The titles used with this contain only "+" and "-", which look the same in both sign
  // conventions. Patterns that need a multiplication or division sign are switched on with
  // setTaskTypes instead, and renderTypeButtonText chooses the sign when it draws them.
  auto simpleTypes = [&](double font, std::initializer_list<PoolString> titles) {
    for (PoolString t : titles) s.addSimpleTaskType(cx.str(t), font);
  };
  // `range` carries the arithmetic mode.
  switch (range_) {
    // The flags are positional, range 1 first. No titles are given, so the labels come from
    // renderRangeButtonText, which has six bounds for the basic modes, "10" to "1000", and from
    // renderTypeButtonText for the four types.
    case GameEngine::PLUS_MODE:
    case GameEngine::MINUS_MODE:
      s.setRanges(true, true, true, true, true, true);
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MULTIPLY_MODE:
    case GameEngine::DIVIDE_MODE:
      // The first range stays off here. Its label in renderRangeButtonText would be "10", so
      // multiplication and division start at "20".
      s.setRanges(false, true, true, true, true, true);
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_018_ADDITION_UP_TO_10:
    case GameEngine::MODE_018_ADDITION_UP_TO_18:
    case GameEngine::MODE_020_ADDITION_UP_TO_20:
    case GameEngine::MODE_020_ADDITION_UP_TO_100:
    case GameEngine::MODE_020_ADD_2DIGIT_AND_1DIGIT_NUMBER:
    case GameEngine::MODE_020_ADD_2_MULTIPLES_OF_10:
    case GameEngine::MODE_023_ADDITION_UP_TO_100:
      // Wherever a preset sets a width, it does so ahead of the calls that add buttons, and a
      // rendering scale comes before both. Keep that order in new presets.
      s.setRangeButtonSize(180);
      simpleTypes(45, {"1+2=?"_str, "1+?=3"_str, "?+1=3"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_018_ADD_MULTIPLE_OF_10:
    case GameEngine::MODE_018_ADD_DOUBLES:
    case GameEngine::MODE_019_SUBTRACT_A_MULTIPLE_OF_10:
    case GameEngine::MODE_019_RELATE_ADDITION_AND_SUBTRACTION:
    case GameEngine::MODE_018_RELATE_ADDITION_AND_SUBTRACTION:
      s.setRangeButtonSize(180);
      // Both the title and the value end up in the label, so these two buttons read "10" and "20"
      // with no lower bound shown.
      intRanges("%"_str, 40, {10, 20});
      break;
    case GameEngine::MODE_019_SUBTRACT_2_2DIGIT_NUMBERS:
      s.setRangeButtonSize(180);
      intRanges("%"_str, 40, {30, 50, 99});
      break;
    case GameEngine::MODE_020_ADD_MULTIPLES_OF_10_OR_100:
    case GameEngine::MODE_025_MULTIPLY_NUMBERS_ENDING_IN_0:
    case GameEngine::MODE_025_MULTIPLY_3_1DIGIT_NUMBERS:
    case GameEngine::MODE_027_CONVERT_DECIMALS_TO_FRACTIONS:
    case GameEngine::MODE_028_MUL_ENDING_ZEROES:
    case GameEngine::MODE_027_CONVERT_FRACTIONS_TO_DECIMALS:
      // Only the scale changes for these modes. No range or type button is added, so the selection
      // stays as the caller's reset left it.
      s.REDUCED_RENDERING_SCALE(0.8);
      break;
    case GameEngine::MODE_020_ADD_2_2DIGIT_NUMBERS:
      s.setRangeButtonSize(180);
      intRanges("%"_str, 40, {60, 80, 99});
      break;
    case GameEngine::MODE_020_ADD_3_NUMBERS_UP_TO_2DIGITS_EACH:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 40, {30, 50, 99});
      break;
    case GameEngine::MODE_020_ADDITION_WITH_3DIGIT_NUMBERS:
    case GameEngine::MODE_021_SUBTRACT_3DIGIT_NUMBERS:
    case GameEngine::MODE_023_ADD_2_NUMBERS_UP_TO_3DIGITS:
    case GameEngine::MODE_023_ADD_3_NUMBERS_UP_TO_3DIGITS:
    case GameEngine::MODE_023_COMPLETE_SENTENCE_UP_TO_3DIGITS:
    case GameEngine::MODE_024_SUBTRACT_2_3DIGITS_NUMBERS:
    case GameEngine::MODE_023_BALANCE_EQUATIONS_UP_TO_3DIGITS:
    case GameEngine::MODE_024_COMPLETE_SENTENCE_UP_TO_3DIGITS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      // The last value is 999 and not 1000, the largest number that still has three digits. The
      // two-digit presets end in 99 and the four-digit ones in 9999 for the same reason.
      intRanges("%"_str, 45, {200, 300, 500, 999});
      break;
    case GameEngine::MODE_021_SUBTRACTION_UP_TO_20:
    case GameEngine::MODE_024_SUBTRACTION_UP_TO_100:
      s.setRangeButtonSize(180);
      simpleTypes(45, {"3-2=?"_str, "3-?=1"_str, "?-2=1"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_021_SUBTRACT_1DIGIT_FROM_2DIGIT:
      s.setRangeButtonSize(180);
      intRanges("%"_str, 40, {30, 50, 70, 99});
      // Range and type buttons have separate widths, so a preset that wants both set has to make
      // both calls.
      s.setTypeButtonSize(180);
      simpleTypes(42, {"16-9=?"_str, "16-?=7"_str, "?-9=7"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_021_SUBTRACT_2_2DIGITS_NUMBERS:
    case GameEngine::MODE_023_ADD_3_NUMBERS_UP_TO_2DIGITS:
    case GameEngine::MODE_024_SUBTRACT_2_2DIGITS_NUMBERS:
    case GameEngine::MODE_025_MULTIPLY_1DIGIT_BY_2DIGIT:
    case GameEngine::MODE_028_MUL_1DIGIT_BY_2DIGIT:
    case GameEngine::MODE_028_MUL_2DIGIT_BY_2DIGIT:
    case GameEngine::MODE_023_BALANCE_EQUATIONS_UP_TO_2DIGITS:
    case GameEngine::MODE_024_BALANCE_EQUATIONS_UP_TO_2DIGITS:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {30, 50, 70, 99});
      break;
    case GameEngine::MODE_021_SUBTRACT_MULTIPLES_OF_10:
      s.setTypeButtonSize(180);
      simpleTypes(42, {"30-20=?"_str, "30-?=10"_str, "?-20=10"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_021_SUBTRACT_MULTIPLES_OF_100:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setTypeButtonSize(220);
      // The four patterns follow one order throughout: result asked, second operand asked, first
      // operand asked, then "?-?=?". The position in the list is the type's number, so swapping
      // two titles would put a text on the wrong task type.
      simpleTypes(42, {"300-200=?"_str, "300-?=100"_str, "?-200=100"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_023_ADD_2_NUMBERS_WITH_4DIGITS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {2000, 3000, 5000, 9999});
      break;
    case GameEngine::MODE_024_SUBTRACT_NUMBERS_WITH_4OR5DIGITS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      // The list mixes digit counts: 5000 and 9999 for four digits, 50000 and 99999 for five.
      intRanges("%"_str, 40, {5000, 9999, 50000, 99999});
      break;
    case GameEngine::MODE_024_BALANCE_EQUATIONS_UP_TO_3DIGITS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {100, 200, 500, 999});
      break;
    case GameEngine::MODE_025_MULTIPLY_1DIGIT_BY_3DIGIT:
    case GameEngine::MODE_028_MUL_1DIGIT_BY_3DIGIT:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {300, 500, 700, 999});
      break;
    case GameEngine::MODE_026_DIVIDE_NUMBERS_ENDING_IN_0:
      s.REDUCED_RENDERING_SCALE(0.9);
      break;
    case GameEngine::MODE_027_ADD_FRAC_WITH_LIKE_DENOMINATOR:
    case GameEngine::MODE_027_SUBTRACT_FRAC_WITH_LIKE_DENOMINATOR:
    case GameEngine::MODE_027_WRITE_FRAC_IN_LOWEST_TERMS:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      // These are untitled, so their labels are fractions drawn from the mode's group in
      // fractionGroupOf. Four flags need four rows there: a range number above the group's row
      // count is drawn with no text at all.
      s.setRanges(true, true, true, true);
      break;
    case GameEngine::MODE_027_ADD_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.65);
      s.setRangeButtonSize(240);
      // The titles are written with a decimal comma and are fixed text; they don't follow the
      // localisation flags passed to this function. Each step adds one decimal place, from tenths
      // to thousandths.
      decimalRanges(40, {"0,1 ... 9,9"_str, "0,01 ... 9,99"_str, "0,001 ... 9,999"_str});
      s.setTypeButtonSize(172);
      simpleTypes(42, {"1,1+2,2=?"_str, "1,1+?=3,3"_str, "?+2,2=3,3"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_027_SUBRACT_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.65);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"0,1 ... 9,9"_str, "0,01 ... 9,99"_str, "0,001 ... 9,999"_str});
      s.setTypeButtonSize(172);
      simpleTypes(42, {"3,3-2,2=?"_str, "3,3-?=1,1"_str, "?-2,2=1,1"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_027_ADD_3_DECIMAL_NUMBERS:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"0,1 ... 9,9"_str, "0,01 ... 9,99"_str});
      break;
    case GameEngine::MODE_028_MUL_FACTS_TO_10:
    case GameEngine::MODE_028_MUL_FACTS_TO_12:
      // No ranges are added. The four types are untitled because their patterns contain a
      // multiplication sign, which depends on the localisation; renderTypeButtonText has an own
      // set of texts for these two modes.
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_028_MUL_1DIGIT_BY_4DIGIT:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {3000, 5000, 7000, 9999});
      break;
    case GameEngine::MODE_029_SUBTRACTING_1:
      s.setRangeButtonSize(180);
      // The lower bound is part of the title and only the upper one is replaced. It is one more
      // than the number subtracted, so subtracting 1 starts at 2 and gives "2 ... 11" and "2 ...
      // 20". Up to subtracting 8 the first upper bound is that number plus 10 (8 gives 18); from 9
      // on the bounds are 20 and 30.
      intRanges("2 ... %"_str, 40, {11, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_2:
      s.setRangeButtonSize(180);
      intRanges("3 ... %"_str, 40, {12, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_3:
      s.setRangeButtonSize(180);
      intRanges("4 ... %"_str, 40, {13, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_4:
      s.setRangeButtonSize(180);
      intRanges("5 ... %"_str, 40, {14, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_5:
      s.setRangeButtonSize(180);
      intRanges("6 ... %"_str, 40, {15, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_6:
      s.setRangeButtonSize(180);
      intRanges("7 ... %"_str, 40, {16, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_7:
      s.setRangeButtonSize(180);
      intRanges("8 ... %"_str, 40, {17, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_8:
      s.setRangeButtonSize(180);
      intRanges("9 ... %"_str, 40, {18, 20});
      break;
    case GameEngine::MODE_029_SUBTRACTING_9:
      s.setRangeButtonSize(180);
      intRanges("10 ... %"_str, 40, {20, 30});
      break;
    case GameEngine::MODE_029_SUBTRACTING_10:
      s.setRangeButtonSize(180);
      intRanges("11 ... %"_str, 40, {20, 30});
      break;
    case GameEngine::MODE_030_ADDING_1:
    case GameEngine::MODE_030_ADDING_2:
    case GameEngine::MODE_030_ADDING_3:
    case GameEngine::MODE_030_ADDING_4:
    case GameEngine::MODE_030_ADDING_5:
    case GameEngine::MODE_030_ADDING_6:
    case GameEngine::MODE_030_ADDING_7:
    case GameEngine::MODE_030_ADDING_8:
    case GameEngine::MODE_030_ADDING_9:
    case GameEngine::MODE_030_ADDING_10:
      s.setRangeButtonSize(180);
      // The ten adding modes share one preset, since their lower bound is 1 whichever number is
      // added. The subtracting modes need a case each because their lower bound moves.
      intRanges("1 ... %"_str, 45, {10, 20});
      break;
    case GameEngine::MODE_021_BALANCE_EQUATIONS_UP_TO_2DIGITS:
      s.REDUCED_RENDERING_SCALE(0.8);
      // The narrowest range button used by these presets, for the only integer list with five
      // values.
      s.setRangeButtonSize(160);
      intRanges("%"_str, 40, {10, 20, 30, 50, 99});
      break;
    case GameEngine::MODE_034_DIV_FACTS_TO_12:
      s.REDUCED_RENDERING_SCALE(0.9);
      s.setTypeButtonSize(180);
      // Untitled types again: renderTypeButtonText gives this mode the same division texts as the
      // basic DIVIDE_MODE.
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_034_DIV_2DIGIT_BY_1DIGIT:
      s.REDUCED_RENDERING_SCALE(0.9);
      break;
    case GameEngine::MODE_034_DIV_3DIGIT_BY_1DIGIT:
    case GameEngine::MODE_034_DIV_3DIGIT_BY_2DIGIT:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {300, 500, 700, 999});
      break;
    case GameEngine::MODE_034_DIV_4DIGIT_BY_1DIGIT:
    case GameEngine::MODE_034_DIV_4DIGIT_BY_2DIGIT:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {3000, 5000, 7000, 9999});
      break;
    case GameEngine::MODE_034_DIV_NUM_ENDING_IN_0:
    case GameEngine::MODE_037_DIVIDE_NUM_WITH_DECIMAL_QUOTIENTS:
    case GameEngine::MODE_037_CONVERT_DECIMALS_TO_FRAC:
      s.REDUCED_RENDERING_SCALE(0.7);
      break;
    case GameEngine::MODE_035_ADD_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_035_SUBTACT_FRAC_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true, true, true);
      break;
    case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(220);
      // Two flags for the two rows of group B, whose labels end in a mixed number. The button is
      // wider than the 180 used for plain fractions, as the whole part needs room of its own.
      s.setRanges(true, true);
      break;
    case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true);
      break;
    case GameEngine::MODE_035_ADD_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_035_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true);
      break;
    case GameEngine::MODE_035_ADD_FRAC_WITH_DENOM_10_100:
    case GameEngine::MODE_036_CONVERT_FRAC_TO_DECIMALS_DENOM_10_100:
    case GameEngine::MODE_036_CONVERT_FRAC_TO_DECIMALS:
    case GameEngine::MODE_036_ROUND_DECIMALS_TO_WHOLE_NUMBERS:
    case GameEngine::MODE_036_ROUND_DECIMALS_TO_TENTH:
    case GameEngine::MODE_037_CONVERT_FRAC_TO_DECIMALS:
    case GameEngine::MODE_041_CONVERT_FRAC_TO_DECINALS:
    case GameEngine::MODE_036_ROUND_DECIMALS_TO_HUNDREDTH:
      s.REDUCED_RENDERING_SCALE(0.8);
      break;
    case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(200);
      s.setRanges(true, true);
      break;
    case GameEngine::MODE_035_MULTIPLY_FRAC_BY_1DIGIT_WHOLE_NUM:
    case GameEngine::MODE_039_DIVIDE_WHOLE_NUM_BY_FRAC:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      s.setRanges(true, true);
      break;
    case GameEngine::MODE_036_ADD_DECIMALS:
    case GameEngine::MODE_037_ADD_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.65);
      s.setRangeButtonSize(240);
      // Starts at hundredths, whereas the MODE_027 presets for two decimals begin with a button
      // for tenths.
      decimalRanges(40, {"0,01 ... 9,99"_str, "0,001 ... 9,999"_str});
      s.setTypeButtonSize(180);
      simpleTypes(42, {"1,1+2,2=?"_str, "1,1+?=3,3"_str, "?+2,2=3,3"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_036_SUBTRACT_DECIMALS:
    case GameEngine::MODE_037_SUBTRACT_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.65);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"0,01 ... 9,99"_str, "0,001 ... 9,999"_str});
      s.setTypeButtonSize(180);
      simpleTypes(42, {"3,3-2,2=?"_str, "3,3-?=1,1"_str, "?-2,2=1,1"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_036_ADD_3_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"0,1 ... 9,9"_str, "0,01 ... 9,99"_str});
      break;
    case GameEngine::MODE_036_CONVERT_DECIMALS_TO_FRAC:
      s.REDUCED_RENDERING_SCALE(0.7);
      // The widest range button of these presets, matching the longest range title, "0,001 ...
      // 99,999".
      s.setRangeButtonSize(260);
      decimalRanges(40, {"0,01 ... 9,99"_str, "0,001 ... 99,999"_str});
      break;
    case GameEngine::MODE_037_MULT_DECIMAL_BY_POWER_OF_10:
    case GameEngine::MODE_037_DIVIDE_DECIMAL_BY_POWER_OF_10:
      s.REDUCED_RENDERING_SCALE(0.55);
      break;
    case GameEngine::MODE_037_MULT_DECIMAL_BY_1DIGIT:
    case GameEngine::MODE_037_MULT_DECIMALS:
    case GameEngine::MODE_037_DIVIDE_DECIMALS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"0,1 ... 9,9"_str, "0,01 ... 9,99"_str});
      break;
    case GameEngine::MODE_038_ADD_FRAC_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true, true, true);
      s.setTypeButtonSize(180);
      // Letters stand for the operands and "?" for what is asked, so the text doesn't suggest
      // particular numbers. With "+" or "-" the pattern reads the same in both conventions and can
      // be a fixed title; the matching multiply and divide patterns live in renderTypeButtonText.
      simpleTypes(42, {"a+b=?"_str, "a+?=c"_str, "?+b=c"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true, true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a-b=?"_str, "a-?=c"_str, "?-b=c"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(220);
      s.setRanges(true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a+b=?"_str, "a+?=c"_str, "?+b=c"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(220);
      s.setRanges(true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a-b=?"_str, "a-?=c"_str, "?-b=c"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_038_ADD_FRAC_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a+b=?"_str, "a+?=c"_str, "?+b=c"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.8);
      s.setRangeButtonSize(180);
      s.setRanges(true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a-b=?"_str, "a-?=c"_str, "?-b=c"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.6);
      s.setRangeButtonSize(220);
      // Three ranges where the MODE_035 versions of these tasks have two. fractionGroupOf
      // accordingly sends them to group E with three rows and not to group D.
      s.setRanges(true, true, true);
      break;
    case GameEngine::MODE_039_MULT_FRAC_BY_WHOLE_NUM:
    case GameEngine::MODE_039_DIVIDE_FRAC_BY_WHOLE_NUM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      s.setRanges(true, true, true);
      break;
    case GameEngine::MODE_039_MULT_FRACTIONS:
    case GameEngine::MODE_039_DIVIDE_FRACTIONS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      s.setRanges(true, true);
      s.setTypeButtonSize(180);
      // Mixed preset: the range labels come from group C and the type labels from the letter
      // patterns of renderTypeButtonText, neither being titled here.
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_039_MULT_MIXED_NUM_BY_WHOLE_NUM:
    case GameEngine::MODE_039_MULT_MIXED_NUM_BY_FRAC:
    case GameEngine::MODE_039_MULT_MIXED_NUMBERS:
    case GameEngine::MODE_039_DIVIDE_FRAC_AND_MIXED_NUMBERS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true, true);
      break;
    case GameEngine::MODE_041_WRITE_FRAC_LOWEST_TERMS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(180);
      s.setRanges(true, true, true, true);
      break;
    case GameEngine::MODE_041_ADD_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_041_ADD_FRAC_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true, true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a+b=?"_str, "a+?=c"_str, "?+b=c"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true, true, true);
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a-b=?"_str, "a-?=c"_str, "?-b=c"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_041_MULT_FRAC_AND_MIXED_NUM:
    case GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true, true);
      s.setTypeButtonSize(180);
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_041_MULT_MIXED_NUM_BY_WHOLE_NUM:
    case GameEngine::MODE_041_DIVIDE_MIXED_NUM_BY_WHOLE_NUM:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      s.setRanges(true, true, true, true);
      break;
    case GameEngine::MODE_042_ADD_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      // Signed integer ranges use the decimal helper because the whole title is fixed. intRanges
      // puts in a single value, and these titles need both -10 and 10.
      decimalRanges(40, {"-10 ... 10"_str, "-20 ... 20"_str, "-100 ... 100"_str, "-1000 ... 1000"_str});
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a+b=?"_str, "a+?=c"_str, "?+b=c"_str, "?+?=?"_str});
      break;
    case GameEngine::MODE_042_SUBTRACT_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      decimalRanges(40, {"-10 ... 10"_str, "-20 ... 20"_str, "-100 ... 100"_str, "-1000 ... 1000"_str});
      s.setTypeButtonSize(180);
      simpleTypes(42, {"a-b=?"_str, "a-?=c"_str, "?-b=c"_str, "?-?=?"_str});
      break;
    case GameEngine::MODE_042_MULTIPLY_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(220);
      decimalRanges(40, {"-10 ... 10"_str, "-20 ... 20"_str, "-50 ... 50"_str, "-100 ... 100"_str});
      s.setTypeButtonSize(180);
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_042_DIVIDE_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.7);
      s.setRangeButtonSize(240);
      decimalRanges(40, {"-20 ... 20"_str, "-100 ... 100"_str, "-1000 ... 1000"_str});
      // Division types are untitled so that the sign can follow the localisation when the button
      // is drawn.
      s.setTaskTypes(true, true, true, true);
      break;
    case GameEngine::MODE_042_ADD_3_INTEGERS:
    case GameEngine::MODE_042_SUBTRACT_3_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.55);
      s.setRangeButtonSize(220);
      decimalRanges(40, {"-10 ... 10"_str, "-20 ... 20"_str, "-100 ... 100"_str});
      break;
    case GameEngine::MODE_042_MULTIPLY_3_INTEGERS:
      s.REDUCED_RENDERING_SCALE(0.55);
      s.setRangeButtonSize(180);
      decimalRanges(40, {"-10 ... 10"_str, "-20 ... 20"_str});
      break;
    case GameEngine::MODE_REMAKE_215_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_216_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_217_ADDIEREN_10:
    case GameEngine::MODE_REMAKE_218_SUBTRACT_10:
    case GameEngine::MODE_REMAKE_219_SUBTRACT_10:
    case GameEngine::MODE_REMAKE_220_SUBTRACT_10:
      s.setRangeButtonSize(180);
      // Addition and subtraction share the buttons "1 ... 6" and "1 ... 10"; the mode passed on
      // below is what tells the tasks apart.
      intRanges("1 ... %"_str, 45, {6, 10});
      break;
    case GameEngine::MODE_REMAKE_221_ADDIEREN_20:
    case GameEngine::MODE_REMAKE_222_ADDIEREN_20:
    case GameEngine::MODE_REMAKE_223_ADDIEREN_20:
    case GameEngine::MODE_REMAKE_224_SUBTRACT_20:
    case GameEngine::MODE_REMAKE_225_SUBTRACT_20:
    case GameEngine::MODE_REMAKE_226_SUBTRACT_20:
      s.setRangeButtonSize(180);
      intRanges("1 ... %"_str, 45, {10, 15, 20});
      break;
    case GameEngine::MODE_REMAKE_227_ADDIEREN_100:
    case GameEngine::MODE_REMAKE_228_ADDIEREN_100:
    case GameEngine::MODE_REMAKE_229_ADDIEREN_100:
    case GameEngine::MODE_REMAKE_230_SUBTRACT_100:
    case GameEngine::MODE_REMAKE_231_SUBTRACT_100:
    case GameEngine::MODE_REMAKE_232_SUBTRACT_100:
      s.setRangeButtonSize(180);
      intRanges("1 ... %"_str, 45, {20, 50, 70, 100});
      break;
    case GameEngine::MODE_REMAKE_233_MULTIPLICATION_1x:
    case GameEngine::MODE_REMAKE_234_MULTIPLICATION_2x:
    case GameEngine::MODE_REMAKE_235_MULTIPLICATION_3x:
    case GameEngine::MODE_REMAKE_236_MULTIPLICATION_4x:
    case GameEngine::MODE_REMAKE_237_MULTIPLICATION_5x:
    case GameEngine::MODE_REMAKE_238_MULTIPLICATION_6x:
    case GameEngine::MODE_REMAKE_239_MULTIPLICATION_7x:
    case GameEngine::MODE_REMAKE_240_MULTIPLICATION_8x:
    case GameEngine::MODE_REMAKE_241_MULTIPLICATION_9x:
    case GameEngine::MODE_REMAKE_242_MULTIPLICATION_10x:
    case GameEngine::MODE_REMAKE_243_MULTIPLICATION_11x:
    case GameEngine::MODE_REMAKE_244_MULTIPLICATION_12x:
    case GameEngine::MODE_REMAKE_245_MULTIPLICATION_x1:
    case GameEngine::MODE_REMAKE_246_MULTIPLICATION_x2:
    case GameEngine::MODE_REMAKE_247_MULTIPLICATION_x3:
    case GameEngine::MODE_REMAKE_248_MULTIPLICATION_x4:
    case GameEngine::MODE_REMAKE_249_MULTIPLICATION_x5:
    case GameEngine::MODE_REMAKE_250_MULTIPLICATION_x6:
    case GameEngine::MODE_REMAKE_251_MULTIPLICATION_x7:
    case GameEngine::MODE_REMAKE_252_MULTIPLICATION_x8:
    case GameEngine::MODE_REMAKE_253_MULTIPLICATION_x9:
    case GameEngine::MODE_REMAKE_254_MULTIPLICATION_x10:
    case GameEngine::MODE_REMAKE_255_MULTIPLICATION_x11:
    case GameEngine::MODE_REMAKE_256_MULTIPLICATION_x12:
      s.setRangeButtonSize(180);
      // All 24 table modes, with the fixed factor on either side, offer the same two ranges, "1
      // ... 10" and "1 ... 12".
      intRanges("1 ... %"_str, 45, {10, 12});
      break;
    case GameEngine::MODE_REMAKE_257_MULTIPLICATION_100:
    case GameEngine::MODE_REMAKE_258_MULTIPLICATION_100:
    case GameEngine::MODE_REMAKE_259_MULTIPLICATION_100:
    case GameEngine::MODE_REMAKE_260_DIVISION_100:
    case GameEngine::MODE_REMAKE_261_DIVISION_100:
    case GameEngine::MODE_REMAKE_262_DIVISION_100:
      s.setRangeButtonSize(180);
      intRanges("%"_str, 45, {50, 100});
      break;
    default:
      // An unknown mode isn't rejected: control goes on to the activation below with the buttons
      // and scale untouched.
      break;
  }
  // Runs for each mode, with or without a preset, and after the buttons are in place. `range_`
  // goes in as the mode, and the four flags are handed on without being read here.
  s.activateGameTypeBundle(type_, range_, showMathLocalization_, useDivisionMathLocalization_,
                           showDecimalLocalization_, useMultiBoardInput_);
}

namespace {

// A fraction range's label: "1 / d ... n / d", or "1 / d ... n n / d" for a mixed-number range, each fraction a
// numerator over a bar (a "-" stretched by barScale) over the denominator. The pieces' x positions in label order;
// their y are those of every fraction label.
struct FractionRange {
  // In each row below, `last` is the denominator minus one. With "10" and "9" a plain range reads
  // from 1/10 to 9/10, and a mixed one from 1/10 to 9 9/10. Both are texts and not numbers, as
  // they are only drawn.
  PoolString denominator, last;  ///< the last numerator, also the whole part of a mixed range
  // Grows with the digits the bar has to cover: 3.5 for denominators 6 and 10, 4 for 20, 4.2 for
  // 50 and 6 for 100. It is used for both bars of a label.
  double barScale;
  // Can be negative, as with the bar at -13 for denominator 100. The bar starts left of its
  // denominator in each row, so that it sticks out on both sides.
  double firstX, firstBarX, firstDenominatorX, dotsX;
  // Zero is the marker for "none" and is compared exactly, so a whole part can't be placed at x =
  // 0.
  double wholeX;  ///< 0: no whole part
  // In a mixed range these lie further right than `wholeX`, leaving room for the whole part
  // between the dots and the fraction.
  double lastX, lastBarX, lastDenominatorX;
};
// The numerator, bar and denominator sit at rising y, from top to bottom. The dots and the whole
// part have heights in between, so they stand beside the fraction and not in line with either
// number. kPieceSize is also the size at which a digit is measured for the squeeze; the x
// positions in the tables hold for this size only.
constexpr double kNumeratorY = -16, kBarY = 1, kDenominatorY = 22, kDotsY = -9, kWholeY = 4, kPieceSize = 44;

// Group A: modes 83, 84, 85, 132, 133, 160, 161, 186.
const FractionRange kGroupA[] = {
    {"10"_str, "9"_str, 3.5, 41, 19, 32, 72, 0, 114, 95, 107},
    {"20"_str, "19"_str, 4, 40, 13, 27, 74, 0, 110, 93, 107},
    {"50"_str, "49"_str, 4.2, 39, 10, 26, 73, 0, 107, 92, 108},
    {"100"_str, "99"_str, 6, 34, -11, 13, 73, 0, 113, 83, 108},
};
// Group B: modes 134, 135, 162, 163.
const FractionRange kGroupB[] = {
    {"20"_str, "19"_str, 4, 43, 16, 30, 77, 110, 148, 131, 145},
    {"100"_str, "99"_str, 6, 24, -13, 11, 73, 106, 158, 127, 151},
};
// Group C: modes 136, 137, 141, 164, 165, 170, 176.
const FractionRange kGroupC[] = {
    {"10"_str, "9"_str, 3.5, 42, 20, 33, 73, 0, 115, 96, 108},
    {"20"_str, "19"_str, 4, 41, 14, 28, 75, 0, 111, 94, 108},
};
// Group D: modes 139, 140.
const FractionRange kGroupD[] = {
    {"10"_str, "9"_str, 3.5, 41, 19, 32, 73, 106, 137, 118, 130},
    {"20"_str, "19"_str, 4, 33, 6, 20, 67, 100, 138, 121, 135},
};
// Group E: modes 167, 168.
const FractionRange kGroupE[] = {
    {"10"_str, "9"_str, 3.5, 52, 30, 43, 84, 117, 148, 129, 141},
    {"20"_str, "19"_str, 4, 43, 16, 30, 77, 110, 148, 131, 145},
    {"100"_str, "99"_str, 6, 24, -13, 11, 73, 106, 158, 127, 151},
};
// Group F: modes 169, 174, 175.
const FractionRange kGroupF[] = {
    {"6"_str, "5"_str, 3.5, 41, 19, 37, 73, 0, 117, 98, 114},
    {"10"_str, "9"_str, 3.5, 42, 20, 33, 73, 0, 115, 96, 108},
    {"20"_str, "19"_str, 4, 40, 13, 27, 74, 0, 110, 93, 107},
};
// Group G: modes 171, 172, 173, 177, 191, 193.
const FractionRange kGroupG[] = {
    {"6"_str, "5"_str, 3.5, 50, 28, 46, 82, 115, 146, 127, 143},
    {"10"_str, "9"_str, 3.5, 51, 29, 42, 83, 116, 147, 128, 140},
    {"20"_str, "19"_str, 4, 43, 16, 30, 77, 110, 148, 131, 145},
};
// Group H: modes 187, 188, 189, 190.
const FractionRange kGroupH[] = {
    {"10"_str, "9"_str, 3.5, 51, 29, 42, 83, 116, 147, 128, 140},
    {"20"_str, "19"_str, 4, 44, 17, 31, 78, 111, 149, 132, 146},
    {"50"_str, "49"_str, 4.2, 39, 10, 26, 73, 106, 149, 134, 150},
    {"100"_str, "99"_str, 6, 24, -13, 11, 73, 106, 158, 127, 151},
};
// Group I: modes 192, 194.
const FractionRange kGroupI[] = {
    {"6"_str, "5"_str, 3.5, 51, 29, 47, 83, 116, 147, 128, 144},
    {"10"_str, "9"_str, 3.5, 51, 29, 42, 83, 116, 147, 128, 140},
    {"20"_str, "19"_str, 4, 43, 16, 30, 77, 110, 148, 131, 145},
    {"50"_str, "49"_str, 4.2, 39, 10, 26, 73, 106, 149, 134, 150},
};

// The fraction ranges of a mode, or none: its group's rows, range 1 first.
struct FractionGroup {
  // Points into one of the constant tables above, so nothing has to be freed and the pointer stays
  // valid. Null means that the mode has no fraction labels, and it is the field callers test.
  const FractionRange* ranges;
  // The highest valid range number, as ranges count from 1.
  int32_t count;
};
// The row count is deduced from the array type, so a row added to a table is picked up without a
// number to update. It accepts only real arrays; a pointer wouldn't compile.
template <size_t N>
constexpr FractionGroup group(const FractionRange (&rows)[N]) {
  return {rows, int32_t(N)};
}
// Modes share a group when they show the same denominators at the same positions. When a mode
// moves to another group, compare the number of rows with the setRanges flags of its preset: flags
// beyond the last row give buttons without text.
FractionGroup fractionGroupOf(int32_t mode) {
  switch (mode) {
    case GameEngine::MODE_027_ADD_FRAC_WITH_LIKE_DENOMINATOR:
    case GameEngine::MODE_027_SUBTRACT_FRAC_WITH_LIKE_DENOMINATOR:
    case GameEngine::MODE_027_WRITE_FRAC_IN_LOWEST_TERMS:
    case GameEngine::MODE_035_ADD_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_035_SUBTACT_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_038_ADD_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_041_WRITE_FRAC_LOWEST_TERMS:
      // Plain fractions up to denominator 100. Group C has just the first two of these
      // denominators, with positions a pixel further right.
      return group(kGroupA);
    case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_LIKE_DENOM:
    case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
    case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_LIKE_DENOM:
    case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_LIKE_DENOM:
      // Mixed numbers, so `wholeX` is set in both rows.
      return group(kGroupB);
    case GameEngine::MODE_035_ADD_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_035_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_035_MULTIPLY_FRAC_BY_1DIGIT_WHOLE_NUM:
    case GameEngine::MODE_038_ADD_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_038_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_039_MULT_FRACTIONS:
    case GameEngine::MODE_039_DIVIDE_FRACTIONS:
      return group(kGroupC);
    case GameEngine::MODE_035_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_035_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
      return group(kGroupD);
    case GameEngine::MODE_038_ADD_MIXED_NUM_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_038_SUBTRACT_MIXED_NUM_WITH_UNLIKE_DENOM:
      return group(kGroupE);
    case GameEngine::MODE_039_MULT_FRAC_BY_WHOLE_NUM:
    case GameEngine::MODE_039_DIVIDE_FRAC_BY_WHOLE_NUM:
    case GameEngine::MODE_039_DIVIDE_WHOLE_NUM_BY_FRAC:
      // Plain fractions starting at denominator 6. Group G has the same three denominators for
      // mixed numbers.
      return group(kGroupF);
    case GameEngine::MODE_039_MULT_MIXED_NUM_BY_WHOLE_NUM:
    case GameEngine::MODE_039_MULT_MIXED_NUM_BY_FRAC:
    case GameEngine::MODE_039_MULT_MIXED_NUMBERS:
    case GameEngine::MODE_039_DIVIDE_FRAC_AND_MIXED_NUMBERS:
    case GameEngine::MODE_041_MULT_FRAC_AND_MIXED_NUM:
    case GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM:
      return group(kGroupG);
    case GameEngine::MODE_041_ADD_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_041_ADD_FRAC_WITH_UNLIKE_DENOM:
    case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_LIKE_DENOM:
    case GameEngine::MODE_041_SUBTRAC_FRAC_WITH_UNLIKE_DENOM:
      return group(kGroupH);
    case GameEngine::MODE_041_MULT_MIXED_NUM_BY_WHOLE_NUM:
    case GameEngine::MODE_041_DIVIDE_MIXED_NUM_BY_WHOLE_NUM:
      return group(kGroupI);
    default:
      // Covers the modes whose ranges have titles or which have none, as well as unknown ones. The
      // caller then draws a numbered text.
      return {nullptr, 0};
  }
}

// A type button's label: one centred text, and in the dot convention a "-" squeezed into a dot in its gap.
enum class OtherTypes { Nothing, AsType4 };
struct TypeLabels {
  // Font size of the centred text. The dot has its own size, since it is drawn as a separate
  // piece.
  double size;
  // Indexed by type number minus one: result asked, second operand asked, first operand asked,
  // then the pattern made up of question marks.
  PoolString texts[4];
  // Decides what a type number outside 1 to 4 shows: nothing at all, or the fourth text.
  OtherTypes others;
  // One x per text, because the texts are centred and differ in width, which moves the gap. Tables
  // that leave this out get zeros, so a dot can't be placed at exactly x = 0.
  double dotX[4] = {};  ///< all 0: no dot
  // Shared by the four dots. The scale is horizontal and shrinks the "-" to a dot; the size sets
  // how thick it looks.
  double dotY = 0, dotSize = 0, dotScale = 0;
};

}  // namespace

// The bounds of a range: whole numbers for the four basic modes, fractions for the fraction modes, else its number.
void RangeAndTypeButtonRenderer_renderRangeButtonText(RangeAndTypeButtonRenderer, DisplayObject* sprite_,
                                                      int32_t range_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // Read on each draw, so a button drawn after a change of mode gets the new mode's text.
  int32_t mode = s.GAME_MODE();
  switch (mode) {
    case GameEngine::PLUS_MODE:
    case GameEngine::MINUS_MODE:
    case GameEngine::MULTIPLY_MODE:
    case GameEngine::DIVIDE_MODE: {
      // Position equals range number minus one: range 3 takes bounds[2], "50". The order has to
      // agree with the flags of setRanges in the presets.
      const PoolString bounds[] = {"10"_str, "20"_str, "50"_str, "100"_str, "200"_str, "1000"_str};
      // The check keeps the index inside the array. Any other number leaves the sprite without
      // text, and the function returns without falling back to "Range n".
      if (range_ >= 1 && range_ <= 6) s.drawCenteredTextOnSprite(sprite_, cx.str(bounds[range_ - 1]), 60, 1.0);
      return;
    }
    default:
      break;
  }
  FractionGroup fractions = fractionGroupOf(mode);
  if (!fractions.ranges) {
    // For a mode with neither basic bounds nor fractions; range 2 reads "Range 2".
    s.drawCenteredTextOnSprite(sprite_, cx.concat({"Range "_str, range_}), 40, 1.0);
    return;
  }
  // Has to come before the row is taken, since range 0 would index row -1. Range 3 in a group of
  // two rows ends here, with nothing drawn.
  if (range_ < 1 || range_ > fractions.count) return;
  const FractionRange& r = fractions.ranges[range_ - 1];
  // NOTE: the positions suit a button font whose digits are about 18.5 pixels wide at the pieces' size. Where the
  // embedded font's are wider, every piece is squeezed to that width where it stands (position and size kept), or
  // the whole part of a mixed range runs into its fraction.
  constexpr double kPlacedDigitWidth = 18.5, kFieldGutters = 4;
  // The measured width includes the gutters of the text field, 4 pixels in total, which aren't
  // part of the digit. Leaving them in would make the font look wider than it is and squeeze the
  // pieces too much.
  double digitWidth = s.getTextWidth(cx.str("0"_str), kPieceSize) - kFieldGutters;
  // Only ever narrows: a font with digits of 18.5 pixels or less keeps scale 1. A measured 26
  // gives a digit of 22 and a squeeze of 18.5 / 22, about 0.84. A width of zero or less also takes
  // the 1.0 branch, so there is no division by it.
  double squeeze = digitWidth > kPlacedDigitWidth ? kPlacedDigitWidth / digitWidth : 1.0;
  // The squeeze multiplies the horizontal scale alone, so bars shrink along with the digits: at
  // 0.84 a bar scale of 3.5 becomes about 2.94. Draw new pieces through this lambda, or they won't
  // match their neighbours in a wide font.
  auto piece = [&](PoolString text, double x, double y, double scaleX) {
    s.drawTextOnSprite(sprite_, cx.str(text), x, y, kPieceSize, scaleX * squeeze);
  };
  // Traced for group A, range 1: "1" at x 41, its bar at 19 and "10" at 32, the dots at 72, then
  // "9" at 114, its bar at 95 and "10" at 107.
  piece("1"_str, r.firstX, kNumeratorY, 1.0);
  piece("-"_str, r.firstBarX, kBarY, r.barScale);
  piece(r.denominator, r.firstDenominatorX, kDenominatorY, 1.0);
  piece("..."_str, r.dotsX, kDotsY, 1.0);
  // Uses the same text as the last numerator. In group B, range 1 puts "19" at x 110 and again at
  // 148 over "20", which reads as 19 19/20. For plain fractions the zero skips this piece.
  if (r.wholeX != 0) piece(r.last, r.wholeX, kWholeY, 1.0);
  piece(r.last, r.lastX, kNumeratorY, 1.0);
  piece("-"_str, r.lastBarX, kBarY, r.barScale);
  piece(r.denominator, r.lastDenominatorX, kDenominatorY, 1.0);
}

// The task patterns of a type in the device's sign convention: "×" and "÷" in the US one, else a raised dot and ":".
void RangeAndTypeButtonRenderer_renderTypeButtonText(RangeAndTypeButtonRenderer, DisplayObject* sprite_,
                                                     int32_t type_, MethodEnv* env) {
  AotBody cx(env);
  AppSettingsClass s = AppSettingsClass::of(cx);
  // Every value other than the US one takes the dot and colon texts, so a further localisation
  // would get those unless it is handled here.
  bool us = s.mApp().mMathLocalization() == AppSettings::LOCALIZATION_US;
  // The tables are static and built on the first call only. Both conventions therefore exist side
  // by side and `us` picks between them later; an initialiser that used `us` would freeze the
  // setting of the first call.
  static const TypeLabels kPlus{60, {"1+2=?"_str, "1+?=3"_str, "?+2=3"_str, "?+?=?"_str}, OtherTypes::Nothing};
  static const TypeLabels kMinus{60, {"3-2=?"_str, "3-?=1"_str, "?-2=1"_str, "?-?=?"_str}, OtherTypes::Nothing};
  static const TypeLabels kTimes{60, {"2×3=?"_str, "2×?=6"_str, "?×3=6"_str, "?×?=?"_str}, OtherTypes::Nothing};
  // The blank in each text is the gap for the dot, which the second draw puts in. Changing a text
  // or the size of 60 shifts the gap, so the x positions must then be adjusted too: type 1 has its
  // dot at 58, type 3 at 50.
  static const TypeLabels kTimesDot{60, {"2 3=?"_str, "2 ?=6"_str, "? 3=6"_str, "? ?=?"_str}, OtherTypes::Nothing,
                                    {58, 56, 50, 56}, -18, 74, 0.31};
  static const TypeLabels kDivide{45, {"6÷3=?"_str, "6÷?=2"_str, "?÷3=2"_str, "?÷?=?"_str}, OtherTypes::Nothing};
  // The colon is an ordinary character in the text, so no dot positions are given and the second
  // draw is skipped.
  static const TypeLabels kDivideColon{45, {"6:3=?"_str, "6:?=2"_str, "?:3=2"_str, "?:?=?"_str}, OtherTypes::Nothing};
  // Shown for the multiplication facts modes, at 45 where the basic mode uses 60. Type numbers
  // outside 1 to 4 fall back to "?×?=?".
  static const TypeLabels kFacts{45, {"3×2=?"_str, "3×?=6"_str, "?×2=6"_str, "?×?=?"_str}, OtherTypes::AsType4};
  static const TypeLabels kFactsDot{45, {"3 2=?"_str, "3 ?=6"_str, "? 2=6"_str, "? ?=?"_str}, OtherTypes::AsType4,
                                    {65, 65, 61, 65}, 6, 45, 0.42};
  // Letter counterpart of the facts texts, used for fractions, mixed numbers and signed integers,
  // with the same fallback to the fourth text.
  static const TypeLabels kLetters{45, {"a×b=?"_str, "a×?=c"_str, "?×b=c"_str, "?×?=?"_str}, OtherTypes::AsType4};
  static const TypeLabels kLettersDot{45, {"a b=?"_str, "a ?=c"_str, "? b=c"_str, "? ?=?"_str}, OtherTypes::AsType4,
                                      {69, 71, 67, 69}, 6, 45, 0.42};
  // Unlike the multiplication letters, the division ones draw nothing for a type number outside 1
  // to 4.
  static const TypeLabels kLettersDivide{45, {"a÷b=?"_str, "a÷?=c"_str, "?÷b=c"_str, "?÷?=?"_str},
                                         OtherTypes::Nothing};
  static const TypeLabels kLettersColon{45, {"a:b=?"_str, "a:?=c"_str, "?:b=c"_str, "?:?=?"_str},
                                        OtherTypes::Nothing};
  // Each case below sets this and the default branch returns, so it is never null once the switch
  // is over. A new case has to do one or the other, as the pointer is used without a check.
  const TypeLabels* labels = nullptr;
  switch (s.GAME_MODE()) {
    case GameEngine::PLUS_MODE:
      labels = &kPlus;
      break;
    case GameEngine::MINUS_MODE:
      labels = &kMinus;
      break;
    case GameEngine::MULTIPLY_MODE:
      labels = us ? &kTimes : &kTimesDot;
      break;
    case GameEngine::DIVIDE_MODE:
    // Division facts share the texts of the basic mode. Their multiplication counterparts below
    // have a set of their own.
    case GameEngine::MODE_034_DIV_FACTS_TO_12:
      labels = us ? &kDivide : &kDivideColon;
      break;
    case GameEngine::MODE_028_MUL_FACTS_TO_10:
    case GameEngine::MODE_028_MUL_FACTS_TO_12:
      labels = us ? &kFacts : &kFactsDot;
      break;
    case GameEngine::MODE_039_MULT_FRACTIONS:
    case GameEngine::MODE_041_MULT_FRAC_AND_MIXED_NUM:
    case GameEngine::MODE_042_MULTIPLY_INTEGERS:
      labels = us ? &kLetters : &kLettersDot;
      break;
    case GameEngine::MODE_039_DIVIDE_FRACTIONS:
    case GameEngine::MODE_041_DIVIDE_FRAC_AND_MIXED_NUM:
    case GameEngine::MODE_042_DIVIDE_INTEGERS:
      labels = us ? &kLettersDivide : &kLettersColon;
      break;
    default:
      // Modes without texts here get a numbered label, such as "Type 3". It isn't limited to types
      // 1 to 4.
      s.drawCenteredTextOnSprite(sprite_, cx.concat({"Type "_str, type_}), 50, 1.0);
      return;
  }
  int32_t slot = type_ - 1;
  // Type 5 gives slot 4. In the US facts table it is turned into slot 3 and shows "?×?=?", while
  // in the basic multiplication table the function returns with nothing drawn. Either way the
  // index is within 0 to 3 afterwards.
  if (slot < 0 || slot > 3) {
    if (labels->others == OtherTypes::Nothing) return;
    slot = 3;
  }
  s.drawCenteredTextOnSprite(sprite_, cx.str(labels->texts[slot]), labels->size, 1.0);
  // The dot uses the corrected slot, so a fallback to the fourth text also gets the fourth dot
  // position. The exact comparison with 0 works because tables without dots hold the untouched
  // default.
  if (labels->dotX[slot] != 0) {
    s.drawTextOnSprite(sprite_, cx.str("-"_str), labels->dotX[slot], labels->dotY, labels->dotSize, labels->dotScale);
  }
}

}  // namespace qz::abc_app
