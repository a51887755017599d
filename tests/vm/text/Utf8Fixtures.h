// The UTF-8 codec reference table (Utf8Fixtures.inc, written by
// gen_utf8_fixtures.py), shared by the codec and string tests. The table is
// constant data; the cases are built from it once, at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qz::test {

struct DecodeCase {
  std::vector<uint8_t> bytes;
  std::vector<char16_t> lenient;
  bool strictOk;
  std::vector<char16_t> strict;
};
struct EncodeCase {
  std::vector<char16_t> units;
  std::vector<uint8_t> bytes;
};

namespace utf8_fixtures {
struct Utf8DecodeRow {
  const char* bytes;
  size_t byteCount;
  const char16_t* lenient;
  size_t lenientCount;
  bool strictOk;
  const char16_t* strict;
  size_t strictCount;
};
struct Utf8EncodeRow {
  const char16_t* units;
  size_t unitCount;
  const char* bytes;
  size_t byteCount;
};
#include "vm/text/Utf8Fixtures.inc"

inline std::vector<uint8_t> byteVector(const char* bytes, size_t count) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes);
  return std::vector<uint8_t>(p, p + count);
}
}  // namespace utf8_fixtures

// Python's answers for decoding each row, leniently and strictly.
inline const std::vector<DecodeCase>& utf8DecodeCases() {
  using namespace utf8_fixtures;
  static const std::vector<DecodeCase> cases = [] {
    std::vector<DecodeCase> out;
    for (const Utf8DecodeRow& r : kUtf8DecodeRows) {
      out.push_back({byteVector(r.bytes, r.byteCount), {r.lenient, r.lenient + r.lenientCount}, r.strictOk,
                     {r.strict, r.strict + r.strictCount}});
    }
    return out;
  }();
  return cases;
}

// Python's UTF-8 for each row of UTF-16 units.
inline const std::vector<EncodeCase>& utf8EncodeCases() {
  using namespace utf8_fixtures;
  static const std::vector<EncodeCase> cases = [] {
    std::vector<EncodeCase> out;
    for (const Utf8EncodeRow& r : kUtf8EncodeRows) {
      out.push_back({{r.units, r.units + r.unitCount}, byteVector(r.bytes, r.byteCount)});
    }
    return out;
  }();
  return cases;
}

}  // namespace qz::test
