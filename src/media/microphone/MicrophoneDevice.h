#pragma once
// The capture object of one microphone index, shared by every script object
// that uses it: its settings, the capture source, the consumer that reads
// packets, applies gain, measures activity, detects silence, stamps and
// encodes them (Nellymoser, Speex, G.711) into audio messages for the
// objects' streams and loopbacks, and the raw samples of sampleData events.
//
// Threads: the consumer runs on the thread "Microphone consumer", or in the
// frame service when the source is paced by the host's tick. The main
// thread changes settings (pending header and the Speex and G.711 settings
// under the settings lock, the rest by plain stores) and reads the activity
// level without a lock. Lock order on the consumer: settings lock alone;
// object-list lock, then each object's own; Nellymoser lock alone;
// sample-data lock alone.

#include <speex/speex.h>
#include <speex/speex_preprocess.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/codecs/NellymoserEncoder.h"
#include "media/microphone/MicrophoneSource.h"
#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

/// What the device sees of a script-facing microphone object.
class MicrophoneConsumer {
 public:
  virtual ~MicrophoneConsumer() = default;
  /// Streams and loopbacks (1 for one, 2 for more, each) and 1 for a
  /// sampleData listener.
  virtual int32_t consumerCount() const = 0;
  virtual bool wantsSampleData() const = 0;
  /// One audio message (type 8, timestamped) for the object's streams and
  /// loopbacks; an empty payload marks the start of silence.
  virtual void deliver(const RtmpMessage& message) = 0;
  /// The silent state changed (from the consumer's thread).
  virtual void activityChanged() = 0;
};

/// Milliseconds of the clock packets are stamped with and file sources are
/// paced by: the host's (virtual headless), else the steady clock.
void setMicrophoneClock(std::function<int64_t()> clock);
int64_t microphoneMillis();

class MicrophoneDevice {
 public:
  MicrophoneDevice(int32_t index, std::string name, double gainSetting, bool echoSetting);
  ~MicrophoneDevice();
  MicrophoneDevice(const MicrophoneDevice&) = delete;
  MicrophoneDevice& operator=(const MicrophoneDevice&) = delete;

  int32_t index() const { return index_; }
  void setIndex(int32_t index) { index_ = index; }
  const std::string& name() const { return name_; }

  // Settings.
  void setRate(int32_t kHz);
  /// 0 accepted, 1 unknown (nothing changed).
  int32_t setCodec(const std::string& name);
  void setFramesPerPacket(int32_t n);
  void setEncodeQuality(int32_t n);
  void setNoiseSuppressionLevel(int32_t n);
  void setEnableVAD(int32_t n);
  void setSilenceLevel(double level, int32_t timeout);
  void setGain(double gain);
  void setUseEchoSuppression(bool on, bool fromScript);
  /// The enhanced options' echo path: the tail (128 or 256 ms) the echo
  /// canceller of an enhanced capture models, from its next packet on.
  void setEchoPath(int32_t ms);
  int32_t echoPath() const { return int32_t(echoPathMs_.load()); }

  int32_t rate() const { return rate_; }
  const std::string& codec() const { return codec_; }
  int32_t framesPerPacket() const { return framesPerPacket_; }
  int32_t encodeQuality() const { return encodeQuality_; }
  int32_t noiseSuppressionLevel() const { return noiseSuppressionLevel_; }
  int32_t enableVAD() const { return vad_; }
  double silenceLevel() const { return silenceLevel_; }
  int32_t silenceTimeout() const { return silenceTimeout_; }
  double gain() const { return gain_; }
  float gainFactor() const { return gainFactor_; }
  bool useEchoSuppression() const { return useEchoSuppression_; }
  /// -1 when not capturing, else 0..100.
  int32_t activityLevelPercent() const;
  bool silent() const { return silent_.load(); }
  /// The header byte new packets will carry (the pending one first).
  int32_t header() const;
  /// Samples per packet and the capture rate in Hz of a header byte.
  int32_t packetSamples(int32_t header) const;
  static int32_t sampleRateOf(int32_t header);
  uint32_t lastPacketTime() const { return uint32_t(packetTime_.load()); }

  // Objects and consumers.
  void addObject(MicrophoneConsumer* object);
  void removeObject(MicrophoneConsumer* object);
  size_t objectCount() const {
    std::lock_guard<std::recursive_mutex> g(const_cast<std::recursive_mutex&>(objectLock_));
    return objects_.size();
  }
  /// Starts capture when the objects' consumers outnumber `excluded`,
  /// else stops it.
  void updateConsumer(int32_t excluded);
  bool capturing() const { return capturing_.load(); }
  /// The source the next capture opens (tests and the enhanced
  /// microphone); without one the enumerator's source of the index.
  void useSource(std::unique_ptr<MicrophoneSource> source);
  /// Paced capture: reads every packet the source has ready. The frame
  /// service calls it; a threaded capture ignores it.
  void service();
  /// The raw samples gathered for sampleData since the last call, and the
  /// samples counted while they were wanted.
  bool takeSampleData(std::vector<int16_t>& out, int64_t& samplesSeen);

 private:
  struct FormatRecord {
    int32_t header = 0x52;
    int32_t samples = 256;
    int32_t bytes() const { return samples * 2; }
  };
  void applyHeader(int32_t header);
  bool openCapture();
  void closeSource();
  void startCapture();
  void stopCapture();
  void consumerMain();
  /// One read and its processing; false when the capture must end.
  bool step(bool& gotData);
  void processPacket(int16_t* samples, int32_t count, int32_t fullScale, bool sourceCancelsEcho, int64_t now);
  void encodeAndDeliver(const int16_t* samples, int32_t count, uint32_t time);
  void encodeSpeex(const int16_t* samples, RtmpMessage& message, uint32_t headerByte);
  void deliver(const RtmpMessage& message);
  void markActivityChanged();
  void dropSpeex();

  int32_t index_;
  std::string name_;
  std::atomic<bool> silent_{true};
  double silenceLevel_ = 10;
  int32_t silenceTimeout_ = 2000;
  int32_t rate_ = 8;
  double gain_ = 50;
  float gainFactor_ = 1.0f;
  bool useEchoSuppression_ = false;
  bool echoFromSettings_ = true;
  std::string codec_ = "nellymoser";
  int32_t framesPerPacket_ = 2;
  int32_t encodeQuality_ = 6;
  int32_t noiseSuppressionLevel_ = -30;
  int32_t vad_ = 1;
  FormatRecord format_;
  int32_t pendingHeader_ = 0x52;
  int32_t lastGoodHeader_ = 0x66;
  std::atomic<uint32_t> echoPathMs_{128};
  std::atomic<float> activityLevel_{-1.0f};
  std::atomic<int32_t> fullScale_{16384};
  std::vector<int16_t> captureBuffer_;
  std::atomic<int64_t> packetTime_{0};
  std::atomic<int64_t> runBase_{0};
  int64_t samplesInRun_ = 0;
  int64_t quietSince_ = -1;

  std::vector<int16_t> sampleData_;
  bool sampleDataWanted_ = false;
  int64_t samplesSeen_ = 0;

  std::unique_ptr<MicrophoneSource> source_;
  std::unique_ptr<MicrophoneSource> nextSource_;
  std::atomic<bool> capturing_{false};
  std::atomic<bool> stopRequested_{false};
  bool paced_ = false;
  bool pacedOpen_ = false;
  std::thread consumer_;

  std::vector<MicrophoneConsumer*> objects_;
  std::recursive_mutex objectLock_, nellymoserLock_, settingsLock_, sampleDataLock_;
  std::mutex captureLock_;  ///< Serialises starting and stopping.

  std::unique_ptr<NellymoserEncoder> nellymoser_;
  void* speexEncoder_ = nullptr;
  SpeexPreprocessState* speexPreprocess_ = nullptr;
  SpeexBits speexBits_{};
  bool speexBitsReady_ = false;
  int32_t speexRate_ = 0;
  int16_t comfortNoise_[320] = {};
};

}  // namespace qz::media
