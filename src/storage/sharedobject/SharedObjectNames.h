#pragma once
// The text rules under shared-object paths: which names are valid, how a
// name becomes a path component, how path texts are joined and compared,
// and how file names are made safe (high bytes escaped, long components
// split, over-long paths hashed).

#include <string>

namespace qz {

/// False for an empty name, a control byte, one of ~ & \ ; : " ' , < > ? #
/// or space, a "//", or a "../" at the start or after a "/".
bool isValidSharedObjectName(const std::string& name);

/// Leading "/" and "./" removed; a name that still holds a '/' gets "#" in
/// front (a/b becomes #a/b).
std::string normalizeSharedObjectName(const std::string& name);

/// A '/' appended unless the path already ends with one (an empty path
/// gets one too), then `text` without at most two leading '/'.
void appendPathComponent(std::string& path, const std::string& text);

/// Whether `prefix` begins `path` by whole components, ignoring ASCII case;
/// both must be non-empty.
bool isPathPrefix(const std::string& path, const std::string& prefix);

/// Each byte of 0x80 or more becomes its high hex digit, "#", its low digit.
std::string escapeHighBytes(const std::string& text);

/// Components longer than 31 bytes cut into pieces counted from the end:
/// the last keeps the final 31 bytes, each one before it 30 bytes and "#",
/// the first what remains and "#".
std::string splitLongComponents(const std::string& path);

/// "##" and two 32-bit rotate-and-add sums of the key (ASCII case folded)
/// as 8 upper-case hex digits each.
std::string longNameHash(const std::string& key);

}  // namespace qz
