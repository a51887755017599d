#pragma once
// Test support of the text tests: calls made as a stage world's root movie's code.

#include "display/api/StageWorld.h"
#include "display/list/MainStage.h"
#include "player/PlayerVmCore.h"
#include "support/player/PlayerVm.h"
#include "vm/core/CallFrame.h"

namespace qz::test {

// Runs `body` as the root movie's code of `w`; what it threw, if anything.
template <class Body>
Thrown asMovie(StageWorld& w, Body&& body) {
  return thrownIn(w.world.player(), [&] {
    CallFrame frame;
    frame.setCodeContext(w.core()->movieScriptContext(w.stage->rootTimeline()));
    frame.enter(w.core());
    body();
    frame.exit(w.core());
  });
}

}  // namespace qz::test
