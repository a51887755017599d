#pragma once
// The two identity checks of an application (its identifier and its
// publisher's) and the identifier derived from them, which this system does
// not provide: every derivation that passes the checks answers "not
// available".

#include <cstddef>
#include <cstdint>

namespace qz {
class String;
class VmCore;
}  // namespace qz

namespace qz::storage {

/// 1 to 212 bytes, each a letter, a digit, "." or "-".
bool isValidApplicationId(const char* text);
/// Null or empty, or 40 hexadecimal digits followed by ".1".
bool isValidPublisherId(const char* text);

constexpr int32_t kDerivedBadApplicationId = -1;
constexpr int32_t kDerivedBadPublisherId = -2;
constexpr int32_t kDerivedUnavailable = -3;
constexpr int32_t kDerivedNoRoom = -4;

/// The derived identifier's length: -1 or -2 for an invalid input, else -3.
int32_t measureDerivedIdentifier(const char* applicationId, const char* publisherId);
/// Writes the derived identifier: -1 and -2 as above, -4 for no room, else -3.
int32_t writeDerivedIdentifier(const char* applicationId, const char* publisherId, char* buffer, size_t length);
/// The derived identifier as a String; null when either is null or it cannot be made (always, here).
String* deriveIdentifierString(VmCore* core, String* applicationId, String* publisherId);

/// The user's folder of per-application data, as the platform services of `core`'s player name it; the
/// application security object's storage folder is built on it. Null without a player or such a folder.
String* applicationSupportDirectoryString(VmCore* core);
/// The process's current folder (the home folder when that is "/"); the first invoke event's current
/// folder. Null without a player or when it cannot be read.
String* currentDirectoryString(VmCore* core);

}  // namespace qz::storage
