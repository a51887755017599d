/*
 * Cancels the mixer's own sound from captured packets and holds the process-wide voice mode.
 * feedEchoReference pushes mixed audio into one shared mono queue; VoiceProcessingMicrophone::read
 * gets a packet from the wrapped source, takes the matching stretch of that queue at the capture
 * rate and passes both to VoiceProcessor. The queue is fed while a reader is registered, so open
 * and close must keep addReader and removeReader in balance. createCaptureSource wraps a source or
 * not by the mode in force at the call.
 */
#include "media/microphone/VoiceProcessing.h"

#include <algorithm>
#include <cmath>

#include "media/codecs/StreamAudioRegistry.h"

namespace qz::media {
namespace {
std::atomic<bool> gEnhanced{false};
std::atomic<uint32_t> gVoiceGeneration{0};
// The one enhanced source that reads the echo reference: the far end goes
// to a single reader, so a second one that opens closes the first.
std::mutex gOpenLock;
// Not owned. close clears it only when it still points to the closing source, so a displaced
// source that closes late leaves its successor registered.
VoiceProcessingMicrophone* gOpen = nullptr;
constexpr size_t kReferenceLimit = EchoReference::kRate * 2;
}  // namespace

EchoReference& EchoReference::process() {
  static EchoReference reference;
  return reference;
}

void EchoReference::removeReader() {
  if (--readers_ <= 0) clear();
}

void EchoReference::feed(const int16_t* frames, uint32_t count, uint32_t channels) {
  if (channels == 0) return;
  std::lock_guard<std::mutex> g(lock_);
  for (uint32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (uint32_t c = 0; c < channels; ++c) sum += frames[i * channels + c];
    samples_.push_back(int16_t(sum / int32_t(channels)));
  }
  // A reader that fell behind loses the oldest sound: what it takes stays
  // within the canceller's reach.
  if (samples_.size() > kReferenceLimit) {
    // Dropping from the front shifts the indices, so the read position moves back by the same
    // count. With 88,700 samples held, 500 go: position 600.5 becomes 100.5, and position 200
    // becomes 0.
    const size_t drop = samples_.size() - kReferenceLimit;
    samples_.erase(samples_.begin(), samples_.begin() + long(drop));
    position_ = std::max(0.0, position_ - double(drop));
  }
}

void EchoReference::take(int16_t* out, uint32_t count, uint32_t rate) {
  std::lock_guard<std::mutex> g(lock_);
  // Reference samples per output sample. At 16,000 Hz the step is 2.75625, so a packet of 320
  // samples uses up 882 reference samples.
  const double step = double(kRate) / rate;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t k = size_t(position_);
    // Interpolation needs the following sample too. Without it the output is silence and the
    // position stands still until more is fed.
    if (k + 1 < samples_.size()) {
      const double f = position_ - double(k);
      out[i] = int16_t(std::lround(samples_[k] * (1 - f) + samples_[k + 1] * f));
      position_ += step;
    } else {
      out[i] = 0;
    }
  }
  // The last step can land beyond the end. The excess stays in position_ and skips into the next
  // feed: with 10 samples and position 12.5, 10 go and 2.5 remains.
  const size_t used = std::min(samples_.size(), size_t(position_));
  samples_.erase(samples_.begin(), samples_.begin() + long(used));
  position_ -= double(used);
}

void EchoReference::clear() {
  std::lock_guard<std::mutex> g(lock_);
  samples_.clear();
  position_ = 0;
}

void feedEchoReference(const uint8_t* data, uint32_t bytes, uint32_t channels) {
  EchoReference& r = EchoReference::process();
  if (!r.wanted() || channels == 0) return;
  r.feed(reinterpret_cast<const int16_t*>(data), bytes / (2 * channels), channels);
}

VoiceProcessor::VoiceProcessor(uint32_t packetSamples, uint32_t rate, uint32_t echoPathMs, int32_t noiseSuppressDb)
    : samples_(packetSamples), out_(packetSamples) {
  // 128 ms at 16,000 Hz gives a tail of 2,048 samples.
  const int tail = int(rate * echoPathMs / 1000);
  echo_ = speex_echo_state_init(int(packetSamples), tail);
  int r = int(rate);
  if (echo_) speex_echo_ctl(echo_, SPEEX_ECHO_SET_SAMPLING_RATE, &r);
  preprocess_ = speex_preprocess_state_init(int(packetSamples), int(rate));
  if (preprocess_) {
    int on = 1, noise = std::min(noiseSuppressDb, 0);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &noise);
    // Lets the preprocessor suppress the echo the canceller leaves behind. It refers to the echo
    // state from then on, which is why the destructor destroys the preprocessor first.
    if (echo_) speex_preprocess_ctl(preprocess_, SPEEX_PREPROCESS_SET_ECHO_STATE, echo_);
  }
}

VoiceProcessor::~VoiceProcessor() {
  if (preprocess_) speex_preprocess_state_destroy(preprocess_);
  if (echo_) speex_echo_state_destroy(echo_);
}

int32_t VoiceProcessor::echoTailSamples() const {
  int32_t n = 0;
  if (echo_) speex_echo_ctl(echo_, SPEEX_ECHO_GET_IMPULSE_RESPONSE_SIZE, &n);
  return n;
}

void VoiceProcessor::process(int16_t* captured, const int16_t* farEnd) {
  if (echo_) {
    // The result goes to out_ and is copied back, as captured is still the input here. A stage
    // whose state could not be made is skipped.
    speex_echo_cancellation(echo_, captured, farEnd, out_.data());
    std::copy(out_.begin(), out_.end(), captured);
  }
  if (preprocess_) speex_preprocess_run(preprocess_, captured);
}

bool setVoiceMode(bool enhanced) {
  if (gEnhanced.exchange(enhanced) == enhanced) return false;
  ++gVoiceGeneration;
  // Each stream's sound gets an output made for the new mode.
  streamAudioRegistry().stopAll();
  streamAudioRegistry().recreateOutputs();
  return true;
}
bool voiceEnhanced() { return gEnhanced.load(); }
uint32_t voiceGeneration() { return gVoiceGeneration.load(); }

VoiceProcessingMicrophone::VoiceProcessingMicrophone(std::unique_ptr<MicrophoneSource> inner, uint32_t echoPathMs)
    : inner_(std::move(inner)), echoPathMs_(echoPathMs) {}

VoiceProcessingMicrophone::~VoiceProcessingMicrophone() { close(); }

bool VoiceProcessingMicrophone::open(uint32_t packetBytes, uint32_t sampleRate) {
  close();
  if (!inner_ || !inner_->open(packetBytes, sampleRate)) return false;
  rate_ = sampleRate;
  packetBytes_ = packetBytes;
  builtEchoPathMs_ = echoPathMs_;
  processor_ = std::make_unique<VoiceProcessor>(packetBytes / 2, sampleRate, echoPathMs_, -30);
  farEnd_.assign(packetBytes / 2, 0);
  {
    std::lock_guard<std::mutex> g(gOpenLock);
    // Set under gOpenLock, which the other source's close also takes, so that source cannot finish
    // its destruction between the test and this store.
    if (gOpen && gOpen != this) gOpen->displaced_ = true;
    gOpen = this;
  }
  displaced_ = false;
  EchoReference::process().addReader();
  reading_ = true;
  return true;
}

void VoiceProcessingMicrophone::close() {
  {
    std::lock_guard<std::mutex> g(gOpenLock);
    if (gOpen == this) gOpen = nullptr;
  }
  // open and the destructor call close as well; reading_ keeps a repeated close from removing a
  // reader twice.
  if (reading_) EchoReference::process().removeReader();
  reading_ = false;
  processor_.reset();
  if (inner_) inner_->close();
}

bool VoiceProcessingMicrophone::read(int16_t* buffer, bool& gotData, bool& echoState) {
  gotData = false;
  // Another enhanced capture took the echo reference: this one ends.
  if (!inner_ || !processor_ || displaced_.load()) return false;
  if (!inner_->read(buffer, gotData, echoState)) return false;
  echoState = false;
  if (!gotData) return true;
  // A new echo path: the canceller learns the room again with the new tail.
  if (builtEchoPathMs_ != echoPathMs_) {
    builtEchoPathMs_ = echoPathMs_;
    processor_ = std::make_unique<VoiceProcessor>(packetBytes_ / 2, rate_, echoPathMs_, -30);
  }
  // Taken only when a packet was captured, so both signals advance by the same duration.
  EchoReference::process().take(farEnd_.data(), uint32_t(farEnd_.size()), rate_);
  processor_->process(buffer, farEnd_.data());
  return true;
}

std::unique_ptr<MicrophoneSource> createCaptureSource(int32_t index, uint32_t echoPathMs) {
  MicrophoneEnumerator* e = microphoneEnumerator();
  if (!e || index < 0 || index >= e->count()) return nullptr;
  std::unique_ptr<MicrophoneSource> s = e->createSource(index);
  if (s && voiceEnhanced()) return std::make_unique<VoiceProcessingMicrophone>(std::move(s), echoPathMs);
  return s;
}

}  // namespace qz::media
