#pragma once
// The process-wide audio output device under the software mixer: it plays
// the mixer's 44.1 kHz 16-bit stereo buffers through an audio queue.
// "AudioDecodeThread" asks the mixer to fill free buffers, keeping up to
// seven of the eight queue buffers ahead of the hardware;
// "AudioPresentThread" hands filled buffers to the queue; the queue's
// callback returns played ones. A buffer handed over is stamped with the
// moment its end will be heard (what the queue still holds ahead of it), so
// that the channels' played counts, and the video clock read from them,
// follow the listener rather than the mix.
//
// Without threads: when the PCM device is paced by the host (the virtual
// clock headless, the WAV writer in tests), or when the open follows a
// failed one, the queue's callback refills on the thread that played the
// buffer, so that output stays fed and, headless, repeatable.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "media/sound/SoftwareMixer.h"
#include "memory/heap/PlatformEvent.h"
#include "memory/heap/Thread.h"

namespace qz::platform {
class AudioQueue;
struct AudioQueueBuffer;
enum class SessionCategory : int32_t;
}  // namespace qz::platform

namespace qz::media {

/// The host's audio session as the output device asks it. The host installs
/// it; without one the device makes no session calls (tests, tools).
class AudioSessionHost {
 public:
  using InterruptionHandler = void (*)(void* data, uint32_t state);
  /// Once per process; later calls do nothing.
  virtual void initializeAudioSession() = 0;
  virtual void installRouteChangeListener() = 0;
  /// The host state's playback mode and speakerphone flag.
  virtual void storePlaybackMode(int32_t mode) = 0;
  virtual void storeSpeakerphone(bool on) = 0;
  /// The host leaves the category alone while a microphone records.
  virtual void setAudioSessionCategory(platform::SessionCategory category) = 0;
  virtual void applyOutputRouteOverride() = 0;
  /// Makes the shared session active again after an interruption.
  virtual void reactivateSession() = 0;
  virtual void addInterruptionListener(InterruptionHandler fn, void* data) = 0;
  virtual void removeInterruptionListener(InterruptionHandler fn, void* data) = 0;

 protected:
  ~AudioSessionHost() = default;
};

/// Null until the host installs one.
AudioSessionHost* audioSessionHost();
void setAudioSessionHost(AudioSessionHost* host);

class IosAudioOutput final : public SoftwareMixer {
 public:
  static constexpr int kQueueBuffers = 8;
  static constexpr uint32_t kQueueBufferBytes = 4096;

  IosAudioOutput();
  ~IosAudioOutput() override;

  void queryFormat(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes) override;
  bool open() override;
  bool close() override;
  void release() override { close(); }
  bool isOpen() const override;
  void submitBuffer(BufferHeader& buffer) override;
  /// The session category of the playback mode (media: playback, voice:
  /// play and record with the speakerphone choice, ambient: ambient), then
  /// the route override.
  void applyPlaybackMode() override;
  void setUseSpeakerphoneForVoice(bool on) override;
  /// The session's interruption (1 began, 0 ended): an end restarts a queue
  /// that still reports itself running, and closes the device when that
  /// restart fails. The thread that delivers the session's notification.
  static void onInterruption(void* self, uint32_t state);

  /// The code of the last failed open; 0 when none.
  int32_t failureCode() const { return failureCode_; }
  /// True while the decode and present threads feed the queue.
  bool threadsRunning();
  float volume() const { return volume_; }

 private:
  struct OutputBufferNode {
    int32_t index = 0;
    platform::AudioQueueBuffer* buffer = nullptr;
    OutputBufferNode* next = nullptr;
  };

  static void decodeThreadMain(void* self);
  static void presentThreadMain(void* self);
  static void bufferDoneCallback(void* self, platform::AudioQueue* queue, platform::AudioQueueBuffer* buffer);
  /// Fills the lowest free mixer buffer while more than one buffer's worth
  /// of queue buffers is free; false when nothing was filled.
  bool fillOne();
  uint32_t freeCapacity();  ///< Under queueLock_.
  void presentReady();      ///< Enqueues every ready node.
  /// How long until what is handed over now is heard: the ready nodes and
  /// what the queue has not played yet, in ms.
  int32_t latencyMs();
  void stopThread(TSafeThread& thread, PlatformEvent& event);

  TSafeThread decodeThread_{130, "AudioDecodeThread"};
  TSafeThread presentThread_{140, "AudioPresentThread"};
  PlatformEvent decodeEvent_;
  PlatformEvent presentEvent_;
  std::atomic<platform::AudioQueue*> queue_{nullptr};  ///< Owned; null while closed.
  int32_t failureCode_ = 0;
  OutputBufferNode nodes_[kQueueBuffers];
  OutputBufferNode* free_ = nullptr;   ///< Guarded by queueLock_.
  OutputBufferNode* ready_ = nullptr;  ///< Guarded by queueLock_; first in, first out.
  std::mutex queueLock_;
  bool running_ = false;      ///< Guarded by queueLock_.
  std::atomic<bool> threaded_{false};  ///< Set at open: the threads feed the queue.
  float volume_ = -1.0f;
  std::atomic<bool> listenerRegistered_{false};  ///< The interruption handler is registered.
};

/// The process-wide device, made and attached on first use to the lock
/// that guards every mix. Null only when it cannot be made.
IosAudioOutput* processAudioOutput();
/// The process-wide device when it was made, else null (never makes it).
IosAudioOutput* existingAudioOutput();
/// Stops every channel and closes the process-wide device if it was made
/// (the host's teardown, before its PCM device goes).
void closeProcessAudioOutput();

}  // namespace qz::media
