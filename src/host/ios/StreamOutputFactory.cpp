#include "host/ios/StreamOutputFactory.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/ios/AudioOutput.h"
#include "media/codecs/SoundBlock.h"
#include "media/codecs/StreamAudioDecoder.h"
#include "media/codecs/StreamAudioRegistry.h"

namespace qz {

namespace {

using media::PcmNode;
using media::StreamAudioDecoder;

// A decoder's output through a queue output. A chunk carries a copy of a
// node's samples, the node's duration and end time in its bookkeeping
// words and the output's flush generation in its 32-bit word, so that a
// chunk never points at a node the decoder may destroy: the node is free
// again once copied, and a chunk played after a flush is not counted.
class DecoderQueueOutput final : public media::StreamAudioOutput, public StreamAudioSource {
 public:
  DecoderQueueOutput(StreamAudioDecoder& decoder, std::unique_ptr<AudioDevice> device)
      : decoder_(decoder), device_(std::move(device)) {
    queue_ = std::make_unique<AudioQueueStreamOutput>(this, device_.get());
  }

  ~DecoderQueueOutput() override {
    queue_->shutDown();
    queue_.reset();
    std::lock_guard<std::mutex> g(lock_);
    for (StreamAudioChunk* c : held_) delete c;
    for (StreamAudioChunk* c : pool_) delete c;
  }

  // ---- The decoder's side ----
  bool open() override {
    // A closed queue output is not opened again: the next open makes a new one.
    if (closed_) {
      // The pause outlives the close, as the decoder expects of one output.
      const bool paused = queue_->isPaused();
      queue_ = std::make_unique<AudioQueueStreamOutput>(this, device_.get());
      if (paused) queue_->pause();
      closed_ = false;
    }
    return queue_->open();
  }

  void flush() override {
    std::vector<StreamAudioChunk*> held;
    {
      std::lock_guard<std::mutex> g(lock_);
      ++generation_;
      held.swap(held_);
    }
    for (StreamAudioChunk* c : held) giveBack(c);
  }

  void close() override {
    queue_->close();
    closed_ = true;
  }

  void pause() override { queue_->pause(); }

  void resume() override {
    queue_->resume();
    // A queue opened while paused did not start: it starts now, so that a
    // stream that ends before its next tag still plays what it holds.
    if (!closed_) queue_->open();
    // What came while the queue was paused plays first, in order.
    std::vector<StreamAudioChunk*> held;
    {
      std::lock_guard<std::mutex> g(lock_);
      held.swap(held_);
    }
    size_t i = 0;
    while (i < held.size() && queue_->pushChunk(held[i])) ++i;
    if (i < held.size()) {
      std::lock_guard<std::mutex> g(lock_);
      held_.insert(held_.begin(), held.begin() + long(i), held.end());
    }
  }

  bool isPaused() const override { return queue_->isPaused(); }

  int32_t heldMs() const override {
    const uint32_t bytes = device_->bufferedBytes();
    if (bytes == 0) return 0;
    const PcmFormat f = AudioQueueStreamOutput::formatFor(decoder_.sampleRate(), decoder_.formatFlags());
    const uint64_t perSecond = uint64_t(f.rate) * f.channels * f.bits / 8;
    return perSecond ? int32_t(uint64_t(bytes) * 1000 / perSecond) : 0;
  }

  void queueBuffer(PcmNode* node) override {
    // The queue copies whole chunks that fit its buffer: a node larger than
    // a buffer would wait at the head for ever, so it goes in buffer-sized
    // pieces, each with its share of the node's time.
    const uint32_t bytes = uint32_t(std::max(node->bytes, 0));
    uint32_t piece = AudioQueueStreamOutput::bufferBytesFor(decoder_.sampleRate(), decoder_.formatFlags());
    const uint32_t frame = uint32_t(media::format::bytesPerFrame(node->format));
    piece = std::max(piece / frame * frame, frame);
    int32_t timeLeft = node->durationMs;
    for (uint32_t at = 0; at < bytes; at += piece) {
      const uint32_t n = std::min(piece, bytes - at);
      const bool last = at + n >= bytes;
      const int32_t d = last ? timeLeft : int32_t(int64_t(node->durationMs) * n / bytes);
      timeLeft -= d;
      StreamAudioChunk* c = takeChunk(piece);
      std::memcpy(c->data, node->data.data() + at, n);
      c->length = int32_t(n);
      c->book[0] = uint32_t(d);
      c->book[1] = node->endTime - uint32_t(timeLeft);
      stamp(c);
      queueChunk(c);
    }
    decoder_.releaseNode(node);
  }

  // ---- The queue output's side (its device's thread) ----
  uint32_t sampleRate() const override { return decoder_.sampleRate(); }
  uint32_t formatFlags() const override { return decoder_.formatFlags(); }

  StreamAudioChunk* takeChunk(uint32_t capacity) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      for (size_t i = 0; i < pool_.size(); ++i) {
        if (pool_[i]->capacity != capacity) continue;
        StreamAudioChunk* c = pool_[i];
        pool_.erase(pool_.begin() + long(i));
        c->length = 0;
        c->next = nullptr;
        return c;
      }
    }
    StreamAudioChunk* c = newStreamAudioChunk(int32_t(capacity));
    if (c) c->stream = this;
    return c;
  }

  void fillChunk(StreamAudioChunk* chunk) override {
    chunk->length = 0;
    chunk->book[0] = chunk->book[1] = 0;
    // Other formats arrive through queueBuffer. The pull holds the decoder,
    // so a flush on the stream's side cannot destroy the node being filled.
    const auto pull = decoder_.lockForPull();
    if (!pull.owns_lock()) return;
    // Pull requests (10 or 20 ms each) until the chunk is full.
    uint32_t filled = 0, duration = 0, end = 0;
    while (filled < chunk->capacity) {
      PcmNode* node = decoder_.allocateNode(int32_t(chunk->capacity - filled));
      const int32_t frames = decoder_.fillNodeFromJitter(node);
      const uint32_t n = frames > 0 ? std::min(uint32_t(std::max(node->bytes, 0)), chunk->capacity - filled) : 0;
      if (n) std::memcpy(chunk->data + filled, node->data.data(), n);
      filled += n;
      duration += uint32_t(std::max(node->durationMs, 0));
      end = node->endTime;
      decoder_.releaseNode(node);
      if (n == 0) break;
    }
    chunk->length = int32_t(filled);
    chunk->book[0] = duration;
    chunk->book[1] = end;
    stamp(chunk);
  }

  void giveBack(StreamAudioChunk* chunk) override {
    bool counted;
    int32_t duration = int32_t(chunk->book[0]);
    uint32_t end = chunk->book[1];
    {
      std::lock_guard<std::mutex> g(lock_);
      counted = chunk->length > 0 && chunk->word32 == generation_;
      chunk->length = 0;
      chunk->book[0] = chunk->book[1] = 0;
      if (pool_.size() < kPoolLimit) {
        pool_.push_back(chunk);
        chunk = nullptr;
      }
    }
    delete chunk;
    if (counted) decoder_.audioPlayed(duration, end);
  }

 private:
  void copyNode(const PcmNode* node, StreamAudioChunk* c) {
    uint32_t n = std::min(uint32_t(std::max(node->bytes, 0)), c->capacity);
    if (n) std::memcpy(c->data, node->data.data(), n);
    c->length = int32_t(n);
    c->book[0] = uint32_t(node->durationMs);
    c->book[1] = node->endTime;
    stamp(c);
  }

  void stamp(StreamAudioChunk* c) {
    std::lock_guard<std::mutex> g(lock_);
    c->word32 = generation_;
  }

  void queueChunk(StreamAudioChunk* c) {
    bool holding;
    {
      std::lock_guard<std::mutex> g(lock_);
      holding = !held_.empty();
      if (holding) held_.push_back(c);
    }
    // A paused queue refuses chunks; they wait for the resume instead of
    // being lost with their time still counted as buffered.
    if (!holding && !queue_->pushChunk(c)) {
      std::lock_guard<std::mutex> g(lock_);
      held_.push_back(c);
    }
  }

  static constexpr size_t kPoolLimit = 32;

  StreamAudioDecoder& decoder_;
  std::unique_ptr<AudioDevice> device_;
  std::unique_ptr<AudioQueueStreamOutput> queue_;  ///< Replaced only on the decoder's side, after a close.
  bool closed_ = false;                       ///< The decoder's side.
  std::mutex lock_;                           ///< A leaf: guards the three below.
  std::vector<StreamAudioChunk*> pool_;       ///< Free chunks (owned).
  std::vector<StreamAudioChunk*> held_;       ///< Refused while paused, in order (owned).
  uint32_t generation_ = 0;
};

}  // namespace

std::unique_ptr<media::StreamAudioOutput> makeQueueStreamOutput(StreamAudioDecoder& decoder,
                                                                std::unique_ptr<AudioDevice> device) {
  if (!device) return nullptr;
  return std::make_unique<DecoderQueueOutput>(decoder, std::move(device));
}

void installStreamOutputFactory(AudioDeviceMaker makeDevice) {
  if (!makeDevice) {
    media::setStreamOutputFactory(nullptr);
    return;
  }
  media::setStreamOutputFactory([makeDevice](StreamAudioDecoder& d) { return makeQueueStreamOutput(d, makeDevice()); });
}

// A virtual-clock device in its set. It plays whole buffers, as an audio
// device does (the queue output copies whole chunks, which a tick's worth
// of bytes would seldom hold), one whenever the ticks have owed its time.
// It leaves the set before it stops, under the set's lock, so that no
// advance plays it meanwhile.
class VirtualStreamDevices::Device final : public AudioDevice {
 public:
  explicit Device(VirtualStreamDevices& set) : set_(set) {}
  ~Device() override {
    std::lock_guard<std::mutex> g(set_.lock_);
    set_.devices_.erase(std::remove(set_.devices_.begin(), set_.devices_.end(), this), set_.devices_.end());
    pull_ = nullptr;
  }
  bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) override {
    if (format.rate == 0 || format.channels == 0 || format.bits == 0 || bufferBytes == 0) return false;
    std::lock_guard<std::mutex> g(set_.lock_);
    bytesPerMs_ = double(format.rate) * format.channels * format.bits / 8.0 / 1000.0;
    buffer_.assign(bufferBytes, 0);
    pull_ = std::move(pull);
    owedMs_ = 0;
    return true;
  }
  void stop() override {
    std::lock_guard<std::mutex> g(set_.lock_);
    pull_ = nullptr;
  }
  std::vector<std::string> outputPorts() const override { return {}; }
  bool pacedByHost() const override { return true; }
  /// Under the set's lock.
  void advance(double ms) {
    if (!pull_) return;
    owedMs_ += ms;
    const double bufferMs = double(buffer_.size()) / bytesPerMs_;
    while (pull_ && owedMs_ >= bufferMs) {
      uint32_t n = pull_(buffer_.data(), uint32_t(buffer_.size()));
      if (n == 0) break;
      owedMs_ -= double(n) / bytesPerMs_;
    }
  }

 private:
  VirtualStreamDevices& set_;
  PcmPull pull_;                ///< Guarded by the set's lock.
  std::vector<uint8_t> buffer_;
  double bytesPerMs_ = 0;
  double owedMs_ = 0;           ///< Virtual time not yet played.
};

VirtualStreamDevices::~VirtualStreamDevices() = default;

std::unique_ptr<AudioDevice> VirtualStreamDevices::make() {
  auto d = std::make_unique<Device>(*this);
  std::lock_guard<std::mutex> g(lock_);
  devices_.push_back(d.get());
  return d;
}

void VirtualStreamDevices::advance(double ms) {
  std::lock_guard<std::mutex> g(lock_);
  for (Device* d : devices_) d->advance(ms);
}

}  // namespace qz
