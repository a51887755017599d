#pragma once
// Clips ffmpeg makes for the stream tests, the packets ffprobe lists for
// them, and a playback queue host on a virtual clock that records what the
// queue posts and asks.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/video/VideoFixtures.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

/// One packet as ffprobe lists it, times in milliseconds.
struct ProbedPacket {
  bool video = false;
  int64_t dts = 0;
  int64_t pts = 0;
  uint32_t size = 0;
  bool key = false;
};

/// ffprobe's packets of a file in file order.
inline std::vector<ProbedPacket> probePackets(const VideoFixtures& fx, const std::string& file) {
  std::vector<ProbedPacket> out;
  const std::string csv = fx.output(
      "ffprobe -v error -show_entries packet=codec_type,dts_time,pts_time,size,flags -of csv=p=0 " + fx.path(file));
  for (const std::string& line : splitLines(csv)) {
    std::vector<std::string> f = splitFields(line);
    if (f.size() < 5 || (f[0] != "video" && f[0] != "audio")) continue;
    ProbedPacket p;
    p.video = f[0] == "video";
    p.pts = f[1] == "N/A" ? 0 : std::llround(std::stod(f[1]) * 1000.0);
    p.dts = f[2] == "N/A" ? p.pts : std::llround(std::stod(f[2]) * 1000.0);
    p.size = uint32_t(std::stoul(f[3]));
    p.key = f[4].find('K') != std::string::npos;
    out.push_back(p);
  }
  return out;
}

/// The codec bytes an FLV-headed message carries before the codec's own packet.
inline uint32_t codecHeaderBytes(const RtmpMessage& m) {
  if (m.type() == uint8_t(TagType::kVideo)) return m.isAvc() ? 5 : 1;
  return m.dataSize() && (m.payload()[0] >> 4) == 10 ? 2 : 1;
}

/// A media message ffprobe lists as a packet (not a configuration or end marker).
inline bool isProbedMedia(const RtmpMessage& m) {
  if (m.type() != uint8_t(TagType::kAudio) && m.type() != uint8_t(TagType::kVideo)) return false;
  if (m.dataSize() == 0 || m.isAvcSequenceHeader() || m.isAvcEndOfSequence() || m.isAacSequenceHeader()) return false;
  return true;
}

/// Checks media messages in play order against ffprobe's packets of the
/// same kind, one list per kind. With `shifted`, the stream's times may
/// differ from ffprobe's by one constant per kind (an MP4 edit list moves
/// ffprobe's, not the file's sample times).
inline void expectPackets(const std::vector<const RtmpMessage*>& messages, const std::vector<ProbedPacket>& packets,
                          bool video, bool shifted = false) {
  std::vector<ProbedPacket> want;
  for (const ProbedPacket& p : packets)
    if (p.video == video) want.push_back(p);
  std::vector<const RtmpMessage*> got;
  for (const RtmpMessage* m : messages)
    if (isProbedMedia(*m) && (m->type() == uint8_t(TagType::kVideo)) == video) got.push_back(m);
  ASSERT_EQ(got.size(), want.size()) << (video ? "video" : "audio");
  const double shift = shifted && !got.empty() ? double(got[0]->timestamp()) - double(want[0].dts) : 0;
  for (size_t i = 0; i < got.size(); i++) {
    const RtmpMessage& m = *got[i];
    // ffprobe rounds the file's times to milliseconds; the stream's are cut.
    EXPECT_NEAR(double(m.timestamp()), double(want[i].dts) + shift, 1.0) << i;
    EXPECT_NEAR(double(m.presentationTime()), double(want[i].pts) + shift, 1.0) << i;
    EXPECT_EQ(m.dataSize() - codecHeaderBytes(m), want[i].size) << i;
    if (video) {
      EXPECT_EQ(m.isKeyframe(), want[i].key) << i;
    }
  }
}

/// A playback queue host on a virtual clock. Everything the queue asks of
/// the stream is a field the test sets or reads.
class TestQueueHost : public PlaybackQueueHost {
 public:
  struct Status {
    std::string code, level, description;
  };

  uint32_t clock = 1000;
  bool progressive = false, appendBytes = false, paused = false, stopped = false, inBufferSeek = false;
  int32_t swf = 20;
  uint32_t backBuffer = 3000, maxBuffer = 0;
  double timeSeconds = 0;
  bool resync = false;
  uint32_t resyncTargetMs = kNoTime;
  int resyncRequests = 0;
  int32_t audioFed = -1, videoFed = -1, presented = -1;
  bool stepping = false;
  int32_t audioCodec = 10, videoCodec = 7;
  bool noAudioOutput = false;
  bool running = false;
  int enginePauses = 0;
  uint32_t raises = 0, automaticBuffer = 0, effectiveBuffer = 0;
  bool attachSucceeds = true;
  int attached = 0, detached = 0, mixerWakes = 0;
  std::vector<std::unique_ptr<RtmpMessage>> handedToDecoder;
  std::vector<Status> statuses;
  bool playStartedNoted = false, inputEndedNoted = false;

  uint32_t now() override { return clock; }
  void wakeSoundMixer() override { mixerWakes++; }
  bool isProgressive() const override { return progressive; }
  bool isAppendBytesMode() const override { return appendBytes; }
  bool isPaused() const override { return paused; }
  bool playStopped() const override { return stopped; }
  int32_t swfVersion() const override { return swf; }
  bool inBufferSeekEnabled() const override { return inBufferSeek; }
  uint32_t backBufferTime() const override { return backBuffer; }
  uint32_t maxBufferTime() const override { return maxBuffer; }
  double streamTimeSeconds() const override { return timeSeconds; }
  void setStreamTimeSeconds(double s) override { timeSeconds = s; }
  bool resyncPending() const override { return resync; }
  uint32_t resyncTarget() const override { return resyncTargetMs; }
  void requestResync(uint32_t target) override {
    resyncRequests++;
    if (target != kNoTime) resyncTargetMs = target;
  }
  int32_t lastAudioFed() const override { return audioFed; }
  int32_t lastVideoFed() const override { return videoFed; }
  int32_t lastPresentedFrameTime() const override { return presented; }
  bool steppingPending() const override { return stepping; }
  int32_t audioCodecId() const override { return audioCodec; }
  void setAudioCodecNone() override { audioCodec = kNoCodec; }
  int32_t videoCodecId() const override { return videoCodec; }
  bool hasNoAudioOutput() const override { return noAudioOutput; }
  void setNoAudioOutput() override { noAudioOutput = true; }
  bool engineRunning() const override { return running; }
  void pauseEngine() override {
    enginePauses++;
    running = false;
  }
  void handVideoConfigToDecoder(std::unique_ptr<RtmpMessage> m) override { handedToDecoder.push_back(std::move(m)); }
  uint32_t noteBufferRaise() override { return raises++; }
  void raiseBufferTime(uint32_t automaticMs, uint32_t effectiveMs) override {
    automaticBuffer = automaticMs;
    effectiveBuffer = effectiveMs;
  }
  void postStatus(const char* code, const char* level, const std::string& description) override {
    statuses.push_back({code, level, description});
  }
  void notePlayStarted() override { playStartedNoted = true; }
  void noteInputEnded() override { inputEndedNoted = true; }
  bool attachAudioChannel(MixerChannel&) override {
    attached++;
    return attachSucceeds;
  }
  void detachAudioChannel(MixerChannel&) override { detached++; }

  /// The codes posted so far, then forgotten.
  std::vector<std::string> takeCodes() {
    std::vector<std::string> codes;
    for (const Status& s : statuses) codes.push_back(s.code);
    statuses.clear();
    return codes;
  }
};

// ---- Hand-made messages --------------------------------------------------------------

inline std::unique_ptr<RtmpMessage> makeMessage(uint8_t type, uint32_t ts, std::vector<uint8_t> payload) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, uint32_t(payload.size()), ts);
  if (!payload.empty()) std::copy(payload.begin(), payload.end(), m->payload());
  return m;
}
/// Sorenson video: frame type 1 key, 2 inter, 3 disposable, 5 info.
inline std::unique_ptr<RtmpMessage> h263(uint32_t ts, int frameType, uint8_t fill = 0) {
  return makeMessage(9, ts, {uint8_t(frameType << 4 | 2), fill, fill, fill});
}
/// AVC: packet type 0 configuration, 1 NALU, 2 end of sequence.
inline std::unique_ptr<RtmpMessage> avc(uint32_t ts, int frameType, uint8_t packetType, int32_t composition = 0,
                                        uint8_t fill = 0) {
  return makeMessage(9, ts,
                     {uint8_t(frameType << 4 | 7), packetType, uint8_t(composition >> 16), uint8_t(composition >> 8),
                      uint8_t(composition), fill, fill});
}
/// MP3 audio (format 2), 44 kHz 16-bit stereo.
inline std::unique_ptr<RtmpMessage> mp3(uint32_t ts, uint8_t fill = 0) { return makeMessage(8, ts, {0x2F, fill, fill}); }
/// AAC audio: packet type 0 configuration, 1 raw.
inline std::unique_ptr<RtmpMessage> aac(uint32_t ts, uint8_t packetType, uint8_t fill = 0) {
  return makeMessage(8, ts, {0xAF, packetType, fill});
}
inline std::unique_ptr<RtmpMessage> emptyAudio(uint32_t ts) { return RtmpMessage::create(8, 0, ts); }
/// A data message whose first AMF0 value is the string `name`.
inline std::unique_ptr<RtmpMessage> dataMessage(uint32_t ts, const std::string& name) {
  std::vector<uint8_t> p = {0x02, uint8_t(name.size() >> 8), uint8_t(name.size())};
  p.insert(p.end(), name.begin(), name.end());
  p.push_back(0x05);  // null
  return makeMessage(18, ts, p);
}

}  // namespace qz::media
