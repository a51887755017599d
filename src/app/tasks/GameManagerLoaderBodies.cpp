// Compiled bodies of GameManagerLoader, the task-manager registry.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/GameManagerLoader.h"
#include "app/Main.h"
#include "app/FirstGradeManager.h"
#include "app/FirstGradeRelationManager.h"
#include "app/FirstGradeRelationRenderer.h"
#include "app/FirstGradeRenderer.h"
#include "app/FirstGradeThreeOperandsManager.h"
#include "app/FirstGradeThreeOperandsRenderer.h"
#include "app/FourthGradeManager.h"
#include "app/FourthGradeRenderer.h"
#include "app/FourthGradeThreeOperandsManager.h"
#include "app/FourthGradeThreeOperandsRenderer.h"
#include "app/KindergartenManager.h"
#include "app/KindergartenRenderer.h"
#include "app/SecondGradeBalanceEquationsManager.h"
#include "app/SecondGradeBalanceEquationsRenderer.h"
#include "app/SecondGradeManager.h"
#include "app/SecondGradeRenderer.h"
#include "app/SecondGradeThreeOperandsManager.h"
#include "app/SecondGradeThreeOperandsRenderer.h"
#include "app/NumNumManager.h"
#include "app/NumNumRenderer.h"
#include "app/SimleMathTaskManager.h"
#include "app/SimpleMathTaskRenderer.h"
#include "app/ThreeNumbersManager.h"
#include "app/ThreeNumbersRenderer.h"
#include "app/ThirdGradeBalanceEquationsManager.h"
#include "app/ThirdGradeBalanceEquationsRenderer.h"
#include "app/ThirdGradeManager.h"
#include "app/ThirdGradeRenderer.h"
#include "app/ThirdGradeThreeOperandsManager.h"
#include "app/ThirdGradeThreeOperandsRenderer.h"
#include "app/FractionsToNumbersManager.h"
#include "app/FractionsToNumbersRenderer.h"
#include "app/FractionsWholeNumbersManager.h"
#include "app/FractionsWholeNumbersRenderer.h"
#include "app/NumbersToFractionsManager.h"
#include "app/NumbersToFractionsRenderer.h"
#include "app/ThirdGradeFractionsManager.h"
#include "app/ThirdGradeFractionsRenderer.h"
#include "app/ThirdGradeSimpleFractionsManager.h"
#include "app/ThirdGradeSimpleFractionsRenderer.h"
#include "app/ThreeFractionsManager.h"
#include "app/ThreeFractionsRenderer.h"
#include "app/tasks/TaskSupport.h"

namespace qz::abc_app {
using namespace as;

namespace {

// The registry's fields, one per manager class.
enum class Field {
  None,
  Kindergarten,
  FirstGrade,
  FirstGradeThreeOperands,
  FirstGradeRelation,
  SecondGrade,
  SecondGradeThreeOperands,
  SecondGradeBalanceEquations,
  ThirdGradeFractions,
  ThirdGradeSimpleFrac,
  ThirdGrade,
  ThirdGradeThreeOperands,
  ThirdGradeBalanceEquations,
  FourthGrade,
  FourthGradeThreeOperands,
  SimpleMath,
  ThreeNumbers,
  ThreeFractions,
  FractionsWholeNumbers,
  NumbersToFractions,
  NumNum,
  FractionsToNumbers,
};

// The game type's exceptions by mode first, then its default field.
Field fieldFor(int32_t type, int32_t mode) {
  struct Exception {
    int32_t type;
    std::initializer_list<int32_t> modes;
    Field field;
  };
  static const Exception kExceptions[] = {
      {18, {17}, Field::FirstGradeThreeOperands},
      {18, {118}, Field::FirstGradeRelation},
      {19, {23}, Field::FirstGradeRelation},
      {20, {28, 33}, Field::SecondGradeThreeOperands},
      {21, {120}, Field::SecondGradeBalanceEquations},
      {23, {51, 52}, Field::ThirdGradeThreeOperands},
      {23, {121, 119}, Field::ThirdGradeBalanceEquations},
      {24, {123, 59}, Field::ThirdGradeBalanceEquations},
      {25, {67}, Field::ThirdGradeThreeOperands},
      {27, {83, 84}, Field::ThirdGradeFractions},
      {27, {85}, Field::ThirdGradeSimpleFrac},
      {27, {88}, Field::ThirdGradeThreeOperands},
      {27, {89}, Field::NumbersToFractions},
      {27, {124}, Field::FractionsToNumbers},
      {28, {97}, Field::FourthGradeThreeOperands},
      {35, {141}, Field::FractionsWholeNumbers},
      {36, {144}, Field::ThirdGradeThreeOperands},
      {36, {145}, Field::NumbersToFractions},
      {36, {146, 147}, Field::FractionsToNumbers},
      {36, {148, 149, 203}, Field::NumNum},
      {37, {158}, Field::NumbersToFractions},
      {37, {159}, Field::FractionsToNumbers},
      {39, {169, 171, 174, 175}, Field::FractionsWholeNumbers},
      {41, {186}, Field::ThirdGradeSimpleFrac},
      {41, {192, 194}, Field::FractionsWholeNumbers},
      {41, {195}, Field::FractionsToNumbers},
      {42, {196, 197, 198, 199}, Field::ThreeNumbers},
  };
  for (const Exception& e : kExceptions) {
    if (e.type != type) continue;
    for (int32_t m : e.modes) {
      if (m == mode) return e.field;
    }
  }
  switch (type) {
    case 1: return Field::SimpleMath;
    case 17: return Field::Kindergarten;
    case 18: case 19: case 29: case 30: return Field::FirstGrade;
    case 20: case 21: case 22: return Field::SecondGrade;
    case 23: case 24: case 25: case 26: case 27: return Field::ThirdGrade;
    case 28: return Field::FourthGrade;
    case 34: case 36: case 37: case 43: return Field::ThreeNumbers;
    case 35: case 38: case 39: case 41: return Field::ThreeFractions;
    case 42: return Field::FourthGradeThreeOperands;
    default: return Field::None;  // 3, 40 and unknown types: no manager
  }
}

}  // namespace

void GameManagerLoader_ctor(GameManagerLoader, MethodEnv*) {}

void GameManagerLoader_static_load(ClassClosure* self, MethodEnv* env) {
  AotBody cx(env);
  GameManagerLoaderClass loader(self);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  Field field = fieldFor(settings.ACTIVE_GAME_TYPE(), settings.GAME_MODE());
  if (field == Field::None) return;
  Main app = settings.mApp();
  // 1. The field's manager, made the first time; 2, 3. it and its display into the exercise screen.
  ScriptValue manager = kNullObjectValue, display = kNullObjectValue;
  // The field's getter and setter, its manager class made the first time.
  auto ensure = [&](auto get, auto set, auto make) {
    if (!get().raw()) set(make());
    manager = cx.box(get());
    display = cx.box(get().mNativeTaskRenderer());
  };
#define QZ_REGISTRY_FIELD(F, Cls)                                              \
  case Field::F:                                                               \
    ensure([&] { return loader.m##F##Manager(); }, [&](Cls m) { loader.m##F##Manager(m); }, \
           [&] { return Cls::make(cx); });                                     \
    break;
  switch (field) {
    QZ_REGISTRY_FIELD(Kindergarten, KindergartenManager)
    QZ_REGISTRY_FIELD(FirstGrade, FirstGradeManager)
    QZ_REGISTRY_FIELD(FirstGradeThreeOperands, FirstGradeThreeOperandsManager)
    QZ_REGISTRY_FIELD(FirstGradeRelation, FirstGradeRelationManager)
    QZ_REGISTRY_FIELD(SecondGrade, SecondGradeManager)
    QZ_REGISTRY_FIELD(SecondGradeThreeOperands, SecondGradeThreeOperandsManager)
    QZ_REGISTRY_FIELD(SecondGradeBalanceEquations, SecondGradeBalanceEquationsManager)
    QZ_REGISTRY_FIELD(ThirdGrade, ThirdGradeManager)
    QZ_REGISTRY_FIELD(ThirdGradeThreeOperands, ThirdGradeThreeOperandsManager)
    QZ_REGISTRY_FIELD(ThirdGradeBalanceEquations, ThirdGradeBalanceEquationsManager)
    QZ_REGISTRY_FIELD(FourthGrade, FourthGradeManager)
    QZ_REGISTRY_FIELD(FourthGradeThreeOperands, FourthGradeThreeOperandsManager)
    QZ_REGISTRY_FIELD(SimpleMath, SimleMathTaskManager)
    QZ_REGISTRY_FIELD(ThreeNumbers, ThreeNumbersManager)
    QZ_REGISTRY_FIELD(NumNum, NumNumManager)
    QZ_REGISTRY_FIELD(ThirdGradeFractions, ThirdGradeFractionsManager)
    QZ_REGISTRY_FIELD(ThirdGradeSimpleFrac, ThirdGradeSimpleFractionsManager)
    QZ_REGISTRY_FIELD(ThreeFractions, ThreeFractionsManager)
    QZ_REGISTRY_FIELD(FractionsWholeNumbers, FractionsWholeNumbersManager)
    QZ_REGISTRY_FIELD(NumbersToFractions, NumbersToFractionsManager)
    QZ_REGISTRY_FIELD(FractionsToNumbers, FractionsToNumbersManager)
    case Field::None:
      return;
  }
#undef QZ_REGISTRY_FIELD
  ScriptValue view = cx.box(app.mGameView());
  cx.set(view, "mTaskManager"_name, manager);
  cx.set(view, "mTaskRenderer"_name, display);
}

}  // namespace qz::abc_app
