#pragma once
// Sound output of the host: the process-wide audio-session state with its
// interruption listeners, and the output of a streamed audio source, which
// copies the stream's PCM chunks into the buffers an audio device plays.
// Devices: the window's audio device, a null device that plays at
// wall-clock rate (headless), and a WAV writer (tests).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qz::platform {
enum class SessionCategory : int32_t;
class PcmOutputDevice;
}

namespace qz {

class StreamAudioSource;

/// One buffer of PCM bytes of a stream's chunk pool.
struct StreamAudioChunk {
  StreamAudioSource* stream = nullptr;
  uint64_t word64 = 0;
  uint32_t word32 = 0;
  uint32_t capacity = 0;
  int32_t length = 0;  ///< Filled bytes.
  uint32_t book[2] = {0, 0};
  uint8_t* data = nullptr;
  StreamAudioChunk* next = nullptr;
  ~StreamAudioChunk() { delete[] data; }
};

/// A chunk of `capacity` bytes. A negative capacity ends the player as out
/// of memory.
StreamAudioChunk* newStreamAudioChunk(int32_t capacity);

/// The streamed audio a sound output plays (the sound subsystem's stream).
class StreamAudioSource {
 public:
  virtual ~StreamAudioSource() = default;
  virtual uint32_t sampleRate() const = 0;
  /// Bit 0 stereo, bit 1 16-bit samples, bits 4-15 the codec code.
  virtual uint32_t formatFlags() const = 0;
  /// A chunk of `capacity` bytes from the stream's pool.
  virtual StreamAudioChunk* takeChunk(uint32_t capacity) = 0;
  /// Decodes PCM into `chunk` (sets its length).
  virtual void fillChunk(StreamAudioChunk* chunk) = 0;
  /// Gives a chunk back to the pool.
  virtual void giveBack(StreamAudioChunk* chunk) = 0;
};

/// PCM format of an output.
struct PcmFormat {
  uint32_t rate = 0;
  uint32_t channels = 1;
  uint32_t bits = 8;
};

/// What a device plays: `pull` fills the next buffer (at most `capacity`
/// bytes) and answers the bytes written; 0 means the output closed.
using PcmPull = std::function<uint32_t(uint8_t* buffer, uint32_t capacity)>;

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  /// Starts playing buffers of `bufferBytes`; false when the device cannot.
  virtual bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) = 0;
  /// Stops pulling; returns once no pull runs.
  virtual void stop() = 0;
  /// Names of the output ports of the device's route.
  virtual std::vector<std::string> outputPorts() const = 0;
  /// Pulls come from the host (a virtual clock, a test), not from a thread
  /// of the device's own.
  virtual bool pacedByHost() const { return false; }
  /// Bytes pulled and not yet heard (the sound card's own buffer). Any thread.
  virtual uint32_t bufferedBytes() const { return 0; }
};

/// A device paced by the host's virtual clock (headless runs): nothing
/// plays until advance() pulls the frames that the time takes, so that a
/// run with the same input plays the same sound.
class VirtualClockAudioDevice final : public AudioDevice {
 public:
  bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) override;
  void stop() override;
  std::vector<std::string> outputPorts() const override { return {}; }
  bool pacedByHost() const override { return true; }
  /// Plays (and drops) what `ms` of virtual time takes.
  void advance(double ms);
  /// Frames played since the start.
  uint64_t framesPlayed() const { return framesPlayed_; }
  /// What is played goes to `tap` as well, in the device's format (a test
  /// hears the mix); none by default.
  using Tap = std::function<void(const PcmFormat& format, const uint8_t* bytes, uint32_t count)>;
  void setTap(Tap tap) { tap_ = std::move(tap); }

 private:
  Tap tap_;
  PcmFormat format_;
  uint32_t bufferBytes_ = 0;
  PcmPull pull_;
  double carry_ = 0;  ///< Frames owed below one.
  uint64_t framesPlayed_ = 0;
  std::vector<uint8_t> scratch_;
};

/// `device` (not owned) as the PCM device the audio queues play through.
std::unique_ptr<platform::PcmOutputDevice> makePcmOutputDevice(AudioDevice* device);

/// A device without sound hardware: a thread pulls one buffer per buffer
/// duration of wall-clock time and drops it.
std::unique_ptr<AudioDevice> makeNullAudioDevice();

/// A device for tests: nothing plays until pump() pulls buffers, which are
/// written to a WAV file completed by stop().
class WavAudioDevice final : public AudioDevice {
 public:
  explicit WavAudioDevice(std::string path) : path_(std::move(path)) {}
  ~WavAudioDevice() override { stop(); }
  bool start(const PcmFormat& format, uint32_t bufferBytes, PcmPull pull) override;
  void stop() override;
  std::vector<std::string> outputPorts() const override { return {"WAV file"}; }
  bool pacedByHost() const override { return true; }
  /// Pulls `buffers` buffers into the file; answers the bytes written.
  uint64_t pump(int buffers);
  const std::vector<uint32_t>& pullSizes() const { return sizes_; }

 private:
  std::string path_;
  PcmFormat format_;
  uint32_t bufferBytes_ = 0;
  PcmPull pull_;
  std::vector<uint8_t> data_;
  std::vector<uint32_t> sizes_;
  bool started_ = false;
};

// ---- Audio session ---------------------------------------------------------------------------

/// The audio session's state, shared by the main thread and the audio
/// threads (every field atomic).
struct AudioSessionState {
  std::atomic<bool> sessionInitialised{false};
  std::atomic<bool> headphonesConnected{false};
  std::atomic<int32_t> audioPlaybackMode{0};  ///< 0 media, 1 voice, 2 ambient.
  std::atomic<bool> useSpeakerphoneForVoice{false};
  std::atomic<int32_t> activeMicrophoneQueues{0};
};
AudioSessionState& audioSession();

/// Initialises the session once per process (logs "InitializeAudioSession"):
/// the playback category, headphones from the route, then the category
/// sequence for recording and for playback. A session that answers it was
/// initialised before counts as initialised.
void initializeAudioSession();

/// Sets `category` with the option sequence of the session (mixing with
/// speaker default, then with the wireless routes); the last call that
/// succeeds decides the options. False when it ended by applying the
/// output override instead (a microphone is recording, or every option set
/// was refused). `systemVersion` decides whether the second wireless route
/// exists.
bool setAudioSessionCategory(platform::SessionCategory category, double systemVersion = 12.0);

/// The port override the speaker rules ask for: 0 none wanted, 1 back to the
/// default route, 2 the speaker.
int outputRouteOverride(bool outputIsSpeaker);
/// Applies that rule to the session for its current route.
void applyOutputRouteOverride();
/// Some output port of the current route is headphones.
bool isHeadphoneRouteActive();
/// The names of the current route's output ports, in order.
std::vector<std::string> listAudioOutputPorts();

/// The session's route becomes the device's output ports (each a speaker);
/// a device that names none leaves the built-in speaker.
void publishAudioRoute(const AudioDevice& device);

/// Registers for route changes once (later calls do nothing).
void installRouteChangeListener();
bool routeChangeListenerInstalled();
/// A route change: reason 1 a new device (headphones connected), 2 an old
/// device gone, each followed by the override rule; other reasons change
/// nothing.
void onAudioRouteChange(int reason);
/// Back to a fresh session state (tests).
void resetAudioSession();

using InterruptionListener = void (*)(void* clientData, uint32_t state);
void addInterruptionListener(InterruptionListener fn, void* clientData);
/// Removes the first listener with both the function and the data.
void removeInterruptionListener(InterruptionListener fn, void* clientData);
/// The session's interruption (1 began, 0 ended), to every listener.
void interruptionListenerCallback(uint32_t state);

/// Makes this session the sound output device's: its playback modes choose
/// the categories, its interruptions restart the output queue.
void installMediaAudioSession();

// ---- Output of a streamed source ----------------------------------------------------------------

class AudioQueueStreamOutput {
 public:
  static constexpr int kBuffers = 8;
  /// The output of `owner` on `device` (neither owned).
  AudioQueueStreamOutput(StreamAudioSource* owner, AudioDevice* device);
  ~AudioQueueStreamOutput();
  AudioQueueStreamOutput(const AudioQueueStreamOutput&) = delete;
  AudioQueueStreamOutput& operator=(const AudioQueueStreamOutput&) = delete;

  /// Registers the interruption listener and starts the device unless paused.
  bool open();
  void close();
  void shutDown();
  void pause() { paused_.store(true); }
  void resume() { paused_.store(false); }
  bool isPaused() const { return paused_.load(); }
  /// Queues a filled chunk; refused (left to the caller) while paused.
  bool pushChunk(StreamAudioChunk* chunk);

  /// Buffer size for a format: 40 ms for the speech codecs, else 100 ms.
  static uint32_t bufferBytesFor(uint32_t rate, uint32_t flags);
  static PcmFormat formatFor(uint32_t rate, uint32_t flags);

  bool running() const { return running_.load(); }
  uint32_t bufferBytes() const { return bufferBytes_; }
  int32_t pendingCount();
  /// One buffer as the device asks for it (the device's thread).
  uint32_t fill(uint8_t* buffer, uint32_t capacity);

 private:
  static void onInterruption(void* self, uint32_t state);
  void closeLocked();

  StreamAudioSource* owner_;
  AudioDevice* device_;
  std::mutex lock_;
  StreamAudioChunk* pending_ = nullptr;  ///< Guarded by lock_.
  int32_t pendingCount_ = 0;             ///< Guarded by lock_.
  uint32_t bufferBytes_ = 0;
  std::atomic<bool> paused_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> active_{true};
  bool interruptionRegistered_ = false;
};

}  // namespace qz
