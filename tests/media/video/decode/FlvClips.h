#pragma once
// FLV clips made by ffmpeg in a test's temporary folder, read back tag by
// tag through the stream's FLV reader.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/FlvReader.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

/// Every tag of `bytes` (one append, then every complete tag).
inline std::vector<std::unique_ptr<RtmpMessage>> readFlvTags(const std::vector<uint8_t>& bytes) {
  std::vector<std::unique_ptr<RtmpMessage>> tags;
  AppendedByteQueue q;
  FlvReader reader(&q);
  q.append(bytes.data(), bytes.size());
  bool enough = false;
  bool isFlv = false;
  reader.probe(enough, isFlv);
  EXPECT_TRUE(enough && isFlv);
  if (!isFlv) return tags;
  while (std::unique_ptr<RtmpMessage> m = reader.nextTag()) tags.push_back(std::move(m));
  return tags;
}

/// The audio tags of `name` in `clips`' folder.
inline std::vector<std::unique_ptr<RtmpMessage>> readFlvAudio(const VideoFixtures& clips, const std::string& name) {
  std::vector<std::unique_ptr<RtmpMessage>> audio;
  for (auto& m : readFlvTags(clips.read(name))) {
    if (m->type() == 8 && m->dataSize() > 0) audio.push_back(std::move(m));
  }
  return audio;
}

}  // namespace qz::media
