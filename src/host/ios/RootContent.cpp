/*
 * Loads the root file of a bundle into memory, turns it into a movie image and steps that movie's
 * timeline. Both readers share readRootFile and hand the bytes to swfImageFromFile, but
 * readRootContent wraps a markup page in a movie instead. Playback then goes through advanceFrame,
 * which reads tags until onShowFrame, called back on the way, marks the frame as ended.
 */
#include "host/ios/RootContent.h"

#include <sys/stat.h>

#include "host/ios/SwfImage.h"
#include "net/loading/WrappedContent.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qz {

namespace {

constexpr uint32_t kMaxImage = host::kMaxSwfImage;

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
    // Checked before the bytes are added, so the buffer never grows past the limit; a file of
    // exactly kMaxImage bytes still passes.
    if (out.size() + n > kMaxImage) {
      std::fclose(f);
      error = "'" + path + "' is too large to be a SWF file";
      return false;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  // fread gives 0 both at the end and on an error, so the stream has to be asked, and before it is
  // closed.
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
  // A path that does not exist gives false, just as a plain file does.
  return stat(bundle.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// The root file: `name` inside a bundle folder, or the bundle itself when it is a file.
bool readRootFile(const std::string& bundle, const std::string& name, std::vector<uint8_t>& file, std::string& path,
                  std::string& error) {
  struct stat st {};
  if (stat(bundle.c_str(), &st) != 0) {
    error = "no bundle at '" + bundle + "': " + std::strerror(errno);
    return false;
  }
  path = S_ISDIR(st.st_mode) ? bundle + "/" + name : bundle;
  return readFile(path, file, error);
}

}  // namespace

bool readRootSwf(const std::string& bundle, std::vector<uint8_t>& image, std::string& error, const std::string& name,
                 std::string* shortNote, std::string* pathOut) {
  std::vector<uint8_t> file;
  std::string path;
  const bool read = readRootFile(bundle, name, file, path, error);
  // Set even when reading fails, so the caller can name the file. It stays untouched when the
  // bundle itself is not found.
  if (pathOut && !path.empty()) *pathOut = path;
  if (!read) return false;
  return host::swfImageFromFile(file.data(), file.size(), "'" + path + "'", image, error, shortNote);
}

bool readRootContent(const std::string& bundle, std::vector<uint8_t>& image, std::string& error,
                     const std::string& name, int32_t stageWidth, int32_t stageHeight, std::string* shortNote,
                     std::string* pathOut, bool* htmlPage) {
  // Cleared first, so that each failing return leaves it false.
  if (htmlPage) *htmlPage = false;
  std::vector<uint8_t> file;
  std::string path;
  const bool read = readRootFile(bundle, name, file, path, error);
  if (pathOut && !path.empty()) *pathOut = path;
  if (!read) return false;
  const uint8_t* p = file.data();
  const size_t n = file.size();
  // The length is tested before the bytes, here and below, because an empty file has none to read.
  const bool swf = n >= 3 && p[1] == 'W' && p[2] == 'S' && (p[0] == 'F' || p[0] == 'C' || p[0] == 'Z');
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const bool picture = (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) || (n >= 8 && std::memcmp(p, kPng, 8) == 0) ||
                      (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)) ||
                      (n >= 4 && p[0] == 0x49 && p[1] == 0x49 && p[2] == 0xBC && p[3] == 0x01) ||
                      (n >= 3 && std::memcmp(p, "ZTF", 3) == 0);
  // Only markup is taken for a page: other bytes stay "not a SWF file".
  size_t at = n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF ? 3 : 0;
  while (at < n && (p[at] == ' ' || p[at] == '\t' || p[at] == '\r' || p[at] == '\n')) ++at;
  // The bytes EF BB BF 0A 3C count as markup; a file that is empty or all white space leaves `at`
  // equal to n and does not.
  const bool markup = at < n && p[at] == '<';
  if (swf || picture || !markup) return host::swfImageFromFile(p, n, "'" + path + "'", image, error, shortNote);
  // Keeps a note from an earlier call from being taken for this page's.
  if (shortNote) shortNote->clear();
  image = wrapHtml(p, n, stageWidth, stageHeight);
  if (htmlPage) *htmlPage = true;
  return true;
}

double RootMovie::frameInterval() const {
  // 8.8 frames per second; a rate of 0 plays as fast as the ticks come.
  uint16_t rate = frameRate();
  // The rate counts 1/256 frames: 24 frames per second is stored as 6144, and 256000 / 6144 is
  // about 41.7 ms.
  return rate == 0 ? 1.0 : 1000.0 * 256.0 / double(rate);
}

void RootMovie::onShowFrame() {
  SwfContent::onShowFrame();
  ++framesShown_;
  // Set from inside processNextTag, this is what ends the loop in advanceFrame.
  frameEnded_ = true;
}

void RootMovie::advanceFrame(Player&) {
  // Still true from the frame before; without the reset the loop would read no tags.
  frameEnded_ = false;
  // The timeline stops at the end of the stream; a long run of tags without
  // a ShowFrame ends the step at the stream's end as well.
  while (!frameEnded_) {
    int32_t r = processNextTag();
    // Leaving here shows no frame, so framesShown_ does not count this step.
    if (r == kStreamEnded || r == kWait || r == kAborted || r == kBrokenHeader) break;
  }
}

}  // namespace qz
