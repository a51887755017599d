#pragma once
// Symbol trace of the probe build: every coded symbol with the writer's bit
// position, on stderr.
#include <cstdio>

#define QZ_TRACE(what, a, b, c, w)                                                                        \
  std::fprintf(stderr, "T %s %d %d %d @%llu\n", what, int(a), int(b), int(c),                            \
               (unsigned long long)((w).byteCount() * 8 + uint64_t((w).pendingBitCount() == 8 ? 8 : (w).pendingBitCount())))

// Table schedule of the probe: JXR_SCHEDULE ("record:macroblock:table ...")
// sets a record's table at the start of the given macroblock (counted over
// the whole encode), with its discriminants cleared; otherwise the records
// adapt as they do in the codec.
#include <cstdlib>
#include <cstring>

#include "image/jpegxr/JxrAdaptive.h"

inline void qzTraceBeginMacroblock(qz::JxrAdaptiveState& s) {
  static int macroblock = -1;
  ++macroblock;
  const char* schedule = std::getenv("JXR_SCHEDULE");
  if (schedule == nullptr) return;
  for (const char* p = schedule; *p;) {
    int record = 0, from = 0, table = 0, used = 0;
    if (std::sscanf(p, " %d:%d:%d%n", &record, &from, &table, &used) != 3) break;
    if (from == macroblock && record >= 0 && record < 20) {
      s.vlc[record].table = table;
      s.vlc[record].discriminant = s.vlc[record].discriminant2 = 0;
      const int top = (record == 2 || record == 9 || record == 16 || record == 17) ? 4 : 3;
      s.vlc[record].deltaTable = table == 0 ? 0 : table - 1;
      s.vlc[record].deltaTable2 = table == 0 ? 0 : table == top ? top - 1 : table;
    }
    p += used;
  }
}
