/*
 * Feeds FLV AVC samples to a platform decoding session and holds at most one finished picture for
 * the stream to fetch. submitSample makes the session from a sequence header and passes NAL units
 * to it, takePicture copies a picture out into pending_, and getVideoFrame hands that picture on.
 * While pending_ is full, further video samples are refused, so the caller has to fetch a picture
 * before a sample can get in. lock_ guards the session, the pending picture and the end flags.
 * takePicture expects it held, while giveBack and reportEndOnce take it themselves and must be
 * called without it.
 */
#include "media/video/decode/H264CodecWrapper.h"

#include <algorithm>
#include <cstring>

#include "media/video/decode/MediaSample.h"
#include "media/video/decode/PlatformPictureHandle.h"
#include "media/video/decode/YuvFrameHolder.h"
#include "media/video/netstream/NetStreamVideoOutput.h"
#include "memory/base/PryleString.h"
#include "platform/videotoolbox/H264DecoderSession.h"

namespace qz::media {

namespace {

// The bytes ahead of the AVC data: frame type and codec id in byte 0, packet type in byte 1,
// composition time in bytes 2 to 4.
constexpr int32_t kAvcHeaderBytes = 5;
constexpr uint8_t kSequenceHeader = 0, kNalUnits = 1, kEndOfSequence = 2;

// The platform picture seen as a decoder handle, so the frame holder copies
// it the way it copies every software decoder's picture.
class PlatformPicture final : public PlatformPictureHandle {
 public:
  explicit PlatformPicture(const platform::H264Picture& p) { show(p); }
};

int32_t compositionOffset(const uint8_t* payload) {
  // A signed 24-bit big-endian number: FF FF D8 reads as 16777176, has its top bit set and so
  // becomes -40.
  const int32_t c = int32_t(payload[2]) << 16 | int32_t(payload[3]) << 8 | payload[4];
  return c & 0x800000 ? c - 0x1000000 : c;
}

}  // namespace

H264CodecWrapper::H264CodecWrapper() = default;

H264CodecWrapper::~H264CodecWrapper() {
  if (hasPending_) giveBack(pending_);
}

bool H264CodecWrapper::getCapabilities(NetStreamVideoOutput*, CodecCapabilities& caps) {
  if (caps.videoCodecs && caps.videoCapacity > 0) caps.videoCodecs[0] = kCodecAvc;
  // The full count is reported even when the caller gave no room for the list.
  caps.videoCount = 1;
  caps.audioCount = 0;
  return true;
}

bool H264CodecWrapper::open(const StreamFormat& format, DecoderOutputInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  // Accepts AVC video without sound, with frames kept in memory; a refusal leaves the state and
  // info untouched.
  if (format.mode != StreamFormat::kFramesInMemory || format.videoCodec != kCodecAvc ||
      format.audioCodec != kNoCodec)
    return false;
  format_ = format;
  opened_ = true;
  inputEnded_ = endReported_ = false;
  info.decodeStatus = DecoderOutputInfo::kSoftwareDecoding;
  std::memset(info.vendor, 0, sizeof info.vendor);
  // The field was zeroed and one byte is held back, so the text stays terminated.
  std::strncpy(info.vendor, "libavcodec", sizeof info.vendor - 1);
  return true;
}

bool H264CodecWrapper::submitSample(MediaSample* sample, int32_t) {
  if (!sample) return true;
  std::unique_lock<std::mutex> hold(lock_);
  if (sample->kind != MediaSample::kVideoData) {
    hold.unlock();
    // A sample of another kind is accepted and dropped, since a refusal would make the caller
    // offer it again without end. The same goes for malformed video samples below.
    sample->release();
    return true;
  }
  if (hasPending_) return false;
  const uint8_t* p = sample->payload;
  const int32_t n = sample->length;
  if (!opened_ || !p || n < kAvcHeaderBytes || (p[0] & 0xF) != kCodecAvc) {
    hold.unlock();
    sample->release();
    return true;
  }
  // New input after an end reopens the stream, so its end can be reported again.
  inputEnded_ = endReported_ = false;
  const uint8_t* body = p + kAvcHeaderBytes;
  const size_t bodyLength = size_t(n - kAvcHeaderBytes);
  if (p[1] == kSequenceHeader) {
    // A repeated record (live streams send one now and then) keeps the
    // session and its reference pictures.
    if (!session_ || record_.size() != bodyLength || !std::equal(record_.begin(), record_.end(), body)) {
      // A new stream (another size, say) within this one: the pictures the
      // old session holds back come out first, one per refusal.
      if (session_) {
        // draining_ survives between offers of the same sample, so finish is called once. With
        // three pictures held back, three offers are refused with one picture each and the fourth
        // makes the new session.
        if (!draining_) session_->finish();
        draining_ = true;
        if (takePicture()) return false;
        draining_ = false;
      }
      int32_t status = 0;
      std::unique_ptr<platform::H264DecoderSession> s =
          platform::H264DecoderSession::create(body, bodyLength, &status);
      if (!s) {
        // The sink is copied while the lock is held, then called without it. The sample stays with
        // the caller, so another decoder can be given it.
        DecodeEventSink* sink = format_.eventSink;
        hold.unlock();
        if (sink) sink->reportFailure(kVideoKind, kFailureTryNextDecoder);
        return false;
      }
      session_ = std::move(s);
      record_.assign(body, body + bodyLength);
      const platform::AvcConfiguration& c = session_->configuration();
      DecodeEventSink* sink = format_.eventSink;
      // The size is reported only when it differs from the last known one, so a new record of the
      // same size stays quiet.
      if (sink && (c.width != width_ || c.height != height_)) sink->reportVideoSize(c.width, c.height);
      width_ = c.width, height_ = c.height;
    }
    hold.unlock();
    sample->release();
    return true;
  }
  if (session_ && p[1] == kEndOfSequence) {
    session_->finish();
    takePicture();
  } else if (session_ && p[1] == kNalUnits) {
    // The sample time is the decoding time, and the offset moves it to the showing time: 1000 with
    // an offset of 80 is shown at 1080.
    const int64_t pts = int64_t(sample->time) + compositionOffset(p);
    const int32_t rc = session_->decode(body, bodyLength, sample->time, pts);
    if (rc == platform::kVideoDecodeBusy) {
      // Pictures wait in the decoder: one of them goes out first.
      takePicture();
      // The session did not take the data, so the sample is refused and comes back once the
      // pending picture has been fetched.
      return false;
    }
    takePicture();
  }
  hold.unlock();
  sample->release();
  return true;
}

bool H264CodecWrapper::takePicture() {
  // Keeps a waiting picture from being overwritten, which would lose its resources.
  if (!session_ || hasPending_) return false;
  platform::H264Picture picture;
  for (;;) {
    const int32_t rc = session_->nextPicture(&picture);
    // A picture in an unsupported form is passed over and the next one tried; any other failure,
    // including none being ready, ends the search.
    if (rc == platform::kVideoDecodeUnsupportedPicture) continue;
    if (rc != platform::kVideoDecodeOk) return false;
    // Pictures skipped because of a seek are counted too.
    ++decoded_;
    // Decoded for the reference pictures of what follows, not shown.
    if (picture.presentationTime < seekTime_) continue;
    break;
  }
  DecodedVideoFrame f;
  f.timeMs = int32_t(picture.presentationTime);
  f.colorSpace = picture.colorSpace;
  f.fullRange = picture.fullRange ? 1 : 0;
  f.width = picture.width;
  f.height = picture.height;
  // The planes are the session's until its next call: the picture is copied.
  const PlatformPicture handle(picture);
  if (format_.videoOutput) {
    if (!deliverPicture(f, handle, *format_.videoOutput, picture.width, picture.height, PictureCopy::Copy)) {
      // Delivery may have failed after taking resources from the output, so the frame is handed
      // back before giving up.
      format_.videoOutput->releaseFrame(f);
      return false;
    }
  } else {
    f.yuvHolder = new YuvFrameHolder();
    f.yuvHolder->setColourSpace(picture.colorSpace, picture.fullRange);
    if (!f.yuvHolder->copyFrom(handle, picture.width, picture.height)) {
      delete f.yuvHolder;
      return false;
    }
  }
  width_ = picture.width, height_ = picture.height;
  pending_ = f;
  hasPending_ = true;
  return true;
}

void H264CodecWrapper::endOfInput() {
  std::unique_lock<std::mutex> hold(lock_);
  inputEnded_ = true;
  if (session_) {
    session_->finish();
    takePicture();
  }
  // With a picture still waiting the end is not reported yet; getVideoFrame does so once nothing
  // more comes out.
  if (!hasPending_) {
    hold.unlock();
    reportEndOnce();
  }
}

void H264CodecWrapper::reportEndOnce() {
  DecodeEventSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Both endOfInput and getVideoFrame can get here. The flag is tested and set under the lock,
    // so one end gives one report, and the sink is called after the lock is left.
    if (endReported_) return;
    endReported_ = true;
    sink = format_.eventSink;
  }
  if (sink) sink->reportEnded(kVideoKind);
}

bool H264CodecWrapper::setDisplayFlags(uint32_t flags) {
  std::lock_guard<std::mutex> hold(lock_);
  format_.displayFlags = int32_t(flags);
  return true;
}

void H264CodecWrapper::seek(int32_t ms) {
  DecodedVideoFrame dropped;
  bool drop = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (hasPending_) {
      // The picture is moved out under the lock and given back after it, because giveBack locks
      // the same non-recursive mutex.
      dropped = pending_;
      drop = true;
      pending_ = DecodedVideoFrame();
      hasPending_ = false;
    }
    if (session_) session_->flush();
    draining_ = false;
    // From here on takePicture drops pictures earlier than this time: after a seek to 5000, one at
    // 4960 is decoded but not shown.
    seekTime_ = ms;
    inputEnded_ = endReported_ = false;
  }
  if (drop) giveBack(dropped);
}

bool H264CodecWrapper::getVideoFrame(int32_t, DecodedVideoFrame& frame, bool) {
  std::unique_lock<std::mutex> hold(lock_);
  // After the end of input the pictures held back come out one per take.
  if (!hasPending_ && inputEnded_) takePicture();
  if (!hasPending_) {
    // Read while the lock is still held, as another thread may change it afterwards.
    const bool ended = inputEnded_;
    hold.unlock();
    if (ended) reportEndOnce();
    return false;
  }
  frame = pending_;
  pending_ = DecodedVideoFrame();
  hasPending_ = false;
  return true;
}

void H264CodecWrapper::releaseVideoFrame(DecodedVideoFrame& frame) { giveBack(frame); }

void H264CodecWrapper::giveBack(DecodedVideoFrame& frame) {
  // Saved because clearing the frame would wipe it, and the engine still needs it to drop its
  // reference.
  CodecWrapper* decoder = frame.decoder;
  NetStreamVideoOutput* output = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the pointer is read under the lock; the output is called without it.
    output = format_.videoOutput;
  }
  if (output) {
    output->releaseFrame(frame);
  } else {
    delete frame.yuvHolder;
    frame = DecodedVideoFrame();
  }
  frame.decoder = decoder;  // the engine releases its reference itself
}

void H264CodecWrapper::getVideoSize(int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> hold(lock_);
  // Until a size is known the caller's values stay as they were.
  if (width_ > 0 && height_ > 0) width = width_, height = height_;
}

bool H264CodecWrapper::describe(PryleString& out) {
  out = platform::H264DecoderSession::description();
  return true;
}

int32_t H264CodecWrapper::decodedPictures() const {
  std::lock_guard<std::mutex> hold(lock_);
  return decoded_;
}

// The new object starts with one reference, which the caller has to release.
CodecWrapper* createPlatformH264Decoder() { return new H264CodecWrapper(); }

void installPlatformH264Decoder() {
  NetStreamVideoOutput::setPlatformDecoderMaker([](int32_t codec, int32_t second, NetStreamVideoOutput&) {
    // Any other codec, or a second codec beside AVC, gets null from this maker.
    return codec == H264CodecWrapper::kCodecAvc && second == kNoCodec ? createPlatformH264Decoder() : nullptr;
  });
}

}  // namespace qz::media
