// The task managers inside a running application: the shared base (answer reading, random draws, the
// don't-repeat ring), grading, the refusal of unknown modes, the cap on redraws, and thousands of generated tasks
// per family, mode and range checked by an independent oracle in python.
#include "TaskWorld.h"

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/app/AppRun.h"
#include "app/FirstGradeRenderer.h"
#include "app/FirstGradeRelationRenderer.h"
#include "app/FirstGradeThreeOperandsRenderer.h"
#include "app/FourthGradeRenderer.h"
#include "app/FourthGradeThreeOperandsRenderer.h"
#include "app/KindergartenRenderer.h"
#include "app/SecondGradeBalanceEquationsRenderer.h"
#include "app/SecondGradeRenderer.h"
#include "app/SecondGradeThreeOperandsRenderer.h"
#include "app/SimpleMathTaskRenderer.h"
#include "app/ThirdGradeBalanceEquationsRenderer.h"
#include "app/ThirdGradeRenderer.h"
#include "app/ThreeNumbersRenderer.h"
#include "app/ThirdGradeThreeOperandsRenderer.h"
#include "app/FirstGradeManager.h"
#include "app/FirstGradeRelationManager.h"
#include "app/FirstGradeThreeOperandsManager.h"
#include "app/FourthGradeManager.h"
#include "app/FourthGradeThreeOperandsManager.h"
#include "app/GameManagerLoader.h"
#include "app/KindergartenManager.h"
#include "app/NumNumManager.h"
#include "app/NumNumRenderer.h"
#include "app/SecondGradeBalanceEquationsManager.h"
#include "app/SecondGradeManager.h"
#include "app/SecondGradeThreeOperandsManager.h"
#include "app/SimleMathTaskManager.h"
#include "app/ThirdGradeBalanceEquationsManager.h"
#include "app/ThirdGradeManager.h"
#include "app/ThreeNumbersManager.h"
#include "app/ThirdGradeThreeOperandsManager.h"

#ifdef QZ_APP_BUNDLE_DIR
namespace qz::apptest {
namespace {

using abc_app::as::AppSettingsClass;
using abc_app::as::Main;
using abc_app::as::SimleMathTaskManager;
using abc_app::as::ThirdGradeManager;
using abc_app::as::ThirdGradeThreeOperandsManager;

// One start of the application for all the tests of the file: each makes managers of its own.
class TaskManagersTest : public ::testing::Test {
 protected:
  // One launch serves the whole suite. The fixed seed goes to the host as its given seed, so the
  // draws do not hang on the time of the run.
  static void SetUpTestSuite() { world_ = new TaskWorld(20261228); }
  // Deleting the world stops the application and removes its temporary folder, the oracle's task
  // file included. Nothing may use `world_` after this.
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  // Static because gtest builds a new fixture object for each test. What a test leaves in the
  // application, such as the range index, the settings and the log text, is still there for the
  // next one, so a test has to set each of these that it relies on.
  static TaskWorld* world_;
};
TaskWorld* TaskManagersTest::world_ = nullptr;

// Answers are built by `TaskWorld::answer`: index 0 is a status, 1 to 6 the digit positions, 7 the
// minus flag and 8 the comma position. The conversion has to join the filled positions into one
// integer and then place comma and sign.
TEST_F(TaskManagersTest, AnAnswerArrayReadsAsItsNumberWithCommaAndMinus) {
  TaskWorld& world = *world_;
  // `run` returns silently when there is no root object, so without this assertion a failed launch
  // would pass with nothing checked.
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    ThirdGradeManager m = ThirdGradeManager::make(cx);
    struct Row {
      // Shorter lists are filled up with -1 by `answer`. The arrays behind these lists live as
      // long as `rows` does, so a Row copied elsewhere must not outlive the table.
      std::initializer_list<int32_t> positions;
      // Only 1 makes the number negative; 0 and -1 both leave it positive. `comma` counts the
      // digits before the comma, -1 for none: {1, 2, 5} with 1 is 125 / 100 = 1.25, and with 0 it
      // is 125 / 1000 = 0.125.
      int32_t minus, comma;
      double value;
    };
    const Row rows[] = {
        {{4, 2, -1, -1, -1, -1}, -1, -1, 42},
        {{-1, -1, -1, -1, 4, 2}, -1, -1, 42},  // empty positions take no place
        {{3, 5}, -1, 1, 3.5},
        {{1, 2, 5}, -1, 1, 1.25},
        {{1, 2, 5}, -1, 3, 125},   // a comma after the last digit
        {{7}, 1, -1, -7},
        {{7}, 0, -1, 7},
        {{-1, -1, -1, -1, -1, -1}, -1, -1, 0},
        {{1, 2, 5}, -1, 0, 0.125},
        {{1, 2, 5}, -1, 5, 125},   // k outside 1 to 6: undivided
        {{9, 9, 9, 9, 9}, -1, -1, 99999},
        {{1, 0, 0, 0, 0, 1}, -1, 1, 1.00001},
        {{1, 2, 3, 4, 5, 6}, 1, 0, -0.123456},
    };
    for (const Row& r : rows) {
      ScriptValue a = TaskWorld::answer(cx, r.positions, r.minus, r.comma);
      // Compared exactly, with no tolerance. One division of a whole number by a power of ten
      // gives the double nearest to the decimal, the same one the literal has; adding up digit by
      // digit in tenths and hundredths could miss it in the last bit.
      EXPECT_EQ(m.converResultToNumber(TaskWorld::array(a)), r.value) << r.value;
    }
  });
}

TEST_F(TaskManagersTest, RandomIntegersCoverTheirRangeUniformlyNegativeBoundsIncluded) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    ThirdGradeManager m = ThirdGradeManager::make(cx);
    // Equal bounds are a valid range with a single value.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(m.getRandomInt(3, 3), 3);
    std::map<int32_t, int> seen;
    // 21 values share 21000 draws. Truncating -10 + r * 21 towards zero would fail here:
    // everything between -1 and 1 would become 0, about 2000 draws, and -10 would hardly come up
    // at all.
    constexpr int kDraws = 21000;
    for (int i = 0; i < kDraws; ++i) seen[m.getRandomInt(-10, 10)] += 1;
    // The map is sorted by key, so 21 different keys with -10 first and 10 last mean that every
    // integer of the range came up and nothing outside it.
    EXPECT_EQ(seen.size(), 21u);
    EXPECT_EQ(seen.begin()->first, -10);
    EXPECT_EQ(seen.rbegin()->first, 10);
    // About 1000 each: -10 is no rarer and 0 no commoner than any other value (six standard deviations).
    for (auto [value, count] : seen) {
      EXPECT_GT(count, 800) << value;
      EXPECT_LT(count, 1200) << value;
    }
  });
}

TEST_F(TaskManagersTest, TheRingKeepsTheLastRecordsAndComparesThemLoosely) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    ThirdGradeManager m = ThirdGradeManager::make(cx);
    // Makes a new array at each call, so a hit in `wasTaskAlreadyUsed` can only come from
    // comparing the elements, not from meeting the same object.
    auto record = [&](std::initializer_list<double> values) {
      ScriptValue a = cx.newArray();
      uint32_t i = 0;
      for (double v : values) cx.setAt(a, i++, v);
      return TaskWorld::array(a);
    };
    EXPECT_FALSE(m.wasTaskAlreadyUsed(record({1})));
    // Kept as pointers so that the slots can be checked by identity below: the ring must hold
    // these very arrays.
    ArrayObject *a = record({1}), *b = record({2}), *c = record({3}), *d = record({4}), *e = record({5});
    // With a depth of 3, a, b and c fill slots 0, 1 and 2. Then d wraps round to slot 0 and pushes
    // out a, the oldest, which leaves the ring as d, b, c.
    for (ArrayObject* r : {a, b, c, d}) m.updateDontRepeatList(r);
    ScriptValue ring = objectToValue(m.mDontRepeat());
    EXPECT_EQ(cx.toInt(cx.get(ring, "length"_name)), 3);
    EXPECT_EQ(valueObject(cx.at(ring, 0)), d);
    EXPECT_EQ(valueObject(cx.at(ring, 1)), b);
    EXPECT_EQ(valueObject(cx.at(ring, 2)), c);
    // The pointer names the slot written next, now the one with the oldest record. That is why e
    // replaces b and not d.
    EXPECT_EQ(m.mDontRepeatArrayPointer(), 1u);
    m.updateDontRepeatList(e);
    EXPECT_EQ(valueObject(cx.at(ring, 1)), e);
    EXPECT_TRUE(m.wasTaskAlreadyUsed(record({4})));
    // The 1 was in a, which d overwrote, so this task may be shown again.
    EXPECT_FALSE(m.wasTaskAlreadyUsed(record({1})));
    // Loose equality: 3.0 is 3, a missing element equals a missing one, lengths must agree.
    m.resetDontRepeatArray();
    // Index 2 is never set: the array has length 4 with a hole, as for a record with one value
    // left out.
    ScriptValue holes = cx.newArray();
    cx.setAt(holes, 0, 3);
    cx.setAt(holes, 1, 4);
    cx.setAt(holes, 3, 0);
    m.updateDontRepeatList(TaskWorld::array(holes));
    ScriptValue same = cx.newArray();
    cx.setAt(same, 0, 3.0);
    cx.setAt(same, 1, 4.0);
    cx.setAt(same, 3, 0);
    EXPECT_TRUE(m.wasTaskAlreadyUsed(TaskWorld::array(same)));
    // {3, 4} agrees with the start of the stored record, but its length is 2 against 4.
    EXPECT_FALSE(m.wasTaskAlreadyUsed(record({3, 4})));
    m.updateDontRepeatList(record({3, 4}));
    EXPECT_TRUE(m.wasTaskAlreadyUsed(record({3.0, 4.0})));
    // The length is 4 like that of the record with the hole, but 0 stands against a missing
    // element, and undefined does not equal 0 even loosely.
    EXPECT_FALSE(m.wasTaskAlreadyUsed(record({3, 4, 0, 0})));
  });
}

// step2Start empties the ring each time; the first task after it is never a repeat.
TEST_F(TaskManagersTest, StartConfiguresTheLevelAndEmptiesTheRing) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    ThirdGradeManager m = ThirdGradeManager::make(cx);
    // Set before the start, because the manager takes its range from the engine when the level
    // begins.
    main.mGameEngine().mGameTaskRange(2);
    TaskWorld::start(cx, main, m, abc_app::as::GameEngine::MODE_025_TABLES_TO_10, ThirdGradeManager::TASK_TYPE_RIGHT_OPERAND);
    EXPECT_EQ(m.mConfigTaskMode(), 62);
    EXPECT_EQ(m.mTaskMode(), 62);
    EXPECT_EQ(m.mTaskType(), 1);
    EXPECT_EQ(m.mTaskRange(), 2);
    // The start has already drawn one task through the screen. Three more make four records, so a
    // length of 3 also shows that the ring stops growing at its depth.
    for (int i = 0; i < 3; ++i) m.step3GenerateTask();
    EXPECT_EQ(cx.toInt(cx.get(objectToValue(m.mDontRepeat()), "length"_name)), 3);
    // The ring is full at this point. Had the start kept it, the length would still be 3 and not
    // 1.
    TaskWorld::start(cx, main, m, 62, 0);  // an empty ring, then the level's first task
    EXPECT_EQ(cx.toInt(cx.get(objectToValue(m.mDontRepeat()), "length"_name)), 1);
  });
}

// The written number is graded whole: 12 and 012 are 12, while 1,2 and -12 are not (the simple manager read
// only the digits once).
TEST_F(TaskManagersTest, WrittenAnswersAreGradedWithTheirCommaAndMinus) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main) {
    // The task fields are set by hand, without a start or a generated task, so grading is checked
    // on its own against known numbers.
    SimleMathTaskManager simple = SimleMathTaskManager::make(cx);
    // As 7, 5 and 12, the rows show what each type asks for: type 0 the result 12, type 1 the
    // second operand 5, type 2 the first operand 7. Type 3 accepts nothing here, not even the
    // right result.
    simple.mMathOperand1(7);
    simple.mMathOperand2(5);
    simple.mMathResult(12);
    ThirdGradeManager third = ThirdGradeManager::make(cx);
    // Quarters and halves are exact in binary, so these rows do not depend on how a comparison
    // treats rounding.
    third.mNumOperand1(4.25);
    third.mNumOperand2(0.25);
    third.mNumResult(4.5);
    ThirdGradeThreeOperandsManager three = ThirdGradeThreeOperandsManager::make(cx);
    three.mNumOperand1(-2);
    three.mNumOperand2(3);
    three.mNumOperand3(1);
    three.mNumResult(-6);
    struct Row {
      int family;  // 0 simple, 1 third grade, 2 three operands
      int32_t type;
      // Turned into digits by `written`, with the comma as the count of digits before it. "4,50"
      // becomes 4, 5, 0 with comma 1, so 450 / 100 = 4.5 and the extra zero does no harm.
      const char* text;
      bool right;
    };
    const Row rows[] = {
        {0, 0, "12", true},   {0, 0, "012", true},  {0, 0, "1,2", false}, {0, 0, "-12", false},
        {0, 0, "13", false},  {0, 1, "5", true},    {0, 2, "7", true},    {0, 2, "5", false},
        {0, 3, "12", false},  {1, 0, "4,5", true},  {1, 0, "4,50", true}, {1, 0, "45", false},
        {1, 1, "0,25", true}, {1, 2, "4,25", true}, {1, 5, "4,5", false}, {2, 0, "-6", true},
        {2, 0, "6", false},
    };
    for (const Row& r : rows) {
      ArrayObject* a = TaskWorld::array(TaskWorld::written(cx, r.text));
      bool got = false;
      if (r.family == 0) {
        simple.mTaskType(r.type);
        got = simple.step4ProcessAnswer(a);
      } else if (r.family == 1) {
        third.mTaskType(r.type);
        got = third.step4ProcessAnswer(a);
      } else {
        // This manager's task type is not set from the row; for family 2 the type only appears in
        // the failure message.
        got = three.step4ProcessAnswer(a);
      }
      EXPECT_EQ(got, r.right) << r.family << " type " << r.type << " " << r.text;
    }
  });
}

// A mode of no row is refused with a log line instead of redrawing a record of NaN for ever; a configuration with
// no more distinct tasks than the ring holds shows a repeat after a bounded number of draws.
TEST_F(TaskManagersTest, UnknownModesAreRefusedAndSmallConfigurationsEnd) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    main.mGameEngine().mGameTaskRange(0);
    ThirdGradeManager third = ThirdGradeManager::make(cx);
    TaskWorld::start(cx, main, third, 999, 0);
    third.step3GenerateTask();
    // Zero rather than one: the refused task must not enter the ring as a record.
    EXPECT_EQ(cx.toInt(cx.get(objectToValue(third.mDontRepeat()), "length"_name)), 0);
    EXPECT_TRUE(std::isnan(third.mNumResult()));
    // 60 is a mode of `ThirdGradeManager`, as the registry test shows, so a mode that is valid
    // elsewhere has to be refused here as well.
    ThirdGradeThreeOperandsManager three = ThirdGradeThreeOperandsManager::make(cx);
    TaskWorld::start(cx, main, three, 60, 0);
    three.step3GenerateTask();
    EXPECT_TRUE(std::isnan(three.mNumResult()));
    // Division by 1 has twelve tasks; a ring deeper than that cannot keep them all apart.
    TaskWorld::start(cx, main, third, abc_app::as::GameEngine::MODE_026_DIVIDE_BY_1, 0);
    // Raised only after the start. With the task drawn there, 31 draws meet only twelve different
    // tasks, so at least 19 must be repeats while the ring still has free slots. Without a cap on
    // redraws this loop would not end.
    third.mConfigDontRepeatDepth(40);
    for (int i = 0; i < 30; ++i) third.step3GenerateTask();
    // The last draw is still a real division by 1, not an empty or half-made task.
    EXPECT_EQ(third.mNumOperand2(), 1);
    third.mConfigDontRepeatDepth(3);
    // The remade addition up to 2 has the one task 1 + 1 = 2: shown again and again, not redrawn for ever.
    AppSettingsClass::of(cx).RANGE_1_INT_VALUE(2);
    abc_app::as::ThreeNumbersManager numbers = abc_app::as::ThreeNumbersManager::make(cx);
    // The bound of 2 has to be in the settings before this line, because the start already draws
    // the first task.
    TaskWorld::start(cx, main, numbers, 215, 0);
    for (int i = 0; i < 5; ++i) {
      numbers.step3GenerateTask();
      EXPECT_EQ(numbers.mNumResult(), 2);
      EXPECT_EQ(numbers.mNumOperand1(), 1);
    }
    // Simple tasks under a range index of no range take the first range.
    SimleMathTaskManager simple = SimleMathTaskManager::make(cx);
    main.mGameEngine().mGameTaskRange(9);
    TaskWorld::start(cx, main, simple, 0, 0);
    EXPECT_EQ(simple.mPluConfigMaxResult(), 10);
  });
  // Read after `run`, from the text the world has collected since its launch, so lines logged by
  // earlier tests are in it too.
  EXPECT_NE(world.log().find("ThirdGradeManager: no tasks for mode 999"), std::string::npos) << world.log();
  EXPECT_NE(world.log().find("ThirdGradeThreeOperandsManager: no tasks for mode 60"), std::string::npos);
  EXPECT_NE(world.log().find("SimleMathTaskManager: no number range 9"), std::string::npos);
}

// The registry picks the manager by game type and mode, makes each once, and installs it with its display.
TEST_F(TaskManagersTest, TheRegistryInstallsOneManagerPerFamilyForTheTypeAndMode) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  world.run([&](AotBody& cx, Main main) {
    auto settings = AppSettingsClass::of(cx);
    auto loader = abc_app::as::GameManagerLoaderClass::of(cx);
    ScriptValue view = cx.box(main.mGameView());
    // Goes the way a chosen game type goes, through the settings, and then reads back what the
    // screen holds. The comparisons below are therefore by object identity, not by class.
    auto installed = [&](int32_t type, int32_t mode) {
      settings.activateGameTypeBundle(type, mode, false, false, false, false);
      return getPublic(cx, view, "mTaskManager");
    };
    // Reads the screen at the moment of the call, so it belongs to the latest install.
    auto renderer = [&] { return getPublic(cx, view, "mTaskRenderer"); };
    // Each install is made before its expectation reads the registry (the arguments of one call are evaluated
    // in no fixed order).
    ScriptValue got;
    // A manager is made on its first install, so the registry's field may hold nothing before this
    // call.
    got = installed(25, 67);
    EXPECT_EQ(got, cx.box(loader.mThirdGradeThreeOperandsManager()));
    EXPECT_EQ(renderer(), cx.box(loader.mThirdGradeThreeOperandsManager().mNativeTaskRenderer()));
    // The same game type as above with another mode: 67 leads to the three-operands manager, 60 to
    // the ordinary one.
    got = installed(25, 60);
    EXPECT_EQ(got, cx.box(loader.mThirdGradeManager()));
    EXPECT_EQ(renderer(), cx.box(loader.mThirdGradeManager().mNativeTaskRenderer()));
    got = installed(42, 200);
    EXPECT_EQ(got, cx.box(loader.mFourthGradeThreeOperandsManager()));
    got = installed(42, 196);
    EXPECT_EQ(got, cx.box(loader.mThreeNumbersManager()));
    got = installed(34, 125);
    EXPECT_EQ(got, cx.box(loader.mThreeNumbersManager()));
    got = installed(18, 118);
    EXPECT_EQ(got, cx.box(loader.mFirstGradeRelationManager()));
    got = installed(28, 97);
    EXPECT_EQ(got, cx.box(loader.mFourthGradeThreeOperandsManager()));
    got = installed(28, 90);
    EXPECT_EQ(got, cx.box(loader.mFourthGradeManager()));
    // Kept to show reuse: the same object has to come back for another type and again after the
    // switch away from it.
    ScriptValue firstGrade = installed(18, 11);
    EXPECT_EQ(firstGrade, cx.box(loader.mFirstGradeManager()));
    got = installed(19, 18);
    EXPECT_EQ(got, firstGrade);  // one object for both types
    got = installed(18, 11);
    EXPECT_EQ(got, firstGrade);
    got = installed(18, 17);
    EXPECT_EQ(got, cx.box(loader.mFirstGradeThreeOperandsManager()));
    got = installed(20, 33);
    EXPECT_EQ(got, cx.box(loader.mSecondGradeThreeOperandsManager()));
    got = installed(22, 46);
    // Under type 18 the same mode 118 installed the relation manager.
    EXPECT_EQ(got, cx.box(loader.mSecondGradeManager()));
    got = installed(17, 118);
    EXPECT_EQ(got, cx.box(loader.mKindergartenManager()));  // the mode is not looked at
    // The fraction families; 83 and 84 share one object, and the fraction game types fall back to three fractions.
    ScriptValue like = installed(27, 83);
    EXPECT_EQ(like, cx.box(loader.mThirdGradeFractionsManager()));
    EXPECT_EQ(renderer(), cx.box(loader.mThirdGradeFractionsManager().mNativeTaskRenderer()));
    got = installed(27, 84);
    EXPECT_EQ(got, like);
    // `field` is a function so that the registry is read after the row's install. A value stored
    // while the table is built would come from before it.
    struct Row {
      int32_t type, mode;
      std::function<ScriptValue()> field;
    };
    const Row rows[] = {
        {27, 85, [&] { return cx.box(loader.mThirdGradeSimpleFracManager()); }},
        {41, 186, [&] { return cx.box(loader.mThirdGradeSimpleFracManager()); }},
        {27, 89, [&] { return cx.box(loader.mNumbersToFractionsManager()); }},
        {37, 158, [&] { return cx.box(loader.mNumbersToFractionsManager()); }},
        {27, 124, [&] { return cx.box(loader.mFractionsToNumbersManager()); }},
        {41, 195, [&] { return cx.box(loader.mFractionsToNumbersManager()); }},
        {35, 141, [&] { return cx.box(loader.mFractionsWholeNumbersManager()); }},
        {39, 175, [&] { return cx.box(loader.mFractionsWholeNumbersManager()); }},
        {35, 132, [&] { return cx.box(loader.mThreeFractionsManager()); }},
        {38, 141, [&] { return cx.box(loader.mThreeFractionsManager()); }},  // type 38 never looks at the mode
        {41, 193, [&] { return cx.box(loader.mThreeFractionsManager()); }},
    };
    for (const Row& r : rows) {
      got = installed(r.type, r.mode);
      // Guards the next check: if the install did nothing and the field were empty too, two empty
      // values would compare equal.
      EXPECT_TRUE(isObjectValue(got)) << r.type << " " << r.mode;
      EXPECT_EQ(got, r.field()) << r.type << " " << r.mode;
    }
    got = installed(1, 3);
    EXPECT_EQ(got, cx.box(loader.mSimpleMathManager()));
    // Kept as the baseline for the two types below, which must leave the display alone as well as
    // the manager.
    ScriptValue simple = renderer();
    got = installed(40, 0);
    EXPECT_EQ(got, cx.box(loader.mSimpleMathManager()));  // no manager: nothing changes
    got = installed(3, 0);
    EXPECT_EQ(got, cx.box(loader.mSimpleMathManager()));
    EXPECT_EQ(renderer(), simple);
  });
}

// Every family, mode, range and task type: generated tasks written one a line, for the oracle.
TEST_F(TaskManagersTest, GeneratedTasksAgreeWithAnIndependentOracle) {
  TaskWorld& world = *world_;
  ASSERT_TRUE(world.ready()) << world.log();
  // Lies in the world's own folder, so it goes away with the suite.
  std::string path = world.dir() + "/tasks.txt";
  std::ofstream out(path);
  // Each task is one line of ten fields: family, the configured mode, range and type, the mode and
  // type the manager reports for this task, then four numbers. The oracle splits on this layout,
  // so the order must match the script. %.17g writes enough digits to read back the very same
  // double.
  auto line = [&](const char* family, int mode, int range, int type, int taskMode, int taskType, double a, double b,
                  double c, double result) {
    // Large enough: four numbers of at most 24 characters, five integers of at most 11, the
    // longest family name with 9, and the separators come to about 170.
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s %d %d %d %d %d %.17g %.17g %.17g %.17g\n", family, mode, range, type,
                  taskMode, taskType, a, b, c, result);
    out << buf;
  };
  world.run([&](AotBody& cx, Main main) {
    SimleMathTaskManager simple = SimleMathTaskManager::make(cx);
    for (int range = 0; range < 6; ++range) {
      main.mGameEngine().mGameTaskRange(range);
      for (int mode = 0; mode <= 6; ++mode) {
        for (int type = 0; type <= 3; ++type) {
          // A full start through the screen, which draws a first task that is not written out. The
          // other families use `configure`, which draws none.
          TaskWorld::start(cx, main, simple, mode, type);
          // 6 ranges, 7 modes and 4 types make 168 levels; four of them run 300 times and 164 run
          // 30 times, 6120 lines in all.
          for (int i = 0; i < (mode == 2 && range == 0 ? 300 : 30); ++i) {
            simple.step3GenerateTask();
            line("simple", mode, range, type, simple.mTaskMode(), simple.mTaskType(), simple.mMathOperand1(),
                 simple.mMathOperand2(), 0, simple.mMathResult());
          }
        }
      }
    }
    // `m` is taken by value and passed on by value to `configure`, yet the generator must see the
    // settings made there: the managers are handles to a script object, not the object itself. One
    // call writes 6 ranges x modes x 2 types x `count` lines, for kindergarten 6 x 4 x 2 x 30 =
    // 1440.
    auto two = [&](auto m, const char* family, std::vector<int> modes, int count) {
      for (int range = 0; range < 6; ++range) {
        main.mGameEngine().mGameTaskRange(range);
        for (int mode : modes) {
          for (int type : {0, 3}) {
            // Also empties the ring, so no record of the previous level holds back a task of this
            // one.
            TaskWorld::configure(main, m, mode, type);
            for (int i = 0; i < count; ++i) {
              m.step3GenerateTask();
              line(family, mode, range, type, m.mTaskMode(), m.mTaskType(), m.mNumOperand1(), m.mNumOperand2(), 0,
                   m.mNumResult());
            }
          }
        }
      }
    };
    // Managers of different grades all write under the family "three3", so the oracle has to tell
    // their rules apart by the mode.
    auto threeOf = [&](auto m, std::vector<int> modes) {
      for (int range = 0; range < 6; ++range) {
        main.mGameEngine().mGameTaskRange(range);
        for (int mode : modes) {
          TaskWorld::configure(main, m, mode, 0);
          for (int i = 0; i < 60; ++i) {
            m.step3GenerateTask();
            line("three3", mode, range, 0, m.mTaskMode(), m.mTaskType(), m.mNumOperand1(), m.mNumOperand2(),
                 m.mNumOperand3(), m.mNumResult());
          }
        }
      }
    };
    two(abc_app::as::KindergartenManager::make(cx), "kinder", {7, 8, 9, 10}, 30);
    // 17 and 23 are left out because other managers own them: 17 runs with the three operands and
    // 23 with the related tasks.
    std::vector<int> first{11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 25};
    for (int m = 98; m <= 117; ++m) first.push_back(m);
    two(abc_app::as::FirstGradeManager::make(cx), "first", first, 10);
    // 28 and 33 are missing for the same reason and follow in the three-operands run.
    std::vector<int> second{26, 27, 29, 30, 31, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};
    two(abc_app::as::SecondGradeManager::make(cx), "second", second, 10);
    two(abc_app::as::FourthGradeManager::make(cx), "fourth", {90, 91, 92, 93, 94, 95, 96}, 30);
    threeOf(abc_app::as::FirstGradeThreeOperandsManager::make(cx), {17});
    threeOf(abc_app::as::SecondGradeThreeOperandsManager::make(cx), {28, 33});
    threeOf(abc_app::as::FourthGradeThreeOperandsManager::make(cx), {97, 200, 201, 202});
    // The upper grades and the remade families; the remade bounds are the range buttons' values.
    auto settings = AppSettingsClass::of(cx);
    // Needed although the defaults may do: an earlier test leaves 2 in this shared setting. The
    // oracle has to assume the same four bounds, so a change here needs one there.
    settings.RANGE_1_INT_VALUE(10);
    settings.RANGE_2_INT_VALUE(20);
    settings.RANGE_3_INT_VALUE(50);
    settings.RANGE_4_INT_VALUE(100);
    std::vector<int> threeNumbers{125, 126, 127, 128, 129, 130, 131, 142, 143, 150, 151, 152, 153, 154, 155,
                                  156, 157, 180, 181, 183, 184, 196, 197, 198, 199};
    // Adds 68 modes to the 25 above. With 20 tasks for each of the old ones and 8 for each new
    // one, a range gives 500 + 544 = 1044 lines.
    for (int m = 215; m <= 282; ++m) threeNumbers.push_back(m);
    auto numbers = abc_app::as::ThreeNumbersManager::make(cx);
    for (int range = 0; range < 6; ++range) {
      main.mGameEngine().mGameTaskRange(range);
      for (int mode : threeNumbers) {
        TaskWorld::configure(main, numbers, mode, 3);
        for (int i = 0; i < (mode < 215 ? 20 : 8); ++i) {
          numbers.step3GenerateTask();
          line("numbers", mode, range, 3, numbers.mTaskMode(), numbers.mTaskType(), numbers.mNumOperand1(),
               numbers.mNumOperand2(), 0, numbers.mNumResult());
        }
      }
    }
    // Balance equations: the four terms and the hidden one.
    auto balance = [&](auto m, std::vector<int> modes) {
      for (int range = 0; range < 6; ++range) {
        main.mGameEngine().mGameTaskRange(range);
        for (int mode : modes) {
          TaskWorld::configure(main, m, mode, 0);
          for (int i = 0; i < 30; ++i) {
            m.step3GenerateTask();
            // The fourth term goes in the result column, which keeps the line at ten fields; the
            // task type tells which term is hidden.
            line("balance", mode, range, 0, m.mTaskMode(), m.mTaskType(), m.mNumLeftOperand1(),
                 m.mNumLeftOperand2(), m.mNumRightOperand1(), m.mNumRightOperand2());
          }
        }
      }
    };
    balance(abc_app::as::SecondGradeBalanceEquationsManager::make(cx), {120});
    balance(abc_app::as::ThirdGradeBalanceEquationsManager::make(cx), {121, 119, 123, 59});
    // Rounding: the given number and the expected one.
    auto rounding = abc_app::as::NumNumManager::make(cx);
    // There is no loop over the ranges here, and the range column is simply written as 0.
    for (int mode : {148, 149, 203}) {
      TaskWorld::configure(main, rounding, mode, 0);
      for (int i = 0; i < 300; ++i) {
        rounding.step3GenerateTask();
        line("numnum", mode, 0, 0, rounding.mTaskMode(), rounding.mTaskType(), rounding.mNumOperand1(), 0, 0,
             rounding.mNumResult());
      }
    }
    // The related tasks: the model row as the operands and result, the task row after it.
    auto relation = abc_app::as::FirstGradeRelationManager::make(cx);
    for (int range = 0; range < 2; ++range) {
      main.mGameEngine().mGameTaskRange(range);
      for (int mode : {118, 23}) {
        TaskWorld::configure(main, relation, mode, 0);
        for (int i = 0; i < 100; ++i) {
          relation.step3GenerateTask();
          // Unlike the other families, the result goes in the third number and the last one is 0.
          // Each generated task gives two lines in a row, this one and "relation2", so the oracle
          // can set the task against its model.
          line("relation", mode, range, 0, relation.mTaskMode(), relation.mTaskType(), relation.mNumTask1Operand1(),
               relation.mNumTask1Operand2(), relation.mNumTask1Result(), 0);
          line("relation2", mode, range, 0, relation.mTaskMode(), relation.mTaskType(),
               relation.mNumTask2Operand1(), relation.mNumTask2Operand2(), relation.mNumTask2Result(), 0);
        }
      }
    }
    ThirdGradeManager third = ThirdGradeManager::make(cx);
    std::vector<int> modes;
    for (int m = 49; m <= 82; ++m) modes.push_back(m);
    for (int m : {86, 87, 122, 212, 213, 214}) modes.push_back(m);
    for (int m = 204; m <= 211; ++m) modes.push_back(m);
    for (int range = 0; range < 6; ++range) {
      main.mGameEngine().mGameTaskRange(range);
      for (int mode : modes) {
        // 51, 52 and 67 follow in the three-operands loop below, and 59 ran with the balance
        // equations.
        if (mode == 51 || mode == 52 || mode == 59 || mode == 67) continue;  // other managers' modes
        for (int type : {0, 3}) {
          TaskWorld::configure(main, third, mode, type);
          for (int i = 0; i < 12; ++i) {
            third.step3GenerateTask();
            line("third", mode, range, type, third.mTaskMode(), third.mTaskType(), third.mNumOperand1(),
                 third.mNumOperand2(), 0, third.mNumResult());
          }
        }
      }
    }
    ThirdGradeThreeOperandsManager three = ThirdGradeThreeOperandsManager::make(cx);
    for (int range = 0; range < 6; ++range) {
      main.mGameEngine().mGameTaskRange(range);
      for (int mode : {51, 52, 67, 88, 144}) {
        TaskWorld::configure(main, three, mode, 0);
        for (int i = 0; i < 60; ++i) {
          three.step3GenerateTask();
          line("three3", mode, range, 0, three.mTaskMode(), three.mTaskType(), three.mNumOperand1(),
               three.mNumOperand2(), three.mNumOperand3(), three.mNumResult());
        }
      }
    }
  });
  // Must come before the script starts: text still in the stream's buffer would be missing from
  // the file it reads.
  out.close();
  std::string report;
  // The script's path is a string literal from the build, joined to the pieces around it. 2>&1
  // brings python's error messages into the report, so a crash of the script can be read in the
  // test's output.
  FILE* p = popen(("python3 '" QZ_TASK_ORACLE "' '" + path + "' 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[4096];
  size_t k;
  while ((k = std::fread(buf, 1, sizeof buf, p)) > 0) report.append(buf, k);
  // The output is read to its end first, since a script with a full pipe would wait and never
  // exit. `pclose` gives the exit status, 0 only if the oracle ended normally and without
  // complaint.
  EXPECT_EQ(pclose(p), 0) << report;
  // An exit status of 0 alone would also fit a script that did nothing; its closing message shows
  // that it got through the file.
  EXPECT_NE(report.find("tasks checked"), std::string::npos) << report;
}

}  // namespace
}  // namespace qz::apptest
#endif  // QZ_APP_BUNDLE_DIR
