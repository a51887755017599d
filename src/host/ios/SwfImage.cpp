#include "host/ios/SwfImage.h"

#include <algorithm>

#include "vm/builtins/bytearray/InflateToLength.h"

namespace qz::host {

namespace {

uint32_t headerLength(const uint8_t* data) {
  return uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
}

// The stream of an image shorter than its header has ended: the movie
// plays what is there, and the rest never comes.
void noteShort(const std::vector<uint8_t>& image, const std::string& what, std::string* shortNote) {
  if (shortNote) shortNote->clear();
  const uint32_t length = headerLength(image.data());
  if (!shortNote || image.size() >= length) return;
  *shortNote = what + " ends after " + std::to_string(image.size()) + " of the " + std::to_string(length) +
               " bytes its header gives: it plays as far as it goes; the rest never arrives (error 2036, Load Never "
               "Completed)";
}

}  // namespace

bool swfImageFromFile(const uint8_t* data, size_t size, const std::string& what, std::vector<uint8_t>& image,
                      std::string& error, std::string* shortNote) {
  if (!data || size < 8 || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C' && data[0] != 'Z')) {
    error = what + " is not a SWF file";
    return false;
  }
  if (size > kMaxSwfImage) {
    error = what + " is too large to be a SWF file";
    return false;
  }
  if (data[0] == 'Z') {
    error = what + " is LZMA-compressed, which the host does not read; write it uncompressed or with zlib";
    return false;
  }
  uint32_t length = headerLength(data);
  if (data[0] == 'F') {
    // Bytes past the header's length are not the movie's.
    image.assign(data, data + (length >= 8 ? std::min<size_t>(size, length) : size));
    noteShort(image, what, shortNote);
    return true;
  }
  if (length < 8 || length > kMaxSwfImage) {
    error = what + " has a bad length in its header";
    return false;
  }
  // The header's length counts the 8 header bytes too; the stream must
  // end there or before.
  std::vector<uint8_t> out(data, data + 8);
  out[0] = 'F';
  switch (inflateToLength(data + 8, size - 8, length, out, true)) {
    case InflateResult::Ok:
    case InflateResult::EndedEarly:  // shorter than its header, as a short uncompressed file
      break;
    case InflateResult::NoDecoder:
      error = "cannot inflate " + what;
      return false;
    case InflateResult::Damaged:
      error = what + " has damaged compressed data";
      return false;
  }
  image = std::move(out);
  noteShort(image, what, shortNote);
  return true;
}

}  // namespace qz::host
