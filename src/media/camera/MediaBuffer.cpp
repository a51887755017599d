// Media buffers: a picked file's bytes, and a camera still encoded as PNG.
#include "media/camera/MediaBuffer.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "image/PngEncoder.h"

namespace qz::media {

namespace {

// The bytes once prepared; `loaded` is raised after they are complete.
class BytesBuffer : public MediaBuffer {
 public:
  // The acquire pairs with the release in markLoaded(): a thread that sees true also sees the
  // finished bytes.
  bool isLoaded() const override { return loaded_.load(std::memory_order_acquire); }
  uint32_t availableSize() const override { return isLoaded() ? uint32_t(bytes_.size()) : 0; }
  bool read(void* destination, uint32_t offset, uint32_t size) const override {
    // The sum is made in 64 bits. In 32 bits, offset 4294967295 plus size 2 would wrap to 1 and
    // pass the test.
    if (!isLoaded() || uint64_t(offset) + size > bytes_.size()) return false;
    // A size of 0 succeeds without touching the pointers, which may be null for an empty buffer.
    if (size) std::memcpy(destination, bytes_.data() + offset, size);
    return true;
  }

 protected:
  // Must be the last step of a load; bytes_ may not change afterwards, as readers rely on the flag
  // alone.
  void markLoaded() { loaded_.store(true, std::memory_order_release); }
  std::vector<uint8_t> bytes_;

 private:
  std::atomic<bool> loaded_{false};
};

class FileBuffer final : public BytesBuffer {
 public:
  explicit FileBuffer(std::string path) : path_(std::move(path)) {}
  // Collects the file in a local vector and swaps it in only when complete, so a failed load
  // leaves the buffer empty and can be tried again.
  bool load() override {
    if (isLoaded()) return true;
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    bool ok = true;
    for (;;) {
      const size_t n = std::fread(chunk, 1, sizeof chunk, f);
      // Zero means end of file or a read error; ferror below tells them apart.
      if (n == 0) break;
      // The stream counts in 32 bits.
      if (bytes.size() + n >= UINT32_MAX) {
        // The largest file accepted is 4294967294 bytes.
        ok = false;
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    if (!ok) return false;
    bytes_.swap(bytes);
    markLoaded();
    return true;
  }

 private:
  std::string path_;
};

class PictureBuffer final : public BytesBuffer {
 public:
  PictureBuffer(int32_t width, int32_t height, std::vector<uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  bool load() override {
    if (isLoaded()) return true;
    // On failure the pixels are kept and the flag stays down. The rows are passed as packed, with
    // the width as stride.
    if (!encodePicturePng(width_, height_, pixels_.data(), size_t(width_), &bytes_)) return false;
    // The picture is not needed once encoded.
    std::vector<uint32_t>().swap(pixels_);
    markLoaded();
    return true;
  }

 private:
  int32_t width_, height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace

std::unique_ptr<MediaBuffer> makeFileMediaBuffer(std::string path) { return std::make_unique<FileBuffer>(std::move(path)); }

std::unique_ptr<MediaBuffer> makePictureMediaBuffer(int32_t width, int32_t height, std::vector<uint32_t> pixels) {
  return std::make_unique<PictureBuffer>(width, height, std::move(pixels));
}

bool encodePicturePng(int32_t width, int32_t height, const uint32_t* pixels, size_t stridePixels,
                      std::vector<uint8_t>* out) {
  // Refused arguments leave the output vector as it was, since it is cleared only further down.
  if (width <= 0 || height <= 0 || !pixels || stridePixels < size_t(width)) return false;
  bool opaque = true;
  for (int32_t y = 0; y < height && opaque; y++)
    for (int32_t x = 0; x < width; x++)
      if ((pixels[size_t(y) * stridePixels + size_t(x)] >> 24) != 0xFF) {
        // The first pixel that is not opaque settles it; the outer loop's condition then ends the
        // scan.
        opaque = false;
        break;
      }
  PngEncodeSource source;
  source.firstPixel = reinterpret_cast<const uint8_t*>(pixels);
  // The encoder's stride is in bytes: 1920 pixels give 7680.
  source.stride = int32_t(stridePixels * 4);
  source.width = uint32_t(width);
  source.height = uint32_t(height);
  // Unless every pixel is opaque, colours are taken as already multiplied by their alpha.
  source.format = opaque ? PngEncodeSource::kOpaque : PngEncodeSource::kPremultiplied;
  out->clear();
  ByteVectorSink sink(out);
  return PngEncoder::encode(source, sink, PngEncoder::Compression::Fast);
}

}  // namespace qz::media
