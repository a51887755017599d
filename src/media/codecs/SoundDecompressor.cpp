/*
 * Maps format codes to decoders in two ways: the factory makes a fresh one for a code, while the
 * cache keeps one per family, so codes of a family share one decoder and its state. Either way
 * setup comes before asking for frames, since it stores the block and lets the subclass configure
 * itself for it.
 */
#include "media/codecs/SoundDecompressor.h"

#include "media/codecs/SampleDataRing.h"
#include "media/codecs/internal/Decoders.h"

namespace qz::media {

int32_t format::nominalRate(uint32_t f) {
  switch (code(f)) {
    case kNellymoser8k:
    case kAlaw:
    case kMulaw:
      return 8000;
    case kNellymoser16k:
    case kSpeex:
      return 16000;
    default:
      return indexRate(f);
  }
}

int64_t format::durationMs(uint32_t f, int64_t samples) {
  int32_t rate = nominalRate(f);
  // Rounds down: 4001 samples at 8000 Hz give 500 ms.
  return rate == 0 ? 0 : samples * 1000 / rate;
}

bool SoundDecompressor::setup(SoundBlock* block, bool rewind, bool scanFrames) {
  (void)rewind;
  (void)scanFrames;
  // Stored even when null, so a setup that answers false still lets go of the old block.
  block_ = block;
  data_ = block ? block->data : nullptr;
  return block ? configure(block) : false;
}

std::unique_ptr<SoundDecompressor> createSoundDecompressor(uint32_t formatCode) {
  // Rotated right by four: a set bit below bit 4 lands at the top and
  // matches no code.
  uint32_t code = (formatCode >> 4) | (formatCode << 28);
  // 0x60 becomes 6, while 0x61 becomes 0x10000006 and falls to the default.
  switch (code) {
    case format::kPcmNative:
    case format::kPcmLittleEndian:
      return internal::makePcmDecompressor();
    case format::kAdpcm:
      return internal::makeAdpcmDecompressor();
    case format::kMp3:
      return internal::makeMp3Decompressor();
    case format::kAlaw:
    case format::kMulaw:
      return internal::makeG711Decompressor();
    case format::kSpeex:
      return internal::makeSpeexDecompressor();
    case format::kNellymoser16k:
    case format::kNellymoser8k:
    case format::kNellymoser:
      return internal::makeNellymoserDecompressor();
    case format::kSampleData:
      return std::make_unique<SampleDataRing>();
    default:
      return nullptr;
  }
}

int decompressorFamily(uint32_t formatCode) {
  if (formatCode & 0xf) return -1;
  switch (formatCode >> 4) {
    case format::kPcmNative:
    case format::kPcmLittleEndian:
      return 0;
    case format::kAdpcm:
      return 1;
    case format::kMp3:
      return 2;
    case format::kNellymoser16k:
    case format::kNellymoser8k:
    case format::kNellymoser:
      return 3;
    case format::kSpeex:
      return 4;
    case format::kAlaw:
    case format::kMulaw:
      return 5;
    case format::kAac:
      return 6;
    // kSampleData ends here too, so the cache never makes a ring.
    default:
      return -1;
  }
}

SoundDecompressor* DecompressorCache::get(uint32_t formatCode, bool create) {
  int family = decompressorFamily(formatCode);
  if (family < 0) return nullptr;
  // The slot stays empty when the maker answers null, so a later call with create tries again. AAC
  // is made apart because the factory has no case for it. The cache keeps ownership of what it
  // returns.
  if (!slots_[family] && create)
    slots_[family] = family == 6 ? createAacDecompressor() : createSoundDecompressor(formatCode);
  return slots_[family].get();
}

}  // namespace qz::media
