#pragma once
// What the tests of the video nodes' decoders share: a clip ffmpeg encodes
// (its frame tags and ffmpeg's own yuv420p decode of it), a decoder's
// picture compared with that decode, a video node on a test collector, and
// the decoder lines of the category log.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/list/DisplayNode.h"
#include "display/swf/CharacterRecord.h"
#include "media/video/VideoFixtures.h"
#include "media/video/codecs/SoftwareDecoderHandle.h"
#include "memory/platform/CategoryLog.h"
#include "support/memory/TestGC.h"
#include "support/swf/TimelineVideoTags.h"

namespace qz::media::videotest {

// A clip's frame payloads and ffmpeg's yuv420p decode of it (key frames every third picture).
struct FfmpegClip {
  std::vector<test::FlvVideoTag> tags;
  std::vector<uint8_t> planes;
  int width = 0, height = 0;
  size_t pictureBytes() const { return size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2); }
  const uint8_t* picture(size_t k) const { return planes.data() + k * pictureBytes(); }
};

// Sorenson H.263 by ffmpeg at 10 pictures a second, in `fx` as `name`.flv and `name`.yuv.
inline FfmpegClip encodeClip(const VideoFixtures& fx, int width, int height, int frames,
                             const std::string& name = "clip") {
  FfmpegClip c;
  c.width = width, c.height = height;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (!fx.run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=10 -frames:v " + std::to_string(frames) +
              " -an -c:v flv -g 3 " + fx.path(name + ".flv")) ||
      !fx.run("ffmpeg -v error -y -i " + fx.path(name + ".flv") + " -f rawvideo -pix_fmt yuv420p " +
              fx.path(name + ".yuv")))
    return c;
  c.tags = test::flvVideoTags(fx.read(name + ".flv"));
  c.planes = fx.read(name + ".yuv");
  return c;
}

// Whether `h` holds ffmpeg's picture k of the clip, plane by plane. Exact
// for a picture of ffmpeg's own planes; ours differ from them (the inverse
// transforms, ours the accurate integer one) by 1 or 2 in a few samples in
// a hundred, anything misread far more.
inline bool samePicture(const SoftwareDecoderHandle& h, const FfmpegClip& c, size_t k, bool exact = false) {
  const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
  if (h.width() != c.width || h.height() != c.height || c.planes.size() < (k + 1) * c.pictureBytes()) return false;
  const uint8_t* expect = c.picture(k);
  const YuvPlanes& p = h.planes();
  const uint8_t* planes[3] = {p.y, p.u, p.v};
  const int strides[3] = {p.yStride, p.chromaStride, p.chromaStride};
  const int w[3] = {c.width, cw, cw}, hh[3] = {c.height, ch, ch};
  int worst = 0;
  size_t differing = 0;
  for (int i = 0; i < 3; i++) {
    for (int y = 0; y < hh[i]; y++)
      for (int x = 0; x < w[i]; x++) {
        const int diff = std::abs(int(planes[i][int64_t(y) * strides[i] + x]) - int(expect[size_t(y) * w[i] + x]));
        worst = std::max(worst, diff);
        differing += diff != 0;
      }
    expect += size_t(w[i]) * hh[i];
  }
  return exact ? worst == 0 : worst <= 2 && double(differing) <= 0.05 * double(c.pictureBytes());
}

// A test collector and a Sorenson video character without deblocking, as
// ffmpeg's decoder leaves it out.
class VideoNodeTest : public test::TestGCFixture {
 protected:
  void SetUp() override {
    test::TestGCFixture::SetUp();
    character_.kind = CharacterKind::Video;
    character_.definition.videoCodec = 2;
    character_.definition.videoFlags = 0x02;
  }
  // A video node of the character; the caller keeps it on its stack, where the collector sees it.
  DisplayNode* makeNode() { return DisplayNode::create(gc(), &character_); }
  CharacterRecord character_;
};

// The lines the category log's decoder category (1) wrote while heard.
inline std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}

inline void hearDecoderLog() {
  logged().clear();
  setCategoryLogSink([](int category, const char* line) {
    if (category == 1) logged().push_back(line);
  });
  setLogCategoryEnabled(1, true);
}

inline void stopHearingDecoderLog() {
  setLogCategoryEnabled(1, false);
  setCategoryLogSink(nullptr);
}

}  // namespace qz::media::videotest
