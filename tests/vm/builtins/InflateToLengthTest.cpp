// A zlib stream inflated to a known length, the stream made by zlib itself:
// a stream that ends at the length, one with bytes after its end, one that
// goes on past the length, one that ends before it, one cut short and
// damaged data, each read
// loosely (the end may come later or never) and strictly (it must come
// right at the length).

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "vm/builtins/bytearray/InflateToLength.h"

namespace qz {
namespace {

std::vector<uint8_t> payload(size_t n) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t((i * 7 + i / 256) & 0xFF);
  return p;
}

std::vector<uint8_t> deflated(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

struct InflateRow {
  const char* name;
  // The stream and the length to inflate to, from a 200,000-byte payload's stream.
  void (*shape)(std::vector<uint8_t>& stream, size_t& length);
  InflateResult loose, strict;
};

class InflateToLengthTest : public ::testing::TestWithParam<InflateRow> {};

TEST_P(InflateToLengthTest, InflatesToTheLengthOrSaysItIsDamaged) {
  const std::vector<uint8_t> data = payload(200000);
  std::vector<uint8_t> stream = deflated(data);
  size_t length = data.size();
  GetParam().shape(stream, length);
  for (bool strict : {false, true}) {
    // What `out` holds before is kept in front.
    std::vector<uint8_t> out = {'F', 'W', 'S'};
    InflateResult r = inflateToLength(stream.data(), stream.size(), length + 3, out, strict);
    EXPECT_EQ(r, strict ? GetParam().strict : GetParam().loose) << (strict ? "strict" : "loose");
    if (r == InflateResult::EndedEarly) {
      // The whole stream is there, nothing after it.
      ASSERT_EQ(out.size(), data.size() + 3);
      EXPECT_TRUE(std::equal(out.begin() + 3, out.end(), data.begin()));
    }
    if (r != InflateResult::Ok) continue;
    ASSERT_EQ(out.size(), length + 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "FWS");
    EXPECT_TRUE(std::equal(out.begin() + 3, out.end(), data.begin()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateToLengthTest,
    ::testing::Values(
        InflateRow{"whole", [](std::vector<uint8_t>&, size_t&) {}, InflateResult::Ok, InflateResult::Ok},
        InflateRow{"trailingBytes", [](std::vector<uint8_t>& s, size_t&) { s.insert(s.end(), {1, 2, 3, 4}); },
                   InflateResult::Ok, InflateResult::Ok},
        InflateRow{"longerThanTheLength", [](std::vector<uint8_t>&, size_t& n) { n -= 1000; }, InflateResult::Ok,
                   InflateResult::Damaged},
        InflateRow{"lengthBeyondTheData", [](std::vector<uint8_t>&, size_t& n) { n += 1000; },
                   InflateResult::EndedEarly, InflateResult::EndedEarly},
        InflateRow{"cutShort", [](std::vector<uint8_t>& s, size_t&) { s.resize(s.size() / 2); },
                   InflateResult::Damaged, InflateResult::Damaged},
        InflateRow{"damaged", [](std::vector<uint8_t>& s, size_t&) { s[0] ^= 0xFF; }, InflateResult::Damaged,
                   InflateResult::Damaged}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz
