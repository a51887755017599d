/*
 * Works out how much sound a stream's tags carry, how unevenly they arrive, and how telephony tags
 * become PCM. The sample count comes from the header and payload size alone, without decoding. The
 * timing part keeps a ring of slots: arrivals widen the current slot's spread, and the estimate
 * weighs the other slots. Transcoding decodes a tag with a decompressor made for that call, then
 * stretches the result, so it keeps no state between tags.
 */
#include "media/codecs/StreamAudio.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "media/codecs/SoundBlock.h"
#include "media/codecs/SoundDecompressor.h"

namespace qz::media {

namespace {

// The frames SWF ADPCM data of `bytes` holds: a 2-bit code size, then
// packets of 4096 frames (a 16-bit sample and a 6-bit index per channel,
// then 4095 codes per channel).
int32_t adpcmSamples(int64_t bytes, int64_t channels, int64_t codeBits) {
  const int64_t bits = bytes * 8 - 2;
  // Mono with 4-bit codes: 22 + 4095 x 4 = 16402 bits a packet.
  const int64_t head = 22 * channels, packet = head + 4095 * channels * codeBits;
  if (bits <= 0) return 0;
  int64_t full = bits / packet, rest = bits % packet;
  // A cut-off last packet counts its header sample and the whole codes after it: 100 mono bytes at
  // 4 bits leave 798 bits, so 1 + 776 / 4 = 195 frames.
  int64_t n = full * 4096 + (rest >= head ? 1 + (rest - head) / (channels * codeBits) : 0);
  return int32_t(std::min<int64_t>(n, INT_MAX));
}

}  // namespace

int32_t streamSamplesPerTag(uint8_t header, int32_t payload, int32_t current, const uint8_t* data) {
  if (header >= 192) return 1024;
  const uint32_t f = header;
  const int shift = format::rateShift(f);
  switch (format::code(f)) {
    case format::kPcmNative:
    case format::kPcmLittleEndian:
      return payload > 0 ? payload / format::bytesPerFrame(f) : 1024 >> shift;
    case format::kAdpcm: {
      if (payload <= 0) return 2048 >> shift;
      // NOTE: the samples the tag's packets hold (4096 a packet, as SWF
      // ADPCM writers make them), not 2048 >> shift, which would leave
      // most of such a tag unplayed.
      const int64_t channels = format::isStereo(f) ? 2 : 1;
      return adpcmSamples(int64_t(payload), channels, data ? (data[0] >> 6) + 2 : 4);
    }
    case format::kNellymoser16k:
    case format::kNellymoser8k:
    case format::kNellymoser: {
      // Clamped before rounding down to whole 256s: 100 bytes give 400, so 256; under 64 bytes
      // give 0.
      if (payload > 0) return int32_t(std::min<int64_t>(int64_t(payload) * 4, INT_MAX) / 256 * 256);
      if (format::code(f) == format::kNellymoser16k) return 768;
      if (format::code(f) == format::kNellymoser8k) return 256;
      int32_t rate = format::indexRate(f);
      if (rate < 11001) return 256;
      int32_t n = 512;
      if (rate > 20000) n *= 2;
      if (rate > 40000) n *= 2;
      return n;
    }
    case format::kAlaw:
    case format::kMulaw:
      return 160;
    case 9:
      return 1024;
    case format::kSpeex:
      return 640;
    default:
      return current;  // MP3 and AAC: their decoder decides
  }
}

// ---- AudioStreamTiming ----------------------------------------------------------------------------

void AudioStreamTiming::empty(Slot& s, bool keepCarried) {
  s.empty = true;
  s.first = 0;
  s.largest = 0;
  if (!keepCarried) s.carried = 0;
}

void AudioStreamTiming::reset() {
  for (Slot& s : slots_) empty(s, false);
  current_ = 0;
  accumulatedMs_ = 0;
}

void AudioStreamTiming::arrival(uint32_t timestampMs, int32_t durationMs, uint32_t nowMs) {
  // The added UINT32_MAX keeps the offset from going negative; it cancels out, as only differences
  // between offsets are used.
  const int64_t offset = int64_t(nowMs) - int64_t(timestampMs) + int64_t(UINT32_MAX);
  Slot& s = slots_[current_];
  if (s.empty) {
    s.empty = false;
    s.first = s.largest = offset;
  } else {
    // The spread runs from the slot's first arrival: delays of 50, 90 and 30 ms give 40.
    s.largest = std::max(s.largest, offset);
    if (s.largest - s.first + s.carried > INT32_MAX) {
      empty(s, false);
      accumulatedMs_ = 0;
    }
  }
  accumulatedMs_ += std::max(durationMs, 0);
  // Slots advance by the summed duration of the tags, not by the clock. The slot entered is the
  // oldest and is wiped for reuse.
  if (accumulatedMs_ > kSlotWindowMs) {
    current_ = (current_ + 1) % kSlots;
    empty(slots_[current_], false);
    accumulatedMs_ = 0;
  }
}

void AudioStreamTiming::close() {
  Slot& s = slots_[current_];
  // Folding the spread in and emptying the slot makes the next arrival a new reference, so the
  // length of a pause does not count as jitter.
  if (!s.empty) s.carried += s.largest - s.first;
  empty(s, true);
}

void AudioStreamTiming::restart() {
  accumulatedMs_ = 0;
  empty(slots_[current_], false);
}

int32_t AudioStreamTiming::estimate() const {
  static constexpr int64_t kWeights[kSlots - 1] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987};
  int64_t sum = 0, weights = 0;
  for (int i = 0; i < kSlots - 1; ++i) {
    // Stops before the current slot, which is still filling. With 1000 ms in the newest finished
    // slot and 120 in the rest, the result is (987 x 1000 + 1595 x 120) / 2582 = 456.
    const Slot& s = slots_[(current_ + 1 + i) % kSlots];  // oldest first
    int64_t spread = (s.empty ? 0 : s.largest - s.first) + s.carried;
    int64_t value = s.empty && s.carried == 0 ? kMinimumMs : std::max<int64_t>(spread, kMinimumMs);
    sum += kWeights[i] * value;
    weights += kWeights[i];
  }
  return int32_t(std::clamp<int64_t>(sum / weights, kMinimumMs, kMaximumMs));
}

// ---- Transcoding ----------------------------------------------------------------------------------

std::vector<int16_t> stretchLinear(const std::vector<int16_t>& in, int32_t outCount) {
  std::vector<int16_t> out(size_t(std::max(outCount, 0)));
  const int64_t n = int64_t(in.size());
  // Empty input gives silence of the requested length; past here both vectors have a last element.
  if (n == 0 || outCount <= 0) return std::vector<int16_t>(out.size(), 0);
  for (int32_t i = 0; i + 1 < outCount; ++i) {
    // Position i x n / outCount, as a whole sample and a fraction.
    int64_t scaled = int64_t(i) * n;
    // From 256 to 352 samples, output 2 is 512 / 352: input 1 plus 160/352 of the step to input 2.
    int64_t k = scaled / outCount;
    int64_t rest = scaled % outCount;
    int32_t a = in[size_t(k)];
    int32_t b = k + 1 < n ? in[size_t(k + 1)] : a;
    // The interpolated value, truncated toward zero as a whole.
    out[size_t(i)] = int16_t((int64_t(a) * outCount + int64_t(b - a) * rest) / outCount);
  }
  out.back() = in.back();
  return out;
}

TranscodedTag transcodeTelephonyTag(uint8_t header, const uint8_t* payload, int32_t length) {
  TranscodedTag t;
  const uint32_t code = format::code(header);
  if (code != format::kNellymoser16k && code != format::kNellymoser8k && code != format::kAlaw &&
      code != format::kMulaw && code != format::kSpeex) {
    return t;
  }
  std::unique_ptr<SoundDecompressor> d = createSoundDecompressor(header & 0xfff0u);
  if (!d || !payload || length <= 0) return t;
  SoundBlock b;
  b.format = header;
  b.data = payload;
  b.length = length;
  b.complete = 1;
  int32_t want;
  if (code == format::kNellymoser16k || code == format::kNellymoser8k) {
    // Whole 64-byte blocks only: 130 bytes ask for 512 samples.
    want = length / 64 * 256;
  } else if (code == format::kSpeex) {
    // An upper limit; the loop below ends earlier when the packet runs out.
    want = 3528;
  } else {
    want = length;
  }
  b.sampleCount = uint32_t(want);
  if (!d->setup(&b, true, false)) return t;
  std::vector<int16_t> decoded(size_t(std::max(want, 0)));
  int32_t got = 0;
  while (got < want) {
    int32_t n = d->decompress(decoded.data() + got, want - got);
    if (n <= 0) break;
    got += n;
  }
  decoded.resize(size_t(got));
  int32_t out;
  if (code == format::kNellymoser16k || code == format::kNellymoser8k) {
    // 256 samples become 352, and 160 G.711 samples become 220 by the rate ratio below.
    out = got / 256 * 352;
    t.header = code == format::kNellymoser16k ? 0x0A : 0x06;
  } else if (code == format::kSpeex) {
    out = int32_t(int64_t(got) * 22050 / 16000);
    t.header = 0x0A;
  } else {
    out = int32_t(int64_t(got) * 11025 / 8000);
    t.header = 0x06;
  }
  // A partial Nellymoser block of 200 samples makes `out` 0; taking the larger count keeps those
  // 200 instead of losing them.
  t.samples = stretchLinear(decoded, std::max(out, got));
  // Also true when nothing was decoded, with `samples` then empty.
  t.ok = true;
  return t;
}

}  // namespace qz::media
