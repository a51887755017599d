#pragma once
// Services the runtime asks of the platform apart from the screen: clocks,
// local time, random bytes, four-character codes, thread stack bounds.
// Any thread. The memory layer keeps a 32-bit clock of its own; the host
// player answers with this one.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/MountedVolumes.h"

namespace qz::host {

// ---- Clocks ------------------------------------------------------------------------------------
/// Sets the process time base when it is still unset.
void initTimeBase();
/// Microseconds of the monotonic clock.
uint64_t mediaTimeMicros();
/// Milliseconds since the time base, never going back.
int64_t monotonicMillis64();
/// The same as a 32-bit clock (the player's getTimer clock), wrapped below
/// 2^31: back to 0 after about 24.8 days (the player unwraps it).
int32_t monotonicMillis();
/// The 32-bit clock for a reading `nowMicros` against `baseMicros`.
int32_t monotonicMillisAt(uint64_t nowMicros, uint64_t baseMicros);
/// Milliseconds since 1970.
double wallClockMillis();
/// Time since boot in 1/60 s, truncated to 32 bits.
uint32_t sixtiethTicks();

// ---- Local time of the system zone ---------------------------------------------------------------
/// The zone's offset from UTC at that instant without its daylight saving, ms.
double timeZoneOffsetMillis(double utcMillis);
/// The daylight saving in force at that instant, ms: what the zone adds to
/// its standard offset there (not always one hour), 0 outside it.
double daylightSavingMillis(double utcMillis);

// ---- Small services -------------------------------------------------------------------------------
/// Fills `buffer` from the system's secure random source. False only when
/// the source fails.
bool randomBytes(void* buffer, size_t length);
/// The four bytes of `code`, most significant first, up to the first zero.
std::string fourCharCodeString(uint32_t code);
/// Mounted volumes (the platform layer's: the navigation check asks too).
using platform::isPathOnMountedVolume;

/// The calling thread's stack, from its own attributes (not the process
/// limit, which is wrong for every thread but the first). False when the
/// bounds cannot be read.
bool threadStackBounds(uintptr_t& low, uintptr_t& high);

}  // namespace qz::host
