#pragma once
// PNG writer for bitmap data's encode: signature, IHDR, one IDAT holding the
// whole zlib stream, IEND. 8-bit truecolour, with alpha only when needed.

#include <cstdint>
#include <vector>

namespace qz {

/// Where the encoder writes. Not owned by the encoder.
class PngOutputSink {
 public:
  virtual ~PngOutputSink() = default;
  /// Called once before anything is written.
  virtual bool begin() = 0;
  /// Appends at the current position.
  virtual bool write(const uint8_t* bytes, uint32_t length) = 0;
  virtual uint32_t position() = 0;
  virtual void setPosition(uint32_t position) = 0;
  /// Called after IEND; its answer is the encoder's.
  virtual bool end() = 0;
};

/// A sink over a byte vector with a movable position, as a byte array is.
class ByteVectorSink final : public PngOutputSink {
 public:
  explicit ByteVectorSink(std::vector<uint8_t>* bytes, uint32_t position = 0) : bytes_(bytes), position_(position) {}
  bool begin() override { return true; }
  bool write(const uint8_t* bytes, uint32_t length) override;
  uint32_t position() override { return position_; }
  void setPosition(uint32_t position) override { position_ = position; }
  bool end() override { return true; }

 private:
  std::vector<uint8_t>* bytes_;  ///< Not owned.
  uint32_t position_;
};

/// The pixels to encode: `width` x `height` 32-bit pixels (bytes blue, green,
/// red, alpha) from `firstPixel`, rows `stride` bytes apart.
struct PngEncodeSource {
  enum Format : int32_t { kRgb565 = 0, kOpaque = 1, kPremultiplied = 2 };
  const uint8_t* firstPixel = nullptr;
  int32_t stride = 0;
  uint32_t width = 0, height = 0;
  int32_t format = kPremultiplied;  ///< Only kOpaque and kPremultiplied are encoded.
};

class PngEncoder {
 public:
  enum class Compression { Best, Fast };
  /// Writes the PNG at the sink's position. True only when every part of it
  /// was written: a failed write or deflate answers false.
  [[nodiscard]] static bool encode(const PngEncodeSource& source, PngOutputSink& sink, Compression compression);
  /// One chunk: length, type, data, CRC of type and data.
  [[nodiscard]] static bool writeChunk(uint32_t type, const uint8_t* data, uint32_t length, PngOutputSink& sink);
};

}  // namespace qz
