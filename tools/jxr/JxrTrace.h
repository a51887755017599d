#pragma once
// Symbol trace of the probe build: every coded symbol with the writer's bit
// position, on stderr.
#include <cstdio>

#define QZ_TRACE(what, a, b, c, w)                                                                        \
  std::fprintf(stderr, "T %s %d %d %d @%llu\n", what, int(a), int(b), int(c),                            \
               (unsigned long long)((w).byteCount() * 8 + uint64_t((w).pendingBitCount() == 8 ? 8 : (w).pendingBitCount())))

// Table schedule of the probe: with JXR_SCHEDULE set ("record:macroblock:table
// ..."), the multi-table records take the tables it names from the given
// macroblock (counted over the whole encode) on, and nothing else moves them.
#include <cstdlib>
#include <cstring>

#include "image/jpegxr/JxrAdaptive.h"

inline void qzTraceBeginMacroblock(qz::JxrAdaptiveState& s) {
  static int macroblock = -1;
  ++macroblock;
  const char* schedule = std::getenv("JXR_SCHEDULE");
  if (schedule == nullptr) return;
  int forced[20];
  for (int& t : forced) t = 1;
  for (const char* p = schedule; *p;) {
    int record = 0, from = 0, table = 0, used = 0;
    if (std::sscanf(p, " %d:%d:%d%n", &record, &from, &table, &used) != 3) break;
    if (from <= macroblock && record >= 0 && record < 20) forced[record] = table;
    p += used;
  }
  for (int k : {2, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19}) {
    s.vlc[k].table = forced[k];
    s.vlc[k].discriminant = s.vlc[k].discriminant2 = 0;
  }
}
