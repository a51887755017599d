/*
 * Plays PCM through devices that ask for their bytes: start() hands a device a pull function, and
 * the device calls it for each buffer. The null device pulls from its own thread in real time, the
 * virtual-clock device when advance() is called, and the WAV device when pump() is called.
 * AudioQueueStreamOutput supplies such a pull from a queue of decoded chunks that its owner fills
 * and takes back. Beside this, one process-wide session state decides between speaker and other
 * routes and passes interruptions to registered outputs. Its lock is taken inside the pull, so a
 * device must be stopped without holding it.
 */
#include "host/ios/AudioOutput.h"

#include "platform/audiotoolbox/AudioQueue.h"
#include "platform/avfoundation/AudioSession.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "media/sound/IosAudioOutput.h"
#include "memory/heap/PageHeap.h"
#include "memory/heap/PlatformServices.h"

namespace qz {

// A negative capacity is reported to the page heap, if there is one, and gives null. The data
// block is one byte longer than the recorded capacity.
StreamAudioChunk* newStreamAudioChunk(int32_t capacity) {
  if (capacity < 0) {
    if (PageHeap* heap = PageHeap::instance()) heap->abortTooLargeAllocation();
    return nullptr;
  }
  auto* chunk = new StreamAudioChunk;
  chunk->capacity = uint32_t(capacity);
  chunk->data = new uint8_t[size_t(capacity) + 1];
  return chunk;
}

// ---- Null device ---------------------------------------------------------------------------------

namespace {

// Pulls and discards audio at playing speed from a worker thread, so a stream advances as if it
// were heard.
class NullAudioDevice final : public AudioDevice {
 public:
  // The worker uses this object's members, so it must be joined before they are destroyed.
  ~NullAudioDevice() override { stop(); }
  bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) override {
    // An earlier worker must be joined before thread_ is assigned again; assigning over a joinable
    // thread ends the process.
    stop();
    // 44100 Hz, two channels and 16 bits give 176400 bytes per second.
    uint32_t bytesPerSecond = format.rate * format.channels * format.bits / 8;
    if (bytesPerSecond == 0 || bufferBytes == 0) return false;
    stopping_ = false;
    thread_ = std::thread([this, bytesPerSecond, bufferBytes, pull = std::move(pull)] {
      std::vector<uint8_t> buffer(bufferBytes);
      auto due = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> lock(mutex_);
      while (!stopping_) {
        // The pull runs unlocked, so stop() can raise the flag meanwhile; its join still waits for
        // the pull to return.
        lock.unlock();
        uint32_t n = pull(buffer.data(), bufferBytes);
        lock.lock();
        // Zero bytes mean the stream has ended, and so does the worker.
        if (n == 0) break;
        // The bytes take their playing time: the stream is consumed at the
        // rate a device would play it.
        due += std::chrono::microseconds(uint64_t(n) * 1000000u / bytesPerSecond);
        // due is an absolute time, so time spent in the pull shortens the wait instead of adding
        // to it. 17640 bytes at 176400 per second move it on by 100 ms. stop() ends the wait
        // early.
        wake_.wait_until(lock, due, [this] { return stopping_; });
      }
    });
    return true;
  }
  // Does nothing harmful when no worker runs. It must not be called from inside the pull, since
  // the worker would then join itself.
  void stop() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // Joined after the lock is released, because the worker needs the lock to see the flag and
    // leave.
    if (thread_.joinable()) thread_.join();
  }
  // With no ports named, publishAudioRoute() leaves the session's route as it is.
  std::vector<std::string> outputPorts() const override { return {}; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

// Appends the low bytes, lowest first: 0x1234 in two bytes becomes 0x34, 0x12.
void putLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::unique_ptr<AudioDevice> makeNullAudioDevice() { return std::make_unique<NullAudioDevice>(); }

// ---- Virtual-clock device ------------------------------------------------------------------------

bool VirtualClockAudioDevice::start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) {
  // A refused format leaves the earlier pull and format in place.
  if (format.rate == 0 || format.channels == 0 || format.bits == 0 || bufferBytes == 0) return false;
  format_ = format;
  bufferBytes_ = bufferBytes;
  pull_ = std::move(pull);
  carry_ = 0;
  scratch_.assign(bufferBytes, 0);
  return true;
}

void VirtualClockAudioDevice::stop() { pull_ = nullptr; }

void VirtualClockAudioDevice::advance(double ms) {
  if (!pull_ || ms <= 0) return;
  // The fraction of a frame is carried over, so short steps lose no time: 10 ms at 22050 Hz is
  // 220.5 frames, giving 220 now and 221 on the next step.
  double frames = carry_ + ms * format_.rate / 1000.0;
  uint64_t whole = uint64_t(frames);
  carry_ = frames - double(whole);
  uint32_t frameBytes = format_.channels * format_.bits / 8;
  uint64_t bytes = whole * frameBytes;
  while (bytes > 0 && pull_) {
    // Never asks for more than bufferBytes_, which is the size of scratch_.
    uint32_t n = pull_(scratch_.data(), uint32_t(std::min<uint64_t>(bytes, bufferBytes_)));
    // An empty pull ends this step, and the rest of its bytes are not owed later. The pull is
    // kept, so the next step asks again.
    if (n == 0) break;
    if (tap_) tap_(format_, scratch_.data(), n);
    // The minimum keeps the unsigned count from wrapping if the pull reports more than was asked.
    bytes -= std::min<uint64_t>(bytes, n);
    framesPlayed_ += n / frameBytes;
  }
}

namespace {

// Lets the platform's audio queue drive an AudioDevice by forwarding each call. It does not own
// the device, which must outlive it.
class HostPcmOutput final : public platform::PcmOutputDevice {
 public:
  explicit HostPcmOutput(AudioDevice* device) : device_(device) {}
  bool start(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t bufferBytes, Pull pull) override {
    return device_->start(PcmFormat{rate, channels, bits}, bufferBytes, std::move(pull));
  }
  void stop() override { device_->stop(); }
  bool pacedByHost() const override { return device_->pacedByHost(); }
  uint32_t bufferedBytes() const override { return device_->bufferedBytes(); }

 private:
  AudioDevice* device_;
};

}  // namespace

std::unique_ptr<platform::PcmOutputDevice> makePcmOutputDevice(AudioDevice* device) {
  if (!device) return nullptr;
  return std::make_unique<HostPcmOutput>(device);
}

// ---- WAV device ----------------------------------------------------------------------------------

bool WavAudioDevice::start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) {
  // Only records the settings; no audio is pulled until pump() is called.
  format_ = format;
  bufferBytes_ = bufferBytes;
  pull_ = std::move(pull);
  started_ = true;
  return true;
}

// Pulls up to the given number of buffers and returns the bytes gathered. It does nothing before
// start() or after stop().
uint64_t WavAudioDevice::pump(int buffers) {
  uint64_t total = 0;
  std::vector<uint8_t> buffer(bufferBytes_);
  for (int i = 0; started_ && i < buffers; ++i) {
    uint32_t n = pull_(buffer.data(), bufferBytes_);
    // Recorded before the test for zero, so the pull that ended the stream appears in the list
    // too.
    sizes_.push_back(n);
    if (n == 0) break;
    data_.insert(data_.end(), buffer.begin(), buffer.begin() + n);
    total += n;
  }
  return total;
}

// Writes the whole file at once, when the data size the header needs is known. A second call
// returns early and does not write again.
void WavAudioDevice::stop() {
  if (!started_) return;
  started_ = false;
  pull_ = nullptr;
  std::vector<uint8_t> out;
  // Bytes per frame: two channels of 16 bits give 4.
  uint32_t blockAlign = format_.channels * format_.bits / 8;
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, plus the samples.
  putLe(out, uint32_t(36 + data_.size()), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // Length of the format fields that follow, up to the bits per sample.
  putLe(out, 16, 4);
  putLe(out, 1, 2);  // PCM
  putLe(out, format_.channels, 2);
  putLe(out, format_.rate, 4);
  putLe(out, format_.rate * blockAlign, 4);
  putLe(out, blockAlign, 2);
  putLe(out, format_.bits, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe(out, uint32_t(data_.size()), 4);
  out.insert(out.end(), data_.begin(), data_.end());
  if (FILE* f = std::fopen(path_.c_str(), "wb")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
}

// ---- Session -------------------------------------------------------------------------------------

AudioSessionState& audioSession() {
  // Built on first use and shared by the whole process.
  static AudioSessionState state;
  return state;
}

namespace {

// The function and its data together identify a registration.
struct ListenerEntry {
  InterruptionListener fn;
  void* data;
};

std::mutex& listenerLock() {
  static std::mutex m;
  return m;
}

std::vector<ListenerEntry>& listeners() {
  static std::vector<ListenerEntry> list;
  return list;
}

}  // namespace

namespace {
std::mutex& sessionSetUpLock() {
  static std::mutex m;
  return m;
}
std::atomic<bool> gRouteListener{false};
}  // namespace

void initializeAudioSession() {
  // The set-up runs whole on one thread; a second caller waits and sees it done.
  std::lock_guard<std::mutex> g(sessionSetUpLock());
  AudioSessionState& s = audioSession();
  // 1.
  if (s.sessionInitialised.load()) return;
  // 2.
  std::fprintf(stderr, "InitializeAudioSession\n");
  platform::AudioSession& session = platform::AudioSession::shared();
  // 3.
  (void)session.setCategory(platform::SessionCategory::Playback);
  // 4. and 5.
  int32_t r = session.initialize();
  // Already initialised counts as success. On another error the flag stays false, so the next call
  // tries the set-up again.
  if (r != 0 && r != platform::kSessionAlreadyInitialised) return;
  s.sessionInitialised.store(true);
  // 6.
  if (isHeadphoneRouteActive()) s.headphonesConnected.store(true);
  // 7.
  setAudioSessionCategory(platform::SessionCategory::PlayAndRecord);
  // This last request decides the category the session is left in, unless a microphone is
  // recording.
  setAudioSessionCategory(platform::SessionCategory::Playback);
}

// The result is not a success flag: false means that applyOutputRouteOverride() was run, true that
// it was not.
bool setAudioSessionCategory(platform::SessionCategory category, double systemVersion) {
  using platform::SessionCategory;
  platform::AudioSession& session = platform::AudioSession::shared();
  // 1. A recording microphone keeps the category; only the route follows.
  if (audioSession().activeMicrophoneQueues.load() > 0) {
    applyOutputRouteOverride();
    return false;
  }
  // 2.
  if (!session.setCategory(category)) return true;
  // 3.
  bool playing = category == SessionCategory::PlayAndRecord || category == SessionCategory::Playback;
  // Playback is finished once the speaker options are accepted. PlayAndRecord goes on to the
  // Bluetooth requests either way.
  if (playing && session.setCategory(category, platform::kMixWithOthers | platform::kDefaultToSpeaker) &&
      category != SessionCategory::PlayAndRecord) {
    return true;
  }
  // 4.
  bool bluetooth = session.setCategory(category, platform::kMixWithOthers | platform::kAllowBluetooth);
  // 5.
  if (systemVersion >= 10) {
    // From version 10 on, this A2DP request decides; the outcome of the plain Bluetooth request
    // counts only below that.
    if (session.setCategory(category, platform::kMixWithOthers | platform::kAllowBluetoothA2DP)) return true;
  } else if (bluetooth) {
    return true;
  }
  // 6.
  applyOutputRouteOverride();
  return false;
}

// Only decides, and changes nothing: 0 leaves the route alone, 1 removes the override, 2 forces
// the speaker. speaker tells whether sound goes to the speaker now.
int outputRouteOverride(bool speaker) {
  AudioSessionState& s = audioSession();
  bool speakerphone = s.useSpeakerphoneForVoice.load();
  // Rule A: off the speaker unless the speakerphone is wanted; rule B: onto it.
  auto ruleA = [&] { return speaker && !speakerphone ? 1 : 0; };
  auto ruleB = [&] { return !speaker ? 2 : 0; };
  switch (s.audioPlaybackMode.load()) {
    case 0:
    case 2:
      // In these modes the route is touched only while a microphone records. With headphones
      // connected, sound on the speaker gives 1 unless the speakerphone is wanted; without
      // headphones, sound elsewhere gives 2.
      if (s.activeMicrophoneQueues.load() < 1) return 0;
      return s.headphonesConnected.load() ? ruleA() : ruleB();
    case 1:
      // Here the speakerphone setting decides alone: wanted and not yet on the speaker gives 2,
      // unwanted but on the speaker gives 1.
      return speakerphone ? ruleB() : ruleA();
    default:
      return 0;
  }
}

void applyOutputRouteOverride() {
  platform::AudioSession& session = platform::AudioSession::shared();
  std::vector<platform::AudioPort> route = session.outputs();
  // Only the first port counts, and an empty route is taken as not on the speaker.
  bool speaker = !route.empty() && route.front().type == "Speaker";
  switch (outputRouteOverride(speaker)) {
    case 1: session.overrideOutputPort(platform::kOverrideNone); break;
    case 2: session.overrideOutputPort(platform::kOverrideSpeaker); break;
    default: break;
  }
}

// Looks at all ports of the route, not just the first.
bool isHeadphoneRouteActive() {
  for (const platform::AudioPort& p : platform::AudioSession::shared().outputs()) {
    if (p.type == "Headphones") return true;
  }
  return false;
}

std::vector<std::string> listAudioOutputPorts() {
  std::vector<std::string> names;
  for (const platform::AudioPort& p : platform::AudioSession::shared().outputs()) names.push_back(p.name);
  return names;
}

// Each port name of the device is entered as a "Speaker" port. A device that names none leaves the
// session's route unchanged.
void publishAudioRoute(const AudioDevice& device) {
  std::vector<platform::AudioPort> route;
  for (const std::string& name : device.outputPorts()) route.push_back({"Speaker", name});
  if (!route.empty()) platform::AudioSession::shared().setOutputs(std::move(route));
}

// NOTE: this device's one route never changes on its own: the listener is
// the record that route changes are wanted; onAudioRouteChange is its call.
void installRouteChangeListener() { gRouteListener.store(true); }
bool routeChangeListenerInstalled() { return gRouteListener.load(); }

// Reason 1 marks headphones as connected and 2 as gone; other reasons leave the route alone. The
// flag is stored before the override is applied, because the decision reads it.
void onAudioRouteChange(int reason) {
  if (reason == 1) {
    audioSession().headphonesConnected.store(true);
  } else if (reason == 2) {
    audioSession().headphonesConnected.store(false);
  } else {
    return;
  }
  applyOutputRouteOverride();
}

// Takes the set-up lock, so it cannot cut into a running initializeAudioSession(), and makes the
// next call do the full set-up again. Interruption listeners stay registered.
void resetAudioSession() {
  std::lock_guard<std::mutex> g(sessionSetUpLock());
  AudioSessionState& s = audioSession();
  s.sessionInitialised.store(false);
  s.headphonesConnected.store(false);
  s.audioPlaybackMode.store(0);
  s.useSpeakerphoneForVoice.store(false);
  s.activeMicrophoneQueues.store(0);
  gRouteListener.store(false);
  platform::AudioSession::shared().reset();
}

// The same pair added twice is stored twice and called twice.
void addInterruptionListener(InterruptionListener fn, void* clientData) {
  std::lock_guard<std::mutex> g(listenerLock());
  listeners().push_back({fn, clientData});
}

// Removes the first matching entry only; an unknown pair is ignored.
void removeInterruptionListener(InterruptionListener fn, void* clientData) {
  std::lock_guard<std::mutex> g(listenerLock());
  auto& list = listeners();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->fn == fn && it->data == clientData) {
      list.erase(it);
      return;
    }
  }
}

void interruptionListenerCallback(uint32_t state) {
  std::vector<ListenerEntry> copy;
  {
    std::lock_guard<std::mutex> g(listenerLock());
    // Listeners are called from a copy with the lock released, because one may remove itself
    // during the call, as shutDown() does, and the lock cannot be taken twice by one thread.
    copy = listeners();
  }
  for (const ListenerEntry& e : copy) e.fn(e.data, state);
}

namespace {

// Gives the media code access to this session. The calls need the qz:: prefix, since the methods
// hide the free functions of the same name and would otherwise call themselves.
class HostAudioSession final : public media::AudioSessionHost {
 public:
  void initializeAudioSession() override { qz::initializeAudioSession(); }
  void installRouteChangeListener() override { qz::installRouteChangeListener(); }
  // Only stored; the route follows when applyOutputRouteOverride() is next run.
  void storePlaybackMode(int32_t mode) override { audioSession().audioPlaybackMode.store(mode); }
  void storeSpeakerphone(bool on) override { audioSession().useSpeakerphoneForVoice.store(on); }
  void setAudioSessionCategory(platform::SessionCategory category) override {
    (void)qz::setAudioSessionCategory(category);
  }
  void applyOutputRouteOverride() override { qz::applyOutputRouteOverride(); }
  // NOTE: the stand-in session stays active through interruptions.
  void reactivateSession() override {}
  void addInterruptionListener(InterruptionHandler fn, void* data) override { qz::addInterruptionListener(fn, data); }
  void removeInterruptionListener(InterruptionHandler fn, void* data) override {
    qz::removeInterruptionListener(fn, data);
  }
};

}  // namespace

void installMediaAudioSession() {
  // Static, so the pointer handed over stays valid after this function returns.
  static HostAudioSession session;
  media::setAudioSessionHost(&session);
}

// ---- Stream output -------------------------------------------------------------------------------

AudioQueueStreamOutput::AudioQueueStreamOutput(StreamAudioSource* owner, AudioDevice* device)
    : owner_(owner), device_(device) {
  // Called for every output, but the set-up is skipped once it has succeeded.
  initializeAudioSession();
}

AudioQueueStreamOutput::~AudioQueueStreamOutput() {
  // Unregistered first, so that no new interruption round finds this object while it closes.
  if (interruptionRegistered_) removeInterruptionListener(&AudioQueueStreamOutput::onInterruption, this);
  close();
}

// Bit 0 selects stereo and bit 1 selects 16-bit samples, so flags of 3 mean both.
PcmFormat AudioQueueStreamOutput::formatFor(uint32_t rate, uint32_t flags) {
  return PcmFormat{rate, (flags & 1) ? 2u : 1u, (flags & 2) ? 16u : 8u};
}

// A buffer holds 40 ms for the speech codecs and 100 ms otherwise. 44100 Hz with flags of 3 is
// 176400 bytes per second, so 17640 bytes; a speech codec at 16000 Hz, mono, 16 bits gets 1280.
uint32_t AudioQueueStreamOutput::bufferBytesFor(uint32_t rate, uint32_t flags) {
  PcmFormat f = formatFor(rate, flags);
  double bytesPerSecond = double(rate) * double(f.bits) * 0.125 * double(f.channels);
  uint32_t codec = (flags >> 4) & 0xFFF;
  bool speech = codec == 112 || codec == 128 || codec == 176;
  return uint32_t(speech ? bytesPerSecond / 100.0 * 4.0 : bytesPerSecond / 10.0);
}

// Returns true on every path, even when the device fails to start; running_ is what tells whether
// it plays. Repeated calls register the listener once.
bool AudioQueueStreamOutput::open() {
  if (!interruptionRegistered_) {
    addInterruptionListener(&AudioQueueStreamOutput::onInterruption, this);
    interruptionRegistered_ = true;
  }
  installRouteChangeListener();
  if (running_.load() || paused_.load() || !active_.load()) return true;
  uint32_t rate = owner_->sampleRate(), flags = owner_->formatFlags();
  bufferBytes_ = bufferBytesFor(rate, flags);
  if (bufferBytes_ == 0) return true;
  // Raised before the start, because the device may pull from another thread before start()
  // returns; taken back on failure.
  running_.store(true);
  if (!device_->start(formatFor(rate, flags), bufferBytes_, [this](uint8_t* b, uint32_t c) { return fill(b, c); })) {
    running_.store(false);
  }
  return true;
}

int32_t AudioQueueStreamOutput::pendingCount() {
  std::lock_guard<std::mutex> g(lock_);
  return pendingCount_;
}

// While paused the chunk is refused and stays with the caller. Otherwise the queue holds it until
// fill() or closeLocked() gives it back to the owner.
bool AudioQueueStreamOutput::pushChunk(StreamAudioChunk* chunk) {
  if (paused_.load()) return false;
  std::lock_guard<std::mutex> g(lock_);
  chunk->next = nullptr;
  // Walking the links themselves lets an empty queue and a filled one be appended to alike, in
  // playing order.
  StreamAudioChunk** tail = &pending_;
  while (*tail) tail = &(*tail)->next;
  *tail = chunk;
  ++pendingCount_;
  return true;
}

// The device's pull: copies waiting chunks into the buffer, then tops the queue up. The owner's
// methods are called with lock_ held, so they must not call back into pushChunk(), pendingCount()
// or close().
uint32_t AudioQueueStreamOutput::fill(uint8_t* buffer, uint32_t capacity) {
  std::lock_guard<std::mutex> g(lock_);
  // Zero tells the device that the stream is over, which is why pauses and gaps below return
  // zeroed bytes instead.
  if (!active_.load()) return 0;
  if (capacity > bufferBytes_) capacity = bufferBytes_;
  uint32_t size = 0;
  bool refill = false;
  if (paused_.load()) {
    // Waiting chunks are kept for when play resumes.
    std::memset(buffer, 0, capacity);
    size = capacity;
  } else {
    // Whole chunks only, while they fit.
    while (pending_ && pending_->length >= 0 && uint32_t(pending_->length) <= capacity - size) {
      StreamAudioChunk* c = pending_;
      pending_ = c->next;
      --pendingCount_;
      std::memcpy(buffer + size, c->data, size_t(c->length));
      size += uint32_t(c->length);
      // The bytes are copied by now, so the owner may use the chunk again.
      owner_->giveBack(c);
    }
    // Nothing was copied, so half a buffer of zero bytes keeps the device asking and brings the
    // next try sooner than a full one would.
    if (size == 0) {
      size = capacity / 2;
      std::memset(buffer, 0, size);
    }
  }
  // Counted after the copying above, so four waiting chunks become six at most. This runs while
  // paused too.
  refill = pendingCount_ <= 4;
  // Keep a few decoded chunks ahead of the device: two more whenever four
  // or fewer wait.
  for (int i = 0; i < 2 && refill; ++i) {
    StreamAudioChunk* c = owner_->takeChunk(bufferBytes_);
    if (!c) break;
    owner_->fillChunk(c);
    // An empty chunk means the owner has nothing decoded; it goes straight back and the topping up
    // ends.
    if (c->length < 1) {
      owner_->giveBack(c);
      break;
    }
    c->next = nullptr;
    StreamAudioChunk** tail = &pending_;
    while (*tail) tail = &(*tail)->next;
    *tail = c;
    ++pendingCount_;
  }
  return size;
}

void AudioQueueStreamOutput::close() {
  // The device stops first, outside the lock its pull takes.
  bool wasRunning = running_.exchange(false);
  // The exchange above lets only one of several callers stop the device.
  if (wasRunning) device_->stop();
  std::lock_guard<std::mutex> g(lock_);
  if (!wasRunning) return;
  // Lowered after the device has stopped; open() will not start the output again while it is
  // false.
  active_.store(false);
  closeLocked();
}

// Needs lock_ held by the caller. Chunks return to the owner, which provided them, and are not
// deleted here.
void AudioQueueStreamOutput::closeLocked() {
  while (pending_) {
    StreamAudioChunk* c = pending_;
    pending_ = c->next;
    owner_->giveBack(c);
  }
  pendingCount_ = 0;
}

void AudioQueueStreamOutput::shutDown() {
  if (interruptionRegistered_) {
    removeInterruptionListener(&AudioQueueStreamOutput::onInterruption, this);
    // Cleared so that the destructor does not remove the listener again and a later open() can
    // register it.
    interruptionRegistered_ = false;
  }
  close();
}

void AudioQueueStreamOutput::onInterruption(void* self, uint32_t state) {
  auto* out = static_cast<AudioQueueStreamOutput*>(self);
  // An ended interruption restarts a running output; a failed restart shuts it down.
  if (state != 0 || !out->running_.load()) return;
  uint32_t rate = out->owner_->sampleRate(), flags = out->owner_->formatFlags();
  // Called without lock_, since stopping may wait for a fill() that needs it. The queue and buffer
  // size are kept, so play goes on where it was.
  out->device_->stop();
  if (!out->device_->start(formatFor(rate, flags), out->bufferBytes_,
                           [out](uint8_t* b, uint32_t c) { return out->fill(b, c); })) {
    // running_ is still true here, so close() also stops the device and empties the queue.
    out->shutDown();
  }
}

}  // namespace qz
