// The fraction families in a running application: thousands of generated tasks per mode and range checked by an
// independent oracle in python, grading from the three fraction boards, the refusal of unknown modes, every row at
// its longest case rendered and kept inside the screen, and each family answering three tasks through the
// exercise screen after the presets switched to one of its modes.
#include "TaskWorld.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "memory/gc/Rooted.h"
#include "app/Fraction.h"
#include "app/FractionTaskManagerBase.h"
#include "app/FractionTaskRendererBase.h"
#include "app/FractionsToNumbersManager.h"
#include "app/FractionsToNumbersRenderer.h"
#include "app/FractionsWholeNumbersManager.h"
#include "app/FractionsWholeNumbersRenderer.h"
#include "app/NumbersToFractionsManager.h"
#include "app/NumbersToFractionsRenderer.h"
#include "app/Operand.h"
#include "app/RangeAndTypeButtonRenderer.h"
#include "app/ThirdGradeFractionsManager.h"
#include "app/ThirdGradeFractionsRenderer.h"
#include "app/ThirdGradeSimpleFractionsManager.h"
#include "app/ThirdGradeSimpleFractionsRenderer.h"
#include "app/ThreeFractionsManager.h"
#include "app/ThreeFractionsRenderer.h"
#include "support/app/AppRun.h"
#include "vm/core/String.h"

#ifdef QZ_APP_BUNDLE_DIR
namespace qz::apptest {
namespace {

using namespace abc_app::as;

// One start of the application for the whole file, in the trainer: a right answer waits for the next-task timer,
// so that what it left can be read.
class FractionTasksTest : public ::testing::Test {
 protected:
  // Runs once before the first test, so all tests of the suite share one application. Settings,
  // the open board and the view's flags carry over from one test to the next, which is why the
  // tests put back what they changed at their end.
  static void SetUpTestSuite() {
    world_ = new TaskWorld(20261229);
    world_->run([](AotBody& cx, Main) { AppSettingsClass::of(cx).enableTrainer(); });
  }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  // Owned by the suite: made in SetUpTestSuite, deleted and set to null in TearDownTestSuite. Each
  // test asks ready() first, because a world that did not start would make its other checks
  // meaningless.
  static TaskWorld* world_;
};
TaskWorld* FractionTasksTest::world_ = nullptr;

// These numbers go into mCurrentFracBoard; the tests write 0 there when no board is open.
constexpr uint32_t kTop = 1, kBottom = 2, kLeft = 3;  // the exercise screen's fraction boards

// Numerator, denominator, whole part, in that order, which the oracle's input lines depend on.
// Seventeen significant digits bring a double back exactly, so the oracle judges the very values
// that were generated. Three numbers of at most 24 characters each, two spaces and the closing
// zero make 75, well inside the buffer.
std::string fractionText(Fraction f) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g", f.mValueTop(), f.mValueBottom(), f.mValueLeft());
  return buf;
}

// ---- The oracle ----

TEST_F(FractionTasksTest, GeneratedTasksAgreeWithAnIndependentOracle) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  std::string path = world.dir() + "/fraction_tasks.txt";
  std::ofstream out(path);
  // One task becomes one line of 18 columns: eight for the family and its settings, three for each
  // of the fractions l, r and s, and the plain number last. A family without some column still
  // fills it with 0, false or `none`, so the columns keep their places for the oracle.
  auto line = [&](const char* family, int mode, int range, int type, int taskType, bool withLeft, int sign,
                  bool swap, Fraction l, Fraction r, Fraction s, double num) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %d %d %d %d %d %d %d ", family, mode, range, type, taskType, int(withLeft),
                  sign, int(swap));
    char tail[40];
    std::snprintf(tail, sizeof tail, " %.17g\n", num);
    out << buf << fractionText(l) << ' ' << fractionText(r) << ' ' << fractionText(s) << tail;
  };
  world.run([&](AotBody& cx, Main main) {
    // Fills the slots of fractions that a family does not have; it is written as "0 1 0".
    Fraction none = Fraction::make(cx, 0, 1, 0);
    // Calls the body once for each range. The range goes into the game engine before the body
    // runs, so that both the set-up of the mode and the generation inside it work under that
    // range.
    auto ranges = [&](auto each) {
      // Range 4 stands for every index past the four that the modes tell apart.
      for (int range = 0; range < 5; ++range) {
        main.mGameEngine().mGameTaskRange(range);
        each(range);
      }
    };
    ThirdGradeFractionsManager like = ThirdGradeFractionsManager::make(cx);
    ranges([&](int range) {
      for (int mode : {83, 84}) {
        TaskWorld::start(cx, main, like, mode, 0);
        for (int i = 0; i < 100; ++i) {
          like.step3GenerateTask();
          // Whether there is a whole-part input and which sign is shown are read from the
          // renderer, so they have to be fetched after step3GenerateTask, together with the
          // fractions of the same task.
          ThirdGradeFractionsRenderer r = like.mNativeTaskRenderer();
          line("tgf", mode, range, 0, 0, r.mWithLeftInput(), r.mOperator().mLastValuePart1(), false,
               like.mLOperandFraction(), like.mROperandFraction(), like.mResultFraction(), 0);
        }
      }
    });
    ThirdGradeSimpleFractionsManager lowest = ThirdGradeSimpleFractionsManager::make(cx);
    ranges([&](int range) {
      for (int mode : {85, 186}) {
        TaskWorld::configure(main, lowest, mode, 0);
        // The first mode at range 0 gets 400 tasks and the nine other combinations 60 each, 940
        // lines in all.
        for (int i = 0; i < (range == 0 && mode == 85 ? 400 : 60); ++i) {
          lowest.step3GenerateTask();
          line("simple", mode, range, 0, 0, false, 0, false, lowest.mLeftFraction(), lowest.mRightFraction(), none, 0);
        }
      }
    });
    ThreeFractionsManager three = ThreeFractionsManager::make(cx);
    const int threeModes[] = {132, 133, 134, 135, 136, 137, 138, 139, 140, 160, 161, 162, 163, 164, 165, 167, 168,
                              170, 172, 173, 176, 177, 187, 188, 189, 190, 191, 193};
    ranges([&](int range) {
      for (int mode : threeModes) {
        // Types 0, 1 and 2 name the hidden term: the result, the right operand, the left operand.
        // Type 3 gets 30 tasks, as many as the other three together.
        for (int type : {0, 1, 2, 3}) {
          TaskWorld::configure(main, three, mode, type);
          for (int i = 0; i < (type == 3 ? 30 : 10); ++i) {
            three.step3GenerateTask();
            ThirdGradeFractionsRenderer r = three.mNativeTaskRenderer();
            // Both types are written: the one asked for and the one the manager holds for this
            // task. The oracle can then relate the two when they differ.
            line("three", mode, range, type, three.mTaskType(), r.mWithLeftInput(), r.mOperator().mLastValuePart1(),
                 false, three.mLOperandFraction(), three.mROperandFraction(), three.mResultFraction(), 0);
          }
        }
      }
    });
    FractionsWholeNumbersManager byWhole = FractionsWholeNumbersManager::make(cx);
    ranges([&](int range) {
      for (int mode : {141, 169, 171, 174, 175, 192, 194}) {
        TaskWorld::configure(main, byWhole, mode, 0);
        for (int i = 0; i < 50; ++i) {
          byWhole.step3GenerateTask();
          FractionsWholeNumbersRenderer r = byWhole.mNativeTaskRenderer();
          // The second operand is a whole number here, so it travels in the last column and the
          // right fraction's slot stays `none`. The swap flag goes along because it tells on which
          // side of the sign the whole number stands.
          line("fwn", mode, range, 0, 0, r.mWithLeftInput(), r.mOperator().mLastValuePart1(),
               byWhole.mSwapOperatorsOrder(), byWhole.mLOperandFraction(), none, byWhole.mResultFraction(),
               byWhole.mNumOperand2());
        }
      }
    });
    NumbersToFractionsManager toFraction = NumbersToFractionsManager::make(cx);
    ranges([&](int range) {
      for (int mode : {89, 145, 158}) {
        TaskWorld::configure(main, toFraction, mode, 0);
        for (int i = 0; i < 50; ++i) {
          toFraction.step3GenerateTask();
          // The decimal to convert is the last column and the expected fraction the third one;
          // both operand slots stay empty.
          line("ntf", mode, range, 0, 0, toFraction.mNativeTaskRenderer().mWithLeftInput(), 0, false, none, none,
               toFraction.mResultFraction(), toFraction.mNumOperand());
        }
      }
    });
    FractionsToNumbersManager toDecimal = FractionsToNumbersManager::make(cx);
    ranges([&](int range) {
      for (int mode : {124, 146, 147, 159, 195}) {
        TaskWorld::configure(main, toDecimal, mode, 0);
        for (int i = 0; i < 50; ++i) {
          toDecimal.step3GenerateTask();
          // The mirror of the family before: the fraction to convert stands in the first slot and
          // the expected decimal in the last column.
          line("ftn", mode, range, 0, 0, false, 0, false, toDecimal.mLOperandFraction(), none, none,
               toDecimal.mNumResult());
        }
      }
    });
  });
  // Closing flushes the stream. The python process opens the file by its path, so lines still in
  // the buffer would be missing from its input.
  out.close();
  std::string report;
  // The error output is joined to the normal one, so that a python traceback ends up in the report
  // and is printed with a failed check. The quotes keep a path with spaces in one argument.
  FILE* p = popen(("python3 '" QZ_FRACTION_TASKS_ORACLE "' '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  // Reads until the end of the output before pclose, so the script can write all of its report
  // without meeting a closed pipe.
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) report.append(buf, k);
  // pclose hands back the wait status, which is 0 only when the process ended normally with exit
  // code 0.
  EXPECT_EQ(pclose(p), 0) << report;
  // An exit code of 0 alone would also come from a script that ended without looking at a task;
  // the summary line has to be there too.
  EXPECT_NE(report.find("tasks checked"), std::string::npos) << report;
}

// ---- Grading ----

// One written part: the board and what the child wrote there ("?" for writing that was not recognised).
struct Part {
  uint32_t board;
  // Not owned. It points to a literal or into the `texts` vector filled by partsOf, and that
  // storage has to outlive the part.
  const char* text;
};

// The question mark is turned into an answer holding Operand::QUESTION instead of going through
// TaskWorld::written. The std::string makes the comparison one of characters, not of pointers.
ScriptValue writtenPart(AotBody& cx, const char* text) {
  if (std::string(text) == "?") return TaskWorld::answer(cx, {Operand::QUESTION});
  return TaskWorld::written(cx, text);
}

// Writes the parts on their boards, each read by the display as the screen hands it over; whether the display
// took the answer at once, and, when it did not, what closing the boards makes of it.
struct Verdict {
  // accepted implies graded: an answer taken at once counts as right. The pair false and true
  // would mean an answer found right only when the boards were closed.
  bool accepted, graded;
};

// A template because the families' displays have different types, while the manager is reached
// through its base. The caller has to clear the answer flags and prepare the display first: with
// mCurrentTaskCompleted still set from an earlier row, the loop would stop after the first part
// and report the row as accepted.
template <class R>
Verdict writeParts(AotBody& cx, GameView gv, R display, FractionTaskManagerBase m, std::initializer_list<Part> parts) {
  for (const Part& p : parts) {
    // The board is chosen before the writing is handed over, since the answer itself does not say
    // which part of the fraction it belongs to.
    gv.mCurrentFracBoard(p.board);
    display.step8SetAnswerValue(TaskWorld::array(writtenPart(cx, p.text)), false, false);
    // Once the answer is taken the remaining parts are not written, as a child could not go on
    // writing on a finished task either.
    if (m.mCurrentTaskCompleted()) break;
  }
  gv.mCurrentFracBoard(0);
  if (m.mCurrentTaskCompleted()) return {true, true};
  // An empty array brings no new writing, so the call judges what the boards have collected so
  // far.
  return {false, m.step4ProcessAnswer(TaskWorld::array(cx.newArray()))};
}

// Expected fractions are set by hand on started tasks, so that each row tests grading alone and
// not the generator. Each family goes through the same steps per row: set the hidden value, clear
// the flags, prepare the display, write, compare, stop the timer.
TEST_F(FractionTasksTest, FractionAnswersAreGradedFromTheThreeBoards) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    GameView gv = main.mGameView();
    ThirdGradeFractionsManager like = ThirdGradeFractionsManager::make(cx);
    TaskWorld::start(cx, main, like, 83, 0);
    // The timer is stopped here and after each graded row. If it ran out, the next task would
    // replace the values set by hand.
    cx.call(gv.mShowNextTaskTimer(), "reset"_name);
    struct Row {
      // The value is left + top / bottom: 1, 4, 1 stands for 1 1/4, which the rows below also
      // accept as 5/4.
      double top, bottom, left;  // the expected result
      // The lists stay alive as long as the array because the rows are aggregates initialised in
      // place. With a constructor in Row, the arrays behind the lists would be gone at the end of
      // each initialiser.
      std::initializer_list<Part> parts;
      bool accepted, right;
    };
    // By value, in any form: the sum's own form, unreduced, improper, mixed, a whole part alone.
    const Row rows[] = {
        {1, 2, 0, {{kTop, "2"}, {kBottom, "4"}}, true, true},
        {1, 2, 0, {{kTop, "1"}, {kBottom, "2"}}, true, true},
        {1, 2, 0, {{kTop, "2"}, {kBottom, "3"}}, false, false},
        {1, 2, 0, {{kTop, "1"}, {kBottom, "0"}}, false, false},  // a denominator of 0 is never right
        {1, 4, 1, {{kTop, "5"}, {kBottom, "4"}}, true, true},
        {1, 4, 1, {{kLeft, "1"}, {kTop, "1"}, {kBottom, "4"}}, true, true},
        {1, 4, 1, {{kLeft, "2"}, {kTop, "1"}, {kBottom, "4"}}, false, false},
        {0, 4, 1, {{kLeft, "1"}}, true, true},                      // 1/2 + 1/2: the whole part alone
        {1, 4, 1, {{kLeft, "1"}, {kTop, "1"}}, false, false},       // no denominator: nothing graded
        {1, 2, 0, {{kTop, "?"}, {kBottom, "2"}}, false, false},     // an unreadable part blocks everything
        {1, 2, 0, {{kTop, "?"}, {kTop, "1"}, {kBottom, "2"}}, true, true},  // written again
    };
    // The result is replaced before step4PrepareConfiguredTaskForDisplay, which sets the display
    // up anew for it; clearing the flags makes the manager forget the parts of the row before.
    for (const Row& r : rows) {
      like.mResultFraction(Fraction::make(cx, r.top, r.bottom, r.left));
      like.clearAnswerFlags();
      like.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
      Verdict v = writeParts(cx, gv, like.mNativeTaskRenderer(), like, r.parts);
      std::string where = std::to_string(r.left) + " " + std::to_string(r.top) + "/" + std::to_string(r.bottom);
      // The two columns agree in each of these rows: a right answer is taken as soon as its last
      // part is written, and none becomes right only when the boards close.
      EXPECT_EQ(v.accepted, r.accepted) << where;
      EXPECT_EQ(v.graded, r.right) << where;
      cx.call(gv.mShowNextTaskTimer(), "reset"_name);
    }
    // A red part turns back to the normal colour when another part is written again.
    like.mResultFraction(Fraction::make(cx, 1, 2, 0));
    like.clearAnswerFlags();
    like.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
    // 2/3 against the expected 1/2: both parts are in, so closing the boards grades the answer as
    // wrong and colours it red.
    writeParts(cx, gv, like.mNativeTaskRenderer(), like, {{kTop, "2"}, {kBottom, "3"}});
    EXPECT_EQ(like.mNativeTaskRenderer().mResFracTopOperand().mCurrentColor(), Operand::COLOR_RED);
    gv.mCurrentFracBoard(kBottom);
    like.mNativeTaskRenderer().step10HideIncorrectAnswer();
    EXPECT_EQ(like.mNativeTaskRenderer().mResFracTopOperand().mCurrentColor(), Operand::COLOR_NORMAL);
    // The denominator that was taken back no longer counts as entered, so the fraction is
    // incomplete again until it is rewritten.
    EXPECT_FALSE(like.mCurrentAnswerBottomEntered());
    // Taking the numerator back leaves a whole part that is the answer: graded at once.
    like.mResultFraction(Fraction::make(cx, 0, 3, 2));
    like.clearAnswerFlags();
    like.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
    // The numerator has to come first. A 2 on the whole-part board alone is already the full
    // answer to 2 0/3 and would be taken at once, before there was a numerator to take back.
    writeParts(cx, gv, like.mNativeTaskRenderer(), like, {{kTop, "1"}, {kLeft, "2"}});
    EXPECT_FALSE(like.mCurrentTaskCompleted());
    gv.mCurrentFracBoard(kTop);
    like.mNativeTaskRenderer().step10HideIncorrectAnswer();
    EXPECT_TRUE(like.mCurrentTaskCompleted());
    cx.call(gv.mShowNextTaskTimer(), "reset"_name);

    // Lowest terms: only the exact reduced form.
    ThirdGradeSimpleFractionsManager lowest = ThirdGradeSimpleFractionsManager::make(cx);
    TaskWorld::start(cx, main, lowest, 85, 0);
    struct LowestRow {
      const char *top, *bottom;
      bool right;
    };
    // The task is 4/8. 2/4 has the same value but can still be reduced, 4/8 is the task copied
    // back, and 1/3 has the right numerator over a wrong denominator.
    const LowestRow lowestRows[] = {{"1", "2", true}, {"2", "4", false}, {"4", "8", false}, {"1", "3", false}};
    for (const LowestRow& r : lowestRows) {
      lowest.mLeftFraction(Fraction::make(cx, 4, 8, 0));
      lowest.mRightFraction(Fraction::make(cx, 1, 2, 0));
      // This family is followed step by step instead of through writeParts: its two flags are
      // cleared one by one, and whether the answer was taken is read from the view's
      // mCurrentTaskCorrectlyAndwered.
      lowest.mCurrentAnswerTopEntered(false);
      lowest.mCurrentAnswerBottomEntered(false);
      ThirdGradeSimpleFractionsRenderer d = lowest.mNativeTaskRenderer();
      d.step4PrepareConfiguredTaskForDisplay();
      gv.mCurrentTaskCorrectlyAndwered(false);
      gv.mCurrentFracBoard(kTop);
      d.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, r.top)), false, false);
      EXPECT_FALSE(gv.mCurrentTaskCorrectlyAndwered()) << "the numerator alone is never taken";
      gv.mCurrentFracBoard(kBottom);
      d.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, r.bottom)), false, false);
      gv.mCurrentFracBoard(0);
      EXPECT_EQ(lowest.step4ProcessAnswer(TaskWorld::array(cx.newArray())), r.right) << r.top << "/" << r.bottom;
      // The colour belongs to the fraction as a whole. For 1/3 the numerator is red although 1 is
      // the right numerator, because the denominator is wrong.
      EXPECT_EQ(d.mRFracTopOperand().mCurrentColor(), r.right ? Operand::COLOR_GREEN : Operand::COLOR_RED);
      gv.mCurrentTaskCorrectlyAndwered(false);
      cx.call(gv.mShowNextTaskTimer(), "reset"_name);
    }

    // Three fractions: the hidden one, by value; a whole number hidden answers with the whole part.
    ThreeFractionsManager three = ThreeFractionsManager::make(cx);
    TaskWorld::start(cx, main, three, 136, 1);
    struct ThreeRow {
      // 0 hides the result, 1 the right operand, 2 the left one; top, bottom and left describe
      // that hidden term.
      int32_t type;
      double top, bottom, left;
      std::initializer_list<Part> parts;
      bool right;
    };
    // By value, 2/6 is right for 1/3 and 11/6 for 1 5/6, since 1 * 6 + 5 = 11. The fraction 2 0/5
    // is a whole number, so its row writes the whole part alone.
    const ThreeRow threeRows[] = {
        {1, 1, 3, 0, {{kTop, "2"}, {kBottom, "6"}}, true},
        {2, 3, 4, 0, {{kTop, "3"}, {kBottom, "5"}}, false},
        {0, 0, 5, 2, {{kLeft, "2"}}, true},
        {0, 0, 5, 2, {{kLeft, "3"}}, false},
        {0, 5, 6, 1, {{kTop, "11"}, {kBottom, "6"}}, true},
    };
    for (const ThreeRow& r : threeRows) {
      // The type is forced before the display is prepared, because it decides which of the three
      // terms takes the writing. Only the hidden term is replaced; the other two stay those of the
      // started task and need not fit it arithmetically.
      three.mTaskType(r.type);
      Fraction f = Fraction::make(cx, r.top, r.bottom, r.left);
      if (r.type == 0) three.mResultFraction(f);
      if (r.type == 1) three.mROperandFraction().setFration(r.top, r.bottom, r.left);
      if (r.type == 2) three.mLOperandFraction().setFration(r.top, r.bottom, r.left);
      three.clearAnswerFlags();
      three.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
      Verdict v = writeParts(cx, gv, three.mNativeTaskRenderer(), three, r.parts);
      EXPECT_EQ(v.graded, r.right) << "type " << r.type << " " << r.top << "/" << r.bottom;
      cx.call(gv.mShowNextTaskTimer(), "reset"_name);
    }

    // A task without a whole-part input hides the whole-part button an earlier task of the level showed.
    gv.mDontEnableFracInputButtonsOnStep5(false);
    // The order matters: the pass with a whole part leaves its button visible, so the second pass
    // shows that step5ShowTask really hides it.
    for (bool withLeft : {true, false}) {
      three.mNativeTaskRenderer().mWithLeftInput(withLeft);
      three.mNativeTaskRenderer().step5ShowTask();
      EXPECT_EQ(cx.get(cx.box(gv.mBtnFracInputLeft()), "visible"_name) == kTrueValue, withLeft);
      EXPECT_EQ(cx.get(cx.box(gv.mBtnFracInputTop()), "visible"_name), kTrueValue);
    }

    // Decimals as fractions: any value-equal form; the whole part alone only for a whole number.
    NumbersToFractionsManager toFraction = NumbersToFractionsManager::make(cx);
    TaskWorld::start(cx, main, toFraction, 89, 0);
    struct DecimalRow {
      double top, bottom, left;
      std::initializer_list<Part> parts;
      bool right;
    };
    // 3 50/100 may be written as 3 1/2, as 7/2 or as it stands. A whole part of 0 in front of
    // 7/100 does no harm. 1/14 is about 0.0714 and must fail against 0.07, so being close is not
    // enough.
    const DecimalRow decimalRows[] = {
        {50, 100, 3, {{kLeft, "3"}, {kTop, "1"}, {kBottom, "2"}}, true},
        {50, 100, 3, {{kTop, "7"}, {kBottom, "2"}}, true},
        {50, 100, 3, {{kLeft, "3"}, {kTop, "50"}, {kBottom, "100"}}, true},
        {50, 100, 3, {{kLeft, "3"}}, false},
        {7, 100, 0, {{kTop, "7"}, {kBottom, "100"}}, true},
        {7, 100, 0, {{kLeft, "0"}, {kTop, "7"}, {kBottom, "100"}}, true},
        {7, 100, 0, {{kTop, "1"}, {kBottom, "14"}}, false},
    };
    for (const DecimalRow& r : decimalRows) {
      toFraction.mResultFraction().setFration(r.top, r.bottom, r.left);
      toFraction.clearAnswerFlags();
      toFraction.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
      Verdict v = writeParts(cx, gv, toFraction.mNativeTaskRenderer(), toFraction, r.parts);
      EXPECT_EQ(v.graded, r.right) << r.left << " " << r.top << "/" << r.bottom;
      cx.call(gv.mShowNextTaskTimer(), "reset"_name);
    }

    // Fractions as decimals: the written number, comma and all.
    FractionsToNumbersManager toDecimal = FractionsToNumbersManager::make(cx);
    TaskWorld::start(cx, main, toDecimal, 124, 0);
    struct NumberRow {
      double top, bottom, left;
      const char* text;
      bool right;
    };
    // "0,7" is a result cut short, "15" is 1,5 with the comma lost, and "0,07" needs the zero
    // after the comma to be kept.
    const NumberRow numberRows[] = {
        {3, 4, 0, "0,75", true}, {3, 4, 0, "0,7", false}, {1, 2, 1, "1,5", true}, {1, 2, 1, "15", false},
        {7, 100, 0, "0,07", true},
    };
    for (const NumberRow& r : numberRows) {
      toDecimal.mLOperandFraction().setFration(r.top, r.bottom, r.left);
      // The expected decimal is worked out from the same three numbers, for example 1 + 1 / 2 =
      // 1.5, and set by hand because changing the operand alone leaves the manager's result as it
      // was.
      toDecimal.mNumResult(r.left + r.top / r.bottom);
      // The answer is one number, so it goes straight to the manager without a board.
      EXPECT_EQ(toDecimal.step4ProcessAnswer(TaskWorld::array(TaskWorld::written(cx, r.text))), r.right) << r.text;
    }
    // Nothing of these rows stays on the screen for the tests after.
    like.mNativeTaskRenderer().step2HideTask();
    lowest.mNativeTaskRenderer().step2HideTask();
    three.mNativeTaskRenderer().step2HideTask();
    toFraction.mNativeTaskRenderer().step2HideTask();
    toDecimal.mNativeTaskRenderer().step2HideTask();
    // The flag belongs to the shared view. The test that plays through the exercise screen expects
    // it to be down before each task.
    gv.mCurrentTaskCorrectlyAndwered(false);
  });
  // The rows compare values only; a script error that merely reached the log would go unnoticed
  // without this check.
  EXPECT_EQ(world.log().find("Error #"), std::string::npos) << world.log();
}

// A mode that a family does not know has to end in a log line under the family's name, and the
// start has to return so that the next family can be tried.
TEST_F(FractionTasksTest, UnknownModesAreRefusedWithALogLine) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    main.mGameEngine().mGameTaskRange(0);
    TaskWorld::start(cx, main, ThirdGradeFractionsManager::make(cx), 9999, 0);
    TaskWorld::start(cx, main, ThirdGradeSimpleFractionsManager::make(cx), 9999, 0);
    TaskWorld::start(cx, main, ThreeFractionsManager::make(cx), 9999, 3);
    TaskWorld::start(cx, main, FractionsWholeNumbersManager::make(cx), 9999, 0);
    TaskWorld::start(cx, main, NumbersToFractionsManager::make(cx), 9999, 0);
    TaskWorld::start(cx, main, FractionsToNumbersManager::make(cx), 9999, 0);
  });
  for (const char* family : {"ThirdGradeFractionsManager", "ThirdGradeSimpleFractionsManager", "ThreeFractionsManager",
                             "FractionsWholeNumbersManager", "NumbersToFractionsManager", "FractionsToNumbersManager"}) {
    // The log is the one of the whole run, shared with the other tests. Mode 9999 is used only in
    // this test, so a match can come only from the starts above.
    EXPECT_NE(world.log().find(std::string(family) + ": no tasks for mode 9999"), std::string::npos) << family << "\n"
                                                                                                     << world.log();
  }
}

// ---- Layout ----

double num(AotBody& cx, ScriptObject* o, const char* name) { return cx.toNumber(getPublic(cx, cx.box(o), name)); }

TEST_F(FractionTasksTest, TheAnswerBarAndItsButtonsStandWhereTheRowSays) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    GameView gv = main.mGameView();
    AppSettingsClass settings = AppSettingsClass::of(cx);
    ThreeFractionsManager three = ThreeFractionsManager::make(cx);
    TaskWorld::start(cx, main, three, 134, 0);
    ThirdGradeFractionsRenderer r = three.mNativeTaskRenderer();
    // The same three buttons serve all rows below; preparing the display moves them, so their
    // positions are read again for each row.
    ScriptObject *left = gv.mBtnFracInputLeft(), *top = gv.mBtnFracInputTop(), *bottom = gv.mBtnFracInputBottom();
    // The buttons centred on the numerator's and denominator's lines while they fit (103 < 131 - 15), 7 from
    // the bar when a smaller scale makes the line too short; the row's top by the game kind.
    struct Row {
      double scale;
      bool mathShot, withLeft;
      // topGap runs from the top of the numerator's button to the top of the bar, bottomGap from
      // the lower edge of the bar to the denominator's button. With a button of 103, 117 leaves 14
      // free above the bar and 110 leaves 7, the same as below it. barFromButton is the bar's
      // distance from the whole-part button's left edge, 0 when the row has no whole part.
      double rowTop, topGap, bottomGap, barFromButton;
    };
    const Row rows[] = {
        {1, true, true, 250, 117, 14, 118},
        {1, false, true, 310, 117, 14, 118},
        {0.8, true, true, 250, 110, 7, 118},
        {1, true, false, 250, 117, 14, 0},
    };
    for (const Row& row : rows) {
      // The settings have to be in place before the display is prepared, since the row is laid out
      // during that step.
      settings.REDUCED_RENDERING_SCALE(row.scale);
      settings.USE_MATH_SHOT(row.mathShot);
      three.mTaskType(0);
      three.mLOperandFraction().setFration(1, 3, 2);
      three.mROperandFraction().setFration(1, 3, 0);
      three.mResultFraction(Fraction::make(cx, 2, 3, 2));
      r.mWithLeftInput(row.withLeft);
      r.step4PrepareConfiguredTaskForDisplay();
      ScriptObject* bar = r.mResFracSeparator();
      double barY = num(cx, bar, "y"), barH = num(cx, bar, "height");
      std::string where = "scale " + std::to_string(row.scale) + (row.withLeft ? " with" : " without") + " whole part";
      EXPECT_EQ(r.TASK_POSITION_TOP(), row.rowTop) << where;
      EXPECT_EQ(num(cx, r.mLFracLeftOperand().raw(), "x"), 50) << where;
      // Positions are kept in twentieths of a pixel: within one of them.
      EXPECT_NEAR(barY - num(cx, top, "y"), row.topGap, 0.051) << where;
      // Measured from the bar's lower edge, hence y plus height. 0.051 is one twentieth of a
      // pixel, 0.05, with a little over for the error of the subtraction.
      EXPECT_NEAR(num(cx, bottom, "y") - (barY + barH), row.bottomGap, 0.051) << where;
      // Exact but for the rounding of the two places' sum: a test before may have left a place off the grid.
      EXPECT_NEAR(num(cx, bar, "x") - num(cx, left, "x"), row.barFromButton, 1e-9) << where;
    }
    // Back to the values the other tests work with; the settings object belongs to the shared
    // application.
    settings.REDUCED_RENDERING_SCALE(1);
    settings.USE_MATH_SHOT(false);
    // A numerator written on a hidden left fraction widens its bar and pushes the rest of the row clear of the
    // numerator's button.
    three.mTaskType(2);
    r.mWithLeftInput(true);
    three.clearAnswerFlags();
    r.step4PrepareConfiguredTaskForDisplay();
    r.step5ShowTask();
    // Taken after the task is shown and before the numerator is written, so that the shift
    // measured below comes from the writing alone.
    double signBefore = num(cx, r.mOperator().raw(), "x");
    gv.mCurrentFracBoard(kTop);
    r.step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, "123456")), false, false);
    gv.mCurrentFracBoard(0);
    double numeratorRight = num(cx, r.mLFracTopOperand().raw(), "x") + num(cx, r.mLFracTopOperand().raw(), "width");
    EXPECT_EQ(num(cx, top, "x"), numeratorRight);
    EXPECT_GE(num(cx, r.mLFracSeparator(), "width"), num(cx, r.mLFracTopOperand().raw(), "width"));
    EXPECT_GT(num(cx, r.mOperator().raw(), "x"), signBefore);
    // The numerator's button starts at the right edge of the number and is 103 wide; the sign may
    // not begin before the button ends.
    EXPECT_GE(num(cx, r.mOperator().raw(), "x"), num(cx, top, "x") + 103);
    // The equals sign has to stay to the right of the second fraction, which shows that the row
    // moved as a whole and not just its sign.
    EXPECT_GT(num(cx, r.mEquals().raw(), "x"), num(cx, r.mRFracSeparator(), "x"));
    r.step2HideTask();
  });
}

// ---- Rows at their longest ----

TEST_F(FractionTasksTest, EveryRowFitsTheScreenAtItsLongestCase) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  // The name has two uses: it names the written frame, and the loop below compares it to tell the
  // decimal family from those answered on boards.
  struct Case {
    const char* name;
    std::function<void(AotBody&, Main)> show;
  };
  // Lives outside the lambdas because it is written inside one world.run call and checked after
  // it.
  double rightEdge = 0;
  // The right edge of everything visible in the exercise screen's task row and its input buttons.
  auto measure = [&](AotBody& cx, Main main) {
    GameView gv = main.mGameView();
    rightEdge = 0;
    int32_t n = cx.toInt(getPublic(cx, cx.box(gv), "numChildren"));
    for (int32_t i = 0; i < n; ++i) {
      ScriptValue child = callPublic(cx, cx.box(gv), "getChildAt", {cx.box(i)});
      if (cx.get(child, "visible"_name) != kTrueValue) continue;
      // The terms are the Operands.
      if (valueObject(getPublic(cx, child, "constructor")) != OperandClass::of(cx).raw()) continue;
      rightEdge = std::max(rightEdge, cx.toNumber(cx.get(child, "x"_name)) + cx.toNumber(cx.get(child, "width"_name)));
    }
    for (DisplayObject* b : {gv.mBtnFracInputLeft(), gv.mBtnFracInputTop(), gv.mBtnFracInputBottom()}) {
      if (cx.get(cx.box(b), "visible"_name) == kTrueValue) {
        rightEdge = std::max(rightEdge, cx.toNumber(cx.get(cx.box(b), "x"_name)) + cx.toNumber(cx.get(cx.box(b), "width"_name)));
      }
    }
  };
  const Case cases[] = {
      {"fraction_like_denominators",
       [](AotBody& cx, Main main) {
         auto m = ThirdGradeFractionsManager::make(cx);
         main.mGameEngine().mGameTaskRange(3);
         TaskWorld::start(cx, main, m, 83, 0);
         // 99/100 + 98/100 = 197/100 = 1 97/100: three-digit denominators throughout, and a sum
         // that needs a whole part.
         m.mLOperandFraction().setFration(99, 100, 0);
         m.mROperandFraction().setFration(98, 100, 0);
         m.mResultFraction(Fraction::make(cx, 97, 100, 1));
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
         GameView gv = main.mGameView();
         // The denominator is left unwritten, so the answer is still open when the row is
         // measured.
         for (Part p : {Part{kLeft, "1"}, Part{kTop, "97"}}) {
           gv.mCurrentFracBoard(p.board);
           m.mNativeTaskRenderer().step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, p.text)), false, false);
         }
         gv.mCurrentFracBoard(0);
       }},
      {"fraction_lowest_terms",
       [](AotBody& cx, Main main) {
         auto m = ThirdGradeSimpleFractionsManager::make(cx);
         TaskWorld::start(cx, main, m, 85, 0);
         // 49/98 is 1/2, so the row has two digits on both sides of the given fraction's bar.
         m.mLeftFraction().setFration(49, 98, 0);
         m.mRightFraction().setFration(1, 2, 0);
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
       }},
      {"fraction_three_mixed",
       [](AotBody& cx, Main main) {
         auto m = ThreeFractionsManager::make(cx);
         TaskWorld::start(cx, main, m, 162, 2);
         // 99 98/99 + 99 97/99 = 198 195/99 = 199 96/99. Type 2 hides the left operand, so 99 and
         // 98 are written in its place and its denominator stays open.
         m.mLOperandFraction().setFration(98, 99, 99);
         m.mROperandFraction().setFration(97, 99, 99);
         m.mResultFraction(Fraction::make(cx, 96, 99, 199));
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
         GameView gv = main.mGameView();
         for (Part p : {Part{kLeft, "99"}, Part{kTop, "98"}}) {
           gv.mCurrentFracBoard(p.board);
           m.mNativeTaskRenderer().step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, p.text)), false, false);
         }
         gv.mCurrentFracBoard(0);
       }},
      {"fraction_three_result_hidden",
       [](AotBody& cx, Main main) {
         auto m = ThreeFractionsManager::make(cx);
         TaskWorld::start(cx, main, m, 173, 0);
         m.mLOperandFraction().setFration(18, 19, 19);
         m.mROperandFraction().setFration(17, 19, 19);
         // The result is given with a whole part of 0, so everything sits in a six-digit
         // numerator, the widest number written in these cases.
         m.mResultFraction(Fraction::make(cx, 137350, 361, 0));
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
         GameView gv = main.mGameView();
         for (Part p : {Part{kTop, "137350"}, Part{kBottom, "361"}}) {
           gv.mCurrentFracBoard(p.board);
           m.mNativeTaskRenderer().step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, p.text)), false, false);
         }
         gv.mCurrentFracBoard(0);
       }},
      {"fraction_times_whole_number",
       [](AotBody& cx, Main main) {
         auto m = FractionsWholeNumbersManager::make(cx);
         TaskWorld::start(cx, main, m, 192, 0);
         m.mLOperandFraction().setFration(48, 49, 49);
         m.mNumOperand2(50);
         m.mSwapOperatorsOrder(true);
         m.mResultFraction(Fraction::make(cx, 122500, 49, 0));
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
       }},
      {"fraction_from_decimal",
       [](AotBody& cx, Main main) {
         auto m = NumbersToFractionsManager::make(cx);
         TaskWorld::start(cx, main, m, 158, 0);
         m.mNumOperand(99.999);
         // 99 999/1000 is 99.999, the decimal set above, with three digits in the numerator and
         // four in the denominator.
         m.mResultFraction().setFration(999, 1000, 99);
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
       }},
      {"fraction_to_decimal",
       [](AotBody& cx, Main main) {
         auto m = FractionsToNumbersManager::make(cx);
         TaskWorld::start(cx, main, m, 159, 0);
         m.mLOperandFraction().setFration(99, 100, 99);
         m.mNumResult(99.99);
         m.mNativeTaskRenderer().step4PrepareConfiguredTaskForDisplay();
         m.mNativeTaskRenderer().step5ShowTask();
         // The only case that goes on to step9SetFinalPositionAndShowAnswer, so its row is
         // measured with the complete answer in its final place. No board is chosen, as the answer
         // is a single number.
         m.mNativeTaskRenderer().step8SetAnswerValue(TaskWorld::array(TaskWorld::written(cx, "99,99")), false, true);
         m.mNativeTaskRenderer().step9SetFinalPositionAndShowAnswer();
       }},
  };
  world.run([&](AotBody& cx, Main main) {
    // The exercise screen in front, as a level of a fraction family shows it.
    AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT(true);
    TaskWorld::start(cx, main, ThirdGradeFractionsManager::make(cx), 83, 0);
    main.mGameView().activate(0);
    // The task served only to bring the exercise screen up; its row is hidden again so that it
    // does not mix with the cases.
    main.mGameView().mTaskRenderer().step2HideTask();
  });
  for (const Case& c : cases) {
    world.run([&](AotBody& cx, Main main) {
      // The fraction to decimal family takes one number and no boards, so board input is off for
      // it and on for the others.
      AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT(std::string(c.name) != "fraction_to_decimal");
      // The row of the case before has to go first: its operands would still be visible and would
      // count in the measurement. There may be no renderer yet, hence the check.
      if (main.mGameView().mTaskRenderer().raw()) main.mGameView().mTaskRenderer().step2HideTask();
      // As a switch of family does (the screen's stop hides the fraction input buttons).
      for (DisplayObject* b : {main.mGameView().mBtnFracInputLeft(), main.mGameView().mBtnFracInputTop(),
                               main.mGameView().mBtnFracInputBottom()}) {
        // A button left visible by the case before would be measured too, at a place that has
        // nothing to do with the new row.
        cx.set(cx.box(b), "visible"_name, false);
      }
      c.show(cx, main);
      measure(cx, main);
    });
    world.tick(2);
    // Without a lower bound, a row that showed nothing would leave the edge at 0 and pass the
    // check against the screen's width.
    EXPECT_GT(rightEdge, 300) << c.name;
    EXPECT_LE(rightEdge, 1280) << c.name << " reaches " << rightEdge;
    EXPECT_FALSE(world.writeFrame(c.name).empty()) << c.name;
  }
  // Puts the input setting back and clears the last row for the tests that share the application.
  world.run([&](AotBody& cx, Main main) {
    AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT(false);
    main.mGameView().mTaskRenderer().step2HideTask();
  });
}

// ---- In the application ----

// The parts of a fraction as a child writes them: the whole part when there is one (alone for a whole number),
// then numerator and denominator; `doubled` writes the same value unreduced.
std::vector<Part> partsOf(Fraction f, bool doubled, std::vector<std::string>& texts) {
  std::vector<Part> parts;
  double top = f.mValueTop(), bottom = f.mValueBottom(), left = f.mValueLeft();
  texts.clear();
  texts.reserve(3);
  auto add = [&](uint32_t board, double v) {
    // The cast to an integer is needed because std::to_string writes a double with six decimals, 3
    // as "3.000000".
    texts.push_back(std::to_string(int64_t(v)));
    parts.push_back({board, nullptr});
  };
  // A numerator of 0 means a whole number, written alone even when it is 0, so the list is never
  // empty.
  if (top == 0) {
    add(kLeft, left);
  } else {
    if (left != 0) add(kLeft, left);
    // Doubling 1 3/4 gives 1 6/8: the whole part stays as it is. It is skipped when the numerator
    // or the denominator would reach seven digits.
    int k = doubled && top * 2 < 1e6 && bottom * 2 < 1e6 ? 2 : 1;
    add(kTop, top * k);
    add(kBottom, bottom * k);
  }
  // The pointers are set only after the last push_back, when the strings no longer move; a growing
  // vector would leave earlier pointers dangling.
  for (size_t i = 0; i < parts.size(); ++i) parts[i].text = texts[i].c_str();
  return parts;
}

TEST_F(FractionTasksTest, EachFamilyAnswersThreeTasksThroughTheExerciseScreen) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  struct Family {
    const char* name;
    int32_t type, mode;
    // Handed to the button renderer as its last argument: true for the families answered on the
    // fraction boards.
    bool boards;
    // Empty for the family whose answer is a decimal; the loop below chooses between boards and a
    // single number by this.
    std::function<Fraction(AotBody&, ScriptValue)> hidden;  // the fraction the child writes
    // Keeps the unreduced form from being written, which this family would refuse although its
    // value is right.
    bool lowestTerms;
  };
  auto fractionManager = [](AotBody& cx, ScriptValue m) {
    return FractionTaskManagerBase::cast(cx, m).hiddenFraction();
  };
  const Family families[] = {
      {"like denominators", 27, 83, true, fractionManager, false},
      {"lowest terms", 27, 85, true,
       [](AotBody& cx, ScriptValue m) { return ThirdGradeSimpleFractionsManager::cast(cx, m).mRightFraction(); }, true},
      {"three fractions", 38, 167, true, fractionManager, false},
      {"three fractions, division", 39, 176, true, fractionManager, false},
      {"fraction times whole number", 39, 171, true, fractionManager, false},
      {"decimal to fraction", 36, 145, true, fractionManager, false},
      {"fraction to decimal", 36, 147, false, nullptr, false},
  };
  // Rooted because the channel is held from C++ across many world.run calls, between which the
  // garbage collector may run.
  Rooted<ScriptObject*> channel;  // also the screen's, which may let go of it
  world.run([&](AotBody& cx, Main main) {
    GameView gv = main.mGameView();
    ScriptValue current = cx.get(cx.lex("pryle.system::Worker"_name), "current"_name);
    // The channel leads from the current worker back to itself, so the test can send what a
    // recogniser would have sent and the screen receives it in the same worker.
    ScriptValue ch = cx.call(current, "createMessageChannel"_name, current);
    channel = valueObject(ch);
    gv.mWorkerToMain(static_cast<workers::MessageChannelObject*>(channel.get()));
    // The listener is attached by hand to the new channel; without it the first message below
    // would arrive without the screen hearing of it.
    cx.call(ch, "addEventListener"_name, "channelMessage"_str, cx.get(gv, "onRecognitionComplete"_name), false, 0,
            false);
  });
  for (const Family& f : families) {
    // The presets' switch to the mode, then the level map's start of level 0.
    world.run([&](AotBody& cx, Main main) {
      GameView gv = main.mGameView();
      // The previous family's game is stopped before the switch. For the first family there may be
      // no renderer, and then there is nothing to stop.
      if (gv.mTaskRenderer().raw()) gv.stopGame();
      main.mGameEngine().mGameTaskRange(1);
      // The click makes the task manager for the mode, which is why the range is set before it and
      // the manager is looked at only after it. The start of the manager then has to come before
      // the screen is activated.
      RangeAndTypeButtonRenderer::make(cx).onButtonClick(f.type, f.mode, false, false, false, f.boards);
      ASSERT_TRUE(gv.mTaskManager().raw()) << f.name;
      gv.mTaskManager().step2Start(AppSettingsClass::of(cx).GAME_MODE(), 3);
      gv.activate(0);
    });
    for (int task = 0; task < 3; ++task) {
      // These live outside the lambdas because one task spans several world.run calls. `parts`
      // points into `texts`, so the two are kept side by side.
      std::vector<Part> parts;
      std::vector<std::string> texts;
      std::string single;
      world.run([&](AotBody& cx, Main main) {
        GameView gv = main.mGameView();
        EXPECT_FALSE(gv.mCurrentTaskCorrectlyAndwered()) << f.name << " task " << task;
        ScriptValue m = cx.box(gv.mTaskManager());
        if (f.hidden) {
          // The second of the three tasks is written unreduced, so that equal values are also
          // tried through the screen.
          parts = partsOf(f.hidden(cx, m), task == 1 && !f.lowestTerms, texts);
        } else {
          char buf[32];
          // 0.75 becomes "0.750000", then "0.75", then "0,75". 10 becomes "10.000000", then "10."
          // and "10": the point stops the loop before it can eat the zero of the number itself.
          // Six decimals are enough only while the results have no more than that.
          std::snprintf(buf, sizeof buf, "%.6f", FractionsToNumbersManager::cast(cx, m).mNumResult());
          single = buf;
          while (single.back() == '0') single.pop_back();
          if (single.back() == '.') single.pop_back();
          for (char& c : single) c = c == '.' ? ',' : c;
        }
      });
      if (f.hidden) {
        // Each part on its board: the input button opens it, the recogniser's answer arrives, the board closes.
        for (size_t i = 0; i < parts.size(); ++i) {
          world.run([&](AotBody& cx, Main main) {
            GameView gv = main.mGameView();
            // The click handlers open the board, so the test does not set mCurrentFracBoard itself
            // here; the message that follows is read for the open board.
            if (parts[i].board == kTop) gv.onFractionInputTopClick(nullptr);
            if (parts[i].board == kBottom) gv.onFractionInputBottomClick(nullptr);
            if (parts[i].board == kLeft) gv.onFractionInputLeftClick(nullptr);
            callPublic(cx, objectToValue(channel), "send", {TaskWorld::written(cx, parts[i].text)});
            // The channel's message event comes with the next frames for the first part; for the others the
            // screen's handler takes the message at once, which spares a rendered frame each.
            if (&f != families || task != 0 || i != 0) gv.onRecognitionComplete(nullptr);
          });
          // This single part shows that the channel, its listener and the handler are connected;
          // the address comparison picks the first family.
          if (&f == families && task == 0 && i == 0) world.tick(3);
          // Between two parts the task may not count as right yet, and the board is closed before
          // the next one opens. After the last part nothing is closed: a right answer has to be
          // taken at once.
          if (i + 1 < parts.size()) {
            world.run([&](AotBody&, Main main) {
              GameView gv = main.mGameView();
              EXPECT_FALSE(gv.mCurrentTaskCorrectlyAndwered()) << f.name << " task " << task << " part " << i;
              gv.onCloseFractionInputClick(nullptr);
            });
          }
        }
      } else {
        world.run([&](AotBody& cx, Main main) {
          // There is no board to open for a decimal; the whole number arrives in one message.
          callPublic(cx, objectToValue(channel), "send", {TaskWorld::written(cx, single)});
          main.mGameView().onRecognitionComplete(nullptr);
        });
      }
      world.run([&](AotBody& cx, Main main) {
        GameView gv = main.mGameView();
        EXPECT_TRUE(gv.mCurrentTaskCorrectlyAndwered()) << f.name << " task " << task << " was not taken as right";
        // The timer is stopped and its handler called by hand, which brings the next task without
        // waiting. A timer left running could fire later and skip a task in the middle of the
        // loop.
        cx.call(gv.mShowNextTaskTimer(), "reset"_name);
        gv.onShowNextTask(nullptr);
      });
    }
    world.tick(1);
    // The mode in the name keeps the frames apart, as no two families here use the same one.
    EXPECT_FALSE(world.writeFrame(std::string("fraction_run_") + std::to_string(f.mode)).empty());
  }
  world.run([&](AotBody& cx, Main main) {
    main.mGameView().stopGame();
    // The presets were switched with board input for most families, so the setting is put back for
    // the tests after.
    AppSettingsClass::of(cx).USE_MULTI_BOARD_INPUT(false);
  });
  EXPECT_EQ(world.log().find("Error #"), std::string::npos) << world.log();
}

}  // namespace
}  // namespace qz::apptest
#endif  // QZ_APP_BUNDLE_DIR
