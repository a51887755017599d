#include "host/ios/SwfImage.h"

#include <algorithm>

#include "memory/base/SharedByteBuffer.h"
#include "net/loading/LoadedMovieStream.h"

namespace qz::host {

namespace {

// A file read whole still goes through the loaded-movie stream in the
// pieces a file stream delivers.
constexpr size_t kFilePiece = 65536;

struct ImageNotes : MovieStreamClient {
  std::string aborted;
  void abortContent(const std::string& reason) override {
    if (aborted.empty()) aborted = reason;
  }
};

// Whether the first `size` bytes of an image hold its whole header: the
// stage rectangle (its field width in the first five bits), frame rate and
// frame count after the eight bytes of signature and length.
bool holdsHeader(const uint8_t* image, uint32_t size) {
  if (size < 9) return false;
  const uint32_t fieldBits = image[8] >> 3;
  const uint32_t rectBytes = (5 + 4 * fieldBits + 7) / 8;
  return 8 + rectBytes + 4 <= size;
}

}  // namespace

bool swfImageFromFile(const uint8_t* data, size_t size, const std::string& what, std::vector<uint8_t>& image,
                      std::string& error, std::string* shortNote) {
  if (shortNote) shortNote->clear();
  if (!data || size < 8 || data[1] != 'W' || data[2] != 'S' || (data[0] != 'F' && data[0] != 'C' && data[0] != 'Z')) {
    error = what + " is not a SWF file";
    return false;
  }
  if (size > kMaxSwfImage) {
    error = what + " is too large to be a SWF file";
    return false;
  }
  const uint32_t length = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                          uint32_t(data[7]) << 24;
  if (data[0] != 'F' && (length < 8 || length > kMaxSwfImage)) {
    error = what + " has a bad length in its header";
    return false;
  }
  ImageNotes notes;
  MovieStreamSetup setup;
  setup.url = what;
  LoadedMovieStream stream(&notes, setup);
  stream.setExpectedLength(int32_t(size));
  for (size_t at = 0; at < size && stream.loadStatus() == MovieLoadStatus::Good; at += kFilePiece)
    stream.receiveData(data + at, std::min(kFilePiece, size - at));
  stream.dataComplete();
  switch (stream.loadStatus()) {
    case MovieLoadStatus::Good:
      break;
    case MovieLoadStatus::OutOfMemory:
      error = what + " is too large to be a SWF file";
      return false;
    case MovieLoadStatus::BadBody:
      error = data[0] == 'Z' && data[3] < 13 ? what + " has an LZMA body, which needs SWF version 13 or later"
                                             : what + " has damaged compressed data";
      return false;
    default:
      error = what + " has a damaged SWF header";
      return false;
  }
  if (!notes.aborted.empty()) {
    error = notes.aborted;
    return false;
  }
  // A compressed body cut off inside its stream is inflated as far as its
  // data goes and plays that, as a short uncompressed file does.
  const SharedByteBuffer* bytes = stream.image();
  if (!bytes) {
    error = what + " is not a SWF file";
    return false;
  }
  if (!holdsHeader(bytes->data, uint32_t(stream.bytesInImage()))) {
    error = what + " has a damaged SWF header";
    return false;
  }
  image.assign(bytes->data, bytes->data + stream.bytesInImage());
  if (shortNote && stream.endedShort()) {
    *shortNote = what + " ends after " + std::to_string(stream.bytesInImage()) + " of the " +
                 std::to_string(stream.imageLength()) +
                 " bytes its header gives: it plays as far as it goes; the rest never arrives (error 2036, Load "
                 "Never Completed)";
  }
  return true;
}

}  // namespace qz::host
