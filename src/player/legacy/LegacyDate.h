#pragma once
// The AS1/AS2 Date class: native class 103, a kind-8 object whose native
// data is one double, the time value in ms since 1970 UTC (NaN: invalid).

#include <cstdint>

#include "player/legacy/LegacyRuntime.h"

namespace qz {
class PryleString;
}

namespace qz::legacy {

constexpr int32_t kLegacyDateClassId = 103;

/// The dispatcher of class 103 (method indices 0-20, their UTC forms at
/// +128, 144-146, 256 the constructor, 257 `UTC`).
void legacyDateDispatcher(LegacyNativeCall* call);
/// Registers the dispatcher for class 103 (once).
void ensureLegacyDateNatives();
/// Stores the global "Date" class with its prototype methods and `UTC`.
void installLegacyDateClass(LegacyRuntime& rt);

/// Appends text form `form` of `t` (0 "y-mm-dd-hh-mm-ss", 1 "y-mm-dd",
/// 2 "hh:mm:ss", all of `t` as given; 3 the local text with its zone);
/// "Invalid Date" for an invalid value, nothing for other forms.
void formatLegacyDate(PryleString& text, int32_t form, double t);

/// The calendar of the class, exposed for tests.
double legacyDateLocalTime(double t);
double legacyDateUtc(double local);
double legacyDateYearFromTime(double t);

}  // namespace qz::legacy
