#pragma once
// Test support: what the host tests' worker block (tests/host/blocks) runs.

#include <functional>

namespace qz {
class PlayerVmCore;
class ScriptObject;
}

namespace qz::test {

/// Runs inside the block's entry script, on the thread of the player whose
/// core runs it.
std::function<void(PlayerVmCore*)>& hostWorkerEntry();
/// Runs inside the document class's constructor, with the new object.
std::function<void(ScriptObject* self)>& hostWorkerDocument();

}  // namespace qz::test
