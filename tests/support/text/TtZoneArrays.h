#pragma once
// A TrueType interpreter zone over arrays the test owns, every value zero to begin with.

#include <cstdint>
#include <utility>
#include <vector>

#include "text/fonts/engine/internal/TtZone.h"

namespace qz::test {

struct ZoneArrays {
  ZoneArrays(int points, int contours)
      : cx(points),
        cy(points),
        ox(points),
        oy(points),
        ux(points),
        uy(points),
        on(points),
        touch(points),
        starts(contours),
        ends(contours),
        flags(contours) {
    zone = TtZone{cx.data(),
                  cy.data(),
                  ox.data(),
                  oy.data(),
                  ux.data(),
                  uy.data(),
                  on.data(),
                  starts.data(),
                  ends.data(),
                  touch.data(),
                  flags.data(),
                  0,
                  static_cast<uint16_t>(points)};
  }
  // The zone points into the arrays.
  ZoneArrays(const ZoneArrays&) = delete;
  ZoneArrays& operator=(const ZoneArrays&) = delete;

  // One contour over points [0, n) at the given original positions (font units = 26.6 here).
  void setPoints(const std::vector<std::pair<int32_t, int32_t>>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
      cx[i] = ox[i] = ux[i] = pts[i].first;
      cy[i] = oy[i] = uy[i] = pts[i].second;
      on[i] = 1;
    }
    zone.contourCount = 1;
    starts[0] = 0;
    ends[0] = static_cast<uint16_t>(pts.size() - 1);
  }

  std::vector<int32_t> cx, cy, ox, oy, ux, uy;
  std::vector<uint8_t> on, touch;
  std::vector<uint16_t> starts, ends;
  std::vector<uint8_t> flags;
  TtZone zone;
};

}  // namespace qz::test
