#pragma once
// The native classes of the legacy layer that need only the player and
// its layer: Object and member definition (101, 1, 4, 2), the primitives
// (106 Number, 107 Boolean, 3 conversions), the string functions (100,
// 102), Math (200) and the player's script services (5 Mouse, 1021
// redraw regions, 2198 host page, 13 IME, 2401 the cross-domain cache, 15
// URL resolution, 1066 the text command). Each class is served by its own file.

#include <cstdint>
#include <string>

#include "player/legacy/LegacyRuntime.h"

namespace qz::legacy {

void legacyObjectNatives(LegacyNativeCall* call);         // 101
void legacyPropertyFlagNatives(LegacyNativeCall* call);   // 1
void legacyNativeMemberNatives(LegacyNativeCall* call);   // 4
void legacyConstructorFrameNatives(LegacyNativeCall* call);  // 2
void legacyNumberNatives(LegacyNativeCall* call);         // 106
void legacyBooleanNatives(LegacyNativeCall* call);        // 107
void legacyPrimitiveNatives(LegacyNativeCall* call);      // 3
void legacyStringCaseNatives(LegacyNativeCall* call);     // 102
void legacyStringFunctionNatives(LegacyNativeCall* call); // 100
void legacyMathNatives(LegacyNativeCall* call);           // 200
void legacyMouseNatives(LegacyNativeCall* call);          // 5
void legacyRedrawRegionNatives(LegacyNativeCall* call);   // 1021
void legacyHostPageNatives(LegacyNativeCall* call);       // 2198
void legacyImeNatives(LegacyNativeCall* call);            // 13
void legacyCrossDomainCacheNatives(LegacyNativeCall* call);  // 2401
void legacyUrlResolveNatives(LegacyNativeCall* call);     // 15
void legacyTextCommandNatives(LegacyNativeCall* call);    // 1066

/// Registers the dispatchers above in the class table (once).
void ensureLegacyPlayerNatives();

/// The integer parse of the global function (class 100 index 2): the radix
/// from a "0x" or octal prefix unless `radix` is given (0: none).
double legacyParseInteger(const char* text, int32_t radix);
/// A number's text in a radix (Number's toString): radix 10 and radixes
/// outside 2..36 give the number text, others the 32-bit integer's digits.
std::string legacyNumberTextInRadix(double value, int32_t radix);

}  // namespace qz::legacy
