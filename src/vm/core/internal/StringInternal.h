#pragma once
// Helpers shared by the string files of vm/core only.
#include <cstdint>

namespace qz {

class GC;
class String;
class VmCore;

/// The implementation-limit abort for a too-large string (never returns).
[[noreturn]] void stringTooLarge(GC* gc);
/// The core whose GC this is (its client), or null.
VmCore* coreOfGC(GC* gc);
/// The core's empty string (a new empty static string without a core).
String* sharedEmptyString(GC* gc);
/// The core's one-unit string of `unit` below 128, or null.
String* sharedCharString(GC* gc, char16_t unit);
/// `s` has `length` units equal to `units` (8- or 16-bit).
bool stringUnitsEqual(const String* s, const void* units, bool wide, int32_t length);
/// True when the current mark phase has reached `obj` (presweep only).
bool stringIsMarked(const void* obj);

}  // namespace qz
