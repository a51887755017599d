#pragma once
// Path and URL texts of the file layer: file URLs in both forms and back,
// with the reserved characters percent-encoded, and the standard form of a
// path ("~" expanded, "." and ".." and repeated separators resolved).
// Pure text work: nothing here looks at the disk.

#include <string>

namespace qz::storage {

/// Percent-encodes the 23 reserved characters (space % < > \ ^ ` " { | } [ ]
/// ; ? : @ & = + $ , #) and every byte outside ASCII; keeps the rest.
std::string percentEncodeReserved(const std::string& text);
/// Decodes "%hh" escapes; a "%" not followed by two hexadecimal digits stays.
std::string percentDecode(const std::string& text);
/// A leading "~" (alone or before "/") replaced by `home`.
std::string expandTilde(const std::string& path, const std::string& home);
/// "~" expanded, "." and empty components dropped, ".." taking the one
/// before it (never above the root), no trailing "/".
std::string standardizePath(const std::string& path, const std::string& home);

/// "file://" and the path with the reserved characters encoded.
std::string pathToFileUrl(const std::string& path, const std::string& home);
/// The file URL of a path as the older form made it: characters not
/// allowed in a URL path encoded, relative paths made absolute against
/// `current`, no trailing "/" except for "file:///" itself.
std::string pathToFileUrlLegacy(const std::string& path, const std::string& home, const std::string& current);
/// The decoded path of a URL; false when the text gives none.
bool fileUrlToPath(const std::string& url, std::string* out);
/// The older form: the text is encoded as a query before it is parsed, so
/// a "?" is part of the path.
bool fileUrlToPathLegacy(const std::string& url, std::string* out);

}  // namespace qz::storage
