// Raw PCM frames handed through, and the SWF ADPCM bit stream: an IMA
// ADPCM variant with 2- to 5-bit codes in blocks of 4096 frames.

#include <algorithm>
#include <cstring>

#include "media/codecs/internal/Decoders.h"

namespace qz::media {
namespace {

// Copies frames unconverted. position_ counts frames since configure and moves on skips too, so a
// skip needs neither output nor data.
class PcmDecompressor final : public SoundDecompressor {
 public:
  int32_t decompress(void* out, int32_t count) override {
    if (!block_) return 0;
    int64_t n = std::max(count, 0);
    // With limit_ 1000 and position_ 900, a request for 512 becomes 100; at or past the limit it
    // becomes 0.
    if (limit_ != 0) n = std::min<int64_t>(n, std::max<int64_t>(int64_t(limit_) - position_, 0));
    if (out) {
      if (!data_) return 0;
      int64_t from = position_ * bytesPerFrame_;
      // Bounded by the block's bytes as well, since the sample count may promise more than the
      // data holds; a negative result copies nothing.
      int64_t bytes = std::min<int64_t>(int64_t(block_->length) - from, n * bytesPerFrame_);
      if (bytes > 0) std::memcpy(out, data_ + from, size_t(bytes));
    }
    position_ += n;
    return int32_t(n);
  }

 protected:
  bool configure(SoundBlock* block) override {
    bytesPerFrame_ = format::bytesPerFrame(block->format);
    position_ = 0;
    limit_ = block->sampleCount;
    return true;
  }

 private:
  int32_t bytesPerFrame_ = 1;
  int64_t position_ = 0;
  uint32_t limit_ = 0;  ///< 0: no limit.
};

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Step index changes, looked up by the code without its sign bit: 2-bit codes need 2 entries,
// 5-bit codes 16.
constexpr int8_t kIndex2[] = {-1, 2};
constexpr int8_t kIndex3[] = {-1, -1, 2, 4};
constexpr int8_t kIndex4[] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int8_t kIndex5[] = {-1, -1, -1, -1, -1, -1, -1, -1, 1, 2, 4, 6, 8, 10, 13, 16};
constexpr const int8_t* kIndexTables[4] = {kIndex2, kIndex3, kIndex4, kIndex5};

// Reads the stream front to back. Two bits give the code width; then the first frame and every
// 4096th after it is a header, with a raw 16-bit sample and a 6-bit step index per channel, and
// the frames between are one code per channel. All state lives in the fields, so a call may stop
// inside a block and the next one goes on from there.
class AdpcmDecompressor final : public SoundDecompressor {
 public:
  int32_t decompress(void* out, int32_t count) override {
    if (!block_ || !sixteenBit_) return 0;
    int32_t n = std::max(count, 0);
    if (!out) return skip(n);
    return decode(static_cast<int16_t*>(out), n);
  }

 protected:
  bool configure(SoundBlock* block) override {
    channels_ = format::isStereo(block->format) ? 2 : 1;
    sixteenBit_ = format::isSixteenBit(block->format);
    // 0 marks the width as unread; decode or skip, whichever runs first, takes it from the first
    // two bits.
    codeBits_ = 0;
    predictor_[0] = predictor_[1] = 0;
    stepIndex_[0] = stepIndex_[1] = 0;
    sampleCounter_ = 0;
    accumulator_ = 0;
    bits_ = 0;
    cursor_ = block->data;
    end_ = block->data ? block->data + std::max(block->length, 0) : nullptr;
    return true;
  }

 private:
  void refill() {
    // A byte is added only while 24 bits or fewer are held, so it fits the 32-bit accumulator.
    // Bits already read stay above the held ones and are masked off in readBits.
    while (bits_ <= 24 && cursor_ < end_) {
      accumulator_ = (accumulator_ << 8) | *cursor_++;
      bits_ += 8;
    }
  }
  /// The top `n` held bits (n <= 16); 0 and nothing consumed when too few remain.
  bool readBits(int n, uint32_t& value) {
    if (bits_ < n) refill();
    if (bits_ < n) {
      value = 0;
      return false;
    }
    value = (accumulator_ >> (bits_ - n)) & ((1u << n) - 1);
    bits_ -= n;
    return true;
  }
  void skipBits(int64_t n) {
    if (n > 32) {
      // More than 32 bits exceeds whatever is held, so the held bits go first and whole bytes are
      // jumped: n = 100 with 10 held leaves 90, which is 11 bytes and 2 bits.
      int64_t rest = n - bits_;
      bits_ = 0;
      accumulator_ = 0;
      int64_t bytes = rest / 8;
      cursor_ = bytes >= end_ - cursor_ ? end_ : cursor_ + bytes;
      n = rest % 8;
    }
    uint32_t dropped;
    while (n > 0) {
      int piece = int(std::min<int64_t>(n, 16));
      readBits(piece, dropped);
      n -= piece;
    }
  }
  // Leftover bits too few for one code do not count as data; before the width is known, its own 2
  // bits are the measure.
  bool exhausted() const { return cursor_ >= end_ && bits_ < std::max(codeBits_, 2); }

  int32_t decode(int16_t* out, int32_t count) {
    if (exhausted()) return 0;
    if (codeBits_ == 0) {
      uint32_t v;
      if (!readBits(2, v)) return 0;
      codeBits_ = int(v) + 2;
    }
    int32_t done = 0;
    while (done < count && (cursor_ < end_ || bits_ > 0)) {
      bool header = sampleCounter_ % 4096 == 0;
      bool ok = true;
      for (int c = 0; c < channels_ && ok; ++c) {
        if (header) {
          uint32_t s, index;
          ok = readBits(16, s) && readBits(6, index);
          if (!ok) break;
          predictor_[c] = int16_t(uint16_t(s));
          stepIndex_[c] = std::min(int(index), 88);
        } else {
          uint32_t code;
          ok = readBits(codeBits_, code);
          if (!ok) break;
          step(c, code);
        }
        // A header's sample is itself the frame's output. A stereo frame whose right channel is
        // cut off leaves its left sample here but is not counted in done.
        out[done * channels_ + c] = int16_t(predictor_[c]);
      }
      if (!ok) {
        // Truncated: the stream ends here.
        cursor_ = end_;
        bits_ = 0;
        break;
      }
      ++sampleCounter_;
      ++done;
    }
    return done;
  }

  // Adds step, step / 2, step / 4 and so on for the set magnitude bits, then the last shifted step
  // in any case. The 4-bit code 5 at index 8 (step 16) gives 16 + 4 + 2 = 22, and the index rises
  // by 4 to 12 (step 23).
  void step(int c, uint32_t code) {
    uint32_t signBit = 1u << (codeBits_ - 1);
    int32_t step = kStepTable[stepIndex_[c]];
    int32_t delta = 0;
    for (uint32_t bit = signBit >> 1; bit != 0; bit >>= 1) {
      if (code & bit) delta += step;
      step >>= 1;
    }
    delta += step;
    int32_t p = (code & signBit) ? predictor_[c] - delta : predictor_[c] + delta;
    predictor_[c] = std::clamp(p, -32768, 32767);
    int index = stepIndex_[c] + kIndexTables[codeBits_ - 2][code & (signBit - 1)];
    stepIndex_[c] = std::clamp(index, 0, 88);
  }

  int32_t skip(int32_t n) {
    if (codeBits_ == 0) {
      uint32_t v;
      if (!readBits(2, v)) return n;
      codeBits_ = int(v) + 2;
    }
    // Whole blocks of 4096 frames by bit arithmetic: from any position the
    // same count of bits lies 4096 frames ahead.
    int32_t whole = n / 4096;
    // For 4-bit mono a block is 4095 * 4 + 22 = 16402 bits. A jump that starts at a header lands
    // on a header.
    for (int32_t i = 0; i < whole; ++i) skipBits(int64_t(4095 * codeBits_ + 22) * channels_);
    sampleCounter_ += uint32_t(whole) * 4096;
    int16_t scratch[1024];
    // The rest is decoded and thrown away, because each code builds on the predictor and index
    // left by the one before.
    int32_t rest = n % 4096;
    int32_t per = channels_ == 2 ? 512 : 1024;
    while (rest > 0) {
      int32_t got = decode(scratch, std::min(rest, per));
      if (got == 0) break;
      rest -= got;
    }
    return n;
  }

  int channels_ = 1;
  bool sixteenBit_ = false;
  int codeBits_ = 0;
  int32_t predictor_[2] = {0, 0};
  int stepIndex_[2] = {0, 0};
  uint32_t sampleCounter_ = 0;
  const uint8_t* cursor_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t accumulator_ = 0;
  int bits_ = 0;
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makePcmDecompressor() { return std::make_unique<PcmDecompressor>(); }
std::unique_ptr<SoundDecompressor> makeAdpcmDecompressor() { return std::make_unique<AdpcmDecompressor>(); }
}  // namespace internal

}  // namespace qz::media
