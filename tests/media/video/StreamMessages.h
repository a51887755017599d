#pragma once
// The audio and video messages of an FLV or MP4 clip as the stream
// readers hand them on: FLV through FlvReader, MP4 through Mp4Reader's
// sample walk and messageFor. Payloads start with the FLV audio or video
// tag byte(s), whichever reader made them. Also the clips themselves and
// ffmpeg's decoding of them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/ByteSource.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/Mp4Reader.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

struct StreamMessage {
  uint8_t type = 0;  ///< 8 audio, 9 video.
  uint32_t time = 0;
  std::vector<uint8_t> payload;
};

inline std::vector<StreamMessage> flvMessages(const std::vector<uint8_t>& file) {
  std::vector<StreamMessage> out;
  AppendedByteQueue bytes;
  bytes.append(file.data(), file.size());
  FlvReader reader(&bytes);
  bool enough = false, isFlv = false;
  reader.probe(enough, isFlv);
  EXPECT_TRUE(enough && isFlv);
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) {
    if (m->type() != 8 && m->type() != 9) continue;
    out.push_back({m->type(), m->timestamp(), std::vector<uint8_t>(m->payload(), m->payload() + m->dataSize())});
  }
  return out;
}

inline std::vector<StreamMessage> mp4Messages(const std::string& path) {
  std::vector<StreamMessage> out;
  FileByteSource source(path);
  EXPECT_TRUE(source.open());
  int64_t size = 0;
  source.size(&size);
  Mp4Reader reader;
  EXPECT_EQ(reader.parse(&source, nullptr, size, -1), 1) << reader.error();
  std::vector<uint8_t> sample;
  Mp4SampleRecord r;
  while (reader.nextSample(r)) {
    sample.assign(size_t(r.size), 0);
    uint32_t got = 0;
    int64_t at = 0;
    if (!source.seek(r.offset, SeekMode::kSet, &at) ||
        (r.size && !source.read(sample.data(), uint32_t(r.size), &got)) || got != uint32_t(r.size)) {
      ADD_FAILURE() << "sample at " << r.offset << " unreadable";
      break;
    }
    std::unique_ptr<RtmpMessage> m = reader.messageFor(r, sample.data(), sample.size(), false);
    if (!m || (m->type() != 8 && m->type() != 9)) continue;
    out.push_back({m->type(), m->timestamp(), std::vector<uint8_t>(m->payload(), m->payload() + m->dataSize())});
  }
  return out;
}

/// A clip of H.264 video (B-frames, a key frame each 12 pictures) and AAC
/// sound as `name`.mp4 and the same streams copied into `name`.flv.
inline bool makeAvcAacClip(const VideoFixtures& fx, const std::string& name, const std::string& size = "176x144",
                           int audioRate = 44100, int channels = 2, const std::string& seconds = "2") {
  const std::string mp4 = fx.path(name + ".mp4"), flv = fx.path(name + ".flv");
  return fx.run("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" + size +
                ":rate=25 -f lavfi -i sine=frequency=440:beep_factor=3:sample_rate=" + std::to_string(audioRate) +
                " -t " + seconds + " -c:v libx264 -preset fast -bf 2 -g 12 -pix_fmt yuv420p -c:a aac -ac " +
                std::to_string(channels) + " " + mp4) &&
         fx.run("ffmpeg -nostdin -y -loglevel error -i " + mp4 + " -c copy " + flv);
}

/// ffmpeg's pictures of a clip (yuv420p) and ffprobe's presentation times in ms.
struct Reference {
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<int64_t> times;
};

inline Reference ffmpegPictures(const VideoFixtures& fx, const std::string& clip, int32_t width, int32_t height) {
  Reference ref;
  // The MP4 reader hands samples on at their own times, without the movie's
  // edit list (which would start the first picture at 0).
  const std::string input = (clip.ends_with(".mp4") ? "-ignore_editlist 1 -i " : "-i ") + fx.path(clip);
  if (!fx.run("ffmpeg -nostdin -y -loglevel error " + input +
              " -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + fx.path("ref.yuv")))
    return ref;
  const std::vector<uint8_t> raw = fx.read("ref.yuv");
  const size_t frame = size_t(width) * height + 2 * size_t((width + 1) / 2) * ((height + 1) / 2);
  for (size_t at = 0; at + frame <= raw.size(); at += frame)
    ref.pictures.emplace_back(raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + frame));
  for (const std::string& line : splitLines(fx.output(
           "ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " + input))) {
    // Side data of a frame prints lines of its own (or a trailing comma).
    const std::string field = splitFields(line).front();
    if (!field.empty()) ref.times.push_back(std::llround(std::stod(field) * 1000));
  }
  return ref;
}

/// ffmpeg's 16-bit PCM of a clip's sound, with output `options`.
inline std::vector<int16_t> ffmpegPcm(const VideoFixtures& fx, const std::string& clip, const std::string& options) {
  std::vector<int16_t> out;
  if (!fx.run("ffmpeg -nostdin -y -loglevel error -i " + fx.path(clip) + " -map 0:a " + options + " -f s16le " +
              fx.path("ref.pcm")))
    return out;
  const std::vector<uint8_t> raw = fx.read("ref.pcm");
  out.resize(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

}  // namespace qz::media
