// Compiled bodies of KindergartenManager and KindergartenRenderer.
#include "app/AppSettings.h"
#include "app/GameEngine.h"
#include "app/KindergartenManager.h"
#include "app/KindergartenRenderer.h"
#include "app/Operand.h"
#include "app/tasks/TwoOperandTasks.h"

namespace qz::abc_app {
using namespace as;

void KindergartenManager_ctor(KindergartenManager self, MethodEnv* env) {
  AotBody cx(env);
  TaskManagerBase::constructSuper(env, self);
  // Made after the base constructor, because the renderer is handed this manager and stores it.
  self.mNativeTaskRenderer(KindergartenRenderer::make(cx, self));
  self.mTypesAll(tasks::typesAll(cx));
}

// Each draw is ToInt32(r * k + c), from c to c + k - 1; no term is ever 0.
void KindergartenManager_step3GenerateTask(KindergartenManager self, MethodEnv* env) {
  AotBody cx(env);
  auto u = [&] { return tasks::random(cx); };
  // The shared generator calls this function for its numbers; a return of false tells it that the
  // mode has no task here.
  tasks::generateTwoOperandTask(cx, self, [&](tasks::TwoOperandTask& t) {
    int32_t mode = self.mConfigTaskMode();
    int32_t top;
    switch (mode) {
      // top counts the possible totals, which start at 2: four of them reach 5 and nine reach 10.
      case GameEngine::MODE_017_ADDITION_UP_TO_5: case GameEngine::MODE_017_SUBTRACTION_UP_TO_5: top = 4; break;
      case GameEngine::MODE_017_ADDITION_UP_TO_10: case GameEngine::MODE_017_SUBTRACTION_UP_TO_10: top = 9; break;
      default: return false;
    }
    int32_t s = int32_t(u() * top + 2);
    // Splits the total into two parts of at least 1; s = 2 leaves only a = 1.
    int32_t a = int32_t((s - 1) * u() + 1);
    bool plus = mode == GameEngine::MODE_017_ADDITION_UP_TO_5 || mode == GameEngine::MODE_017_ADDITION_UP_TO_10;
    // Both operations use the same split: s = 5 and a = 2 give 2 + 3 = 5 or 5 - 2 = 3, so a
    // difference is at least 1.
    t = plus ? tasks::TwoOperandTask{double(a), double(s - a), double(s), Operand::PLUS}
             : tasks::TwoOperandTask{double(s), double(a), double(s - a), Operand::MINUS};
    return true;
  });
}

bool KindergartenManager_step4ProcessAnswer(KindergartenManager self, ArrayObject* result_, MethodEnv*) {
  return tasks::gradeTwoOperandTask(self, result_);
}

void KindergartenRenderer_ctor(KindergartenRenderer self, KindergartenManager taskManager_, MethodEnv* env) {
  // Set ahead of the base constructor, as in the other renderers.
  self.mNativeTaskManager(taskManager_);
  SimpleTaskRendererBase::constructSuper(env, self, taskManager_);
}
void KindergartenRenderer_drawTaskValues(KindergartenRenderer self, MethodEnv*) { tasks::drawNumberTerms(self); }
double KindergartenRenderer_rowTop(KindergartenRenderer, MethodEnv* env) {
  AotBody cx(env);
  // The row's top is 60 less when the setting is on.
  return AppSettingsClass::of(cx).USE_MATH_SHOT() ? 250 : 310;
}

}  // namespace qz::abc_app
