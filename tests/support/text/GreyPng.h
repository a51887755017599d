#pragma once
// Test support: a grey picture written as PNG for the eye, in the test's working folder.

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qz::test {

// A grey PNG for the eye, in the test's working folder.
inline void writeGreyPng(const std::string& name, int w, int h, const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), grey.begin() + y * w, grey.begin() + (y + 1) * w);
  }
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> packed(size);
  ASSERT_EQ(compress(packed.data(), &size, raw.data(), uLong(raw.size())), Z_OK);
  packed.resize(size);
  std::ofstream f(name, std::ios::binary);
  auto be32 = [&f](uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    f.write(b, 4);
  };
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    be32(uint32_t(data.size()));
    std::vector<uint8_t> all(type, type + 4);
    all.insert(all.end(), data.begin(), data.end());
    f.write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    be32(uint32_t(crc32(0, all.data(), uInt(all.size()))));
  };
  f.write("\x89PNG\r\n\x1a\n", 8);
  std::vector<uint8_t> header = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w),
                                 uint8_t(h >> 24), uint8_t(h >> 16), uint8_t(h >> 8), uint8_t(h), 8, 0, 0, 0, 0};
  chunk("IHDR", header);
  chunk("IDAT", packed);
  chunk("IEND", {});
}

}  // namespace qz::test
