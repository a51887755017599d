#pragma once
// A SWF file as the player reads it: the uncompressed image, its 8-byte
// header included ("FWS", version, length of the whole image).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::host {

/// An image above this is refused: the header's length field is 32 bits
/// and the reader's offsets are signed.
constexpr uint32_t kMaxSwfImage = 0x7FFFFFF0u;

/// The image of the SWF file `data`, rebuilt by the loaded-movie stream
/// as a file stream delivers it: an uncompressed file as it is, a zlib or
/// LZMA one inflated to the length its header gives. False with `error`
/// saying why (`what` names the file): not a SWF, a bad length, damaged
/// compressed data, or too little of the image to hold its header. A file
/// that ends before its header's length (its compressed stream ending early
/// or cut off, or an uncompressed file cut short) gives the image as far as
/// it goes, with `shortNote` saying so; bytes past the length are left out.
bool swfImageFromFile(const uint8_t* data, size_t size, const std::string& what, std::vector<uint8_t>& image,
                      std::string& error, std::string* shortNote = nullptr);

}  // namespace qz::host
