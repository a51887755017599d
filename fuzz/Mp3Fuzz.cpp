// MP3 through libmad: the block scanned for its frames, decoded whole at
// its declared rate and layout (converting where the frames differ), then
// rewound and skipped into; every frame header parsed on the way, the first
// frame read as an encoder's info frame, the data taken as a file's (its
// encoder's gaps dropped) or a stream block's with the next block's start
// as its lookahead.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "media/codecs/Mp3FrameHeader.h"
#include "media/codecs/SoundDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  uint8_t layout = in.byte();  // rate index, 16-bit, stereo
  uint8_t mode = in.byte();    // scan, skip, seek, streaming, file, lookahead
  uint16_t skip = in.u16();
  std::vector<uint8_t> bytes(in.rest(), in.rest() + in.restSize());
  qz::media::SoundBlock block;
  block.format = 0x20 | (layout & 0xF);
  block.data = bytes.data();
  block.length = int32_t(bytes.size());
  block.complete = 1;
  block.seekSamples = (mode & 4) ? skip : 0;
  if (mode & 8) {
    block.declaredFormatHolds = 576;
    block.sampleCount = skip;
  }
  block.fromFile = (mode & 16) != 0;
  if ((mode & 32) && block.length >= qz::media::kStreamLookaheadBytes) {
    block.length -= qz::media::kStreamLookaheadBytes;
    block.lookahead = qz::media::kStreamLookaheadBytes;
  }
  (void)qz::media::scanMp3Frames(bytes.data(), int64_t(bytes.size()));
  (void)qz::media::readMp3InfoFrame(bytes.data(), int64_t(bytes.size()));
  auto d = qz::media::createSoundDecompressor(0x20);
  std::vector<int16_t> out(2 * 4096);
  d->setup(&block, true, (mode & 1) != 0);
  int64_t total = 0;
  for (int i = 0; i < 4096 && total < (1 << 22); ++i) {
    int32_t n = d->decompress(out.data(), 1 + (i * 977) % 4096);
    if (n <= 0) break;
    total += n;
  }
  d->setup(&block, true, false);
  if (mode & 2) (void)d->decompress(nullptr, int32_t(skip) * 16);
  (void)d->decompress(out.data(), 4096);
  (void)d->status();
  return 0;
}
