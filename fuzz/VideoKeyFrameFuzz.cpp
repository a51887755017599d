// Frame bytes of embedded video through the key-frame test of each codec
// and the Sorenson picture-header reader. The frame is copied to a buffer
// of exactly its length, so a read past the end is a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "render/gl/video/VideoKeyFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  static const uint32_t kCodecs[4] = {qz::gl::kCodecSorensonH263, qz::gl::kCodecVp6, 3, 5};
  uint32_t codec = kCodecs[in.byte() & 3];
  std::vector<uint8_t> frame(in.rest(), in.rest() + in.restSize());
  int32_t length = int32_t(frame.size() > 1u << 20 ? 1u << 20 : frame.size());
  qz::gl::VideoDecoder decoder(codec);
  bool key = qz::gl::isKeyFrame(decoder, frame.data(), length);
  qz::gl::SorensonPictureHeader header;
  bool read = qz::gl::readSorensonHeader(frame.data(), length, header);
  if (read && (header.width < 0 || header.width > 65535 || header.height < 0 || header.height > 65535 ||
               header.pictureType < 0 || header.pictureType > 3)) {
    std::fprintf(stderr, "video key frames: header field out of range\n");
    std::abort();
  }
  // For H.263 a key frame is exactly a readable intra picture.
  if (codec == qz::gl::kCodecSorensonH263 && key != (read && header.pictureType == 0)) {
    std::fprintf(stderr, "video key frames: key-frame answer disagrees with the header\n");
    std::abort();
  }
  return 0;
}
