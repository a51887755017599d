#pragma once
// FLV clips that ffmpeg encodes in a test's temporary folder, read back tag
// by tag, and ffmpeg's own decode of the same file as 4:2:0 planes: what the
// decode tests compare the engine's pictures with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/FlvReader.h"

namespace qz::media::test {

/// One video tag: its time and its whole payload (first byte the frame type and codec).
struct VideoTag {
  int32_t time = 0;
  std::vector<uint8_t> payload;
};

/// The tags of one type (8 audio, 9 video) of an FLV file, in order.
inline std::vector<VideoTag> flvTags(const std::vector<uint8_t>& file, uint8_t type) {
  std::vector<VideoTag> out;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(file.data(), file.size());
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  if (!isFlv) return out;
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag())
    if (m->type() == type && m->dataSize() >= 1)
      out.push_back({int32_t(m->timestamp()), std::vector<uint8_t>(m->payload(), m->payload() + m->dataSize())});
  return out;
}

inline std::vector<VideoTag> flvVideoTags(const std::vector<uint8_t>& file) { return flvTags(file, 9); }

/// A clip of `frames` pictures of a moving test pattern, and ffmpeg's decode of it.
struct Clip {
  int32_t width = 0, height = 0;
  std::vector<VideoTag> tags;
  std::vector<uint8_t> reference;  ///< yuv420p pictures one after another.

  size_t frameBytes() const {
    const size_t cw = size_t(width + 1) / 2, ch = size_t(height + 1) / 2;
    return size_t(width) * size_t(height) + 2 * cw * ch;
  }
  const uint8_t* picture(size_t n) const { return reference.data() + n * frameBytes(); }
};

/// `codec` is an ffmpeg encoder name ("flv", "flashsv", "flashsv2"); `options` go after it.
inline Clip makeClip(const VideoFixtures& fx, const std::string& codec, int32_t width, int32_t height, int32_t frames,
                     const std::string& options = "", const std::string& name = "clip") {
  Clip c;
  c.width = width;
  c.height = height;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string flv = fx.path(name + ".flv"), yuv = fx.path(name + ".yuv");
  if (!fx.run("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
              std::to_string(frames) + " -an -c:v " + codec + " " + options + " " + flv))
    return c;
  if (!fx.run("ffmpeg -v error -y -i " + flv + " -f rawvideo -pix_fmt yuv420p " + yuv)) return c;
  c.tags = flvVideoTags(fx.read(name + ".flv"));
  c.reference = fx.read(name + ".yuv");
  return c;
}

/// The largest difference between planes and picture `n` of the clip's reference.
inline int maxPlaneDifference(const Clip& c, size_t n, const uint8_t* y, int32_t yStride, const uint8_t* cb,
                              const uint8_t* cr, int32_t chromaStride) {
  const int32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
  const uint8_t* expect = c.picture(n);
  const uint8_t* planes[3] = {y, cb, cr};
  const int32_t strides[3] = {yStride, chromaStride, chromaStride};
  const int32_t w[3] = {c.width, cw, cw}, h[3] = {c.height, ch, ch};
  int worst = 0;
  for (int k = 0; k < 3; k++) {
    for (int32_t r = 0; r < h[k]; r++)
      for (int32_t x = 0; x < w[k]; x++)
        worst =
            std::max(worst, std::abs(int(planes[k][int64_t(r) * strides[k] + x]) - int(expect[size_t(r) * w[k] + x])));
    expect += size_t(w[k]) * size_t(h[k]);
  }
  return worst;
}

}  // namespace qz::media::test
