// The Player the player benchmarks drive: a virtual clock the benchmark sets,
// no host play timer, made through the player factory.
#pragma once

#include <new>

#include "memory/heap/FixedMalloc.h"
#include "player/Player.h"

namespace qz::bench {

class BenchPlayer : public Player {
 public:
  using Player::Player;
  int32_t currentTime() override { return clock; }
  void deleteSelf() override {
    this->~BenchPlayer();
    FixedMalloc::instance()->free(this);
  }
  bool startHostPlayTimer(int32_t) override { return true; }
  void stopHostPlayTimer() override {}
  int32_t clock = 1000;
};

inline Player* constructBench(void* storage, PlayerGlobals* globals, GC* gc, void*) {
  return new (storage) BenchPlayer(globals, gc, nullptr);
}

}  // namespace qz::bench
