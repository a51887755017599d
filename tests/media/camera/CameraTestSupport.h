#pragma once
// The camera tests' shared clips.

#include <gtest/gtest.h>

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

/// The steps of a run over the motion clip at which "activity" came true
/// ('A') and false ('a'), checked to be two each: true with the first
/// picture and with the change (steps 26 to 30), false once the 2000 ms
/// timeout passed after the first (100 ms a step), and the second false
/// no later than that timeout after the change ended.
inline void motionActivitySteps(const std::string& steps, std::vector<size_t>* on, std::vector<size_t>* off) {
  for (size_t i = 0; i < steps.size(); i++) {
    if (steps[i] == 'A') on->push_back(i);
    if (steps[i] == 'a') off->push_back(i);
  }
  ASSERT_EQ(on->size(), 2u);
  ASSERT_EQ(off->size(), 2u);
  EXPECT_LE((*on)[0], 3u);
  EXPECT_GE((*off)[0], (*on)[0] + 19);
  EXPECT_LE((*off)[0], (*on)[0] + 23);
  EXPECT_GE((*on)[1], 26u);
  EXPECT_LE((*on)[1], 30u);
  EXPECT_LE((*off)[1], 30u + 23);
}

}  // namespace qz::media::testing
