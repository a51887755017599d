// Blocks of the packet codecs (SWF ADPCM, G.711, Nellymoser, Speex): decoded
// whole in calls of varied sizes, a lost packet concealed, then set up again
// and skipped into (ADPCM: whole 4096-frame blocks by bit arithmetic). A
// first byte 0xFF: the rest is a DefineSound body (and a DefineButtonSound
// body), decoded as a timeline plays it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "display/swf/SwfRecords.h"
#include "display/swf/TimelineSounds.h"
#include "media/codecs/SoundDecompressor.h"
#include "media/codecs/SoundDefinition.h"
#include "media/codecs/SoundDuration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::fuzz::FuzzInput in(data, size);
  uint8_t kind = in.byte();  // low bits: the format word's layout; high bits: ADPCM, A-law, mu-law, Nellymoser, Speex
  uint16_t skip = in.u16();
  if (kind == 0xFF) {
    // A DefineSound body as a timeline plays it, and the same bytes as the
    // four slots of a DefineButtonSound body.
    std::vector<uint8_t> body(in.rest(), in.rest() + in.restSize());
    for (int slot = 0; slot < 4; ++slot) {
      uint16_t id = 0;
      qz::SoundInfo info;
      (void)qz::readButtonSound(body.data(), int32_t(body.size()), slot, id, info);
    }
    qz::media::SoundBlock defined;
    if (!qz::media::soundBlockFromDefinition(body.data(), int32_t(body.size()), defined)) return 0;
    qz::media::applySoundDataDuration(defined);
    auto d = qz::media::createSoundDecompressor(defined.format & 0xfff0);
    if (!d || defined.sampleCount > (1u << 22)) return 0;
    std::vector<int16_t> out(2 * 4096);
    d->setup(&defined, true, true);
    for (uint32_t done = 0; done < defined.sampleCount;) {
      int32_t n = d->decompress(out.data(), 4096);
      if (n <= 0) break;
      done += uint32_t(n);
    }
    return 0;
  }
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
