#include "fuzz/FuzzWorld.h"

#include <cstdio>
#include <cstdlib>

#include "vm/core/String.h"
#include "vm/core/VmCore.h"

namespace qz::fuzz {

namespace {
constexpr uintptr_t kScriptStack = 1024 * 1024;
}  // namespace

FuzzWorld& FuzzWorld::get() {
  static FuzzWorld* world = [] {
    auto* w = new FuzzWorld();
    w->SetUp();
    if (w->top() == nullptr) {
      std::fprintf(stderr, "fuzz: the builtin library did not boot\n");
      std::abort();
    }
    // Script gets kScriptStack below the target's entry. Deep recursion (a
    // vector that joins itself, nested values) ends in Error 1023 as it would
    // with the whole thread stack, for an eighth of the work, so inputs that
    // recurse again and again stay well inside the run's time limit.
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t floor = VmCore::threadStackLimit();
    if (here > floor + kScriptStack) w->core()->setStackLimit(here - kScriptStack);
    return w;
  }();
  return *world;
}

String* FuzzWorld::utf8(const uint8_t* bytes, size_t length) {
  return String::fromUtf8(core(), bytes, static_cast<int32_t>(length));
}

}  // namespace qz::fuzz
