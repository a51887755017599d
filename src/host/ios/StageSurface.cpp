/*
 * Holds one frame as a block of pixels without gaps between rows and writes it out as a PNG, in
 * memory or to a file. A surface without area cannot be encoded.
 */
#include "host/ios/StageSurface.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/PngEncoder.h"

namespace qz {

void StageSurface::resize(int32_t width, int32_t height) {
  width_ = width > 0 ? width : 0;
  height_ = height > 0 ? height : 0;
  // Every pixel becomes opaque black, even when the size stays the same; the old picture is not
  // kept.
  pixels_.assign(size_t(width_) * size_t(height_), 0xFF000000u);
}

void StageSurface::fill(uint32_t argb) { std::fill(pixels_.begin(), pixels_.end(), argb); }

bool StageSurface::encodePng(std::vector<uint8_t>& out) const {
  if (width_ == 0 || height_ == 0) return false;
  out.clear();
  PngEncodeSource source;
  source.firstPixel = reinterpret_cast<const uint8_t*>(pixels_.data());
  // In bytes: four a pixel, so 320 pixels make 1280.
  source.stride = width_ * 4;
  source.width = uint32_t(width_);
  source.height = uint32_t(height_);
  source.format = PngEncodeSource::kOpaque;
  ByteVectorSink sink(&out);
  return PngEncoder::encode(source, sink, PngEncoder::Compression::Fast);
}

bool StageSurface::writePng(const std::string& path, std::string& error) const {
  std::vector<uint8_t> bytes;
  if (!encodePng(bytes)) {
    error = "cannot encode the frame as PNG";
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands before the && so that the file is closed even after a short write; buffered
  // bytes can also fail only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) error = "cannot write '" + path + "': " + std::strerror(errno);
  return ok;
}

}  // namespace qz
