#pragma once
// Frames of a YUV4MPEG2 clip (what `ffmpeg -f yuv4mpegpipe` writes), the
// picture source of the headless camera. 8-bit 4:2:0, 4:2:2, 4:4:4 and
// monochrome clips are read; anything else is refused with a message that
// says why. A clip is read from a file frame by frame or from bytes in
// memory; a damaged frame ends the clip there and keeps the frames before.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz::platform {

class Y4mReader {
 public:
  enum class Chroma { k420, k422, k444, kMono };

  Y4mReader() = default;
  ~Y4mReader();
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;

  /// Reads the stream header; false with `error()` set when it is not one.
  bool openFile(const std::string& path);
  /// As openFile over bytes that outlive the reader.
  bool openMemory(const uint8_t* data, size_t size);

  /// The next frame's planes; false at the end of the clip (error() empty)
  /// or at a damaged frame (error() says which and why).
  bool nextFrame();
  /// Back to the first frame.
  bool rewind();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  /// Frames per second as the header's ratio (25:1 when it names none).
  int32_t rateNumerator() const { return rateNum_; }
  int32_t rateDenominator() const { return rateDen_; }
  Chroma chroma() const { return chroma_; }
  /// "XCOLORRANGE=FULL" in the header.
  bool fullRange() const { return fullRange_; }
  /// Frames read since the start (or the last rewind).
  int64_t framesRead() const { return frames_; }

  /// Plane 0 luma, 1 Cb, 2 Cr (a monochrome clip's chroma planes are 128).
  const uint8_t* plane(int i) const { return planes_[size_t(i)].data(); }
  int32_t planeWidth(int i) const;
  int32_t planeHeight(int i) const;

  const std::string& error() const { return error_; }

  /// The largest picture side accepted.
  static constexpr int32_t kMaxSide = 8192;

 private:
  bool readHeader();
  bool readLine(std::string& line, size_t limit);
  size_t readBytes(uint8_t* out, size_t n);
  uint64_t available() const;
  bool fail(std::string message);

  std::FILE* file_ = nullptr;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0, pos_ = 0;
  long firstFrameOffset_ = 0;

  int32_t width_ = 0, height_ = 0;
  int32_t rateNum_ = 25, rateDen_ = 1;
  Chroma chroma_ = Chroma::k420;
  bool fullRange_ = false;
  int64_t frames_ = 0;
  std::vector<uint8_t> planes_[3];
  std::string error_;
};

}  // namespace qz::platform
