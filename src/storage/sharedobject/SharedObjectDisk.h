#pragma once
// Shared-object files on disk: each image replaces the old file in one step
// (written to a temporary file beside it, synced, renamed over it, the folder
// synced), so a crash at any moment leaves the old file or the new one.
// Every read and write goes through the file-system layer, whose free-space
// guard may refuse a write: that is a failed write, reported like any other.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

namespace storage {
class FileSystem;
}

/// The temporary file of a target: its last two bytes replaced by "xx" (a
/// name ending in .sol gets the ending .sxx).
std::string sharedObjectTemporaryPath(const std::string& target);

/// Writes `length` bytes of image to `target` through its temporary file,
/// making the target's missing folders first. An empty image (one without
/// a property) removes the target instead. False when anything failed: the
/// old file is left as it was, the temporary file removed, and `*error`
/// (when given) names the step, the errno name and the path.
bool writeSharedObjectImage(storage::FileSystem& fs, const std::string& target, const uint8_t* bytes,
                            size_t length, bool empty, std::string* error = nullptr);
/// The same through a file system of this machine's defaults.
bool writeSharedObjectImage(const std::string& target, const uint8_t* bytes, size_t length, bool empty,
                            std::string* error = nullptr);

/// Reads a whole file; false when it is missing, unreadable or larger than
/// the format allows (4 GB - 2 bytes).
bool readSharedObjectImage(storage::FileSystem& fs, const std::string& path, std::vector<uint8_t>* out);
bool readSharedObjectImage(const std::string& path, std::vector<uint8_t>* out);

}  // namespace qz
