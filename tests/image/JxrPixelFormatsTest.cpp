#include "image/jpegxr/JxrPixelFormats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qz {
namespace {

// GUIDs as the reference library's public header declares them, by name:
// DEFINE_GUID(GUID_PKPixelFormat<name>, 0x<d1>, 0x<d2>, 0x<d3>, <eight bytes>)
std::map<std::string, std::vector<uint8_t>> referenceGuids() {
  static constexpr std::string_view kPrefix = "DEFINE_GUID(GUID_PKPixelFormat";
  std::map<std::string, std::vector<uint8_t>> out;
  std::ifstream in("/usr/include/jxrlib/JXRGlue.h");
  for (std::string text; std::getline(in, text);) {
    const size_t at = text.find(kPrefix);
    if (at == std::string::npos) continue;
    const size_t nameStart = at + kPrefix.size(), comma = text.find(',', nameStart);
    if (comma == std::string::npos) continue;
    std::vector<unsigned long> parts;
    const char* s = text.c_str() + comma;
    while (*s == ',') {
      ++s;
      while (std::isspace(static_cast<unsigned char>(*s))) ++s;
      if (s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) break;
      char* end = nullptr;
      parts.push_back(std::strtoul(s, &end, 16));
      s = end;
    }
    if (parts.size() != 11 || *s != ')') continue;
    std::vector<uint8_t> g;
    for (int i = 0; i < 4; ++i) g.push_back(uint8_t(parts[0] >> (8 * i)));  // stored little-endian in files
    g.push_back(uint8_t(parts[1])), g.push_back(uint8_t(parts[1] >> 8));
    g.push_back(uint8_t(parts[2])), g.push_back(uint8_t(parts[2] >> 8));
    for (size_t i = 3; i < parts.size(); ++i) g.push_back(uint8_t(parts[i]));
    out[text.substr(nameStart, comma - nameStart)] = g;
  }
  return out;
}

TEST(JxrPixelFormats, GuidsMatchReferenceHeader) {
  const auto ref = referenceGuids();
  if (ref.empty()) GTEST_SKIP() << "libjxr-dev not installed";
  // The header spells a few names differently.
  const std::map<std::string, std::string> aliases = {{"16bppBGR555", "16bppRGB555"},
                                                      {"16bppBGR565", "16bppRGB565"},
                                                      {"32bppBGR101010", "32bppRGB101010"},
                                                      {"48bppYCC444FixedPoint", "16bpp48bppYCC444FixedPoint"}};
  for (int row = 0; row < kJxrPixelFormatCount; ++row) {
    std::string name = jxrPixelFormat(row)->name;
    if (aliases.count(name)) name = aliases.at(name);
    ASSERT_TRUE(ref.count(name)) << name;
    uint8_t guid[16];
    ASSERT_TRUE(jxrPixelFormatGuid(row, guid));
    EXPECT_EQ(std::vector<uint8_t>(guid, guid + 16), ref.at(name)) << name;
  }
}

TEST(JxrPixelFormats, LookupByGuidFindsEveryRow) {
  for (int row = 0; row < kJxrPixelFormatCount; ++row) {
    uint8_t guid[16];
    ASSERT_TRUE(jxrPixelFormatGuid(row, guid));
    EXPECT_EQ(jxrPixelFormatFromGuid(guid), row);
  }
  uint8_t guid[16];
  ASSERT_TRUE(jxrPixelFormatGuid(0, guid));
  guid[15] = 0x07;  // 4bppGray: not among the formats
  EXPECT_EQ(jxrPixelFormatFromGuid(guid), kJxrNoPixelFormat);
  guid[15] = 0x0D;
  guid[3] ^= 1;
  EXPECT_EQ(jxrPixelFormatFromGuid(guid), kJxrNoPixelFormat);
  EXPECT_EQ(jxrPixelFormat(79), nullptr);
  EXPECT_EQ(jxrPixelFormat(-1), nullptr);
  EXPECT_FALSE(jxrPixelFormatGuid(79, guid));
}

TEST(JxrPixelFormats, ChannelRangesAndNotableRows) {
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(jxrPixelFormat(24 + k)->channels, 3 + k);
    EXPECT_EQ(jxrPixelFormat(30 + k)->channels, 4 + k);
    EXPECT_TRUE(jxrPixelFormat(30 + k)->alpha);
    EXPECT_EQ(jxrPixelFormat(36 + k)->bitDepth, kJxrBd16);
    EXPECT_EQ(jxrPixelFormat(42 + k)->channels, 4 + k);
  }
  EXPECT_EQ(jxrPixelFormat(58)->colorFormat, kJxrRgbe);
  EXPECT_EQ(jxrPixelFormat(58)->bitDepth, kJxrBd8);
  EXPECT_EQ(jxrPixelFormat(54)->bitDepth, kJxrBd1White1);
  EXPECT_TRUE(jxrPixelFormat(17)->alpha);
  EXPECT_FALSE(jxrPixelFormat(1)->alpha);
}

}  // namespace
}  // namespace qz
