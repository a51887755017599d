#pragma once
// Test support: a clip ffmpeg encodes as FLV (testsrc at 10 frames a
// second), or one made elsewhere, and ffmpeg's decode of it as 24-bit RGB,
// the reference pictures of the video tests. H.263 and VP6 pictures are decoded to planes first and each
// chroma sample handed to ffmpeg's conversion for every pixel sharing it,
// as the renderers show 4:2:0 chroma (swscale would interpolate it); the
// samples outside the video range are marked, as the CPU's tables clamp
// them. Screen video is RGB already.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/swf/TimelineVideoTags.h"

namespace qz::test {

struct VideoClipReference {
  std::vector<FlvVideoTag> tags;
  std::vector<uint8_t> rgb;      ///< Every frame's RGB rows.
  std::vector<uint8_t> outside;  ///< Per pixel of each frame: a sample outside the video range (H.263 only).
  int width = 0, height = 0;
  std::string error;

  size_t frameCount() const { return width && height ? rgb.size() / (size_t(width) * size_t(height) * 3) : 0; }
  const uint8_t* rgbFrame(size_t k) const { return rgb.data() + k * size_t(width) * size_t(height) * 3; }
  bool outsideRange(size_t k, int x, int y) const {
    return !outside.empty() && outside[(k * size_t(height) + size_t(y)) * size_t(width) + size_t(x)];
  }
  /// Worst channel difference of `frame` (0xAARRGGBB rows of `stride` pixels, the picture at `x0`, `y0`) against
  /// frame k, where the samples lie inside the video range and outside it.
  void worstAgainst(const uint32_t* frame, size_t stride, int x0, int y0, size_t k, int& inside, int& outsideWorst) const {
    inside = outsideWorst = 0;
    const uint8_t* ref = rgbFrame(k);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = frame[size_t(y0 + y) * stride + size_t(x0 + x)];
        const uint8_t* r = ref + (size_t(y) * width + x) * 3;
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p >> (16 - 8 * c) & 255) - r[c]));
        int& into = outsideRange(k, x, y) ? outsideWorst : inside;
        into = std::max(into, d);
      }
  }
};

namespace videoclip {
inline std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline bool run(const std::string& command, const std::string& folder, std::string& error) {
  if (std::system((command + " 2>" + folder + "/ffmpeg-errors.txt").c_str()) == 0) return true;
  const std::vector<uint8_t> e = readFile(folder + "/ffmpeg-errors.txt");
  error = command + " failed: " + std::string(e.begin(), e.end());
  return false;
}
}  // namespace videoclip

/// ffmpeg's reference pictures of an FLV file already made (`out`'s width and height set): its video tags and
/// their pictures as RGB.
inline bool decodeClipReference(const std::string& folder, const std::string& flv, uint8_t codec, int frames,
                                VideoClipReference& out, bool flvFile = true) {
  const std::string size = std::to_string(out.width) + "x" + std::to_string(out.height);
  const std::string rgb = folder + "/ref.rgb";
  const int width = out.width, height = out.height;
  // Screen video is RGB; H.263 (2), VP6 (4, 5) and H.264 (7) pictures are planes.
  if (codec != 2 && codec != 4 && codec != 5 && codec != 7) {
    if (!videoclip::run("ffmpeg -v error -y -i " + flv + " -f rawvideo -pix_fmt rgb24 " + rgb, folder, out.error))
      return false;
  } else {
    const std::string yuv = folder + "/ref.yuv", full = folder + "/full.yuv";
    if (!videoclip::run("ffmpeg -v error -y -i " + flv + " -f rawvideo -pix_fmt yuv420p " + yuv, folder, out.error))
      return false;
    const std::vector<uint8_t> planes = videoclip::readFile(yuv);
    const size_t w = size_t(width), h = size_t(height), cw = (w + 1) / 2, ch = (h + 1) / 2;
    const size_t each = w * h + 2 * cw * ch;
    if (planes.size() != each * size_t(frames)) {
      out.error = "ffmpeg decoded " + std::to_string(planes.size()) + " bytes of planes";
      return false;
    }
    std::vector<uint8_t> wide;
    for (size_t k = 0; k < size_t(frames); ++k) {
      const uint8_t* f = planes.data() + k * each;
      const uint8_t *cb = f + w * h, *cr = cb + cw * ch;
      wide.insert(wide.end(), f, f + w * h);
      for (const uint8_t* plane : {cb, cr})
        for (size_t y = 0; y < h; ++y)
          for (size_t x = 0; x < w; ++x) wide.push_back(plane[(y / 2) * cw + x / 2]);
      for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x) {
          const uint8_t l = f[y * w + x], b = cb[(y / 2) * cw + x / 2], r = cr[(y / 2) * cw + x / 2];
          out.outside.push_back(l < 16 || l > 235 || b < 16 || b > 240 || r < 16 || r > 240);
        }
    }
    std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char*>(wide.data()), std::streamsize(wide.size()));
    if (!videoclip::run("ffmpeg -v error -y -f rawvideo -pix_fmt yuv444p -s " + size + " -i " + full +
                            " -f rawvideo -pix_fmt rgb24 " + rgb,
                        folder, out.error))
      return false;
  }
  out.tags = flvVideoTags(videoclip::readFile(flv));
  out.rgb = videoclip::readFile(rgb);
  if ((flvFile && out.tags.size() != size_t(frames)) ||
      out.rgb.size() != size_t(frames) * size_t(width) * size_t(height) * 3) {
    out.error = "the clip has " + std::to_string(out.tags.size()) + " video tags";
    return false;
  }
  return true;
}

/// Encodes `frames` frames of `width` x `height` with ffmpeg's `encoder` (encoder and options) into `folder`, and
/// reads the clip's video tags and the reference; false (with `out.error`) when ffmpeg fails or counts differ.
/// `audio`, when given, is a second input and its encoder (options after the picture's input), else no sound.
/// `file` names the clip in `folder`; its ending chooses the container (only an FLV's tags are read).
inline bool encodeVideoClip(const std::string& folder, const std::string& encoder, uint8_t codec, int width, int height,
                            int frames, VideoClipReference& out, const std::string& audio = "",
                            const std::string& file = "clip.flv") {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string flv = folder + "/" + file;
  const bool flvFile = file.size() > 4 && file.compare(file.size() - 4, 4, ".flv") == 0;
  out.width = width, out.height = height;
  if (!videoclip::run("ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=10 " + audio + " -frames:v " +
                          std::to_string(frames) + (audio.empty() ? " -an " : " ") + encoder + " " + flv,
                      folder, out.error))
    return false;
  return decodeClipReference(folder, flv, codec, frames, out, flvFile);
}

/// The clip's payloads as a timeline's video stream 1 at (x, y) pixels of a movie, deblocking off (ffmpeg's decoder
/// leaves it out).
inline void addTimelineVideo(swf::TagStream& tags, const VideoClipReference& clip, uint8_t codec, int x, int y) {
  std::vector<std::vector<uint8_t>> payloads;
  for (const FlvVideoTag& t : clip.tags) payloads.push_back(t.payload);
  timelineVideo(tags, 1, payloads, uint16_t(clip.width), uint16_t(clip.height), 0x02, codec,
                swf::Matrix::translate(x * 20, y * 20));
}

}  // namespace qz::test
