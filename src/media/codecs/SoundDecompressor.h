#pragma once
// The one interface of every sound decoder, the factory that makes one for
// a format code, and the per-owner cache of decoders.
//
// A decoder is set up with a block, asked for frames any number of times,
// set up again for the next block or rewound, and destroyed by its owner.
// It is not locked by itself: one thread at a time uses it under its
// owner's lock. Bad data never raises: the decoder delivers fewer frames
// (possibly none) and, for MP3, says why through status().

#include <cstdint>
#include <memory>

#include "media/codecs/SoundBlock.h"

namespace qz::media {

class SoundDecompressor {
 public:
  virtual ~SoundDecompressor() = default;

  /// Points the decoder at `block` (again with `rewind` when playback starts
  /// over) and configures it. `scanFrames`: walk the whole data to count
  /// the frames (MP3).
  virtual bool setup(SoundBlock* block, bool rewind, bool scanFrames);
  /// Back to the start of `block`.
  virtual void rewind(SoundBlock* block) { (void)block; }
  /// Decodes up to `count` frames into `out` (16-bit interleaved, or the
  /// block's own frames for raw PCM); a null `out` skips that many. Answers
  /// the frames delivered or skipped; a negative count is 0.
  virtual int32_t decompress(void* out, int32_t count) = 0;
  /// The result of the last decode step; 3 and 4: the data has not arrived.
  virtual int32_t status() const { return 0; }
  /// Frames of concealment for lost packets (G.711, Speex).
  virtual int32_t conceal(void* out, int32_t count) {
    (void)out;
    (void)count;
    return 0;
  }
  /// Frames buffered; unbounded for decoders over whole blocks.
  virtual int32_t availableSamples() const { return 0x40000000; }
  virtual int32_t activity() const { return 100; }
  /// True while pending input lies inside the given bytes (MP3).
  virtual bool holdsBuffer(const uint8_t* data, int32_t length) const {
    (void)data;
    (void)length;
    return false;
  }

  SoundBlock* block() const { return block_; }

 protected:
  /// Reads the block's layout (PCM, ADPCM, G.711, Nellymoser).
  virtual bool configure(SoundBlock* block) {
    (void)block;
    return true;
  }

  const uint8_t* data_ = nullptr;  ///< The block's data at setup.
  SoundBlock* block_ = nullptr;    ///< Not owned.
};

/// A decoder for `formatCode` (the format word with its low four bits
/// cleared), or null for a code no decoder reads. Any bit below bit 4
/// matches no code.
std::unique_ptr<SoundDecompressor> createSoundDecompressor(uint32_t formatCode);

/// The AAC decoder of the stream pipeline (format code 10): each block is
/// one FLV AAC packet after its sound byte (a configuration or a raw
/// frame), decoded to 44.1 kHz 16-bit stereo. The SWF sound paths have no
/// AAC, so createSoundDecompressor makes none.
std::unique_ptr<SoundDecompressor> createAacDecompressor();

/// Family slot of a format code in a DecompressorCache, -1 for none.
int decompressorFamily(uint32_t formatCode);

/// Seven decoders, one per family (PCM 0 and 3, ADPCM, MP3, Nellymoser 4-6,
/// Speex, G.711 7-8, AAC), made on first use.
class DecompressorCache {
 public:
  /// The cached decoder of the code's family; made when empty and `create`
  /// is set. Null for codes outside the families.
  SoundDecompressor* get(uint32_t formatCode, bool create);

 private:
  std::unique_ptr<SoundDecompressor> slots_[7];
};

}  // namespace qz::media
