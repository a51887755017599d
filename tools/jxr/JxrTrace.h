#pragma once
// Symbol trace of the probe build: every coded symbol with the writer's bit
// position, on stderr.
#include <cstdio>

#define QZ_TRACE(what, a, b, c, w)                                                                        \
  std::fprintf(stderr, "T %s %d %d %d @%llu\n", what, int(a), int(b), int(c),                            \
               (unsigned long long)((w).byteCount() * 8 + uint64_t((w).pendingBitCount() == 8 ? 8 : (w).pendingBitCount())))
