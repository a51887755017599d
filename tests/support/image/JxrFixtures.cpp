#include "support/image/JxrFixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace qz::test {

std::string findTool(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "qzimg-XXXXXX").string();
  if (::mkdtemp(templ.data())) path = templ;
}

TempDir::~TempDir() {
  if (!path.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {
void le(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

bool writeBmp(const std::string& path, uint32_t w, uint32_t h, int bitsPerPixel, const std::vector<uint8_t>& pixels) {
  const uint32_t bpp = uint32_t(bitsPerPixel) / 8;
  const uint32_t stride = (w * bpp + 3) & ~3u;
  const uint32_t paletteEntries = bitsPerPixel == 8 ? 256 : 0;
  const uint32_t dataOffset = 14 + 40 + 4 * paletteEntries;
  std::vector<uint8_t> f;
  f.push_back('B');
  f.push_back('M');
  le(f, dataOffset + stride * h, 4);
  le(f, 0, 4);
  le(f, dataOffset, 4);
  le(f, 40, 4);
  le(f, w, 4);
  le(f, h, 4);
  le(f, 1, 2);
  le(f, uint32_t(bitsPerPixel), 2);
  le(f, 0, 4);
  le(f, stride * h, 4);
  le(f, 2835, 4);
  le(f, 2835, 4);
  le(f, paletteEntries, 4);
  le(f, 0, 4);
  for (uint32_t i = 0; i < paletteEntries; ++i) le(f, i * 0x010101u, 4);  // grey
  for (uint32_t row = 0; row < h; ++row) {
    const uint8_t* src = pixels.data() + size_t(h - 1 - row) * w * bpp;
    f.insert(f.end(), src, src + size_t(w) * bpp);
    f.resize(f.size() + (stride - w * bpp), 0);
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
  return bool(out);
}

bool runJxrEncApp(const std::string& args) {
  const std::string tool = findTool("JxrEncApp");
  if (tool.empty()) return false;
  const std::string cmd = tool + " " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::vector<uint8_t> ifdFile(const std::vector<IfdEntrySpec>& entries, uint32_t ifdOffset, size_t tail) {
  std::vector<uint8_t> f = {0x49, 0x49, 0xBC, 0x01};
  le(f, ifdOffset, 4);
  f.resize(ifdOffset, 0);
  const uint32_t dataStart = ifdOffset + 2 + 12 * uint32_t(entries.size()) + 4;
  std::vector<uint8_t> outOfLine;
  le(f, uint32_t(entries.size()), 2);
  for (const auto& e : entries) {
    le(f, e.tag, 2);
    le(f, e.type, 2);
    le(f, e.count, 4);
    if (e.data.empty()) {
      le(f, e.value, 4);
    } else {
      if (outOfLine.size() & 1) outOfLine.push_back(0);
      le(f, dataStart + uint32_t(outOfLine.size()), 4);
      outOfLine.insert(outOfLine.end(), e.data.begin(), e.data.end());
    }
  }
  le(f, 0, 4);
  f.insert(f.end(), outOfLine.begin(), outOfLine.end());
  f.resize(f.size() + tail, 0);
  return f;
}

std::vector<uint8_t> pixelFormatGuid(uint8_t lastByte) {
  return {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, lastByte};
}

}  // namespace qz::test
