#include "host/ios/RootContent.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qz {

namespace {

// A root SWF above this is refused: the header's length field is 32 bits and
// the reader's offsets are signed.
constexpr uint32_t kMaxImage = 0x7FFFFFF0u;

bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  out.clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (out.size() + n > kMaxImage) {
      std::fclose(f);
      error = "'" + path + "' is too large to be a SWF file";
      return false;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    error = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

}  // namespace

bool isBundleFolder(const std::string& bundle) {
  struct stat st {};
  return stat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool readRootSwf(const std::string& bundle, std::vector<uint8_t>& image, std::string& error) {
  struct stat st {};
  if (stat(bundle.c_str(), &st) != 0) {
    error = "no bundle at '" + bundle + "': " + std::strerror(errno);
    return false;
  }
  std::string path = S_ISDIR(st.st_mode) ? bundle + "/" + kRootSwfName : bundle;
  std::vector<uint8_t> file;
  if (!readFile(path, file, error)) return false;
  if (file.size() < 8 || file[1] != 'W' || file[2] != 'S' || (file[0] != 'F' && file[0] != 'C' && file[0] != 'Z')) {
    error = "'" + path + "' is not a SWF file";
    return false;
  }
  uint32_t length = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
  if (file[0] == 'Z') {
    error = "'" + path + "' is LZMA-compressed, which the host does not read; write it uncompressed or with zlib";
    return false;
  }
  if (file[0] == 'F') {
    image = std::move(file);
    return true;
  }
  if (length < 8 || length > kMaxImage) {
    error = "'" + path + "' has a bad length in its header";
    return false;
  }
  // The header's length counts the 8 header bytes too.
  std::vector<uint8_t> out(length);
  std::memcpy(out.data(), file.data(), 8);
  out[0] = 'F';
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    error = "cannot inflate '" + path + "'";
    return false;
  }
  z.next_in = file.data() + 8;
  z.avail_in = uInt(file.size() - 8);
  z.next_out = out.data() + 8;
  z.avail_out = uInt(length - 8);
  int rc = inflate(&z, Z_FINISH);
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced != length - 8) {
    error = "'" + path + "' has damaged compressed data";
    return false;
  }
  image = std::move(out);
  return true;
}

double RootMovie::frameInterval() const {
  // 8.8 frames per second; a rate of 0 plays as fast as the ticks come.
  uint16_t rate = frameRate();
  return rate == 0 ? 1.0 : 1000.0 * 256.0 / double(rate);
}

void RootMovie::onShowFrame() {
  SwfContent::onShowFrame();
  ++framesShown_;
  frameEnded_ = true;
}

void RootMovie::advanceFrame(Player&) {
  frameEnded_ = false;
  // The timeline stops at the end of the stream; a long run of tags without
  // a ShowFrame ends the step at the stream's end as well.
  while (!frameEnded_) {
    int32_t r = processNextTag();
    if (r == kStreamEnded || r == kWait || r == kAborted || r == kBrokenHeader) break;
  }
}

}  // namespace qz
