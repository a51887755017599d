#pragma once
// What every VM container shares: the corruption traps of the cookie guards,
// the too-large abort, and the memory sampler's reports about storage that a
// container replaced or gave up.

#include <cstdint>

#include "memory/platform/VmPlatform.h"

namespace qz {

class GC;

/// The guard cookie, read once: every guarded length check reads it, and
/// the platform's own call passes its once-flag each time.
inline uint32_t containerGuardCookie() {
  static const uint32_t cookie = guardCookie();
  return cookie;
}

/// A guarded field disagrees with its cookie copy: ends the process at once,
/// with no message and no unwinding. Any thread.
[[noreturn]] void abortOnCorruption();
/// The same body; the fixed-memory lists use this one, so the two kinds of
/// list can be told apart in a crash report.
[[noreturn]] void abortOnCorruptionAlt();

/// "Implementation limit exceeded" and the out-of-memory abort of `gc`'s page
/// heap (the process page heap when `gc` is null).
[[noreturn]] void abortContainerTooLarge(GC* gc);

/// Reports of the memory sampler about container storage. Installed by the
/// sampler layer; each is called only while the container's GC has a
/// sampler. `record` is the list or table record that embeds the storage.
struct ContainerReportHooks {
  void (*storageChanged)(GC* gc, const void* record) = nullptr;
  void (*freed)(GC* gc, const void* record, uint32_t size) = nullptr;
};
/// The process-wide hooks; set them before the first sampler is installed.
ContainerReportHooks& containerReportHooks();

/// Storage-changed report, when `gc` has a sampler and a hook is installed.
void reportContainerStorageChanged(GC* gc, const void* record);
/// Free report (size 0 from the containers), under the same conditions.
void reportContainerFreed(GC* gc, const void* record);

}  // namespace qz
