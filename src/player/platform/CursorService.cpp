/*
 * Turns a cursor name from script into the player's cursor number, or raises a script error.
 */
#include "player/platform/CursorService.h"

#include <iterator>

#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/ErrorTable.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/object/MethodEnv.h"

namespace qz {

bool CursorService::supportsCursor() { return player_->supportsCursor(); }

void CursorService::setCursor(MethodEnv* env, String* value) {
  if (!supportsCursor()) return;
  PlayerToplevel* top = playerTop(env);
  String* name = env->core()->internLatin1Chars("cursor");
  // The loop below dereferences value, so this throw must not return.
  if (!value) top->throwPlayerError(BuiltinClass::TypeError, ErrorId::NullParameter, {name});
  // The index itself is the cursor number, so the order of kCursorNames matters: "hand" sets 3.
  for (int32_t i = 0; i < int32_t(std::size(kCursorNames)); ++i) {
    if (value->equalsCString(kCursorNames[i])) {
      player_->setCurrentCursor(i);
      return;
    }
  }
  top->throwPlayerError(BuiltinClass::ArgumentError, ErrorId::ParameterNotAccepted, {name});
}

}  // namespace qz
