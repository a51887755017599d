#include "vm/names/ApiVersions.h"

#include <array>
#include <cassert>

namespace qz {

namespace {

// Each index of series 0 maps to the version it was folded into; series 1
// keeps the even indexes from 10 on and sends the rest to the newest version.
constexpr std::array<std::array<int32_t, kApiVersionCount>, kApiSeriesCount> buildVersionMap() {
  std::array<std::array<int32_t, kApiVersionCount>, kApiSeriesCount> map{};
  constexpr int32_t head0[10] = {0, 1, 3, 3, 4, 6, 6, 8, 8, 9};
  constexpr int32_t head1[10] = {0, 82, 2, 82, 82, 5, 82, 7, 82, 82};
  for (int32_t i = 0; i < 10; ++i) {
    map[0][i] = head0[i];
    map[1][i] = head1[i];
  }
  for (int32_t i = 10; i <= 81; ++i) {
    bool even = (i % 2) == 0;
    map[0][i] = even ? i + 1 : i;
    map[1][i] = even ? i : 82;
  }
  map[0][82] = 82;
  map[1][82] = 82;
  return map;
}

constexpr auto kVersionMap = buildVersionMap();

}  // namespace

int32_t apiVersionFor(int32_t index, int32_t series) {
  assert(index >= 0 && index < kApiVersionCount && "API version index out of range");
  assert(series >= 0 && series < kApiSeriesCount && "API series out of range");
  if (index < 0 || index >= kApiVersionCount || series < 0 || series >= kApiSeriesCount) return kApiMaxVersion;
  return kVersionMap[series][index];
}

}  // namespace qz
