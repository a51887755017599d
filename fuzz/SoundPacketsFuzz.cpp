// Blocks of the packet codecs (SWF ADPCM, G.711, Nellymoser, Speex): decoded
// whole in calls of varied sizes, a lost packet concealed, then set up again
// and skipped into (ADPCM: whole 4096-frame blocks by bit arithmetic).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "media/codecs/SoundDecompressor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  uint8_t kind = in.byte();  // low bits: the format word's layout; high bits: ADPCM, A-law, mu-law, Nellymoser, Speex
  uint16_t skip = in.u16();
  static const uint32_t codes[5] = {0x10, 0x70, 0x80, 0x60, 0xB0};
  uint32_t code = codes[(kind >> 4) % 5];
  std::vector<uint8_t> bytes(in.rest(), in.rest() + in.restSize());
  qz::media::SoundBlock block;
  block.format = code | (kind & 0xF);
  block.data = bytes.data();
  block.length = int32_t(bytes.size());
  block.complete = 1;
  auto d = qz::media::createSoundDecompressor(code);
  std::vector<int16_t> out(2 * 2048);
  d->setup(&block, true, false);
  for (int i = 0; i < 100000; ++i) {
    if (d->decompress(out.data(), 1 + (i * 131) % 2048) <= 0) break;
  }
  (void)d->conceal(out.data(), 160);
  d->setup(&block, true, false);
  (void)d->decompress(nullptr, skip * 7);
  (void)d->decompress(out.data(), 2048);
  return 0;
}
