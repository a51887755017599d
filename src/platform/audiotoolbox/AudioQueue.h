#pragma once
// The audio-queue stand-in: an output queue of PCM buffers played in order
// by the PCM device the host installs (the window's audio device, a device
// paced by the virtual clock headless, a WAV writer in tests). When a buffer
// has been played the queue's output callback gets it back, on the thread
// that played it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace qz::platform {

/// What plays the queued PCM. `pull` fills at most `capacity` bytes and
/// answers how many; the device calls it on its own thread, or from the
/// host's tick for a device paced by the host.
class PcmOutputDevice {
 public:
  using Pull = std::function<uint32_t(uint8_t* buffer, uint32_t capacity)>;
  virtual ~PcmOutputDevice() = default;
  virtual bool start(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t bufferBytes, Pull pull) = 0;
  /// Returns once no pull runs.
  virtual void stop() = 0;
  /// Pulls come from the host's tick (the virtual clock, a test), not from
  /// a thread of the device's own.
  virtual bool pacedByHost() const { return false; }
  /// Bytes pulled and not yet heard: what the device holds of its own (a
  /// window's sound card buffer). Any thread.
  virtual uint32_t bufferedBytes() const { return 0; }
};

/// The device new queues play through (not owned; null: none, and queues
/// cannot be made). The host sets it before any sound starts.
void setPcmOutputDevice(PcmOutputDevice* device);
PcmOutputDevice* pcmOutputDevice();

/// Results of the queue calls (0 is success).
enum : int32_t {
  kAudioQueueOk = 0,
  kAudioQueueErrInvalidParameter = -50,
  kAudioQueueErrNoDevice = -66681,
  kAudioQueueErrCannotStart = -66682,
  kAudioQueueErrBufferEmpty = -66686,
};

struct AudioStreamFormat {
  double sampleRate = 44100.0;
  uint32_t channels = 2;
  uint32_t bitsPerChannel = 16;
  uint32_t bytesPerFrame = 4;
};

struct AudioQueueBuffer {
  uint8_t* audioData = nullptr;  ///< Owned by the queue.
  uint32_t capacity = 0;
  uint32_t byteSize = 0;
  void* userData = nullptr;
};

class AudioQueue {
 public:
  using OutputCallback = void (*)(void* user, AudioQueue* queue, AudioQueueBuffer* buffer);

  /// A stopped queue on the installed device.
  static int32_t newOutput(const AudioStreamFormat& format, OutputCallback callback, void* user, AudioQueue** out);
  /// Stops (immediately) and frees the queue and its buffers.
  static void dispose(AudioQueue* queue);

  int32_t allocateBuffer(uint32_t capacity, AudioQueueBuffer** out);
  /// Tests: after `count` more buffers, allocations fail (-1: never).
  static void failAllocationsAfter(int32_t count);
  /// Appends a filled buffer to the play order.
  int32_t enqueue(AudioQueueBuffer* buffer);
  int32_t start();
  /// Ends playing; queued buffers are dropped without their callbacks.
  int32_t stop();
  bool isRunning() const;
  /// Bytes enqueued and not yet played, and what the running device holds
  /// of its own: what the listener has still to hear of the queue.
  uint32_t queuedBytes() const;
  float volume() const;
  void setVolume(float volume);

  /// The device's pull: plays queued buffers (silence when none), handing
  /// each played buffer to the callback.
  uint32_t play(uint8_t* out, uint32_t capacity);

 private:
  AudioQueue(const AudioStreamFormat& format, OutputCallback callback, void* user, PcmOutputDevice* device);
  ~AudioQueue();

  AudioStreamFormat format_;
  OutputCallback callback_;
  void* user_;
  PcmOutputDevice* device_;  ///< Not owned.
  mutable std::mutex lock_;  ///< Guards the fields below; never held across the callback.
  std::vector<AudioQueueBuffer*> buffers_;  ///< Owned.
  std::vector<AudioQueueBuffer*> queued_;   ///< Play order.
  uint32_t offset_ = 0;  ///< Bytes of the first queued buffer already played.
  bool running_ = false;
  float volume_ = 1.0f;
};

}  // namespace qz::platform
