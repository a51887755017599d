// Conversion of system code-page bytes to UTF-8 for the tag scanner's
// numeric references.
#pragma once

namespace qz::base_internal {

/// New runtime-allocated UTF-8 C string of the NUL-terminated code-page
/// bytes; never null.
char* xmlCodePageToUtf8(const char* bytes);

}  // namespace qz::base_internal
