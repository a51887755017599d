#include "image/jpegxr/JxrPixelFormats.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <string>

namespace qz {
namespace {

// GUIDs as the reference library's public header declares them, by name.
std::map<std::string, std::vector<uint8_t>> referenceGuids() {
  std::map<std::string, std::vector<uint8_t>> out;
  std::ifstream in("/usr/include/jxrlib/JXRGlue.h");
  const std::regex line(
      R"(DEFINE_GUID\(GUID_PKPixelFormat(\w+),\s*0x([0-9a-fA-F]+),\s*0x([0-9a-fA-F]+),\s*0x([0-9a-fA-F]+)((?:,\s*0x[0-9a-fA-F]+){8})\))");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line)) continue;
    std::vector<uint8_t> g;
    const uint32_t d1 = uint32_t(std::stoul(m[2], nullptr, 16));
    const uint32_t d2 = uint32_t(std::stoul(m[3], nullptr, 16)), d3 = uint32_t(std::stoul(m[4], nullptr, 16));
    for (int i = 0; i < 4; ++i) g.push_back(uint8_t(d1 >> (8 * i)));  // stored little-endian in files
    g.push_back(uint8_t(d2)), g.push_back(uint8_t(d2 >> 8));
    g.push_back(uint8_t(d3)), g.push_back(uint8_t(d3 >> 8));
    const std::string rest = m[5];
    const std::regex byte(R"(0x([0-9a-fA-F]+))");
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), byte); it != std::sregex_iterator(); ++it)
      g.push_back(uint8_t(std::stoul((*it)[1], nullptr, 16)));
    out[m[1]] = g;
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
