/*
 * Reads an uncompressed YUV4MPEG2 clip, from a file or from memory, one frame at a time into
 * planes that are reused. Opening parses the header and notes where the first frame begins;
 * nextFrame then steps through the clip, and rewind returns to that place so it can be played
 * again. readBytes and available hide which source is in use, an open file_ meaning the file.
 * Failures store a message and answer false, while the plain end of the clip answers false without
 * setting one.
 */
#include "platform/avfoundation/Y4mReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qz::platform {

namespace {

// Nine characters long; the 9s in readHeader depend on that.
constexpr char kSignature[] = "YUV4MPEG2";
// Header and frame lines are short; a longer one is damage, not a clip.
constexpr size_t kMaxHeaderLine = 4096;
constexpr size_t kMaxFrameLine = 1024;

// Takes plain digits only, with no sign or spaces. Ten digits reach at most 9999999999, so the
// 64-bit sum cannot overflow; out is left alone on failure.
bool parseInt(const std::string& s, int64_t& out) {
  if (s.empty() || s.size() > 10) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

Y4mReader::~Y4mReader() {
  if (file_) std::fclose(file_);
}

bool Y4mReader::fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool Y4mReader::openFile(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) return fail("cannot open the camera clip " + path + ": " + std::strerror(errno));
  return readHeader();
}

// The bytes are not copied, so the caller must keep them alive for as long as frames are read or
// the clip is rewound.
bool Y4mReader::openMemory(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  pos_ = 0;
  return readHeader();
}

// Gives fewer than n bytes at the end of the data, which callers must check.
size_t Y4mReader::readBytes(uint8_t* out, size_t n) {
  if (file_) return std::fread(out, 1, n, file_);
  const size_t take = n < size_ - pos_ ? n : size_ - pos_;
  if (take) std::memcpy(out, data_ + pos_, take);
  pos_ += take;
  return take;
}

// Uses the stream's own position, since the descriptor's may be ahead by what stdio has buffered.
// Where position or size cannot be had it answers 0, which nextFrame reports as a truncated frame.
uint64_t Y4mReader::available() const {
  if (!file_) return size_ - pos_;
  struct stat st;
  const long at = std::ftell(file_);
  if (at < 0 || fstat(fileno(file_), &st) != 0 || st.st_size < at) return 0;
  return uint64_t(st.st_size - at);
}

// Leaves out the newline. On failure line keeps what was read, and the callers use it to tell the
// end of the data from a broken line.
bool Y4mReader::readLine(std::string& line, size_t limit) {
  line.clear();
  for (;;) {
    uint8_t c;
    if (readBytes(&c, 1) != 1) return false;
    if (c == '\n') return true;
    if (line.size() >= limit) return false;
    line.push_back(char(c));
  }
}

bool Y4mReader::readHeader() {
  std::string line;
  if (!readLine(line, kMaxHeaderLine)) {
    return fail(line.compare(0, 9, kSignature) == 0 || line.empty() ? "Y4M header: no end of line"
                                                                    : "not a Y4M clip (no YUV4MPEG2 signature)");
  }
  // The tenth character must be a space, so a longer word that merely begins with the signature is
  // refused.
  if (line.compare(0, 9, kSignature) != 0 || (line.size() > 9 && line[9] != ' '))
    return fail("not a Y4M clip (no YUV4MPEG2 signature)");
  bool haveW = false, haveH = false;
  size_t at = 9;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') at++;
    if (at >= line.size()) break;
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const char tag = line[at];
    // Splits a token into its letter and the rest: W640 gives the tag W and the value 640.
    const std::string value = line.substr(at + 1, end - at - 1);
    at = end;
    int64_t v = 0;
    switch (tag) {
      case 'W':
        if (!parseInt(value, v) || v < 1 || v > kMaxSide) return fail("Y4M header: bad width W" + value);
        width_ = int32_t(v);
        haveW = true;
        break;
      case 'H':
        if (!parseInt(value, v) || v < 1 || v > kMaxSide) return fail("Y4M header: bad height H" + value);
        height_ = int32_t(v);
        haveH = true;
        break;
      case 'F': {
        const size_t colon = value.find(':');
        int64_t n = 0, d = 0;
        // A rate such as 30000:1001 is kept as a fraction. The limit is needed because ten digits
        // can exceed 32 bits, and 0:0 is refused.
        if (colon == std::string::npos || !parseInt(value.substr(0, colon), n) ||
            !parseInt(value.substr(colon + 1), d) || n <= 0 || d <= 0 || n > INT32_MAX || d > INT32_MAX)
          return fail("Y4M header: bad frame rate F" + value);
        rateNum_ = int32_t(n);
        rateDen_ = int32_t(d);
        break;
      }
      case 'C':
        // The 420 variants differ only in where the chroma samples sit, so they share one layout.
        // Names must match exactly, which keeps out deeper formats such as 420p10.
        if (value == "420jpeg" || value == "420paldv" || value == "420mpeg2" || value == "420")
          chroma_ = Chroma::k420;
        else if (value == "422")
          chroma_ = Chroma::k422;
        else if (value == "444")
          chroma_ = Chroma::k444;
        else if (value == "mono")
          chroma_ = Chroma::kMono;
        else
          return fail("Y4M header: unsupported colour space C" + value + " (8-bit 420, 422, 444 or mono only)");
        break;
      case 'I':
        if (value != "p" && value != "?" && value != "t" && value != "b" && value != "m")
          return fail("Y4M header: bad interlacing I" + value);
        break;
      case 'X':
        if (value == "COLORRANGE=FULL") fullRange_ = true;
        break;
      default:  // aspect and unknown tags carry nothing the camera uses
        break;
    }
  }
  if (!haveW || !haveH) return fail("Y4M header: no picture size");
  firstFrameOffset_ = file_ ? std::ftell(file_) : long(pos_);
  return true;
}

// Halves round up, so a width of 5 has 3 chroma columns. Mono reports full-size chroma planes,
// which nextFrame fills itself.
int32_t Y4mReader::planeWidth(int i) const {
  if (i == 0 || chroma_ == Chroma::k444 || chroma_ == Chroma::kMono) return width_;
  return (width_ + 1) / 2;
}

int32_t Y4mReader::planeHeight(int i) const {
  // Only 4:2:0 halves the height; 4:2:2 halves the width alone.
  if (i == 0 || chroma_ != Chroma::k420) return height_;
  return (height_ + 1) / 2;
}

bool Y4mReader::nextFrame() {
  if (width_ <= 0) return false;
  std::string line;
  if (!readLine(line, kMaxFrameLine)) {
    if (line.empty()) return false;  // the clip's end
    return fail("Y4M frame " + std::to_string(frames_) + ": no frame header");
  }
  // Parameters after FRAME and a space are accepted and ignored.
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' '))
    return fail("Y4M frame " + std::to_string(frames_) + ": no FRAME marker");
  const int count = chroma_ == Chroma::kMono ? 1 : 3;
  // Planes are made once the clip holds a whole frame, so a damaged header
  // costs no memory.
  uint64_t frameBytes = 0;
  // Only the planes stored in the clip count: 640 x 480 in 4:2:0 is 307200 + 2 x 76800 = 460800
  // bytes.
  for (int i = 0; i < count; i++) frameBytes += uint64_t(planeWidth(i)) * uint64_t(planeHeight(i));
  const uint64_t left = available();
  if (left < frameBytes)
    return fail("Y4M frame " + std::to_string(frames_) + ": truncated (" + std::to_string(left) + " of " +
                std::to_string(frameBytes) + " bytes)");
  if (planes_[0].empty())
    for (int i = 0; i < 3; i++) planes_[i].assign(size_t(planeWidth(i)) * size_t(planeHeight(i)), 128);
  for (int i = 0; i < count; i++) {
    std::vector<uint8_t>& p = planes_[i];
    const size_t got = readBytes(p.data(), p.size());
    if (got != p.size())
      return fail("Y4M frame " + std::to_string(frames_) + ": truncated (" + std::to_string(got) + " of " +
                  std::to_string(p.size()) + " bytes of plane " + std::to_string(i) + ")");
  }
  // Counts whole frames only, so error messages number frames from 0.
  frames_++;
  return true;
}

bool Y4mReader::rewind() {
  if (width_ <= 0) return false;
  frames_ = 0;
  error_.clear();
  // A successful fseek also clears the end-of-file state, so reading works again after the last
  // frame.
  if (file_) return std::fseek(file_, firstFrameOffset_, SEEK_SET) == 0;
  pos_ = size_t(firstFrameOffset_);
  return true;
}

}  // namespace qz::platform
