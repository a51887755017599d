#pragma once
// The version rules of the legacy script layer that need no objects: the
// member attribute bits and their visibility by SWF version, the cleanup
// of a stored member's version bits, the event-handler names, and the
// conversions of primitive values (number, integer, boolean, text) with
// their version inputs.

#include <cstdint>

namespace qz::legacy {

// bit, name: what the bit means
#define QZ_LEGACY_ATTRIBUTES(X)                                       \
  X(0x1, DontEnum)       /* skipped by enumeration and serialisers */ \
  X(0x2, DontDelete)                                                  \
  X(0x4, ReadOnly)                                                    \
  X(0x20, Activation)    /* stored into an activation object */       \
  X(0x40, OverrideReadOnly) /* store flag only, never kept */         \
  X(0x80, Version6)      /* visible from SWF 6 on */                  \
  X(0x100, UpToVersion5) /* visible up to SWF 5 */                    \
  X(0x200, NoInheritedSetter)                                         \
  X(0x400, Version7)                                                  \
  X(0x800, Accessor)     /* has a getter, setter or watcher */        \
  X(0x1000, Version8)                                                 \
  X(0x2000, Version9)                                                 \
  X(0x4000, Version10)

namespace LegacyAttribute {
#define QZ_LEGACY_ATTRIBUTE_CONSTANT(bit, name) constexpr uint32_t k##name = bit;
QZ_LEGACY_ATTRIBUTES(QZ_LEGACY_ATTRIBUTE_CONSTANT)
#undef QZ_LEGACY_ATTRIBUTE_CONSTANT
/// The bits that hide a member from some versions.
constexpr uint32_t kVersionBits = 0x7580;
}  // namespace LegacyAttribute

/// The player's version inputs of a rule.
struct LegacyVersionState {
  /// The executing action context's SWF version, else the root movie's.
  int32_t executingVersion = 0;
  /// Whether an action context executes (some rules only apply inside one).
  bool inActionContext = false;
  /// The executing context's movie is older than SWF 5.
  bool preFive = false;
  /// The script-rule movie is of SWF 7 or later: names are case-sensitive.
  bool rootCaseSensitive = false;
};

/// Whether a reader sees a member of these attributes. Outside an action
/// context every version test passes, except UpToVersion5, which hides.
bool legacyMemberVisible(uint32_t attributes, const LegacyVersionState& state);
/// The case-exact reader's test: only the SWF 8, 9 and 10 bits.
bool legacyMemberVisibleExact(uint32_t attributes, const LegacyVersionState& state);
/// A store's cleanup of the version bits of the slot it wrote: a bit the
/// store's flags lack goes when the storing code is older than the bit's
/// version (0x80 and 0x400 only for code of SWF 5 and below).
uint32_t legacyStoredAttributes(uint32_t slotAttributes, uint32_t storeFlags, int32_t executingVersion);

/// The index of an event-handler name ("onLoad" 0 ... "onLoadInit" 25),
/// compared ignoring ASCII case; -1 for other names and the empty one.
int32_t legacyEventHandlerIndex(const char* name);
/// Whether an index counts for the event mask (0 to 16 and 18).
constexpr bool legacyEventHandlerCounts(int32_t index) { return (index >= 0 && index <= 16) || index == 18; }

/// The default number of a failed conversion: 0 with the pre-5 flag and
/// no force, else NaN.
double legacyDefaultNumber(const LegacyVersionState& state, bool force);
/// Undefined and null as numbers.
double legacyUndefinedToNumber(const LegacyVersionState& state, bool force);
/// Text as a number: decimal inside an action context below SWF 6, else
/// also "0x" hexadecimal (a sign before it gives NaN) and "0" octal.
double legacyTextToNumber(const char* text, const LegacyVersionState& state, bool force);
/// NaN and infinities give 0; others truncate and wrap to 32 bits.
int32_t legacyNumberToInt(double value);
/// Text as a boolean: non-empty from SWF 7, else through its number.
bool legacyTextToBoolean(const char* text, const LegacyVersionState& state);
bool legacyNumberToBoolean(double value);
/// "true"/"false", or "1"/"0" under the pre-5 flag.
const char* legacyBooleanText(bool value, const LegacyVersionState& state);
/// "undefined" from SWF 7, else the empty text.
const char* legacyUndefinedText(const LegacyVersionState& state);
/// Arrays written by SWF 6 code and below: the integer a member name
/// starts with (after blanks and a sign; trailing characters allowed);
/// false when it starts with none.
bool legacyLeadingInteger(const char* name, int32_t* out);

}  // namespace qz::legacy
