// Compiled bodies of Operand, the term display: glyph pictures laid edge to edge from x = 0.
#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/Main.h"
#include "app/Operand.h"
#include "app/tasks/TaskSupport.h"
#include "vm/core/ValueConversions.h"

#include <cmath>

namespace qz::abc_app {
using namespace as;

namespace {

// The picture class of a glyph code, or null for a code the glyph table does not know.
ClassClosure* glyphClass(AotBody& cx, Main app, int32_t code) {
  // The two notation settings are read from the app on each lookup. A changed setting therefore
  // shows up when the value is next drawn, not in pictures already placed.
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  bool us = app.mMathLocalization() == AppSettings::LOCALIZATION_US;
  bool dot = app.mDecimalLocalization() == AppSettings::DECIMAL_LOCALIZATION_DOT;
  switch (code) {
    case 0: return a.Img0();
    case 1: return a.Img1();
    case 2: return a.Img2();
    case 3: return a.Img3();
    case 4: return a.Img4();
    case 5: return a.Img5();
    case 6: return a.Img6();
    case 7: return a.Img7();
    case 8: return a.Img8();
    case 9: return a.Img9();
    case 10: return a.ImgQuestion();
    case 11: return a.ImgPlus();
    case 12: return a.ImgMinus();
    case 13: return us ? a.ImgMultiplyEN() : a.ImgMultiply();
    case 14: return us ? a.ImgDivideEN() : a.ImgDivide();
    case 15: return a.ImgEquals();
    case 16: return a.ImgMinusRed();
    case 17: return a.ImgMinusGreen();
    // The function coloured leads to these codes: 20 to 29 stand for red digits and 30 to 39 for
    // green ones, whatever the suffixes of the picture names suggest.
    case 20: return a.Img0W();
    case 21: return a.Img1W();
    case 22: return a.Img2W();
    case 23: return a.Img3W();
    case 24: return a.Img4W();
    case 25: return a.Img5W();
    case 26: return a.Img6W();
    case 27: return a.Img7W();
    case 28: return a.Img8W();
    case 29: return a.Img9W();
    case 30: return a.Img0R();
    case 31: return a.Img1R();
    case 32: return a.Img2R();
    case 33: return a.Img3R();
    case 34: return a.Img4R();
    case 35: return a.Img5R();
    case 36: return a.Img6R();
    case 37: return a.Img7R();
    case 38: return a.Img8R();
    case 39: return a.Img9R();
    case 40: return dot ? a.ImgDot() : a.ImgComma();
    case 41: return dot ? a.ImgDotRed() : a.ImgCommaRed();
    case 42: return dot ? a.ImgDotGreen() : a.ImgCommaGreen();
    case 1000: return a.ImgBracketLeft();
    case 1001: return a.ImgBracketRight();
    default: return nullptr;
  }
}

// A place in the colour asked for: digits take +20 in red and +30 in green; other codes keep their picture.
int32_t coloured(int32_t code, bool red, bool green) {
  // Digit 7 becomes 27 in red and 37 in green. The question mark, code 10, and the empty place,
  // -1, pass through unchanged. Red wins if both flags are set.
  if (code < 0 || code > 9) return code;
  return red ? code + 20 : green ? code + 30 : code;
}

}  // namespace

void Operand_ctor(Operand self, Main app_, MethodEnv* env) {
  AotBody cx(env);
  cx.constructSuper(self);
  self.mApp(app_);
}

// Undoes setScale, and setValue depends on it: glyphs are placed by measured width, which must not
// include a scale left by the previous value.
void Operand_resetScale(Operand self, MethodEnv* env) {
  AotBody cx(env);
  cx.set(self, "scaleX"_name, 1);
  cx.set(self, "scaleY"_name, 1);
}

void Operand_setScale(Operand self, MethodEnv* env) {
  AotBody cx(env);
  double scale = AppSettingsClass::of(cx).REDUCED_RENDERING_SCALE();
  // A scale of 1 writes nothing, so this method relies on resetScale having run before it in
  // setValue.
  if (scale != 1) {
    cx.set(self, "scaleX"_name, scale);
    cx.set(self, "scaleY"_name, scale);
  }
}

// Turns a fraction into a whole number plus a separator position and a count of lost zeros. For
// 12.5 it passes 125 with separator position 2. For 0.05 it passes 5 with position 0 and one zero,
// and placeComma adds the leading 0.
void Operand_setFloatValue(Operand self, double value_, bool showInRed_, bool showInGreen_, bool wrapInBrackets_,
                           bool inBracketsStartWithSign_, MethodEnv* env) {
  AotBody cx(env);
  self.mWrapInBrackets(wrapInBrackets_);
  self.mInBracketsStartWithSign(inBracketsStartWithSign_);
  double c = std::fabs(value_);
  // Counts the zeros directly after the separator, which vanish when the fraction is scaled up to
  // a whole number: 0.05 becomes 5 and needs one zero back. The test for 0 comes first, since 0
  // would otherwise match the smallest range and get five.
  int32_t zeros = c == 0           ? 0
                  : c < 0.00001    ? 5
                  : c < 0.0001     ? 4
                  : c < 0.001      ? 3
                  : c < 0.01       ? 2
                  : c < 0.1        ? 1
                                   : 0;
  // -1 means no separator, as placeComma is never called with that position.
  int32_t comma = -1;
  if (c - std::trunc(c) > 0) {
    comma = 0;
    if (c > 1) {
      // Counts the digits before the separator: 12.5 goes to 1.25 and 0.125, two steps, so the
      // separator follows the second place.
      for (double t = c; t > 1; t /= 10) ++comma;
    }
    double e = c;
    for (int32_t k = 1; k <= 6; ++k) {
      // Each round starts again from c instead of multiplying e, so rounding errors do not build
      // up. For 0.05 the first round gives 0.5 and the second 5, where the loop ends.
      e = tasks::fixed(cx, c * std::pow(10.0, k), 6);
      double f = tasks::fixed(cx, e - std::trunc(e), 6);
      if (!(f > 0)) break;
    }
    c = e;
  }
  // NOTE: a magnitude past six places (out of the display's range) reaches setIntegerValue as more than 999999,
  // which shows the question mark.
  double n = std::trunc(c);
  // The limit is applied before the conversion because a 32-bit conversion wraps: 4294967301 would
  // turn into 5 and look like a proper value.
  int32_t whole = n > 2147483647.0 ? 2147483647 : doubleToInt32(n);  // int(NaN) is 0
  self.setIntegerValue(value_ < 0 ? -whole : whole, showInRed_, showInGreen_, comma, zeros, self.mWrapInBrackets(),
                       self.mInBracketsStartWithSign());
}

void Operand_setIntegerValue(Operand self, int32_t value_, bool showInRed_, bool showInGreen_, int32_t commaPosition_,
                             int32_t zeroShift_, bool wrapInBrackets_, bool inBracketsStartWithSign_, MethodEnv*) {
  // The bracket flags go into the object because setValue takes them from there and not as
  // parameters. They stay in force for later recolouring.
  self.mWrapInBrackets(wrapInBrackets_);
  self.mInBracketsStartWithSign(inBracketsStartWithSign_);
  // The 64-bit type is needed for the smallest 32-bit integer, whose positive counterpart does not
  // fit in 32 bits.
  int64_t magnitude = value_ < 0 ? -int64_t(value_) : int64_t(value_);
  int32_t places[6] = {-1, -1, -1, -1, -1, -1};
  if (magnitude > 999999) {
    // Outside the display's range: the question mark rather than a row that drops digits.
    places[0] = Operand::QUESTION;
  } else {
    int32_t digits[6], count = 0;
    // Digits come out last one first and are reversed below: 305 yields 5, 0, 3 and is stored as
    // 3, 0, 5. The loop runs at least once so that 0 still gives one digit.
    do {
      digits[count++] = int32_t(magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    for (int32_t i = 0; i < count; ++i) places[i] = digits[count - 1 - i];
  }
  for (int32_t z = 0; z < zeroShift_; ++z) {
    // Moves all places one to the right and puts a 0 in front: 5 with a shift of 2 becomes 0, 0,
    // 5. Whatever is in the sixth place drops out, so digits and zeros together must not exceed
    // six.
    for (int32_t i = 5; i > 0; --i) places[i] = places[i - 1];
    places[0] = 0;
  }
  self.setValue(places[0], places[1], places[2], places[3], places[4], places[5], showInRed_, showInGreen_,
                value_ < 0 ? 1 : -1, commaPosition_);
}

// Draws the stored value again in another colour, with the bracket flags still held by the object.
// It also works after clear, which leaves the stored parts alone.
void Operand_setLastValueInRedColor(Operand self, MethodEnv*) {
  self.setValue(self.mLastValuePart1(), self.mLastValuePart2(), self.mLastValuePart3(), self.mLastValuePart4(),
                self.mLastValuePart5(), self.mLastValuePart6(), true, false, self.mLastValueNegativeFlag(),
                self.mLastValueCommaPosition());
}

void Operand_setLastValueInGreenColor(Operand self, MethodEnv*) {
  self.setValue(self.mLastValuePart1(), self.mLastValuePart2(), self.mLastValuePart3(), self.mLastValuePart4(),
                self.mLastValuePart5(), self.mLastValuePart6(), false, true, self.mLastValueNegativeFlag(),
                self.mLastValueCommaPosition());
}

// With both colour flags false, setValue falls back to the normal digits, separator and minus
// sign.
void Operand_setLastValueInNormalColor(Operand self, MethodEnv*) {
  self.setValue(self.mLastValuePart1(), self.mLastValuePart2(), self.mLastValuePart3(), self.mLastValuePart4(),
                self.mLastValuePart5(), self.mLastValuePart6(), false, false, self.mLastValueNegativeFlag(),
                self.mLastValueCommaPosition());
}

// All ways of showing a value end here. The parts must be filled from the left with -1 for unused
// ones, since separator positions count slots while the place count covers only filled ones.
void Operand_setValue(Operand self, int32_t part1_, int32_t part2_, int32_t part3_, int32_t part4_, int32_t part5_,
                      int32_t part6_, bool showInRed_, bool showInGreen_, int32_t negativeFlag_,
                      int32_t commaPosition_, MethodEnv* env) {
  AotBody cx(env);
  bool red = showInRed_, green = !red && showInGreen_;
  // 1, 2. The colour and the value, kept for the recolouring operations.
  self.mCurrentColor(red ? Operand::COLOR_RED : green ? Operand::COLOR_GREEN : Operand::COLOR_NORMAL);
  self.mLastValuePart1(part1_);
  self.mLastValuePart2(part2_);
  self.mLastValuePart3(part3_);
  self.mLastValuePart4(part4_);
  self.mLastValuePart5(part5_);
  self.mLastValuePart6(part6_);
  self.mLastValueNegativeFlag(negativeFlag_);
  self.mLastValueCommaPosition(commaPosition_);
  // 3. A fresh row at scale 1, so that the widths read while placing are unscaled.
  cx.call(self, "removeChildren"_name);
  self.resetScale();
  // 4, 5. The place count, and whether the value is a lone question mark.
  const int32_t rest[5] = {part2_, part3_, part4_, part5_, part6_};
  int32_t count = 1;
  for (int32_t p : rest) count += p != -1;
  // A question mark on its own stands for an unknown value, so it gets no minus sign and no
  // separator, though brackets still apply.
  bool loneQuestion = part1_ == Operand::QUESTION && count == 1;
  // The current width of the operand is the x of the next glyph, which lines the pictures up
  // without gaps. An unknown code adds nothing and so leaves no hole.
  auto add = [&](int32_t code) { self.addBitmap(code, tasks::width(cx, self), 0); };
  // 6, 7. Brackets, the plus sign inside them, the minus sign.
  if (self.mWrapInBrackets()) {
    add(Operand::BRACKET_LEFT);
    // Inside brackets, 5 becomes (+5) and a negative value gets its minus sign below instead, so
    // the two signs never appear together.
    if (self.mInBracketsStartWithSign() && negativeFlag_ != 1) add(Operand::PLUS);
  }
  if (negativeFlag_ == 1 && !loneQuestion) {
    add(red ? Operand::MINUS_RED : green ? Operand::MINUS_GREEN : Operand::MINUS);
  }
  // 8 to 10. The places, each followed by the separator where it belongs.
  if (!loneQuestion) self.placeComma(0, commaPosition_, count, red, green);
  add(coloured(part1_, red, green));
  if (!loneQuestion) self.placeComma(1, commaPosition_, count, red, green);
  // Here k is the number of the place just drawn. For 1, 2, 5 with separator position 2, the
  // separator follows the second digit and the row reads 12.5.
  for (int32_t k = 2; k <= 6; ++k) {
    int32_t part = rest[k - 2];
    if (part == -1) continue;
    add(coloured(part, red, green));
    if (!loneQuestion) self.placeComma(k, commaPosition_, count, red, green);
  }
  // 11, 12.
  if (self.mWrapInBrackets()) add(Operand::BRACKET_RIGHT);
  // Scaling comes last, because the placing above needs unscaled widths.
  self.setScale();
}

// setValue calls this before the first place and after each filled one, and only the call whose
// position matches draws anything.
void Operand_placeComma(Operand self, int32_t position_, int32_t commaPosition_, int32_t numRecognizedSigns_,
                        bool showInRed_, bool showInGreen_, MethodEnv* env) {
  AotBody cx(env);
  if (commaPosition_ != position_) return;
  bool red = showInRed_, green = !red && showInGreen_;
  auto add = [&](int32_t code) { self.addBitmap(code, tasks::width(cx, self), 0); };
  // A separator in front of all digits gets a 0 before it, so a lone 5 at position 0 reads 0.5.
  // One after the last digit gets a 0 behind it, so 5 at position 1 reads 5.0.
  if (commaPosition_ == 0) add(coloured(0, red, green));
  add(red ? Operand::COMMA_RED : green ? Operand::COMMA_GREEN : Operand::COMMA);
  if (commaPosition_ == numRecognizedSigns_) add(coloured(0, red, green));
}

void Operand_clear(Operand self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "removeChildren"_name);
  // Stays true until addBitmap next runs. The stored last value is kept, so a recolouring call
  // would bring it back.
  self.mClear(true);
  self.mCurrentColor(0);
}

// A code the glyph table does not know draws nothing.
void Operand_addBitmap(Operand self, int32_t value_, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  // The flag is dropped before the lookup, so even a code without a picture ends the cleared
  // state.
  self.mClear(false);
  ClassClosure* picture = glyphClass(cx, self.mApp(), value_);
  if (!picture) return;
  ScriptValue bitmap = cx.construct(objectToValue(picture));
  cx.set(bitmap, "smoothing"_name, true);
  cx.set(bitmap, "x"_name, x_);
  cx.set(bitmap, "y"_name, y_);
  cx.call(self, "addChild"_name, bitmap);
}

}  // namespace qz::abc_app
