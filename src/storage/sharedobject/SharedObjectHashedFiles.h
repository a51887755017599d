#pragma once
// Files of shared objects whose path is too long for the file system: they
// live in a folder named by the hash of the long name, numbered, and each
// carries its long name in a tag-3 block that identifies it.

#include <cstdint>
#include <string>

namespace qz {

/// Longest file path kept as it is; longer ones are hashed.
inline constexpr size_t kMaxSharedObjectPathLength = 255;

/// Looks in `folder` for the file whose tag-3 block holds `key` (ignoring
/// ASCII case) among the regular files whose name ends with `extension`
/// (ignoring case). Answers its path, or empty. `*highest` is raised to the
/// number (the hexadecimal digits a name begins with) of every candidate
/// that did not match, so a new file can take the next number.
std::string findHashedSharedObjectFile(const std::string& folder, const std::string& key,
                                       const std::string& extension, uint32_t* highest);

/// The numbered file name of the `number`th file of a hash folder: 8
/// upper-case hex digits and the extension.
std::string hashedSharedObjectFileName(uint32_t number, const std::string& extension);

}  // namespace qz
