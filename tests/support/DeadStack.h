#pragma once
// Zeroes the stack below the caller's frame. A call that returned leaves its
// locals there, and the frames of later calls (a collection among them) keep
// whatever their uninitialised slots held: the collector's conservative stack
// scan then takes a dead object's stale address for a live reference. Tests
// that expect an object to die call this after the call that made it.

#include <cstddef>

namespace qz::test {

// Not instrumented: the address checker's guard bytes around the array would
// be left unwritten, right where the returned call kept its locals.
[[gnu::noinline]] __attribute__((no_sanitize("address"))) inline void clearDeadStack() {
  volatile unsigned char words[32768];
  for (size_t i = 0; i < sizeof words; ++i) words[i] = 0;
}

/// Whether a weak reference's referent lives, read in a frame of its own so
/// that no live frame keeps the address it read.
template <class WeakRef>
[[gnu::noinline]] bool referentLives(WeakRef* ref) {
  return ref->get() != nullptr;
}

}  // namespace qz::test
