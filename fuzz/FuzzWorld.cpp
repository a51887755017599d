#include "fuzz/FuzzWorld.h"

#include <cstdio>
#include <cstdlib>

#include "vm/core/String.h"

namespace qz::fuzz {

FuzzWorld& FuzzWorld::get() {
  static FuzzWorld* world = [] {
    auto* w = new FuzzWorld();
    w->SetUp();
    if (w->top() == nullptr) {
      std::fprintf(stderr, "fuzz: the builtin library did not boot\n");
      std::abort();
    }
    return w;
  }();
  return *world;
}

String* FuzzWorld::utf8(const uint8_t* bytes, size_t length) {
  return String::fromUtf8(core(), bytes, static_cast<int32_t>(length));
}

}  // namespace qz::fuzz
