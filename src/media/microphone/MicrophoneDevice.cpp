/*
 * Carries one microphone's sound from capture to encoded packets. Setters that alter the packet
 * format leave a pending header byte, which openCapture later applies, falling back to the last
 * header that worked. updateConsumer starts or stops capture as demand changes; consumerMain on
 * its own thread, or service on the host's tick, then drives step, which reads a packet and has
 * processPacket apply gain, detect silence, stamp and encode it. Objects are called under the
 * object lock and stopping joins the thread, so a caller must not hold that lock while stopping.
 */
#include "media/microphone/MicrophoneDevice.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>

#include "media/codecs/G711.h"
#include "media/codecs/StreamAudioRegistry.h"
#include "media/microphone/VoiceProcessing.h"
#include "media/sound/IosAudioOutput.h"

namespace qz::media {
namespace {

std::mutex gClockLock;
std::function<int64_t()>& clockFunction() {
  static std::function<int64_t()> f;
  return f;
}

MicrophoneEnumerator* gEnumerator = nullptr;

int32_t codecOf(int32_t header) { return (header >> 4) & 0xF; }

// The integer noise hash of the comfort-noise frame.
int32_t noiseHash(int32_t x) {
  // The arithmetic is done unsigned, where overflow wraps; the same steps on signed values would
  // be undefined behaviour.
  auto u = [](int32_t v) { return uint32_t(v); };
  x = int32_t(u(x ^ int32_t(u(x) << 13)) - u(x >> 21));
  x = int32_t(u(x) + (u(int32_t(u(x) * (u(x) * u(x) * 15731u + 789221u) + 1376312589u)) & 0x7FFFFFFFu));
  return int32_t(u(x ^ int32_t(u(x) * 8192u)) - u(x >> 21));
}

}  // namespace

void setMicrophoneEnumerator(MicrophoneEnumerator* enumerator) { gEnumerator = enumerator; }
MicrophoneEnumerator* microphoneEnumerator() { return gEnumerator; }

void setMicrophoneClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> g(gClockLock);
  clockFunction() = std::move(clock);
}

int64_t microphoneMillis() {
  {
    std::lock_guard<std::mutex> g(gClockLock);
    // The callback runs with the clock lock held, so it must not call microphoneMillis or
    // setMicrophoneClock itself: the mutex is not recursive.
    if (clockFunction()) return clockFunction()();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

MicrophoneDevice::MicrophoneDevice(int32_t index, std::string name, double gainSetting, bool echoSetting)
    : index_(index), name_(std::move(name)) {
  setGain(gainSetting);
  useEchoSuppression_ = echoSetting;
  applyHeader(0x52);
  int32_t seed = int32_t(microphoneMillis());
  for (int16_t& v : comfortNoise_) v = int16_t(int16_t(noiseHash(seed)) % 3);
}

MicrophoneDevice::~MicrophoneDevice() {
  // The consumer thread must be joined before the Speex state it encodes with is destroyed.
  stopCapture();
  dropSpeex();
}

// Settings ---------------------------------------------------------------

void MicrophoneDevice::setRate(int32_t r) {
  {
    std::lock_guard<std::recursive_mutex> g(nellymoserLock_);
    // Encoder state must not carry over into the new format; encodeAndDeliver makes a fresh
    // encoder for its next Nellymoser packet.
    nellymoser_.reset();
  }
  struct Row {
    int32_t rate, header;
  };
  // The request is rounded up to the next supported rate, and above 22 it becomes 44. A request of
  // 10 gives rate 11 and 0x66, whose bits 2 and 3 hold 1, which sampleRateOf reads as 11025 Hz.
  Row row = r <= 5 ? Row{5, 0x62} : r <= 8 ? Row{8, 0x52} : r <= 11 ? Row{11, 0x66} : r <= 16 ? Row{16, 0x42}
          : r <= 22 ? Row{22, 0x6A} : Row{44, 0x6E};
  int32_t header = row.header;
  if (codec_ == "speex") {
    rate_ = 16;
    header = 0xB2 | (row.header & 0x0C);
  } else if (codec_ == "pcmu") {
    rate_ = 8;
    header = 0x82;
  } else if (codec_ == "pcma") {
    rate_ = 8;
    header = 0x72;
  } else {
    rate_ = row.rate;
  }
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  pendingHeader_ = header;
}

int32_t MicrophoneDevice::setCodec(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (lower != "speex" && lower != "nellymoser" && lower != "pcma" && lower != "pcmu") return 1;
  if (lower == codec_) return 0;
  // codec_ must be set first, since setRate picks the header by it. The old rate goes in as the
  // request: coming from speex at 16, nellymoser gets 0x42; from pcmu at 8 it gets 0x52.
  codec_ = lower;
  setRate(rate_);
  return 0;
}

void MicrophoneDevice::setFramesPerPacket(int32_t n) {
  int32_t header = codec_ == "speex" ? 0xB2 : codec_ == "pcma" ? 0x72 : codec_ == "pcmu" ? 0x82 : -1;
  // Nellymoser packets have a fixed size for each header, so the count is ignored.
  if (header < 0) return;
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  framesPerPacket_ = std::clamp(n, 1, 8);
  // Stored even when the header byte stays the same, because the packet length is recomputed only
  // on a reopen. Three frames of pcmu make 240 samples, or 30 ms.
  pendingHeader_ = header;
}

void MicrophoneDevice::setEncodeQuality(int32_t n) {
  if (codec_ != "speex") return;
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  encodeQuality_ = std::clamp(n, 0, 10);
}

void MicrophoneDevice::setNoiseSuppressionLevel(int32_t n) {
  if (codec_ != "speex") return;
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  // Positive values become 0, and at 0 encodeSpeex does not run the preprocessor.
  noiseSuppressionLevel_ = std::min(n, 0);
}

void MicrophoneDevice::setEnableVAD(int32_t n) {
  if (codec_ != "speex") return;
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  vad_ = n;
}

void MicrophoneDevice::setSilenceLevel(double level, int32_t timeout) {
  // NaN counts as 0. At level 0 each packet passes the loudness test in processPacket, so silence
  // is not declared.
  silenceLevel_ = std::isnan(level) ? 0 : std::clamp(level, 0.0, 100.0);
  silenceTimeout_ = timeout == -1 ? 2000 : timeout < 0 ? 0 : timeout;
}

void MicrophoneDevice::setGain(double g) {
  // Written as a negation so that NaN also lands here and mutes the sound.
  if (!(g >= 0.001)) {
    gain_ = 0;
    gainFactor_ = 0;
    return;
  }
  gain_ = std::min(g, 100.0);
  // The scale is logarithmic with 50 as unity: 100 gives a factor of 10, 25 gives about 0.32.
  gainFactor_ = float(std::pow(10.0, gain_ / 50.0 - 1.0));
}

void MicrophoneDevice::setUseEchoSuppression(bool on, bool fromScript) {
  if (fromScript) {
    useEchoSuppression_ = on;
    // From the first script call on, the settings value is ignored, as nothing sets this flag
    // back.
    echoFromSettings_ = false;
  } else if (echoFromSettings_) {
    useEchoSuppression_ = on;
  }
}

void MicrophoneDevice::setEchoPath(int32_t ms) {
  if (ms == 128 || ms == 256) echoPathMs_ = uint32_t(ms);
}

int32_t MicrophoneDevice::activityLevelPercent() const {
  float level = activityLevel_.load();
  if (level < 0) return -1;
  const int32_t scale = std::max(1, fullScale_.load());
  // Gain can lift the mean above the source's full scale, hence the cap: 4096 against 16384 gives
  // 25, while 20000 would give 122.
  return std::min(100, int32_t(double(level) * 100 / scale));
}

int32_t MicrophoneDevice::header() const {
  std::lock_guard<std::recursive_mutex> g(const_cast<std::recursive_mutex&>(settingsLock_));
  return pendingHeader_ >= 0 ? pendingHeader_ : format_.header;
}

int32_t MicrophoneDevice::sampleRateOf(int32_t header) {
  int32_t codec = codecOf(header);
  if (codec == 5 || codec == 7 || codec == 8) return 8000;
  if (codec == 4 || codec == 11) return 16000;
  static constexpr int32_t kRates[4] = {5512, 11025, 22050, 44100};
  return kRates[(header >> 2) & 3];
}

int32_t MicrophoneDevice::packetSamples(int32_t header) const {
  switch (codecOf(header)) {
    case 4:
      return 768;
    case 5:
      return 256;
    case 7:
    case 8:
      return 80 * framesPerPacket_;
    case 11:
      return (sampleRateOf(header) == 8000 ? 160 : 320) * framesPerPacket_;
    default: {
      static constexpr int32_t kSamples[4] = {256, 512, 1024, 2048};
      return kSamples[(header >> 2) & 3];
    }
  }
}

void MicrophoneDevice::applyHeader(int32_t header) {
  format_.header = header;
  // The length also depends on framesPerPacket_, so a changed frame count takes effect only when a
  // header is applied again.
  format_.samples = packetSamples(header);
}

// Objects and the consumer --------------------------------------------------

void MicrophoneDevice::addObject(MicrophoneConsumer* object) {
  std::lock_guard<std::recursive_mutex> g(objectLock_);
  objects_.insert(objects_.begin(), object);
}

void MicrophoneDevice::removeObject(MicrophoneConsumer* object) {
  {
    std::lock_guard<std::recursive_mutex> g(objectLock_);
    // The capture walks this list under the same lock, so once the erase is done it makes no more
    // calls to the object.
    objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
  }
  // Called after the lock is released: this may join the consumer thread, which could be waiting
  // for the object lock to deliver a packet.
  updateConsumer(0);
}

void MicrophoneDevice::useSource(std::unique_ptr<MicrophoneSource> source) {
  std::lock_guard<std::mutex> g(captureLock_);
  nextSource_ = std::move(source);
}

void MicrophoneDevice::updateConsumer(int32_t excluded) {
  int32_t total = 0;
  bool wanted = false;
  {
    std::lock_guard<std::recursive_mutex> g(objectLock_);
    for (MicrophoneConsumer* o : objects_) {
      total += o->consumerCount();
      wanted = wanted || o->wantsSampleData();
    }
  }
  if (wanted != sampleDataWanted_) {
    std::lock_guard<std::recursive_mutex> g(sampleDataLock_);
    sampleDataWanted_ = wanted;
    // Samples gathered for an earlier listener must not reach the next one.
    sampleData_.clear();
  }
  if (total > excluded) {
    startCapture();
  } else {
    stopCapture();
  }
}

void MicrophoneDevice::startCapture() {
  std::lock_guard<std::mutex> g(captureLock_);
  if (capturing_.load()) return;
  // A consumer that ended by itself (its source failed) is joined first.
  if (consumer_.joinable()) consumer_.join();
  // A source left by a capture that ended by itself is opened again; otherwise one given to
  // useSource goes before the one created from the index.
  if (!source_) {
    if (nextSource_) {
      source_ = std::move(nextSource_);
    } else {
      source_ = createCaptureSource(index_, echoPathMs_.load());
    }
  }
  // capturing_ stays false, so a later updateConsumer call tries again.
  if (!source_) return;
  stopRequested_ = false;
  capturing_ = true;
  paced_ = source_->pacedByHost();
  pacedOpen_ = false;
  if (paced_) return;
  consumer_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "Microphone consumer");
    consumerMain();
  });
}

void MicrophoneDevice::stopCapture() {
  std::lock_guard<std::mutex> g(captureLock_);
  stopRequested_ = true;
  // The flag is seen between reads, so this waits for the step in progress; the thread then closes
  // the source itself.
  if (consumer_.joinable()) consumer_.join();
  // A paced source has no thread to close it, so that falls to this call, if service had opened
  // it.
  if (paced_ && pacedOpen_) {
    closeSource();
    activityLevel_ = -1.0f;
  }
  pacedOpen_ = false;
  capturing_ = false;
  // The next capture opens a source of the microphone list it then finds.
  source_.reset();
}

void MicrophoneDevice::closeSource() {
  if (source_) source_->close();
}

bool MicrophoneDevice::openCapture() {
  std::lock_guard<std::recursive_mutex> g(settingsLock_);
  // 1.
  if (pendingHeader_ >= 0) applyHeader(pendingHeader_);
  if (!source_) return false;
  // A header the source refuses gives way to the last one that opened, tried once; at the start
  // that is 0x66, 512 samples at 11025 Hz. The buffer is sized inside the loop because the second
  // header may need another length.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // 3.
    captureBuffer_.assign(size_t(format_.samples) + 6, 0);
    bool ok = source_->open(uint32_t(format_.bytes()), uint32_t(sampleRateOf(format_.header)));
    fullScale_ = source_->fullScale();
    // 4.
    int32_t codec = codecOf(format_.header);
    if (codec == 4) {
      rate_ = 16;
    } else if (codec == 5 || codec == 7 || codec == 8) {
      rate_ = 8;
    } else if (codec == 11) {
      rate_ = rate_ > 8 ? 16 : 8;
    } else {
      rate_ = sampleRateOf(format_.header) / 1000;
    }
    // 5.
    if (ok) {
      lastGoodHeader_ = format_.header;
      pendingHeader_ = -1;
      return true;
    }
    source_->close();
    applyHeader(lastGoodHeader_);
  }
  pendingHeader_ = -1;
  return false;
}

void MicrophoneDevice::consumerMain() {
  if (!openCapture()) {
    capturing_ = false;
    return;
  }
  // Starting silent makes the first loud packet report a change of activity.
  silent_ = true;
  while (!stopRequested_.load()) {
    bool gotData = false;
    if (!step(gotData)) break;
  }
  closeSource();
  activityLevel_ = -1.0f;
  capturing_ = false;
}

void MicrophoneDevice::service() {
  if (!paced_ || !capturing_.load()) return;
  if (!pacedOpen_) {
    if (!openCapture()) {
      capturing_ = false;
      return;
    }
    silent_ = true;
    pacedOpen_ = true;
  }
  // Everything the clock has made ready, bounded so that a clock jump
  // cannot hold the frame.
  for (int i = 0; i < 4096; ++i) {
    bool gotData = false;
    if (!step(gotData)) {
      closeSource();
      activityLevel_ = -1.0f;
      capturing_ = false;
      pacedOpen_ = false;
      return;
    }
    // An empty read ends this round. So does a reopen, after which the source is read on the next
    // call.
    if (!gotData) return;
  }
}

bool MicrophoneDevice::step(bool& gotData) {
  bool echoState = false;
  gotData = false;
  // 2.1.
  if (!source_->read(captureBuffer_.data(), gotData, echoState)) return false;
  // 2.2. A source of the other voice mode is replaced while the capture
  // goes on.
  if (source_->cancelsEcho() != voiceEnhanced() && index_ >= 0) {
    if (std::unique_ptr<MicrophoneSource> other = createCaptureSource(index_, echoPathMs_.load())) {
      source_->close();
      source_ = std::move(other);
      std::lock_guard<std::recursive_mutex> g(settingsLock_);
      if (pendingHeader_ < 0) pendingHeader_ = format_.header;
      gotData = false;
      return openCapture();
    }
  }
  // 2.3.
  if (!gotData) return true;
  source_->setEchoPath(echoPathMs_.load());
  // 2.4.
  {
    // openCapture takes this lock again, which the recursive mutex allows. On a pending change the
    // packet just read still has the old format, so it is dropped.
    std::lock_guard<std::recursive_mutex> g(settingsLock_);
    if (pendingHeader_ >= 0) {
      source_->close();
      if (!openCapture()) return false;
      gotData = false;
      return true;
    }
  }
  const int64_t captured = source_->captureTime();
  processPacket(captureBuffer_.data(), format_.samples, source_->fullScale(), source_->cancelsEcho(),
                captured >= 0 ? captured : microphoneMillis());
  return true;
}

void MicrophoneDevice::processPacket(int16_t* samples, int32_t count, int32_t fullScale, bool sourceCancelsEcho,
                                     int64_t now) {
  // 5. Halve what is captured while sound plays, unless the source cancels
  // the echo itself.
  float c = 1.0f;
  if (useEchoSuppression_ && !sourceCancelsEcho) {
    IosAudioOutput* out = existingAudioOutput();
    if ((out && out->isOpen()) || !streamAudioRegistry().allEnded()) c = 0.5f;
  }
  // 6.
  const float factor = c * gainFactor_;
  int64_t sum = 0;
  for (int32_t i = 0; i < count; ++i) {
    float v = float(samples[i]) * factor;
    // Clamped before the cast, as gain can exceed the 16-bit range: 10000 at a factor of 10
    // becomes 32767.
    int32_t s = v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : int32_t(v);
    samples[i] = int16_t(s);
    sum += s < 0 ? -s : s;
  }
  const double mean = count > 0 ? double(sum) / count : 0;
  // The halving is divided out again, so the meter does not dip while sound plays; the silence
  // test below uses the halved mean.
  activityLevel_ = float(mean / c);
  // 7.
  const int32_t rateHz = sampleRateOf(format_.header);
  // Stamps never go backwards, and within a run they follow the sample count rather than the
  // jitter of the clock. At 8000 Hz, 256 samples last 32 ms: after a run begun at 1000, a packet
  // read at 1030 is stamped 1032, while one read at 1040 starts a new run there.
  int64_t time = std::max(packetTime_.load(), now);
  int64_t base = runBase_.load();
  if (base != 0) {
    int64_t expected = base + samplesInRun_ * 1000 / rateHz;
    if (time < expected) {
      time = expected;
    } else {
      runBase_ = time;
      samplesInRun_ = 0;
    }
  } else {
    // Zero marks the absence of a run, so a start at time 0 is stored as 1.
    runBase_ = time == 0 ? 1 : time;
    samplesInRun_ = 0;
  }
  samplesInRun_ += count;
  packetTime_ = time;
  // 8.
  if (mean >= silenceLevel_ * fullScale / 100) {
    quietSince_ = -1;
    if (silent_.load()) {
      silent_ = false;
      markActivityChanged();
    }
  } else if (!silent_.load()) {
    if (quietSince_ < 0) quietSince_ = time;
    // The packet's own length counts as quiet time. With 32 ms packets and a 2000 ms timeout, the
    // 63rd quiet packet in a row ends at 2016 and brings silence; a timeout of 0 does so on the
    // first.
    if (time + int64_t(count) * 1000 / rateHz - quietSince_ >= silenceTimeout_) {
      silent_ = true;
      quietSince_ = -1;
      markActivityChanged();
      if (auto m = RtmpMessage::create(8, 0, uint32_t(time))) deliver(*m);
    }
  }
  // 9.
  {
    std::lock_guard<std::recursive_mutex> g(sampleDataLock_);
    if (sampleDataWanted_) {
      // Counted before the silence test, so silent packets advance the total without adding stored
      // samples.
      samplesSeen_ += count;
      if (!silent_.load()) {
        // Capped near 2 MB: a listener that never reads loses the newest.
        if (sampleData_.capacity() == 0) sampleData_.reserve(size_t(count) * 4);
        const bool fits = sampleData_.size() + size_t(count) <= sampleData_.capacity();
        if (fits || sampleData_.capacity() * 2 <= 2048000) sampleData_.insert(sampleData_.end(), samples, samples + count);
      }
    }
  }
  // 10.
  if (silent_.load()) {
    // The next sound starts a new run at its own time, which keeps the pause in the stamps.
    runBase_ = 0;
  } else {
    encodeAndDeliver(samples, count, uint32_t(time));
  }
}

void MicrophoneDevice::markActivityChanged() {
  std::lock_guard<std::recursive_mutex> g(objectLock_);
  for (MicrophoneConsumer* o : objects_) o->activityChanged();
}

void MicrophoneDevice::encodeAndDeliver(const int16_t* samples, int32_t count, uint32_t time) {
  const uint32_t headerByte = uint32_t(format_.header) & 0xFF;
  const int32_t codec = codecOf(format_.header);
  std::unique_ptr<RtmpMessage> message;
  if (codec == 4 || codec == 5 || codec == 6) {
    std::lock_guard<std::recursive_mutex> g(nellymoserLock_);
    if (!nellymoser_) nellymoser_ = std::make_unique<NellymoserEncoder>();
    const int32_t packets = count / NellymoserEncoder::kSamples;
    message = RtmpMessage::create(8, uint32_t(1 + packets * NellymoserEncoder::kPacketBytes), time);
    if (!message) return;
    uint8_t* p = message->payload();
    p[0] = uint8_t(headerByte);
    for (int32_t k = 0; k < packets; ++k)
      nellymoser_->encode(samples + k * NellymoserEncoder::kSamples, p + 1 + k * NellymoserEncoder::kPacketBytes);
  } else if (codec == 7 || codec == 8) {
    std::lock_guard<std::recursive_mutex> g(settingsLock_);
    if (pendingHeader_ >= 0) return;
    const int32_t n = std::min(count, framesPerPacket_ * 80);
    message = RtmpMessage::create(8, uint32_t(1 + n), time);
    if (!message) return;
    uint8_t* p = message->payload();
    p[0] = uint8_t(headerByte);
    for (int32_t i = 0; i < n; ++i) p[1 + i] = codec == 7 ? linearToAlaw(samples[i]) : linearToUlaw(samples[i]);
  } else if (codec == 11) {
    std::lock_guard<std::recursive_mutex> g(settingsLock_);
    // encodeSpeex reads framesPerPacket_ frames. Were that raised from 2 to 8 after the capture,
    // it would run past the 640 samples read, so a pending change drops the packet, and the lock
    // holds the count still.
    if (pendingHeader_ >= 0) return;
    message = RtmpMessage::create(8, 1, time);
    if (!message) return;
    encodeSpeex(samples, *message, headerByte);
  } else {
    return;  // Uncompressed sound is not sent.
  }
  // A Speex message still at its single header byte means the encoder could not be created, so it
  // is not sent.
  if (message && message->dataSize() > 1) deliver(*message);
}

void MicrophoneDevice::dropSpeex() {
  if (speexPreprocess_) speex_preprocess_state_destroy(speexPreprocess_);
  speexPreprocess_ = nullptr;
  if (speexEncoder_) speex_encoder_destroy(speexEncoder_);
  speexEncoder_ = nullptr;
  if (speexBitsReady_) speex_bits_destroy(&speexBits_);
  speexBitsReady_ = false;
}

void MicrophoneDevice::encodeSpeex(const int16_t* samples, RtmpMessage& message, uint32_t headerByte) {
  const int32_t rateHz = rate_ * 1000 == 8000 ? 8000 : 16000;
  // Mode and frame size are fixed when an encoder is created, so a new rate needs a new one.
  if (speexEncoder_ && speexRate_ != rateHz) dropSpeex();
  if (!speexEncoder_) {
    speexEncoder_ = speex_encoder_init(speex_lib_get_mode(rateHz == 8000 ? SPEEX_MODEID_NB : SPEEX_MODEID_WB));
    if (!speexEncoder_) return;
    speexRate_ = rateHz;
    int32_t frame = 0;
    speex_encoder_ctl(speexEncoder_, SPEEX_GET_FRAME_SIZE, &frame);
    speexPreprocess_ = speex_preprocess_state_init(frame, rateHz);
    int on = 1;
    if (speexPreprocess_) {
      speex_preprocess_ctl(speexPreprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
      speex_preprocess_ctl(speexPreprocess_, SPEEX_PREPROCESS_SET_DEREVERB, &on);
    }
    speex_bits_init(&speexBits_);
    speexBitsReady_ = true;
  }
  int32_t frame = 0;
  speex_encoder_ctl(speexEncoder_, SPEEX_GET_FRAME_SIZE, &frame);
  int quality = encodeQuality_, vad = vad_, noise = noiseSuppressionLevel_;
  speex_encoder_ctl(speexEncoder_, SPEEX_SET_QUALITY, &quality);
  speex_encoder_ctl(speexEncoder_, SPEEX_SET_VAD, &vad);
  if (speexPreprocess_) speex_preprocess_ctl(speexPreprocess_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noise);
  speex_bits_reset(&speexBits_);
  std::vector<spx_int16_t> work(static_cast<size_t>(frame));
  for (int32_t k = 0; k < framesPerPacket_; ++k) {
    std::memcpy(work.data(), samples + k * frame, size_t(frame) * 2);
    if (speexPreprocess_ && noiseSuppressionLevel_ < 0) speex_preprocess_run(speexPreprocess_, work.data());
    // The limit is a mean square of 3: a frame of all ones scores 1 and is replaced, one of all
    // twos scores 4 and is kept.
    double square = 0;
    for (spx_int16_t v : work) square += double(v) * v;
    // A nearly silent frame becomes the comfort noise: the decoder's own
    // silence would sound like a drop-out.
    if (square / frame < 3) std::memcpy(work.data(), comfortNoise_, size_t(std::min(frame, 320)) * 2);
    speex_encode_int(speexEncoder_, work.data(), &speexBits_);
  }
  // The frames share one bit stream, rounded up to whole bytes. The message was created with one
  // byte, so it must be resized before the stream is written.
  const int32_t bytes = speex_bits_nbytes(&speexBits_);
  if (!message.setLength(uint32_t(1 + bytes))) return;
  message.payload()[0] = uint8_t(headerByte);
  speex_bits_write(&speexBits_, reinterpret_cast<char*>(message.payload() + 1), bytes);
}

void MicrophoneDevice::deliver(const RtmpMessage& message) {
  std::lock_guard<std::recursive_mutex> g(objectLock_);
  for (MicrophoneConsumer* o : objects_)
    if (o->consumerCount() > 0) o->deliver(message);
}

bool MicrophoneDevice::takeSampleData(std::vector<int16_t>& out, int64_t& samplesSeen) {
  std::lock_guard<std::recursive_mutex> g(sampleDataLock_);
  samplesSeen = samplesSeen_;
  if (sampleData_.empty()) return false;
  // The caller's old buffer is taken over for gathering, so its capacity is reused. When nothing
  // was gathered, out is left as it was.
  out.swap(sampleData_);
  sampleData_.clear();
  return true;
}

}  // namespace qz::media
