/*
 * Runs the libjpeg-turbo tools through the shell and turns their files into test data. Each call
 * works in its own temporary directory, which is removed on return, after the result has been read
 * into memory. Failures come back as an empty vector or a picture whose ok is false.
 */
#include "support/image/JpegFixtures.h"

#include <sys/wait.h>

#include <cstdlib>

#include "support/image/JxrFixtures.h"

namespace qz::test {

std::vector<uint8_t> cjpeg(const std::vector<uint8_t>& pnm, const std::string& options) {
  TempDir dir;
  if (dir.path.empty() || !writeBytes(dir.file("in.pnm"), pnm)) return {};
  const std::string cmd =
      "cjpeg " + options + " -outfile " + dir.file("out.jpg") + " " + dir.file("in.pnm") + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return readFile(dir.file("out.jpg"));
}

PamPicture djpeg(const std::vector<uint8_t>& jpeg, const std::string& options) {
  TempDir dir;
  if (dir.path.empty() || !writeBytes(dir.file("in.jpg"), jpeg)) return {};
  const std::string cmd =
      "djpeg -pnm " + options + " -outfile " + dir.file("out.pnm") + " " + dir.file("in.jpg") + " 2>/dev/null";
  const int rc = std::system(cmd.c_str());
  // The wait status has to be unpacked first: a tool killed by a signal has no exit code to
  // compare.
  if (rc == -1 || !WIFEXITED(rc) || (WEXITSTATUS(rc) != 0 && WEXITSTATUS(rc) != 2)) return {};
  return parsePnm(readFile(dir.file("out.pnm")));
}

PamPicture parsePnm(const std::vector<uint8_t>& bytes) {
  PamPicture pic;
  if (bytes.size() < 3 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return pic;
  pic.depth = bytes[1] == '6' ? 3 : 1;
  size_t pos = 2;
  uint32_t fields[3] = {};
  for (uint32_t& f : fields) {
    while (pos < bytes.size() && (bytes[pos] == ' ' || bytes[pos] == '\n' || bytes[pos] == '\r' || bytes[pos] == '\t'))
      ++pos;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') f = f * 10 + (bytes[pos++] - '0');
  }
  // This can step past the end of a short file, so the check below compares pos with the size
  // before subtracting, which would otherwise wrap.
  ++pos;  // the single white space before the samples
  pic.width = fields[0], pic.height = fields[1], pic.maxval = fields[2];
  const size_t count = size_t(pic.width) * pic.height * pic.depth;
  if (pic.maxval != 255 || pos > bytes.size() || bytes.size() - pos < count) return pic;
  pic.samples.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + count));
  pic.ok = true;
  return pic;
}

// Needs a picture whose ok is set, as samples are read without a bounds check. Grey 0x80 becomes
// 0xFF808080.
std::vector<uint32_t> opaqueWords(const PamPicture& pic) {
  std::vector<uint32_t> out(size_t(pic.width) * pic.height);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t* s = pic.samples.data() + i * pic.depth;
    out[i] = pic.depth == 1 ? 0xFF000000u | s[0] * 0x010101u : 0xFF000000u | s[0] << 16 | s[1] << 8 | s[2];
  }
  return out;
}

}  // namespace qz::test
