// MP3 through libmad: the frame decoder around the library's stream, frame
// and synthesis, and the decompressor that feeds it a block's bytes, drops
// the block's seek samples, converts rate and channels to the block's, and
// skips by frame headers without decoding where it can.

#include <mad.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/codecs/Mp3FrameHeader.h"
#include "media/codecs/internal/Decoders.h"

namespace qz::media {

// ---- Frame headers -------------------------------------------------------------------------------

namespace {

constexpr int32_t kRates[3] = {44100, 48000, 32000};
constexpr int32_t kSamples[2][3] = {{384, 1152, 1152}, {384, 1152, 576}};
constexpr int32_t kKbits[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

/// Bytes of a leading ID3v2 tag (header included), 0 when none.
int64_t id3v2Length(const uint8_t* d, int64_t n) {
  if (n < 10 || d[0] != 'I' || d[1] != 'D' || d[2] != '3') return 0;
  if ((d[6] | d[7] | d[8] | d[9]) & 0x80) return 0;
  int64_t size = (int64_t(d[6]) << 21) | (int64_t(d[7]) << 14) | (int64_t(d[8]) << 7) | d[9];
  int64_t total = 10 + size + ((d[5] & 0x10) ? 10 : 0);
  return total <= n ? total : n;
}

}  // namespace

int parseMp3FrameHeader(const uint8_t* b, Mp3FrameInfo& info) {
  info = Mp3FrameInfo{};
  if (b[0] != 0xFF || b[1] < 0xE0) return 0;
  int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return 0;
  int bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  int version = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  int layer = 4 - layerBits;  // 1, 2 or 3
  int row = version == 0 ? layer - 1 : (layer == 1 ? 3 : 4);
  int32_t bitrate = kKbits[row][bitrateIndex] * 1000;
  int32_t rate = kRates[rateIndex] >> version;
  int32_t bytes;
  if (layer == 1) {
    bytes = (12 * bitrate / rate + padding) * 4;
  } else {
    int32_t factor = (layer == 3 && version != 0) ? 72 : 144;
    bytes = factor * bitrate / rate + padding;
  }
  info.frameBits = bytes * 8;
  info.samplesPerFrame = kSamples[version == 0 ? 0 : 1][layer - 1];
  info.version = version;
  info.rateIndex = rateIndex;
  info.sampleRate = rate;
  info.channelCount = (b[3] >> 6) == 3 ? 1 : 2;
  info.durationMs = float(info.samplesPerFrame) * 1000.0f / float(rate);
  return 1;
}

namespace {

uint32_t bigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Mp3InfoFrame readMp3InfoFrame(const uint8_t* data, int64_t length) {
  Mp3InfoFrame f;
  Mp3FrameInfo info;
  if (!data || length < 4 || !parseMp3FrameHeader(data, info)) return f;
  const int64_t frameBytes = info.frameBits / 8;
  if (frameBytes > length) return f;
  auto has = [&](int64_t at, int64_t n) { return at >= 0 && at + n <= frameBytes; };
  auto tagAt = [&](int64_t at, const char* tag) { return has(at, 4) && std::memcmp(data + at, tag, 4) == 0; };
  // The tag follows the header and the side information, whose size the
  // version and the channel count give.
  const bool mono = info.channelCount == 1;
  const int64_t xing = 4 + (info.version == 0 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  if (tagAt(xing, "Xing") || tagAt(xing, "Info")) {
    int64_t at = xing + 4;
    if (!has(at, 4)) return f;
    const uint32_t flags = bigEndian(data + at, 4);
    at += 4;
    bool counted = false;
    if (flags & 1) {
      if (!has(at, 4)) return f;
      f.frames = bigEndian(data + at, 4);
      counted = true;
      at += 4;
    }
    if (flags & 2) {
      if (!has(at, 4)) return f;
      counted = true;
      at += 4;
    }
    if (!counted) return Mp3InfoFrame{};
    f.bytes = int32_t(frameBytes);
    if (flags & 4) at += 100;  // the seek table
    if (flags & 8) at += 4;    // the quality
    // The encoder's tag: its name, then 12 bytes of settings, then the
    // delay and the padding, 12 bits each.
    if (has(at, 24) && (tagAt(at, "LAME") || tagAt(at, "Lavf") || tagAt(at, "Lavc"))) {
      const uint32_t gaps = bigEndian(data + at + 21, 3);
      f.gapless = true;
      f.encoderDelay = int32_t(gaps >> 12);
      f.encoderPadding = int32_t(gaps & 0xFFF);
    }
    return f;
  }
  if (tagAt(36, "VBRI") && has(36, 18) && bigEndian(data + 40, 2) == 1) {
    f.bytes = int32_t(frameBytes);
    f.frames = bigEndian(data + 50, 4);
  }
  return f;
}

Mp3Scan scanMp3Frames(const uint8_t* data, int64_t length) {
  Mp3Scan scan;
  if (!data) return scan;
  int64_t at = id3v2Length(data, length);
  Mp3FrameInfo info;
  bool first = true;
  while (at + 4 <= length) {
    if (!parseMp3FrameHeader(data + at, info)) {
      ++at;
      continue;
    }
    int64_t bytes = info.frameBits / 8;
    if (at + bytes > length) break;
    if (first) {
      first = false;
      if (readMp3InfoFrame(data + at, length - at).bytes > 0) {
        at += bytes;
        continue;
      }
    }
    if (scan.rate == 0) {
      scan.rate = info.sampleRate;
      scan.channels = info.channelCount;
    } else if (info.sampleRate != scan.rate) {
      break;
    }
    ++scan.frames;
    scan.samples += info.samplesPerFrame;
    at += bytes;
  }
  return scan;
}

// ---- Frame decoder -------------------------------------------------------------------------------

namespace {

enum Result : int32_t { kOk = 0, kNeedsInput = 1, kLostSync = 2, kError = 3, kNoSamples = 4 };

inline int16_t fromQ28(mad_fixed_t s) {
  int64_t v = int64_t(s) + 4096;
  if (v > 0x0FFFFFFF) return 32767;
  if (v < -0x0FFFFFFF) v = -0x0FFFFFFF;
  return int16_t(std::clamp<int64_t>(v >> 13, -32768, 32767));
}

/// One libmad stream with its frame and synthesis state.
class Mp3Decoder {
 public:
  Mp3Decoder() { reset(); }
  ~Mp3Decoder() { finish(); }
  Mp3Decoder(const Mp3Decoder&) = delete;
  Mp3Decoder& operator=(const Mp3Decoder&) = delete;

  void reset() {
    finish();
    mad_stream_init(&stream_);
    mad_frame_init(&frame_);
    mad_synth_init(&synth_);
    initialised_ = true;
    state_ = 0;
    framePosition_ = frameCount_ = 0;
    pending_.clear();
    pending_.shrink_to_fit();
    leftover_ = 0;
    lookahead_ = 0;
  }

  /// Takes all of `bytes`: read in place when nothing is left over, else
  /// appended to the bytes of the incomplete frame. The last `lookahead`
  /// bytes are the next block's start: read to finish the last frame, never
  /// kept, since the next block brings them again.
  int32_t feed(int32_t length, const uint8_t* bytes, int32_t lookahead = 0) {
    lookahead_ = std::clamp(lookahead, 0, length);
    if (leftover_ == 0) {
      mad_stream_buffer(&stream_, bytes, size_t(length));
    } else {
      pending_.resize(size_t(leftover_));
      pending_.insert(pending_.end(), bytes, bytes + length);
      mad_stream_buffer(&stream_, pending_.data(), pending_.size());
    }
    state_ = 1;
    leftover_ = 0;
    return length;
  }

  /// The end of the data: zero bytes after an incomplete last frame let
  /// libmad finish it. False when nothing was left over.
  bool feedEnd() {
    if (leftover_ == 0 || guarded_) return false;
    guarded_ = true;
    uint8_t guard[MAD_BUFFER_GUARD] = {};
    feed(MAD_BUFFER_GUARD, guard);
    return true;
  }
  void clearEnd() { guarded_ = false; }

  /// Decodes (or continues) a frame into `out`; see Result.
  int32_t decodeFrame(int16_t* out, int32_t capacityBytes, int32_t& produced, int32_t& rate, int32_t& channels) {
    produced = 0;
    if (state_ == 0) return kNeedsInput;
    if (state_ != 1) return kError;
    if (framePosition_ < frameCount_) {
      deliver(out, capacityBytes, produced);
      return kOk;
    }
    if (mad_header_decode(&frame_.header, &stream_) == -1) {
      if (stream_.error == MAD_ERROR_LOSTSYNC) return kLostSync;
      if (stream_.error == MAD_ERROR_BUFPTR) {
        state_ = 0;
        return kNeedsInput;
      }
      if (stream_.error == MAD_ERROR_BUFLEN) {
        keepIncomplete();
        return kNeedsInput;
      }
      if (MAD_RECOVERABLE(stream_.error)) return kLostSync;
      return kError;
    }
    rate = int32_t(frame_.header.samplerate);
    channels = frame_.header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
    if (mad_frame_decode(&frame_, &stream_) == -1) {
      if (stream_.error == MAD_ERROR_BUFLEN) {
        keepIncomplete();
        return kNeedsInput;
      }
      if (!MAD_RECOVERABLE(stream_.error)) {
        std::memset(out, 0, size_t(capacityBytes));
        return kOk;
      }
      // A damaged frame (bad CRC, bad data): it plays as silence, as libmad
      // leaves it, and decoding goes on.
    }
    mad_synth_frame(&synth_, &frame_);
    frameCount_ = int32_t(synth_.pcm.length);
    framePosition_ = 0;
    frameChannels_ = synth_.pcm.channels;
    if (frameCount_ == 0) return kNoSamples;
    deliver(out, capacityBytes, produced);
    return kOk;
  }

  /// True while the stream's input lies wholly inside [data, data + length).
  bool holdsRange(const uint8_t* data, int32_t length) const {
    if (state_ != 1 || !stream_.buffer || leftover_ != 0) return false;
    if (!pending_.empty() && stream_.buffer == pending_.data()) return false;
    return stream_.buffer >= data && stream_.bufend <= data + length;
  }

  /// The caller's buffer moved from `old` to `now`: the stream's pointers follow.
  void moveBuffer(const uint8_t* old, int32_t oldLength, const uint8_t* now) {
    if (!holdsRange(old, oldLength)) return;
    auto shift = [&](const unsigned char* p) { return p ? now + (p - old) : p; };
    stream_.buffer = shift(stream_.buffer);
    stream_.bufend = shift(stream_.bufend);
    stream_.this_frame = shift(stream_.this_frame);
    stream_.next_frame = shift(stream_.next_frame);
    stream_.ptr.byte = shift(stream_.ptr.byte);
  }

 private:
  void finish() {
    if (!initialised_) return;
    mad_synth_finish(&synth_);
    mad_frame_finish(&frame_);
    mad_stream_finish(&stream_);
    initialised_ = false;
  }

  void keepIncomplete() {
    const uint8_t* from = stream_.next_frame ? stream_.next_frame : stream_.this_frame;
    size_t n = from && stream_.bufend > from ? size_t(stream_.bufend - from) : 0;
    n -= std::min(n, size_t(lookahead_));
    lookahead_ = 0;
    std::vector<uint8_t> rest(from, from + n);
    pending_ = std::move(rest);
    leftover_ = int32_t(n);
    // Detached from the caller's bytes.
    mad_stream_buffer(&stream_, pending_.data(), pending_.size());
    state_ = 0;
  }

  void deliver(int16_t* out, int32_t capacityBytes, int32_t& produced) {
    int perFrame = frameChannels_ == 1 ? 2 : 4;
    int32_t n = std::min(capacityBytes / perFrame, frameCount_ - framePosition_);
    for (int32_t i = 0; i < n; ++i) {
      int32_t k = framePosition_ + i;
      out[i * (perFrame / 2)] = fromQ28(synth_.pcm.samples[0][k]);
      if (perFrame == 4) out[i * 2 + 1] = fromQ28(synth_.pcm.samples[1][k]);
    }
    framePosition_ += n;
    produced = n * perFrame;
    if (framePosition_ >= frameCount_) framePosition_ = frameCount_ = 0;
  }

  mad_stream stream_{};
  mad_frame frame_{};
  mad_synth synth_{};
  bool initialised_ = false;
  int32_t state_ = 0;
  int32_t framePosition_ = 0;
  int32_t frameCount_ = 0;
  int32_t frameChannels_ = 2;
  std::vector<uint8_t> pending_;
  int32_t leftover_ = 0;
  int32_t lookahead_ = 0;  ///< Bytes at the end of the stream's input that belong to the next block.
  bool guarded_ = false;
};

// ---- Decompressor --------------------------------------------------------------------------------

class Mp3Decompressor final : public SoundDecompressor {
 public:
  static constexpr int32_t kPcmBytes = 10240;

  Mp3Decompressor() : decoder_(std::make_unique<Mp3Decoder>()) {}

  bool setup(SoundBlock* block, bool rewind, bool scanFrames) override {
    if (!block) return false;
    block_ = block;
    data_ = block->data;
    // A stream's next block: a skip its first block could not finish goes on.
    pendingSkip_ = rewind ? block->seekSamples : pendingSkip_ + block->seekSamples;
    rememberedData_ = block->data;
    rememberedLength_ = block->length;
    inputPosition_ = 0;
    if (rewind) {
      if (decoder_) decoder_->reset();
      pcmFill_ = 0;
    }
    if (decoder_) decoder_->clearEnd();
    status_ = 0;
    if (block->length <= 4 || !block->data) {
      if (rewind) clearHistory();
      return true;
    }
    // A leading ID3v2 tag is not audio.
    inputPosition_ = int32_t(id3v2Length(block->data, block->length));
    if (rewind) skipInfoFrame(block);
    frameRate_ = -1;
    int64_t total = 0;
    if (block->declaredFormatHolds) {
      frameRate_ = format::indexRate(block->format);
      frameChannels_ = format::isStereo(block->format) ? 2 : 1;
      total = block->sampleCount;
    } else {
      Mp3Scan scan = scanFrames ? scanMp3Frames(block->data, block->length) : firstFrame(block);
      if (scan.rate > 0) {
        frameRate_ = scan.rate;
        frameChannels_ = scan.channels;
      }
      total = scan.samples;
    }
    if (rewind) clearHistory();
    if (scanFrames && frameRate_ > 0) {
      block->sampleCount = uint32_t(std::llround(double(total) * format::indexRate(block->format) / frameRate_));
    }
    return true;
  }

  void rewind(SoundBlock* block) override { setup(block, true, false); }

  /// An encoder's info frame is no sound: decoding starts after it. A
  /// file's info frame also names the encoder's delay and padding, which
  /// are dropped as ffmpeg drops them; a SWF tag says that with its own
  /// seek samples and sample count instead.
  void skipInfoFrame(const SoundBlock* block) {
    decoded_ = gapStart_ = gapEnd_ = 0;
    Mp3FrameInfo info;
    int32_t at = inputPosition_;
    while (at + 4 <= block->length && !parseMp3FrameHeader(block->data + at, info)) ++at;
    if (at + 4 > block->length) return;
    Mp3InfoFrame f = readMp3InfoFrame(block->data + at, block->length - at);
    if (f.bytes == 0) return;
    inputPosition_ = at + f.bytes;
    if (!block->fromFile || !f.gapless) return;
    gapStart_ = f.encoderDelay + kMp3DecoderDelay;
    if (f.frames > 0) {
      gapEnd_ = std::max<int64_t>(f.frames * info.samplesPerFrame - f.encoderPadding + kMp3DecoderDelay, gapStart_);
    }
  }

  /// Of `n` frames just decoded (at the frames' rate) into `pcm`, keeps
  /// those inside the encoder's gaps' bounds; answers the bytes kept.
  int32_t trimToGaps(uint8_t* pcm, int32_t bytes) {
    const int bpf = frameChannels_ == 1 ? 2 : 4;
    const int64_t n = bytes / bpf;
    const int64_t from = std::clamp<int64_t>(gapStart_ - decoded_, 0, n);
    const int64_t to = gapEnd_ > 0 ? std::clamp<int64_t>(gapEnd_ - decoded_, from, n) : n;
    decoded_ += n;
    if (from > 0 && to > from) std::memmove(pcm, pcm + from * bpf, size_t((to - from) * bpf));
    return int32_t((to - from) * bpf);
  }
  /// The samples of a frame from `decoded_` on that are sound, not gap.
  int64_t soundIn(int64_t samples) const {
    const int64_t from = std::max(decoded_, gapStart_);
    const int64_t to = gapEnd_ > 0 ? std::min(decoded_ + samples, gapEnd_) : decoded_ + samples;
    return std::max<int64_t>(to - from, 0);
  }

  int32_t status() const override { return status_; }

  bool holdsBuffer(const uint8_t* data, int32_t length) const override {
    return decoder_ && decoder_->holdsRange(data, length);
  }

  int32_t decompress(void* out, int32_t count) override {
    if (count <= 0) return 0;
    if (!out) {
      pendingSkip_ += uint32_t(count);
      return count;
    }
    if (pendingSkip_ > 0) {
      int32_t want = int32_t(std::min<uint32_t>(pendingSkip_, INT32_MAX));
      int32_t skipped = run(nullptr, want);
      pendingSkip_ -= uint32_t(std::max(skipped, 0));
      if (skipped < want) return 0;
    }
    int32_t got = run(static_cast<int16_t*>(out), count);
    pendingSkip_ = 0;
    return got;
  }

 private:
  Mp3Scan firstFrame(SoundBlock* block) {
    Mp3Scan scan;
    Mp3FrameInfo info;
    for (int64_t at = id3v2Length(block->data, block->length); at + 4 <= block->length; ++at) {
      if (parseMp3FrameHeader(block->data + at, info)) {
        scan.rate = info.sampleRate;
        scan.channels = info.channelCount;
        scan.frames = 1;
        scan.samples = info.samplesPerFrame;
        break;
      }
    }
    return scan;
  }

  void clearHistory() {
    phase_ = 0;
    ringCount_ = 0;
    std::memset(ring_, 0, sizeof ring_);
  }

  int blockChannels() const { return format::isStereo(block_->format) ? 2 : 1; }
  int32_t blockRate() const { return format::indexRate(block_->format); }

  /// Frames of a request; `out` null skips.
  int32_t run(int16_t* out, int32_t count) {
    // 1.
    if (count <= 0 || !decoder_ || !block_) {
      status_ = kError;
      return 0;
    }
    // 2.
    if (block_->dataMoved && block_->data != rememberedData_) {
      decoder_->moveBuffer(rememberedData_, rememberedLength_, block_->data);
    }
    rememberedData_ = block_->data;
    rememberedLength_ = block_->length;
    if (!block_->data) return 0;
    data_ = block_->data;
    // 3. Output frames are always 16-bit.
    const int f = blockChannels() * 2;
    int64_t wanted = int64_t(count) * f;
    int64_t skipped = 0;
    // 4.
    if (!out && frameRate_ > 0 && inputPosition_ + 3 < block_->length) skipped += skipByHeaders(count, f);
    int64_t done = 0;
    int16_t discard[kPcmBytes / 2];
    // 5. and 6.
    auto drainInto = [&] {
      while (done + skipped < wanted) {
        int64_t room = wanted - skipped - done;
        int16_t* to = out ? out + done / 2 : discard;
        int32_t n = drain(to, int32_t(std::min<int64_t>(room, out ? room : int64_t(sizeof discard))));
        if (n <= 0) break;
        done += n;
      }
    };
    drainInto();
    bool fedEnd = false;
    while (done + skipped < wanted) {
      int32_t produced = 0, rate = 0, channels = 0;
      int32_t r = decoder_->decodeFrame(reinterpret_cast<int16_t*>(pcm_ + pcmFill_), kPcmBytes - pcmFill_, produced,
                                        rate, channels);
      if (rate > 0) frameRate_ = rate;
      if (channels > 0) frameChannels_ = channels;
      status_ = r;
      if (r == kOk) {
        if (produced == 0) break;
        pcmFill_ += trimToGaps(pcm_ + pcmFill_, produced);
        drainInto();
        // Past the encoder's padding nothing more is sound.
        if (gapEnd_ > 0 && decoded_ >= gapEnd_) break;
        continue;
      }
      if (r == kNeedsInput) {
        if (inputPosition_ < block_->length) {
          int32_t ahead = std::clamp(block_->lookahead, 0, kStreamLookaheadBytes);
          int32_t n = block_->length - inputPosition_;
          decoder_->feed(n + ahead, block_->data + inputPosition_, ahead);
          inputPosition_ = block_->length;
          continue;
        }
        // The whole data is in: let the last frame finish. A stream's block
        // is complete only when no block follows: otherwise libmad reads
        // the next frame's header to keep the bit reservoir, and the next
        // block brings it.
        if (block_->complete && !fedEnd && decoder_->feedEnd()) {
          fedEnd = true;
          continue;
        }
        break;
      }
      if (r == kLostSync) {
        // NOTE: libmad finds the next frame itself; junk between frames
        // (a tag, a damaged byte) must not end the sound early.
        continue;
      }
      if (r == kNoSamples) {
        if (out) std::memset(reinterpret_cast<uint8_t*>(out) + done, 0, size_t(wanted - skipped - done));
        done = wanted - skipped;
        break;
      }
      // An error: the decoder is gone and the sound stays silent.
      decoder_.reset();
      break;
    }
    // 7.
    return int32_t((skipped + done) / f);
  }

  /// Passes over whole frames by their headers, leaving about nine frames
  /// to be decoded; answers the output bytes they stand for.
  int64_t skipByHeaders(int32_t count, int f) {
    int64_t target = std::llround(frameRate_ * double(count) / blockRate()) - 10368;
    if (target <= 0) return 0;
    int64_t skippedBytes = 0;
    Mp3FrameInfo info;
    const uint8_t* d = block_->data;
    int32_t n = block_->length;
    bool moved = false;
    while (inputPosition_ + 3 < n) {
      if (!parseMp3FrameHeader(d + inputPosition_, info)) {
        int32_t at = inputPosition_ + 1;
        while (at + 4 <= n && !(d[at] == 0xFF && parseMp3FrameHeader(d + at, info))) ++at;
        if (at + 4 > n) break;
        inputPosition_ = at;
      }
      int32_t bytes = info.frameBits / 8;
      const int64_t sound = soundIn(info.samplesPerFrame);
      if (sound > target || inputPosition_ + bytes > n) break;
      inputPosition_ += bytes;
      target -= sound;
      decoded_ += info.samplesPerFrame;
      skippedBytes += std::llround(double(sound) * blockRate() / frameRate_) * f;
      moved = true;
    }
    if (moved) {
      pcmFill_ = 0;
      decoder_->reset();
    }
    return skippedBytes;
  }

  /// Moves up to `n` bytes of PCM in the block's layout out of the buffer.
  int32_t drain(int16_t* out, int32_t n) {
    int outChannels = blockChannels();
    if (frameRate_ == blockRate() && frameChannels_ == outChannels) {
      int32_t k = std::min(pcmFill_, n);
      k -= k % (2 * outChannels);
      if (k <= 0) return 0;
      std::memcpy(out, pcm_, size_t(k));
      std::memmove(pcm_, pcm_ + k, size_t(pcmFill_ - k));
      pcmFill_ -= k;
      return k;
    }
    if (frameRate_ <= 0) return 0;
    const int16_t* in = reinterpret_cast<const int16_t*>(pcm_);
    int inChannels = frameChannels_ == 1 ? 1 : 2;
    int32_t available = pcmFill_ / (2 * inChannels);
    int32_t wantFrames = n / (2 * outChannels);
    int32_t used = 0, made = 0;
    bool sameRate = frameRate_ == blockRate();
    while (made < wantFrames) {
      bool ran = false;
      while (phase_ >= 0) {
        if (used >= available) {
          ran = true;
          break;
        }
        float l = in[used * inChannels];
        float r = inChannels == 2 ? in[used * inChannels + 1] : l;
        ring_[ringCount_ % 32][0] = l;
        ring_[ringCount_ % 32][1] = r;
        ++ringCount_;
        ++used;
        phase_ -= blockRate();
      }
      if (ran) break;
      const float* pick = sameRate ? ring_[(ringCount_ + 31) % 32] : ring_[ringCount_ % 32];
      out[made * outChannels] = int16_t(std::clamp(std::lround(pick[0]), -32768L, 32767L));
      if (outChannels == 2) out[made * 2 + 1] = int16_t(std::clamp(std::lround(pick[1]), -32768L, 32767L));
      ++made;
      phase_ += frameRate_;
    }
    int32_t consumed = used * 2 * inChannels;
    std::memmove(pcm_, pcm_ + consumed, size_t(pcmFill_ - consumed));
    pcmFill_ -= consumed;
    return made * 2 * outChannels;
  }

  std::unique_ptr<Mp3Decoder> decoder_;
  uint32_t pendingSkip_ = 0;
  int32_t inputPosition_ = 0;
  const uint8_t* rememberedData_ = nullptr;
  int32_t rememberedLength_ = 0;
  double frameRate_ = -1;
  int frameChannels_ = 2;
  alignas(4) uint8_t pcm_[kPcmBytes] = {};
  int32_t pcmFill_ = 0;
  double phase_ = 0;
  float ring_[32][2] = {};
  uint32_t ringCount_ = 0;
  int32_t status_ = 0;
  /// Frames (at the frames' rate) decoded since the start of the sound, and
  /// the bounds of what is sound in them: an encoder's delay before
  /// gapStart_ and its padding from gapEnd_ on (0: none) are dropped.
  int64_t decoded_ = 0;
  int64_t gapStart_ = 0;
  int64_t gapEnd_ = 0;
};

}  // namespace

namespace internal {
std::unique_ptr<SoundDecompressor> makeMp3Decompressor() { return std::make_unique<Mp3Decompressor>(); }
}  // namespace internal

}  // namespace qz::media
