// Compiled bodies of SoundManager, the sound player.
#include "app/SoundManager.h"

namespace qz::abc_app {
using namespace as;

// FIXME: the effects and words are Sound objects, which come with the sound classes of the API library.
void SoundManager_ctor(SoundManager, MethodEnv*) {}

}  // namespace qz::abc_app
