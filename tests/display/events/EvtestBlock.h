#pragma once
// The event tests' compiled block as the player's API block, for the tests and
// the event benchmarks.

#include <cstdint>

#include "evtest_block.h"
#include "player/PlayerVmCore.h"

namespace qz {

inline PlayerVmCore::ApiBlock evtestApiBlock() {
  PlayerVmCore::ApiBlock b;
  b.record = &qz_aot_evtest_record;
  b.nativeMethods = qz_aot_evtest_nativeMethods;
  b.nativeClasses = qz_aot_evtest_nativeClasses;
  b.packages = qz_aot_evtest_packages;
  b.methodCount = static_cast<uint32_t>(abc_evtest::kMethodCount);
  b.classCount = static_cast<uint32_t>(abc_evtest::kClassCount);
  return b;
}

}  // namespace qz
