#include "platform/videotoolbox/H264DecoderSession.h"

#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace qz::platform {

namespace {
// The library's messages about damaged input would go to stderr; callers
// get a status instead.
void quietLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}
}  // namespace

struct H264DecoderSession::Codec {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  ~Codec() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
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
  quietLibraryLog();
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (!decoder) {
    result = kVideoDecodeBadConfiguration;
    return nullptr;
  }
  auto codec = std::make_unique<Codec>();
  codec->context = avcodec_alloc_context3(decoder);
  codec->packet = av_packet_alloc();
  codec->frame = av_frame_alloc();
  if (!codec->context || !codec->packet || !codec->frame) {
    result = kVideoDecodeNoMemory;
    return nullptr;
  }
  codec->context->extradata = static_cast<uint8_t*>(av_mallocz(length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!codec->context->extradata) {
    result = kVideoDecodeNoMemory;
    return nullptr;
  }
  std::memcpy(codec->context->extradata, record, length);
  codec->context->extradata_size = int(length);
  // One thread: pictures come out after the fewest access units, and the
  // decode thread is the pipeline's own.
  codec->context->thread_count = 1;
  // A device decoder's limit: larger pictures (whatever a stream's SPS
  // claims) are refused rather than allocated.
  codec->context->max_pixels = H264DecoderSession::kMaxPixels;
  codec->context->pkt_timebase = AVRational{1, 1000};
  // Parameter sets the library cannot read fail the open instead of leaving
  // a session that never makes a picture; damaged access units later are
  // still concealed as usual.
  const int recognition = codec->context->err_recognition;
  codec->context->err_recognition = recognition | AV_EF_EXPLODE;
  if (avcodec_open2(codec->context, decoder, nullptr) < 0) {
    result = kVideoDecodeBadConfiguration;
    return nullptr;
  }
  codec->context->err_recognition = recognition;
  return std::unique_ptr<H264DecoderSession>(new H264DecoderSession(std::move(codec), config));
}

H264DecoderSession::H264DecoderSession(std::unique_ptr<Codec> codec, const AvcConfiguration& config)
    : codec_(std::move(codec)), config_(config) {}

H264DecoderSession::~H264DecoderSession() = default;

int32_t H264DecoderSession::decode(const uint8_t* data, size_t length, int64_t decodeTime,
                                   int64_t presentationTime) {
  if (!data || length == 0) return kVideoDecodeBadData;
  if (length > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return kVideoDecodeBadData;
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
    avcodec_flush_buffers(codec_->context);
    finished_ = false;
  }
  AVPacket* p = codec_->packet;
  if (av_new_packet(p, int(length)) < 0) return kVideoDecodeNoMemory;
  std::memcpy(p->data, data, length);
  p->dts = decodeTime;
  p->pts = presentationTime;
  const int rc = avcodec_send_packet(codec_->context, p);
  av_packet_unref(p);
  if (rc == AVERROR(EAGAIN)) return kVideoDecodeBusy;
  if (rc == AVERROR(ENOMEM)) return kVideoDecodeNoMemory;
  return rc < 0 ? kVideoDecodeBadData : kVideoDecodeOk;
}

int32_t H264DecoderSession::nextPicture(H264Picture* out) {
  AVFrame* f = codec_->frame;
  av_frame_unref(f);
  const int rc = avcodec_receive_frame(codec_->context, f);
  if (rc < 0) return kVideoDecodeNoPicture;
  const bool jpegRange = f->format == AV_PIX_FMT_YUVJ420P;
  if ((f->format != AV_PIX_FMT_YUV420P && !jpegRange) || f->width <= 0 || f->height <= 0 ||
      f->linesize[1] != f->linesize[2] || f->linesize[0] <= 0 || f->linesize[1] <= 0) {
    av_frame_unref(f);
    return kVideoDecodeUnsupportedPicture;
  }
  if (!out) return kVideoDecodeOk;
  H264Picture p;
  p.y = f->data[0], p.cb = f->data[1], p.cr = f->data[2];
  p.yStride = f->linesize[0];
  p.chromaStride = f->linesize[1];
  p.width = f->width, p.height = f->height;
  p.presentationTime = f->pts != AV_NOPTS_VALUE ? f->pts : f->best_effort_timestamp;
  switch (f->colorspace) {
    case AVCOL_SPC_BT709: p.colorSpace = 1; break;
    case AVCOL_SPC_SMPTE240M: p.colorSpace = 2; break;
    case AVCOL_SPC_FCC: p.colorSpace = 3; break;
    default: p.colorSpace = 0; break;
  }
  p.fullRange = jpegRange || f->color_range == AVCOL_RANGE_JPEG;
  p.keyFrame = f->key_frame != 0;
  *out = p;
  return kVideoDecodeOk;
}

int32_t H264DecoderSession::finish() {
  if (finished_) return kVideoDecodeOk;
  finished_ = true;
  const int rc = avcodec_send_packet(codec_->context, nullptr);
  return rc < 0 && rc != AVERROR_EOF ? kVideoDecodeBadData : kVideoDecodeOk;
}

void H264DecoderSession::flush() {
  av_frame_unref(codec_->frame);
  avcodec_flush_buffers(codec_->context);
  finished_ = false;
}

const char* H264DecoderSession::description() { return "Software,H.264,libavcodec,,"; }

}  // namespace qz::platform
