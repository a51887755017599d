#pragma once
// The file of a shared object kept on the device (".sol" and its kin): one
// long-form tagged block of tag 2 holding "TCSO", a format version, the
// reserved word (version 4 only), the name and then the encoding word and
// the property records; optionally a long-form block of tag 3 holding the
// long-name key of a hashed file name. All numbers big-endian.
//
// This layer knows the frame only; the records are written and read by the
// variant that owns the values (SharedObjectRecords.h for script objects).
// Input is untrusted: a file that does not frame cleanly is refused as a
// whole and loses nothing of the caller's data.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qz {

class TaggedBlockBuffer;

/// What the frame of a file says.
struct SharedObjectFileFrame {
  uint32_t version = 0;       ///< 2, 3 or 4
  uint32_t reservedWord = 0;  ///< 0 unless version 4 wrote one
  std::string name;           ///< as stored (without a leading "/")
  /// Offset of the encoding word, and the end of the main block: the
  /// records lie in [recordsStart + 4, blockEnd).
  size_t recordsStart = 0;
  size_t blockEnd = 0;
  uint32_t encodingWord = 0;
  std::string longNameKey;    ///< from the tag-3 block; empty when none
};

inline constexpr uint32_t kSharedObjectFileTag = 2;
inline constexpr uint32_t kSharedObjectKeyTag = 3;
inline constexpr uint32_t kSharedObjectFileVersion = 4;

/// Reads the frame. False (and `out` unspecified) for a file to ignore:
/// shorter than 10 bytes, a first block that is not tag 2 or runs past the
/// end, another magic, a version other than 2, 3 or 4, or fields that run
/// past the block.
bool readSharedObjectFileFrame(const uint8_t* data, size_t length, SharedObjectFileFrame* out);

/// Whether the stored name is the shared object's, ignoring ASCII case.
bool sharedObjectNameMatches(const std::string& stored, const std::string& name);

/// Writes a whole file image into `buffer` (a writing buffer): the frame,
/// then `writeRecords` (which writes the encoding word and the records and
/// answers whether it wrote any property), then the key block when
/// `longNameKey` is not empty. Answers whether a property was written: an
/// image without one is empty and leaves no file.
bool writeSharedObjectFile(TaggedBlockBuffer& buffer, uint32_t reservedWord, const std::string& name,
                           const std::string& longNameKey,
                           const std::function<bool(TaggedBlockBuffer&)>& writeRecords);

}  // namespace qz
