#include "media/codecs/StreamAudioDecoder.h"

#include <speex/speex_jitter.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "media/codecs/SoundDecompressor.h"
#include "media/codecs/StreamAudioRegistry.h"
#include "media/codecs/TimeStretch.h"
#include "media/sound/SoftwareMixer.h"
#include "player/Player.h"

namespace qz::media {

namespace {

constexpr uint32_t kEndPayload = 0;

JitterBuffer* jitterOf(void* p) { return static_cast<JitterBuffer*>(p); }

// The 20-byte sound transform a tag of stream id FF FF FF ends with: the
// five percents, each a big-endian 32-bit integer.
SoundTransformRecord readTagTransform(const uint8_t* p) {
  // Bounded (a thousand times each way): the stream's bytes are outside
  // input, and the mix multiplies the percents together.
  auto be = [p](int i) {
    const uint8_t* q = p + 4 * i;
    int32_t v = int32_t(uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]);
    return std::clamp(v, -100000, 100000);
  };
  return SoundTransformRecord{be(0), be(1), be(2), be(3), be(4)};
}

}  // namespace

StreamAudioDecoder::StreamAudioDecoder(std::unique_ptr<StreamAudioOutput> output, std::function<uint32_t()> clock)
    : output_(std::move(output)), clock_(std::move(clock)) {
  block_.format = 0x52;  // Nellymoser 8 kHz, 16-bit, mono
  block_.sampleCount = 256;
  block_.complete = 1;
  replaceJitterBuffer(20);
}

std::unique_ptr<StreamAudioDecoder> StreamAudioDecoder::create(Player* player, const void* owner) {
  // The player's clock (the host's virtual clock headless, so that a run
  // buffers and positions its streams the same every time).
  std::function<uint32_t()> clock = [] {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
  };
  // Played positions are differences of this clock modulo 2^32.
  if (player) clock = [player] { return uint32_t(uint64_t(player->clockMillis())); };
  auto d = std::make_unique<StreamAudioDecoder>(nullptr, std::move(clock));
  d->player_ = player;
  d->owner_ = owner;
  d->output_ = makeStreamOutput(*d);
  streamAudioRegistry().add(d.get());
  d->registered_ = true;
  return d;
}

StreamAudioDecoder::~StreamAudioDecoder() {
  if (registered_) streamAudioRegistry().remove(this);
  flush(true);
  {
    std::lock_guard<std::mutex> j(jitterLock_);
    if (jitter_) jitter_buffer_destroy(jitterOf(jitter_));
    jitter_ = nullptr;
  }
  output_.reset();
}

void StreamAudioDecoder::stopOutput() {
  std::unique_ptr<StreamAudioOutput> gone;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    active_ = false;
    flush(true);
    gone = std::move(output_);
  }
}

void StreamAudioDecoder::setOutput(std::unique_ptr<StreamAudioOutput> output) {
  std::unique_ptr<StreamAudioOutput> gone;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (output_) {
    flush(true);
    gone = std::move(output_);
  }
  output_ = std::move(output);
  active_ = true;
}

bool StreamAudioDecoder::active() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return active_;
}

uint32_t StreamAudioDecoder::sampleRate() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return uint32_t(outputRate());
}

uint32_t StreamAudioDecoder::formatFlags() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return (format::decodedFormat(block_.format) & 3u) | (format::code(block_.format) << 4);
}

bool StreamAudioDecoder::jitterFormat(uint32_t f) const {
  uint32_t c = format::code(f);
  return c == format::kAlaw || c == format::kMulaw || c == format::kSpeex || jitterMode_;
}

bool StreamAudioDecoder::usesJitterBuffer() const { return jitterFormat(block_.format); }

void StreamAudioDecoder::setJitterFlag(bool on) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  jitterMode_ = on;
}

bool StreamAudioDecoder::jitterBufferInUse() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return jitterFormat(block_.format);
}

int32_t StreamAudioDecoder::outputRate() const {
  switch (format::code(block_.format)) {
    case format::kNellymoser16k:
    case format::kSpeex:
      return 16000;
    case format::kNellymoser8k:
    case format::kAlaw:
    case format::kMulaw:
      return 8000;
    default:
      return format::indexRate(block_.format);
  }
}

int32_t StreamAudioDecoder::tagDurationMs() const {
  return int32_t(format::durationMs(block_.format, int32_t(block_.sampleCount)));
}

int32_t StreamAudioDecoder::bufferedMs() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  takePlayed();
  return bufferedMs_;
}

bool StreamAudioDecoder::waiting() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  takePlayed();
  return waiting_;
}

bool StreamAudioDecoder::ended() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return ended_;
}

bool StreamAudioDecoder::hasBufferedAudio() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  takePlayed();
  return !ended_ && bufferedMs_ > 0;
}

int32_t StreamAudioDecoder::currentTime() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  takePlayed();
  if (!ended_ && bufferedMs_ > 0 && output_ && !output_->isPaused() && nodeStarted_) {
    currentTime_ = std::max(nodeStartTime_ + int32_t(clock_() - nodeStartClock_) - output_->heldMs(), 0);
  }
  return currentTime_;
}

void StreamAudioDecoder::replaceJitterBuffer(int32_t step) {
  std::lock_guard<std::mutex> g(jitterLock_);
  if (jitter_) jitter_buffer_destroy(jitterOf(jitter_));
  jitter_ = jitter_buffer_init(step);
}

void StreamAudioDecoder::setFormat(uint8_t header, int32_t payload, const uint8_t* data) {
  block_.format = header;
  block_.sampleCount = uint32_t(streamSamplesPerTag(header, payload, int32_t(block_.sampleCount), data));
  // An AAC frame's length (its decoder decides, and hands on all it has).
  if (format::code(header) == format::kAac) block_.sampleCount = 1024;
}

void StreamAudioDecoder::keepAacConfig(const uint8_t* payload, int32_t length) {
  // A sequence header outlives a flush (the outputs replaced, a format
  // change): a stream plays on with raw frames, and a decoder made for them
  // starts from it.
  if (length >= 3 && format::code(payload[0]) == format::kAac && payload[1] == 0)
    aacConfig_.assign(payload + 1, payload + length);
}

void StreamAudioDecoder::destroyNodes() {
  std::lock_guard<std::mutex> g(nodeLock_);
  while (PcmNode* n = nodes_) {
    nodes_ = n->next;
    if (output_) output_->unregisterNode(n);
    delete n;
  }
}

void StreamAudioDecoder::flush(bool discard) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (output_) output_->flush();
  if (discard) destroyNodes();
  if (output_) output_->close();
  {
    // What played before the flush is no longer buffered.
    std::lock_guard<std::mutex> n(nodeLock_);
    played_.clear();
  }
  decoder_.reset();
  catchUp_.reset();
  bufferedMs_ = 0;
  waiting_ = ended_ = true;
  nodeStartTime_ = currentTime_ = 0;
  nodeStarted_ = false;
  {
    std::lock_guard<std::mutex> j(jitterLock_);
    if (jitter_) jitter_buffer_reset(jitterOf(jitter_));
  }
  playOffset_ = insertionLeft_ = misses_ = 0;
  drainPending_ = false;
  jitterPackets_.clear();
}

PcmNode* StreamAudioDecoder::allocateNode(int32_t capacity) {
  std::lock_guard<std::mutex> g(nodeLock_);
  for (PcmNode** link = &nodes_; *link; link = &(*link)->next) {
    PcmNode* n = *link;
    if (!n->free) continue;
    if (n->capacity == capacity) {
      n->free = false;
      n->playing = false;
      n->bytes = n->durationMs = 0;
      n->endTime = 0;
      return n;
    }
    // The first free node is of another size: it goes.
    *link = n->next;
    if (output_) output_->unregisterNode(n);
    delete n;
    break;
  }
  auto* n = new PcmNode;
  n->owner = this;
  n->capacity = capacity;
  n->data.resize(size_t(std::max(capacity, 0)));
  n->free = false;
  n->next = nodes_;
  nodes_ = n;
  if (output_) output_->registerNode(n);
  return n;
}

void StreamAudioDecoder::nodeDone(PcmNode* node) {
  int32_t d;
  uint32_t end;
  {
    std::lock_guard<std::mutex> n(nodeLock_);
    d = node->durationMs;
    end = node->endTime;
    node->playing = false;
    node->free = true;
  }
  audioPlayed(d, end);
}

std::unique_lock<std::recursive_mutex> StreamAudioDecoder::lockForPull() {
  std::unique_lock<std::recursive_mutex> g(lock_, std::try_to_lock);
  if (g.owns_lock() && !(decoder_ && usesJitterBuffer())) g.unlock();
  return g;
}

void StreamAudioDecoder::releaseNode(PcmNode* node) {
  std::lock_guard<std::mutex> n(nodeLock_);
  node->playing = false;
  node->free = true;
}

void StreamAudioDecoder::audioPlayed(int32_t durationMs, uint32_t endTime) {
  Played p{durationMs, endTime, clock_()};
  std::unique_lock<std::recursive_mutex> g(lock_, std::try_to_lock);
  if (g.owns_lock()) {
    takePlayed();
    applyPlayed(p);
    return;
  }
  std::lock_guard<std::mutex> n(nodeLock_);
  played_.push_back(p);
}

void StreamAudioDecoder::takePlayed() {
  std::vector<Played> due;
  {
    std::lock_guard<std::mutex> n(nodeLock_);
    if (played_.empty()) return;
    due.swap(played_);
  }
  for (const Played& p : due) applyPlayed(p);
}

void StreamAudioDecoder::applyPlayed(const Played& p) {
  bufferedMs_ -= p.durationMs;
  nodeStartTime_ = currentTime_ = int32_t(p.endTime);
  nodeStartClock_ = p.clock;
  nodeStarted_ = true;
  if (bufferedMs_ <= 0 && !usesJitterBuffer()) {
    waiting_ = true;
    nodeStartTime_ = 0;
  }
}

void StreamAudioDecoder::applyTransform(PcmNode* node, const SoundTransformRecord* transform) {
  // The tag's own or the given transform, else the display chain's; then the player's.
  SoundTransformRecord t = transform ? *transform
                           : ownerTransform_ ? ownerTransform_->nestedTransform()
                                             : SoundTransformRecord{};
  if (player_) t = SoftwareMixer::compose(player_->globalSoundTransform(), t);
  if (t == SoundTransformRecord{}) return;
  int32_t frames = node->bytes / format::bytesPerFrame(node->format);
  if (format::isSixteenBit(node->format)) {
    SoftwareMixer::applyTransform(node->format, reinterpret_cast<int16_t*>(node->data.data()), frames, t);
    return;
  }
  // 8-bit PCM stays 8-bit in its node: transformed as 16-bit samples and put back.
  const int32_t count = frames * (format::isStereo(node->format) ? 2 : 1);
  std::vector<int16_t> wide(size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) wide[size_t(i)] = int16_t((int32_t(node->data[size_t(i)]) - 128) * 256);
  SoftwareMixer::applyTransform(node->format | format::kSixteenBit, wide.data(), frames, t);
  for (int32_t i = 0; i < count; ++i) node->data[size_t(i)] = uint8_t((wide[size_t(i)] >> 8) + 128);
}

int32_t StreamAudioDecoder::pushTag(const StreamAudioTag& tag, const SoundTransformRecord* transform) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  takePlayed();
  const int32_t size = int32_t(std::min<size_t>(tag.payload.size(), INT_MAX));
  if (!active_) {
    if (size > 0) setFormat(tag.payload[0], size - 1, tag.payload.data() + 1);
    keepAacConfig(tag.payload.data(), tag.streamId == 0xFFFFFF && size > 20 ? size - 20 : size);
    return tagDurationMs();
  }
  // 1. and 2.
  ended_ = size == int32_t(kEndPayload);
  if (ended_) {
    drainAtEnd();
    dropBudgetMs_ = 0;
    timing_.close();
    if (waiting_ && bufferedMs_ > 0) {
      waiting_ = false;
      if (output_) output_->resume();
    }
    catchUp_.reset();
    return 0;
  }
  drainPending_ = false;  // the stream goes on: its decoder keeps what it holds
  const uint8_t* payload = tag.payload.data();
  int32_t length = size;
  SoundTransformRecord own;
  const SoundTransformRecord* tagTransform = transform;
  if (tag.streamId == 0xFFFFFF && length > 20) {
    own = readTagTransform(payload + length - 20);
    tagTransform = &own;
    length -= 20;
  }
  uint8_t header = payload[0];
  int32_t shift = format::rateShift(header);
  int32_t samples = streamSamplesPerTag(header, length - 1, int32_t(block_.sampleCount), payload + 1);
  int32_t durationMs = int32_t(format::durationMs(header, samples));
  // 3. Far behind: tags go until the budget is spent.
  if (dropBudgetMs_ >= 1) {
    dropBudgetMs_ -= durationMs;
    return samples << shift;
  }
  // 4. Too much buffered (not for jitter formats): drop, and set the budget.
  if (bufferedMs_ >= AudioStreamTiming::kMaximumMs && !jitterFormat(header)) {
    dropBudgetMs_ = AudioStreamTiming::kMaximumMs - timing_.estimate() - durationMs;
    return samples << shift;
  }
  // 5.1.
  if (waiting_ && !jitterFormat(header) && output_ && !output_->isPaused()) output_->pause();
  // 5.2. Telephony made PCM.
  TranscodedTag pcm;
  std::vector<uint8_t> transcoded;
  if (transcodeOff_) {
    pcm = transcodeTelephonyTag(header, payload + 1, length - 1);
    if (pcm.ok) {
      transcoded.resize(1 + pcm.samples.size() * 2);
      transcoded[0] = pcm.header;
      if (!pcm.samples.empty()) std::memcpy(transcoded.data() + 1, pcm.samples.data(), pcm.samples.size() * 2);
      payload = transcoded.data();
      length = int32_t(transcoded.size());
      header = pcm.header;
    }
  }
  // AAC decodes to 44.1 kHz 16-bit stereo whatever the header's low bits say.
  if (format::code(header) == format::kAac) header = uint8_t((header & 0xF0) | format::kOutput44Stereo16);
  keepAacConfig(payload, length);
  // 5.3.
  if (header == block_.format) {
    block_.sampleCount = uint32_t(streamSamplesPerTag(header, length - 1, int32_t(block_.sampleCount), payload + 1));
  } else if (!((header == 0x0B || header == 0x0F) && length - 1 == 4)) {
    const bool wasSpeex = format::code(block_.format) == format::kSpeex;
    const bool wasG711 = format::code(block_.format) == format::kAlaw || format::code(block_.format) == format::kMulaw;
    const bool isSpeex = format::code(header) == format::kSpeex;
    const bool isG711 = format::code(header) == format::kAlaw || format::code(header) == format::kMulaw;
    flush(true);
    ended_ = false;
    if ((wasSpeex && isG711) || (wasG711 && isSpeex)) replaceJitterBuffer(isSpeex ? 10 : 20);
    setFormat(header, length - 1, payload + 1);
    timing_.restart();
    catchUp_.reset();
  } else {
    return int32_t(block_.sampleCount) << shift;  // a 4-byte PCM tag of these headers is ignored
  }
  shift = format::rateShift(block_.format);
  // 5.4.
  timing_.arrival(tag.timestamp, tagDurationMs(), clock_());
  // 5.5.
  if (!output_ || !output_->open()) {
    transcodeOff_ = false;
    dropBudgetMs_ = 0;
    ended_ = true;
    timing_.close();
    return int32_t(block_.sampleCount) << shift;
  }
  // 5.6.
  blockBytes_.assign(payload + 1, payload + length);
  block_.data = blockBytes_.empty() ? nullptr : blockBytes_.data();
  block_.length = int32_t(blockBytes_.size());
  if (!decoder_) {
    if (format::code(block_.format) == format::kAac) {
      decoder_ = createAacDecompressor();
      // A raw frame first: the kept sequence header configures the decoder.
      if (!aacConfig_.empty() && block_.length > 0 && blockBytes_[0] != 0) {
        SoundBlock config = block_;
        config.data = aacConfig_.data();
        config.length = int32_t(aacConfig_.size());
        decoder_->setup(&config, true, true);
      }
      // The packet itself is decoded below (set up twice, a frame would be decoded twice).
    } else {
      decoder_ = createSoundDecompressor(block_.format & 0xfff0u);
      if (decoder_) decoder_->setup(&block_, true, true);
    }
  }
  if (!decoder_) return int32_t(block_.sampleCount) << shift;
  // 5.7. Jitter formats wait in the jitter buffer for the output's pull.
  if (usesJitterBuffer()) {
    // An AAC sequence header is no sound: it configures the decoder now.
    // In the jitter buffer it would take the time of the first frame, which
    // shares its timestamp, and that frame would be dropped.
    if (format::code(block_.format) == format::kAac && block_.length > 0 && blockBytes_[0] == 0) {
      decoder_->setup(&block_, false, true);
      if (output_->isPaused()) output_->resume();
      waiting_ = false;
      return int32_t(block_.sampleCount) << shift;
    }
    {
      std::lock_guard<std::mutex> j(jitterLock_);
      JitterBufferPacket packet{};
      jitterPackets_.push_back(blockBytes_);
      packet.data = reinterpret_cast<char*>(jitterPackets_.back().data());
      packet.len = spx_uint32_t(jitterPackets_.back().size());
      packet.timestamp = tag.timestamp;
      packet.span = spx_uint32_t(jitterSpanMs_);
      jitter_buffer_put(jitterOf(jitter_), &packet);  // copies the bytes
      jitterPackets_.clear();
    }
    if (output_->isPaused()) output_->resume();
    waiting_ = false;
    return int32_t(block_.sampleCount) << shift;
  }
  // 5.8.
  decoder_->setup(&block_, false, true);
  decodeTag(tag.timestamp, tagTransform);
  // 6.
  return int32_t(block_.sampleCount) << shift;
}

void StreamAudioDecoder::drainAtEnd() {
  // Only AAC's decoder holds frames past its last packet (its rate
  // conversion's delay): an end gives them up. A jitter format's packets
  // may still wait in the jitter buffer: its pull drains once they are out.
  if (!decoder_ || !output_ || format::code(block_.format) != format::kAac) return;
  if (usesJitterBuffer()) {
    drainPending_ = true;
    return;
  }
  blockBytes_.clear();
  block_.data = nullptr;
  block_.length = 0;
  block_.complete = 1;
  decoder_->setup(&block_, false, false);
  decodeTag(lastEndTime_, nullptr);
}

void StreamAudioDecoder::decodeTag(uint32_t timestamp, const SoundTransformRecord* transform) {
  // MP3 and AAC: every frame the packet gave.
  if (format::code(block_.format) == format::kMp3 || format::code(block_.format) == format::kAac) {
    while (decodeNode(timestamp, transform) > 0) {
    }
    return;
  }
  decodeNode(timestamp, transform);
}

int32_t StreamAudioDecoder::decodeNode(uint32_t timestamp, const SoundTransformRecord* transform) {
  const uint32_t outFormat = format::decodedFormat(block_.format);
  const int bpf = format::bytesPerFrame(outFormat);
  const int32_t perTag = int32_t(std::min<uint32_t>(block_.sampleCount, 1 << 20));
  // 1.
  PcmNode* node = allocateNode(perTag * bpf + 2960);
  node->format = outFormat;
  int32_t frames = perTag > 0 ? decoder_->decompress(node->data.data(), perTag) : 0;
  if (frames <= 0) {
    node->free = true;
    return 0;
  }
  // 2. and 3. Over-buffered: the catch-up engine plays the node faster. Its
  // engines work on 16-bit samples: an 8-bit PCM stream is left to the drops.
  const int32_t estimate = timing_.estimate();
  const bool stereo = format::isStereo(outFormat);
  const bool wide = format::isSixteenBit(outFormat);
  if (wide && bufferedMs_ > estimate * 6 / 5) {
    int32_t over = bufferedMs_ - estimate;
    int32_t interval = over > 1200 ? 16 : over > 600 ? 32 : over > 300 ? 64 : 128;
    if (!catchUp_) {
      if (stereo) {
        catchUp_ = std::make_unique<SampleDropper>();
      } else {
        catchUp_ = std::make_unique<StretchCatchUp>();
      }
    }
    frames = catchUp_->processSamples(reinterpret_cast<int16_t*>(node->data.data()), frames, interval,
                                      node->capacity, outFormat);
  } else if (wide && catchUp_) {
    int32_t before = frames;
    frames = catchUp_->processSamples(reinterpret_cast<int16_t*>(node->data.data()), frames, 0, node->capacity,
                                      outFormat);
    (void)before;
  }
  frames = std::max(frames, 0);
  // 4.
  int32_t d = int32_t(format::durationMs(block_.format, frames));
  node->bytes = frames * bpf;
  node->durationMs = d;
  node->endTime = timestamp + uint32_t(d);
  lastEndTime_ = node->endTime;
  bufferedMs_ += d;
  // 5.
  applyTransform(node, transform);
  // 6. Frames of less than a millisecond (the drained end of a rate
  // conversion) are sound too.
  if (node->bytes > 0) {
    node->playing = true;
    output_->queueBuffer(node);
  } else {
    node->free = true;
  }
  // 7.
  if (waiting_ && bufferedMs_ >= estimate) {
    output_->resume();
    waiting_ = false;
  }
  return frames;
}

int32_t StreamAudioDecoder::fillNodeFromJitter(PcmNode* node) {
  // The output's thread: it never waits for the stream's side (which may be
  // stopping this very output).
  std::unique_lock<std::recursive_mutex> g(lock_, std::try_to_lock);
  if (!g.owns_lock()) return 0;
  takePlayed();
  if (!decoder_ || !node) return -1;
  const uint32_t code = format::code(block_.format);
  int32_t request;
  if (code == format::kAlaw || code == format::kMulaw) {
    request = 80;
  } else if (code == format::kSpeex) {
    request = 320;
  } else if (code == format::kMp3 || code == 10) {
    request = outputRate() / 50;
  } else {
    request = int32_t(block_.sampleCount);
  }
  const uint32_t outFormat = format::decodedFormat(block_.format);
  const int bpf = format::bytesPerFrame(outFormat);
  if (node->capacity < request * bpf) return -1;
  node->format = outFormat;
  const int32_t requestMs = int32_t(format::durationMs(block_.format, request));
  // The decoder first delivers what it still holds. Set up without data,
  // not as the end: AAC's rate conversion would give up its delay each time.
  block_.data = nullptr;
  block_.length = 0;
  block_.complete = 0;
  decoder_->setup(&block_, false, false);
  block_.complete = 1;
  int32_t frames = decoder_->decompress(node->data.data(), request);
  std::lock_guard<std::mutex> j(jitterLock_);
  JitterBuffer* jb = jitterOf(jitter_);
  if (frames > 0) {
    jitter_buffer_tick(jb);
    // By what was delivered: the rest of an AAC packet is a few ms, not a
    // request's 20, and the play offset becomes the packets' span.
    playOffset_ += int32_t(format::durationMs(block_.format, frames));
  } else {
    if (playOffset_ > 0) jitterSpanMs_ = playOffset_;
    if (insertionLeft_ > 0) {
      frames = misses_ < 5 ? decoder_->conceal(node->data.data(), request) : 0;
      insertionLeft_ -= requestMs;
    } else {
      std::vector<char> bytes(4096);
      JitterBufferPacket packet{};
      packet.data = bytes.data();
      packet.len = spx_uint32_t(bytes.size());
      spx_int32_t offset = 0;
      int r = jitter_buffer_get(jb, &packet, jitterSpanMs_, &offset);
      if (r == JITTER_BUFFER_OK) {
        blockBytes_.assign(bytes.begin(), bytes.begin() + long(packet.len));
        block_.data = blockBytes_.data();
        block_.length = int32_t(blockBytes_.size());
        decoder_->setup(&block_, false, false);
        frames = decoder_->decompress(node->data.data(), request);
        lastTimestamp_ = packet.timestamp;
        misses_ = 0;
        playOffset_ = requestMs;
      } else if (r == JITTER_BUFFER_MISSING) {
        frames = misses_ < 5 ? decoder_->conceal(node->data.data(), request) : 0;
        ++misses_;
      } else if (r == JITTER_BUFFER_INSERTION) {
        frames = decoder_->conceal(node->data.data(), request);
        insertionLeft_ = int32_t(packet.span) - requestMs;
      } else {
        frames = 0;
      }
      if (r != JITTER_BUFFER_OK && drainPending_) {
        // After the end, once the jitter buffer has no packet left: what the
        // decoder still holds, instead of concealment.
        drainPending_ = false;
        block_.data = nullptr;
        block_.length = 0;
        decoder_->setup(&block_, false, false);
        frames = decoder_->decompress(node->data.data(), request);
      }
      if (decoder_->activity() <= 29) {
        JitterBufferPacket p{};
        jitter_buffer_update_delay(jb, &p, nullptr);
      }
      jitter_buffer_tick(jb);
    }
  }
  if (frames <= 0) {
    // Silence for the request.
    std::memset(node->data.data(), 0, size_t(request * bpf));
    frames = request;
  }
  int32_t d = int32_t(format::durationMs(block_.format, frames));
  node->bytes = frames * bpf;
  node->durationMs = d;
  node->endTime = lastTimestamp_ + uint32_t(playOffset_);
  bufferedMs_ += d;
  applyTransform(node, nullptr);
  return frames;
}

}  // namespace qz::media
