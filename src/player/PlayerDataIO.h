#pragma once
// The player's answers to the data streams' embedding hooks: character
// sets for readMultiByte and writeMultiByte, AMF0 for object encodings
// below 3, and the bytes a ByteArray class bound to a binary-data
// character starts with.

namespace qz {

/// Installs the hooks for the process (once; the entries installed by
/// others stay).
void installPlayerDataIOServices();

}  // namespace qz
