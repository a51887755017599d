#pragma once
// The package-level functions of the builtin library whose bodies are
// native: the URI codecs, escape/unescape, isXMLName, parseInt, parseFloat,
// isNaN and isFinite. Each takes the caller's Toplevel and its declared
// arguments; a null String argument is read as the text "null". The
// builtin block's native-form functions call these.
//
// Only the four URI functions raise (URIError 1052 naming the function);
// the rest never do. All run on the thread that has entered the core's GC
// and allocate their results there.

#include <cstdint>

#include "vm/core/ScriptValue.h"
#include "vm/core/VmFwd.h"

namespace qz {

/// Behaviour flag: surrogate pairs map to the standard code point and the
/// four-byte UTF-8 form is accepted (older content got neither).
inline constexpr uint32_t kBehaviorUriStandardSurrogates = 0x8000;

/// Percent-escapes everything but the unreserved and reserved characters.
String* encodeURI(Toplevel* toplevel, String* text);
/// Percent-escapes everything but the unreserved characters.
String* encodeURIComponent(Toplevel* toplevel, String* text);
/// Decodes escapes, keeping those of reserved characters as they are.
String* decodeURI(Toplevel* toplevel, String* text);
/// Decodes every escape.
String* decodeURIComponent(Toplevel* toplevel, String* text);

/// "%XX" below 256 and "%uXXXX" above, except for the escape-safe set.
String* escape(Toplevel* toplevel, String* text);
/// Reverses escape; a "%" not followed by a full escape is kept.
String* unescape(Toplevel* toplevel, String* text);

/// isXMLName of the value's text (undefined and null words give false).
/// May run script (ToString of objects).
bool isXMLName(Toplevel* toplevel, ScriptValue value);
/// The leading integer of `text` in `radix` (0: 10, or 16 after "0x"); NaN
/// when there is none or the radix is outside 2..36.
double parseInt(Toplevel* toplevel, String* text, int32_t radix);
/// The leading decimal of `text`; NaN when there is none.
double parseFloat(Toplevel* toplevel, String* text);
bool isNaN(Toplevel* toplevel, double value);
/// Neither infinite nor NaN.
bool isFinite(Toplevel* toplevel, double value);

/// The URI codecs over explicit behaviour flags instead of the running
/// code's; null when the input is malformed (the functions above turn that
/// into URIError 1052).
String* encodeUriWithFlags(VmCore* core, String* text, bool keepReserved, uint32_t behaviorFlags);
String* decodeUriWithFlags(VmCore* core, String* text, bool keepReserved, uint32_t behaviorFlags);

}  // namespace qz
