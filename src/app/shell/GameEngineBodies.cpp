// Compiled bodies of GameEngine, the progress store.
#include "app/Main.h"
#include "app/GameEngine.h"

namespace qz::abc_app {
using namespace as;

// FIXME: the progress and settings stores are local shared objects, which come with the shared-object classes;
// until then the detected localisation stays and nothing is stored.
void GameEngine_ctor(GameEngine, ScriptValue, MethodEnv*) {}

// The application of a bundle the child chose last; the first until the settings store exists.
int32_t GameEngine_getSelectedApp(GameEngine, MethodEnv*) { return 1; }

}  // namespace qz::abc_app
