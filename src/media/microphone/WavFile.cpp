/*
 * Turns a RIFF WAVE image in memory into 16-bit mono samples at the file's own rate. readWav walks
 * the chunks from byte 12, keeps the fields of the format chunk and decodes at the first data
 * chunk, so the format has to come before it; other chunks are skipped. sampleAt brings one sample
 * to the 16-bit range, and the channels of a frame are then averaged. readWavFile loads the whole
 * file into memory and hands it to readWav.
 */
#include "media/microphone/WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "media/codecs/G711.h"

namespace qz::media {
namespace {

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

enum Encoding { kPcm = 1, kFloat = 3, kAlaw = 6, kMulaw = 7, kExtensible = 0xFFFE };

int32_t sampleAt(const uint8_t* p, uint32_t encoding, uint32_t bits) {
  switch (encoding) {
    case kAlaw:
      return alawToLinear(p[0]);
    case kMulaw:
      return ulawToLinear(p[0]);
    case kFloat: {
      float f;
      std::memcpy(&f, p, 4);
      // NaN is the value that differs from itself. It becomes silence, as rounding it to an
      // integer has no meaningful result.
      if (!(f == f)) return 0;
      // 0.5 becomes 16384; 1.0 would become 32768 and is clamped to 32767.
      return int32_t(std::clamp(std::lrint(double(f) * 32768.0), -32768L, 32767L));
    }
    default:
      break;
  }
  switch (bits) {
    case 8:
      // 8-bit PCM is unsigned around 128: 0 gives -32768, 128 gives 0 and 255 gives 32512.
      return (int32_t(p[0]) - 128) << 8;
    case 16:
      return int16_t(le16(p));
    default:
      return int32_t(le32(p)) >> 16;
  }
}

}  // namespace

const char* wavErrorText(WavError error) {
  switch (error) {
    case WavError::kNone: return "no error";
    case WavError::kNotRiff: return "not a WAV file (no RIFF WAVE header)";
    case WavError::kNoFormat: return "the WAV file has no format chunk before its data";
    case WavError::kBadFormat: return "the WAV file's format chunk is damaged";
    case WavError::kUnsupported: return "the WAV file's encoding is not PCM, float or G.711";
    case WavError::kNoData: return "the WAV file has no data chunk";
    case WavError::kTooLong: return "the WAV file is longer than an hour";
    case WavError::kUnreadable: return "the WAV file cannot be read";
  }
  return "unknown WAV error";
}

WavError readWav(const uint8_t* data, size_t size, WavAudio& out) {
  out = WavAudio{};
  // The size is tested first, so an empty input is not dereferenced.
  if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) return WavError::kNotRiff;
  size_t at = 12;
  bool haveFormat = false;
  uint32_t encoding = 0, channels = 0, rate = 0, align = 0, bits = 0;
  while (at + 8 <= size) {
    const uint8_t* chunk = data + at;
    uint32_t length = le32(chunk + 4);
    size_t body = at + 8;
    size_t available = size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (length < 16 || available < 16) return WavError::kBadFormat;
      const uint8_t* f = data + body;
      encoding = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      align = le16(f + 12);
      bits = le16(f + 14);
      if (encoding == kExtensible) {
        // The sub-format GUID's first two bytes carry the plain format code.
        if (length < 40 || available < 40) return WavError::kBadFormat;
        encoding = le16(f + 24);
      }
      if (encoding != kPcm && encoding != kFloat && encoding != kAlaw && encoding != kMulaw) return WavError::kUnsupported;
      if (channels == 0 || channels > 64 || rate < 1000 || rate > 384000) return WavError::kBadFormat;
      uint32_t wantBits = encoding == kFloat ? 32 : encoding == kPcm ? bits : 8;
      if (encoding == kPcm && bits != 8 && bits != 16 && bits != 24 && bits != 32) return WavError::kUnsupported;
      // The alignment must be that of a packed frame, such as 4 bytes for 16-bit stereo. With the
      // channel and bit checks above, this also keeps align from being zero in the division below.
      if (bits != wantBits || align != channels * (bits / 8)) return WavError::kBadFormat;
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return WavError::kNoFormat;
      // The stated length may exceed what is there. If 1,003 bytes of 16-bit stereo are present,
      // 250 frames are read and the last 3 bytes ignored.
      size_t bytes = std::min<size_t>(length, available);
      size_t frames = bytes / align;
      // Tested before the resize, so an overlong file costs no allocation for its samples.
      if (frames > kWavMaxFrames) return WavError::kTooLong;
      out.rate = rate;
      out.channels = channels;
      out.samples.resize(frames);
      const uint32_t step = bits / 8;
      const uint8_t* p = data + body;
      for (size_t i = 0; i < frames; ++i, p += align) {
        int64_t sum = 0;
        for (uint32_t c = 0; c < channels; ++c) {
          const uint8_t* s = p + c * step;
          if (bits == 24) {
            // The three bytes go to the top of the word so that their sign bit becomes the word's:
            // 00 00 80 gives -32768. le32 would read a fourth byte, beyond the end at the last
            // sample.
            sum += int32_t(uint32_t(s[0]) << 8 | uint32_t(s[1]) << 16 | uint32_t(s[2]) << 24) >> 16;
          } else {
            sum += sampleAt(s, encoding, bits);
          }
        }
        out.samples[i] = int16_t(std::clamp<int64_t>(sum / int64_t(channels), -32768, 32767));
      }
      return WavError::kNone;
    }
    // Chunks are padded to even lengths.
    size_t next = body + size_t(length) + (length & 1);
    // Where size_t has 32 bits a huge length can wrap the sum; without this test the walk could go
    // backwards and repeat.
    if (next <= at) break;
    at = next;
  }
  return haveFormat ? WavError::kNoData : WavError::kNoFormat;
}

WavError readWavFile(const std::string& path, WavAudio& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return WavError::kUnreadable;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return WavError::kUnreadable;
  return readWav(bytes.data(), bytes.size(), out);
}

}  // namespace qz::media
