#pragma once
// The camera tests' shared clips.

#include <cstdint>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"

namespace qz::media::testing {

/// The motion clip's width and height.
inline constexpr int kMotionClipSide = 32;

/// A 32x32 Y4M clip at 10 pictures a second written as "motion.y4m" in
/// `fx`: 25 still grey pictures, 4 that change completely, 30 still again.
/// Returns its path.
inline std::string writeMotionClip(VideoFixtures& fx) {
  const int w = kMotionClipSide, h = kMotionClipSide;
  std::string clip = "YUV4MPEG2 W32 H32 F10:1 Ip C444\n";
  auto add = [&](int level) {
    clip += "FRAME\n";
    clip += std::string(size_t(w) * h, char(level)) + std::string(size_t(w) * h * 2, char(128));
  };
  for (int i = 0; i < 25; i++) add(128);
  for (int i = 0; i < 4; i++) add(i % 2 ? 20 : 230);
  for (int i = 0; i < 30; i++) add(128);
  fx.write("motion.y4m", std::vector<uint8_t>(clip.begin(), clip.end()));
  return fx.path("motion.y4m");
}

}  // namespace qz::media::testing
