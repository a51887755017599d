// The term display and the task rows inside a running application: the glyphs a value is drawn with, the row's
// layout while the child writes and after the answer, and pictures of the longest rows of each family.
#include "TaskWorld.h"

#include <vector>

#include "support/app/AppRun.h"
#include "app/AssetFactory.h"
#include "app/GameView.h"
#include "app/Operand.h"
#include "app/SimleMathTaskManager.h"
#include "app/ThirdGradeBalanceEquationsManager.h"
#include "app/ThirdGradeBalanceEquationsRenderer.h"
#include "app/SimpleMathTaskRenderer.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeRenderer.h"
#include "app/ThirdGradeThreeOperandsManager.h"
#include "app/ThirdGradeThreeOperandsRenderer.h"

#ifdef QZ_APP_BUNDLE_DIR
namespace qz::apptest {
namespace {

using abc_app::as::AppSettingsClass;
using abc_app::as::AssetFactoryClass;
using abc_app::as::Main;
using abc_app::as::Operand;
using abc_app::as::ThirdGradeManager;
using abc_app::as::ThirdGradeThreeOperandsManager;

class TaskDisplaysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { world_ = new TaskWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  static TaskWorld* world_;
};
TaskWorld* TaskDisplaysTest::world_ = nullptr;

// The glyph codes an Operand shows, left to right, read back from its pictures' classes (-1 for a picture of no
// code); each glyph starts where the one before it ends.
std::vector<int32_t> glyphCodes(AotBody& cx, Operand op) {
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  const std::pair<int32_t, ClassClosure*> table[] = {
      {0, a.Img0()},         {1, a.Img1()},          {2, a.Img2()},           {3, a.Img3()},
      {4, a.Img4()},         {5, a.Img5()},          {6, a.Img6()},           {7, a.Img7()},
      {8, a.Img8()},         {9, a.Img9()},          {10, a.ImgQuestion()},   {11, a.ImgPlus()},
      {12, a.ImgMinus()},    {13, a.ImgMultiply()},  {113, a.ImgMultiplyEN()}, {14, a.ImgDivide()},
      {114, a.ImgDivideEN()}, {15, a.ImgEquals()},   {16, a.ImgMinusRed()},   {17, a.ImgMinusGreen()},
      {20, a.Img0W()},       {21, a.Img1W()},        {22, a.Img2W()},         {23, a.Img3W()},
      {24, a.Img4W()},       {25, a.Img5W()},        {26, a.Img6W()},         {27, a.Img7W()},
      {28, a.Img8W()},       {29, a.Img9W()},        {30, a.Img0R()},         {31, a.Img1R()},
      {32, a.Img2R()},       {33, a.Img3R()},        {34, a.Img4R()},         {35, a.Img5R()},
      {36, a.Img6R()},       {37, a.Img7R()},        {38, a.Img8R()},         {39, a.Img9R()},
      {40, a.ImgComma()},    {140, a.ImgDot()},      {41, a.ImgCommaRed()},   {42, a.ImgCommaGreen()},
      {1000, a.ImgBracketLeft()}, {1001, a.ImgBracketRight()},
  };
  std::vector<int32_t> codes;
  ScriptValue o = cx.box(op);
  int32_t n = cx.toInt(getPublic(cx, o, "numChildren"));
  double x = 0;
  for (int32_t i = 0; i < n; ++i) {
    ScriptValue child = callPublic(cx, o, "getChildAt", {intToValue(i)});
    ScriptValue cls = getPublic(cx, child, "constructor");
    int32_t code = -1;
    for (auto [c, k] : table) {
      if (isObjectValue(cls) && valueObject(cls) == k) code = c;
    }
    EXPECT_EQ(cx.toNumber(getPublic(cx, child, "x")), x) << "glyph " << i;
    EXPECT_EQ(cx.toNumber(getPublic(cx, child, "y")), 0) << "glyph " << i;
    x += cx.toNumber(getPublic(cx, child, "width"));
    codes.push_back(code);
  }
  return codes;
}

TEST_F(TaskDisplaysTest, ValuesAreDrawnWithTheGlyphsOfTheirPlacesSignsAndColours) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    main.mMathLocalization(2);
    main.mDecimalLocalization(2);
    using Codes = std::vector<int32_t>;
    Operand op = Operand::make(cx, main);
    EXPECT_TRUE(op.mClear());
    EXPECT_EQ(op.mCurrentColor(), 0);
    struct Row {
      std::function<void()> draw;
      Codes codes;
      int32_t colour;
    };
    const Row rows[] = {
        {[&] { op.setValue(10, -1, -1, -1, -1, -1, false, false, 1, 0); }, {10}, 1},  // a lone question mark
        {[&] { op.setValue(10, 5); }, {10, 5}, 1},
        {[&] { op.setValue(10, 5, -1, -1, -1, -1, false, false, 1); }, {12, 10, 5}, 1},
        {[&] { op.setValue(10, 5, -1, -1, -1, -1, false, true); }, {10, 35}, 3},
        {[&] { op.setValue(15); }, {15}, 1},
        {[&] { op.setIntegerValue(0); }, {0}, 1},
        {[&] { op.setIntegerValue(-47); }, {12, 4, 7}, 1},
        {[&] { op.setIntegerValue(-5, true); }, {16, 25}, 2},
        {[&] { op.setIntegerValue(-5, true, true); }, {16, 25}, 2},
        {[&] { op.setIntegerValue(5, false, false, 0); }, {0, 40, 5}, 1},
        {[&] { op.setIntegerValue(5, false, false, 1); }, {5, 40, 0}, 1},
        {[&] { op.setIntegerValue(5, false, false, -1, 2); }, {0, 0, 5}, 1},
        {[&] { op.setIntegerValue(123456, false, false, -1, 1); }, {0, 1, 2, 3, 4, 5}, 1},
        {[&] { op.setIntegerValue(3, false, false, -1, 0, true, true); }, {1000, 11, 3, 1001}, 1},
        {[&] { op.setIntegerValue(-3, false, false, -1, 0, true, true); }, {1000, 12, 3, 1001}, 1},
        {[&] { op.setIntegerValue(3, false, false, -1, 0, true); }, {1000, 3, 1001}, 1},
        {[&] { op.setValue(7); }, {1000, 7, 1001}, 1},  // the bracket mode stays
        {[&] { op.setFloatValue(0.05); }, {0, 40, 0, 5}, 1},
        {[&] { op.setFloatValue(12.5); }, {1, 2, 40, 5}, 1},
        {[&] { op.setFloatValue(-0.5); }, {12, 0, 40, 5}, 1},
        {[&] { op.setFloatValue(1.0); }, {1}, 1},
        {[&] { op.setFloatValue(0.1 + 0.2); }, {0, 40, 3}, 1},
        {[&] { op.setFloatValue(2.675); }, {2, 40, 6, 7, 5}, 1},
        {[&] { op.setFloatValue(99999); }, {9, 9, 9, 9, 9}, 1},
        {[&] { op.setFloatValue(1234567); }, {10}, 1},  // past the display's six places
        {[&] { op.setIntegerValue(42); op.setLastValueInGreenColor(); }, {34, 32}, 3},
        {[&] { op.setLastValueInRedColor(); }, {24, 22}, 2},
        {[&] { op.clear(); op.setLastValueInNormalColor(); }, {4, 2}, 1},
        {[&] { op.setValue(13); }, {13}, 1},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
      rows[i].draw();
      EXPECT_EQ(glyphCodes(cx, op), rows[i].codes) << "row " << i;
      EXPECT_EQ(op.mCurrentColor(), rows[i].colour) << "row " << i;
      EXPECT_FALSE(op.mClear()) << "row " << i;
    }
    op.clear();
    EXPECT_TRUE(op.mClear());
    EXPECT_EQ(op.mCurrentColor(), 0);
    EXPECT_EQ(cx.toNumber(getPublic(cx, cx.box(op), "width")), 0);
    // The localisations choose the sign pictures at each drawing.
    main.mMathLocalization(1);
    main.mDecimalLocalization(1);
    op.setValue(13);
    EXPECT_EQ(glyphCodes(cx, op), Codes{113});
    op.setValue(14);
    EXPECT_EQ(glyphCodes(cx, op), Codes{114});
    op.setFloatValue(0.5);
    EXPECT_EQ(glyphCodes(cx, op), (Codes{0, 140, 5}));
    main.mMathLocalization(2);
    main.mDecimalLocalization(2);
    // A reduced scale shows the row built at scale 1 smaller; clear keeps the scale.
    AppSettingsClass::of(cx).REDUCED_RENDERING_SCALE(0.8);
    op.setIntegerValue(42);
    EXPECT_DOUBLE_EQ(cx.toNumber(getPublic(cx, cx.box(op), "scaleX")), 0.8);
    EXPECT_DOUBLE_EQ(cx.toNumber(getPublic(cx, cx.box(op), "width")), 2 * 64 * 0.8);
    op.clear();
    EXPECT_DOUBLE_EQ(cx.toNumber(getPublic(cx, cx.box(op), "scaleY")), 0.8);
    AppSettingsClass::of(cx).REDUCED_RENDERING_SCALE(1);
  });
}


double xOf(AotBody& cx, Operand op) { return cx.toNumber(getPublic(cx, cx.box(op), "x")); }
double yOf(AotBody& cx, Operand op) { return cx.toNumber(getPublic(cx, cx.box(op), "y")); }
bool shown(AotBody& cx, Operand op) { return aotValueToBoolean(getPublic(cx, cx.box(op), "visible")); }

// The template row with each hidden term: where the row starts, how the terms move aside while the child
// writes, and where the answer lands (digits and signs are 64 pixels wide).
TEST_F(TaskDisplaysTest, TheRowMakesRoomForTheWritingAndTakesTheAnswerIn) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    ThirdGradeManager m = ThirdGradeManager::make(cx);
    auto r = m.mNativeTaskRenderer();
    auto task = [&](double a, double b, double result, int32_t type) {
      m.mNumOperand1(a);
      m.mNumOperand2(b);
      m.mNumResult(result);
      m.mTaskType(type);
      r.step2HideTask();
      r.step3SetOperatorSign(Operand::PLUS);
      r.step4PrepareConfiguredTaskForDisplay();
      r.step5ShowTask();
    };
    auto write = [&](const char* text, bool right) {
      ScriptValue a = TaskWorld::written(cx, text);
      r.step8SetAnswerValue(TaskWorld::array(a), !right, right);
      r.step9SetFinalPositionAndShowAnswer();
    };
    // The left operand: the child writes in the 350 pixels after x = 50.
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_LEFT_OPERAND);
    EXPECT_EQ(xOf(cx, r.mOperator()), 400);
    EXPECT_EQ(xOf(cx, r.mOperand2()), 464);
    EXPECT_EQ(xOf(cx, r.mEquals()), 528);
    EXPECT_EQ(xOf(cx, r.mResult()), 592);
    for (Operand o : {r.mOperand1(), r.mOperator(), r.mOperand2(), r.mEquals(), r.mResult()}) {
      EXPECT_EQ(yOf(cx, o), 220);
    }
    EXPECT_TRUE(r.mOperand1().mClear());  // shown, but empty: the place the child writes in
    r.step6OnBoardPaint(470);
    EXPECT_EQ(xOf(cx, r.mOperator()), 400);
    r.step6OnBoardPaint(471);
    EXPECT_EQ(xOf(cx, r.mOperator()), 411);
    EXPECT_EQ(xOf(cx, r.mResult()), 603);
    r.step6OnBoardPaint(300);  // never back
    EXPECT_EQ(xOf(cx, r.mOperator()), 411);
    r.step6OnBoardPaint(5000);  // never past the design width
    EXPECT_EQ(xOf(cx, r.mResult()) + 64, 1280);
    r.step6OnBoardPaint(6000);
    EXPECT_EQ(xOf(cx, r.mResult()) + 64, 1280);
    // An answer that fits ends where the operator starts; one wider than the room starts at x = 50 and the
    // row follows it.
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_LEFT_OPERAND);
    write("3", true);
    EXPECT_EQ(xOf(cx, r.mOperand1()), 400 - 64);
    EXPECT_TRUE(shown(cx, r.mOperand1()));
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_LEFT_OPERAND);
    write("123456", false);
    EXPECT_EQ(xOf(cx, r.mOperand1()), 50);
    EXPECT_EQ(xOf(cx, r.mOperator()), 50 + 6 * 64);
    EXPECT_EQ(xOf(cx, r.mResult()), 50 + 9 * 64);
    r.step10HideIncorrectAnswer();
    EXPECT_FALSE(shown(cx, r.mOperand1()));
    EXPECT_EQ(xOf(cx, r.mOperator()), 50 + 6 * 64);  // stays where the answer put it
    // The right operand: 300 pixels after the operator; a narrow answer is centred in the gap.
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 128 + 300);
    write("4", true);
    EXPECT_EQ(xOf(cx, r.mOperand2()), 50 + 128 + (300 - 64) / 2.0);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 128 + 300);
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND);
    write("123456", false);
    EXPECT_EQ(xOf(cx, r.mOperand2()), 50 + 128);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 128 + 384);
    // The result: nothing moves; the answer follows the equals sign.
    task(3, 4, 7, ThirdGradeManager::TASK_TYPE_RESULT);
    r.step6OnBoardPaint(900);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 192);
    write("7", true);
    EXPECT_EQ(xOf(cx, r.mResult()), 50 + 256);
    r.step2HideTask();
  });
}

// A balance equation keeps room for the answer; an answer wider than the room pushes the terms after it aside
// instead of lying over them.
TEST_F(TaskDisplaysTest, BalanceAnswersWiderThanTheirRoomMoveTheRestOfTheRow) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    auto m = abc_app::as::ThirdGradeBalanceEquationsManager::make(cx);
    auto r = m.mNativeTaskRenderer();
    auto task = [&](int32_t hidden) {
      m.mNumLeftOperand1(23);
      m.mNumLeftOperand2(7);
      m.mNumRightOperand1(20);
      m.mNumRightOperand2(10);
      m.mTaskType(hidden);
      r.step2HideTask();
      r.step3SetOperatorSign(Operand::PLUS);
      r.step4PrepareConfiguredTaskForDisplay();
      r.step5ShowTask();
    };
    auto write = [&](const char* text) {
      r.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, text)), false, true);
      r.step9SetFinalPositionAndShowAnswer();
    };
    // The second term hidden: 200 pixels of room after the sign; a short answer is centred in it.
    task(1);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 128 + 64 + 200);
    write("7");
    EXPECT_EQ(xOf(cx, r.mLOperand2()), 50 + 192 + (200 - 64) / 2.0);
    // Six digits are wider than the room: the answer starts after the sign and the rest follows it.
    task(1);
    write("123456");
    EXPECT_EQ(xOf(cx, r.mLOperand2()), 50 + 192);
    EXPECT_EQ(xOf(cx, r.mEquals()), 50 + 192 + 384);
    EXPECT_EQ(xOf(cx, r.mROperand2()), 50 + 192 + 384 + 64 + 128 + 64);
    // The third term the same way; the first right-aligned against its sign, at the left edge at the least.
    task(2);
    write("123456");
    EXPECT_EQ(xOf(cx, r.mROperator()), xOf(cx, r.mROperand1()) + 384);
    task(0);
    write("20");
    EXPECT_EQ(xOf(cx, r.mLOperand1()) + 128, xOf(cx, r.mLOperator()));
    task(0);
    write("123456");
    EXPECT_EQ(xOf(cx, r.mLOperand1()), 50);
    EXPECT_EQ(xOf(cx, r.mLOperator()), 50 + 384);
    // The last term: nothing moves while writing, the answer follows the last sign.
    task(3);
    r.step6OnBoardPaint(1000);
    write("10");
    EXPECT_EQ(xOf(cx, r.mROperand2()), 50 + 128 + 64 + 64 + 64 + 128 + 64);
    r.step2HideTask();
  });
}

// The longest row of each family, with the answer written, as a picture of the exercise screen. A suite of its
// own: each screen is an application of its own, and no other one runs beside it.
TEST(TaskPicturesTest, LongestRowsFitTheDesignWidthOnEveryScreen) {
  struct Screen {
    int w, h;
  };
  for (Screen s : {Screen{1280, 800}, Screen{1280, 960}, Screen{1731, 800}}) {
    TaskWorld screen(7, s.w, s.h);
    ASSERT_TRUE(screen.ready()) << screen.log();
    std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
    auto picture = [&](const char* name, const std::function<void(AotBody&, Main)>& show) {
      screen.run(show);
      screen.tick(2);
      EXPECT_FALSE(screen.writeFrame(std::string("tasks-") + name + "-" + size).empty());
    };
    ThirdGradeManager third;
    ThirdGradeThreeOperandsManager three;
    screen.run([&](AotBody& cx, Main main) {
      third = ThirdGradeManager::make(cx);
      three = ThirdGradeThreeOperandsManager::make(cx);
      // The exercise screen in front, as a level of the third grade shows it.
      TaskWorld::start(cx, main, third, 58, 0);
      main.mGameView().activate(0);
    });
    auto row = [&](AotBody& cx, double a, double b, double result, int32_t sign, int32_t type, const char* answer,
                   bool right, double* rightEdge) {
      third.mNumOperand1(a);
      third.mNumOperand2(b);
      third.mNumResult(result);
      third.mTaskType(type);
      auto r = third.mNativeTaskRenderer();
      r.step2HideTask();
      r.step3SetOperatorSign(sign);
      r.step4PrepareConfiguredTaskForDisplay();
      r.step5ShowTask();
      r.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, answer)), !right, right);
      r.step9SetFinalPositionAndShowAnswer();
      *rightEdge = xOf(cx, r.mResult()) + cx.toNumber(getPublic(cx, cx.box(r.mResult()), "width"));
    };
    double edge = 0;
    picture("subtraction", [&](AotBody& cx, Main) {
      row(cx, 99998, 10001, 89997, Operand::MINUS, 0, "89997", true, &edge);
    });
    EXPECT_LE(edge, 1280) << size;
    picture("left-wrong", [&](AotBody& cx, Main) {
      row(cx, 9000, 9, 81000, Operand::MULTIPLY, 2, "90000", false, &edge);
    });
    EXPECT_LE(edge, 1280) << size;
    picture("decimals", [&](AotBody& cx, Main) {
      row(cx, 9.999, 9.998, 19.997, Operand::PLUS, 1, "9,998", true, &edge);
    });
    EXPECT_LE(edge, 1280) << size;
    picture("three-operands", [&](AotBody& cx, Main main) {
      third.mNativeTaskRenderer().step2HideTask();
      cx.set(cx.box(main.mGameView()), "mTaskManager"_name, cx.box(three));
      cx.set(cx.box(main.mGameView()), "mTaskRenderer"_name, cx.box(three.mNativeTaskRenderer()));
      three.mNumOperand1(999);
      three.mNumOperand2(998);
      three.mNumOperand3(997);
      three.mNumResult(2994);
      auto r = three.mNativeTaskRenderer();
      r.step2HideTask();
      r.step3SetOperatorSign(Operand::PLUS);
      r.step4PrepareConfiguredTaskForDisplay();
      r.step5ShowTask();
      r.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, "2994")), false, true);
      r.step9SetFinalPositionAndShowAnswer();
      edge = xOf(cx, r.mResult()) + cx.toNumber(getPublic(cx, cx.box(r.mResult()), "width"));
    });
    EXPECT_LE(edge, 1280) << size;
  }
}

}  // namespace
}  // namespace qz::apptest
#endif  // QZ_APP_BUNDLE_DIR
