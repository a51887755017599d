#include "platform/videotoolbox/H264DecoderSession.h"

#include <vector>

#include "platform/decodermodule/DecoderModule.h"

namespace qz::platform {

// The decoder itself lives in the decoder module (DecoderModule.h), opened
// when the first session is made.
struct H264DecoderSession::Codec {
  const H264ModuleApi* api = nullptr;
  void* handle = nullptr;
  ~Codec() {
    if (handle) api->close(handle);
  }
};

namespace {
// Exp-Golomb reads over a NAL unit's payload with its emulation prevention
// bytes taken out; a read past the end fails the parse.
class SpsReader {
 public:
  SpsReader(const uint8_t* nal, size_t length) {
    for (size_t i = 1; i < length; ++i) {
      if (nal[i] == 3 && zeros_ >= 2) {
        zeros_ = 0;
        continue;
      }
      zeros_ = nal[i] == 0 ? zeros_ + 1 : 0;
      rbsp_.push_back(nal[i]);
    }
  }
  bool ok() const { return ok_; }
  uint32_t bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (at_ >= rbsp_.size() * 8) {
        ok_ = false;
        return 0;
      }
      v = v << 1 | ((rbsp_[at_ >> 3] >> (7 - (at_ & 7))) & 1);
      ++at_;
    }
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (ok_ && bits(1) == 0)
      if (++zeros > 31) ok_ = false;
    if (!ok_) return 0;
    return uint32_t((uint64_t(1) << zeros) - 1 + bits(zeros));
  }
  int32_t se() {
    const uint32_t k = ue();
    return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
  }

 private:
  std::vector<uint8_t> rbsp_;
  size_t at_ = 0;
  int zeros_ = 0;
  bool ok_ = true;
};

// The sequence parameter set as far as the picture size: false for one
// that is cut short, out of range, or not 8-bit 4:2:0.
bool readSps(const uint8_t* nal, size_t length, AvcConfiguration& c) {
  SpsReader r(nal, length);
  const uint32_t profile = r.bits(8);
  r.bits(16);  // constraint flags, level
  if (r.ue() > 31) return false;
  uint32_t chroma = 1;
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
      chroma = r.ue();
      if (chroma == 3) r.bits(1);
      if (r.ue() != 0 || r.ue() != 0) return false;  // bit depths above 8
      r.bits(1);
      if (r.bits(1)) {
        for (int list = 0; list < (chroma == 3 ? 12 : 8) && r.ok(); ++list) {
          if (!r.bits(1)) continue;
          int32_t last = 8, next = 8;
          for (int j = 0; j < (list < 6 ? 16 : 64) && r.ok(); ++j) {
            if (next != 0) next = (last + r.se() + 256) % 256;
            last = next == 0 ? last : next;
          }
        }
      }
      break;
    }
    default:
      break;
  }
  if (chroma != 1 || r.ue() > 12) return false;
  const uint32_t pocType = r.ue();
  if (pocType == 0) {
    if (r.ue() > 12) return false;
  } else if (pocType == 1) {
    r.bits(1);
    r.se();
    r.se();
    const uint32_t cycle = r.ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.se();
  } else if (pocType != 2) {
    return false;
  }
  if (r.ue() > 16) return false;  // reference frames
  r.bits(1);
  const uint32_t widthMbs = r.ue() + 1, heightUnits = r.ue() + 1;
  const uint32_t frameMbsOnly = r.bits(1);
  if (!frameMbsOnly) r.bits(1);
  r.bits(1);
  uint32_t crop[4] = {};
  if (r.bits(1))
    for (uint32_t& v : crop) v = r.ue();
  if (!r.ok() || widthMbs > 1024 || heightUnits > 1024) return false;
  const int64_t w = int64_t(widthMbs) * 16 - 2 * (int64_t(crop[0]) + crop[1]);
  const int64_t h = int64_t(heightUnits) * 16 * (2 - frameMbsOnly) - 2 * (2 - frameMbsOnly) * (int64_t(crop[2]) + crop[3]);
  if (w <= 0 || h <= 0) return false;
  c.width = int32_t(w), c.height = int32_t(h);
  return true;
}
}  // namespace

int32_t parseAvcConfiguration(const uint8_t* record, size_t length, AvcConfiguration* out) {
  if (!record || length < 7 || record[0] != 1) return kVideoDecodeBadConfiguration;
  AvcConfiguration c;
  c.profile = record[1], c.compatibility = record[2], c.level = record[3];
  c.lengthSize = (record[4] & 3) + 1;
  if (c.lengthSize == 3) return kVideoDecodeBadConfiguration;
  size_t at = 5;
  // Each parameter set: a 16-bit length and a NAL unit of the expected type.
  auto readSets = [&](int32_t count, uint8_t nalType) {
    for (int32_t i = 0; i < count; ++i) {
      if (length - at < 2) return false;
      const size_t n = size_t(record[at]) << 8 | record[at + 1];
      at += 2;
      if (n == 0 || length - at < n) return false;
      if ((record[at] & 0x80) != 0 || (record[at] & 0x1F) != nalType) return false;
      // The first SPS gives the picture size the stream starts with.
      if (nalType == 7 && i == 0 && !readSps(record + at, n, c)) return false;
      at += n;
    }
    return true;
  };
  c.spsCount = record[5] & 0x1F;
  at = 6;
  if (c.spsCount == 0 || !readSets(c.spsCount, 7)) return kVideoDecodeBadConfiguration;
  if (length - at < 1) return kVideoDecodeBadConfiguration;
  c.ppsCount = record[at++];
  if (c.ppsCount == 0 || !readSets(c.ppsCount, 8)) return kVideoDecodeBadConfiguration;
  // Bytes after the PPS (the high profiles' chroma and bit-depth fields)
  // are the library's to read.
  if (out) *out = c;
  return kVideoDecodeOk;
}

std::unique_ptr<H264DecoderSession> H264DecoderSession::create(const uint8_t* record, size_t length,
                                                               int32_t* status) {
  int32_t ignored = 0;
  int32_t& result = status ? *status : ignored;
  AvcConfiguration config;
  result = parseAvcConfiguration(record, length, &config);
  if (result != kVideoDecodeOk) return nullptr;
  if (int64_t(config.width) * config.height > kMaxPixels) {
    result = kVideoDecodeBadConfiguration;
    return nullptr;
  }
  // Without the module the machine has no H.264 decoder.
  const H264ModuleApi* api = decoderModule().h264;
  if (!api) {
    result = kVideoDecodeBadConfiguration;
    return nullptr;
  }
  auto codec = std::make_unique<Codec>();
  codec->api = api;
  codec->handle = api->open(record, length, H264DecoderSession::kMaxPixels, &result);
  if (!codec->handle) return nullptr;
  return std::unique_ptr<H264DecoderSession>(new H264DecoderSession(std::move(codec), config));
}

H264DecoderSession::H264DecoderSession(std::unique_ptr<Codec> codec, const AvcConfiguration& config)
    : codec_(std::move(codec)), config_(config) {}

H264DecoderSession::~H264DecoderSession() = default;

int32_t H264DecoderSession::decode(const uint8_t* data, size_t length, int64_t decodeTime,
                                   int64_t presentationTime) {
  if (!data || length == 0) return kVideoDecodeBadData;
  if (length > size_t(INT32_MAX) - 64) return kVideoDecodeBadData;  // the library pads packets by 64 bytes
  // Every NAL unit must lie whole inside the access unit: the library would
  // otherwise conceal a cut slice as though it were a picture.
  const size_t prefix = size_t(config_.lengthSize);
  for (size_t at = 0; at < length;) {
    if (length - at < prefix) return kVideoDecodeBadData;
    size_t n = 0;
    for (size_t i = 0; i < prefix; ++i) n = n << 8 | data[at + i];
    at += prefix;
    if (n == 0 || length - at < n || (data[at] & 0x80) != 0) return kVideoDecodeBadData;
    at += n;
  }
  if (finished_) {
    codec_->api->flush(codec_->handle);
    finished_ = false;
  }
  return codec_->api->decode(codec_->handle, data, length, decodeTime, presentationTime);
}

int32_t H264DecoderSession::nextPicture(H264Picture* out) { return codec_->api->nextPicture(codec_->handle, out); }

int32_t H264DecoderSession::finish() {
  if (finished_) return kVideoDecodeOk;
  finished_ = true;
  return codec_->api->finish(codec_->handle);
}

void H264DecoderSession::flush() {
  codec_->api->flush(codec_->handle);
  finished_ = false;
}

const char* H264DecoderSession::description() { return "Software,H.264,libavcodec,,"; }

}  // namespace qz::platform
