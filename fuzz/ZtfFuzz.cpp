// ZTF textures: the header rules, every output kind (GPU blocks and pixels
// converted from each block family) and the streams inside (LZMA, JPEG XR).
// The first byte picks the output kind and the preset version of old-layout
// files; the rest is the file.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "image/ztf/ZtfDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  qz::ZtfDecoderConfig config;
  config.presetVersion = static_cast<uint8_t>((choice >> 3) & 3);
  config.codes45 = (choice & 0x20) ? qz::ZtfCodes45::Refused : qz::ZtfCodes45::Allowed;
  qz::ZtfDecoder decoder(in.rest(), in.restSize(), config);
  const int32_t kind = static_cast<int32_t>(choice & 7);
  if (!decoder.decode(kind)) return 0;
  // Every level of every face must lie inside the output.
  volatile uint8_t sink = 0;
  for (int level = 0; level < decoder.levelCount() && level < qz::ZtfDecoder::kMaxLevels; ++level) {
    const uint64_t bytes = decoder.levelBytes(level);
    for (int face = 0; face < 6; ++face) {
      const uint8_t* p = decoder.levelData(level, face);
      if (p != nullptr && bytes > 0) sink = static_cast<uint8_t>(sink ^ p[0] ^ p[bytes - 1]);
    }
  }
  return 0;
}
