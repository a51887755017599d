#pragma once
// The bytes behind a picked or captured image, as an input media stream
// reads them: an image file picked from the Pictures folder, taken as it is,
// or a camera still, encoded as PNG. The bytes are prepared once by `load`
// on the stream's reader thread; the player's thread reads them after that
// (under the reader's lock), so nothing here locks itself.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::media {

class MediaBuffer {
 public:
  virtual ~MediaBuffer() = default;
  /// Prepares the bytes; true when they are there (again true after). Reader thread.
  virtual bool load() = 0;
  virtual bool isLoaded() const = 0;
  /// Bytes of the prepared data; 0 before `load`.
  virtual uint32_t availableSize() const = 0;
  /// Copies `size` bytes from `offset`; false, and nothing copied, when that runs past the end.
  virtual bool read(void* destination, uint32_t offset, uint32_t size) const = 0;
};

/// The bytes of the file at `path` as they are (an image the user picked).
/// Its load fails when the file cannot be read or holds 4 GB or more.
std::unique_ptr<MediaBuffer> makeFileMediaBuffer(std::string path);

/// A picture of `width` x `height` pixels 0xAARRGGBB, top row first, encoded
/// as PNG by its load (opaque when every alpha is 255).
std::unique_ptr<MediaBuffer> makePictureMediaBuffer(int32_t width, int32_t height, std::vector<uint32_t> pixels);

/// PNG bytes of such a picture; false when it cannot be encoded.
bool encodePicturePng(int32_t width, int32_t height, const uint32_t* pixels, size_t stridePixels,
                      std::vector<uint8_t>* out);

}  // namespace qz::media
