#pragma once
// The AS1/AS2 Microphone: native class 2104 serves its setters, the
// statics get and names and the read-only properties of its prototype.
// Each object is the native data of one legacy object, a consumer of the
// shared MicrophoneDevice of its index; the player's legacy microphone
// manager keeps one per (index, default) pair, services them once a frame
// (its "onActivity", its local playback, the packets of the AS1/AS2
// streams that attached it) and deletes the closed ones; a closed object
// leaves its streams first, which tells their far sides the sound stops.
//
// Player thread, except `deliver` and `activityChanged` (the device's
// consumer).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "media/microphone/MicrophoneDevice.h"
#include "media/microphone/MicrophoneFeed.h"
#include "media/video/netstream/StreamMediaSource.h"
#include "memory/base/PlayerAsync.h"
#include "player/PlayerHooks.h"
#include "player/SoundTransformRecord.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz {
class Player;
}

namespace qz::media {

class StreamAudioDecoder;
class LegacyMicrophoneManager;

constexpr uint8_t kLegacyMicrophoneKind = 13;
constexpr int32_t kLegacyMicrophoneClassId = 2104;

class LegacyMicrophone final : public MicrophoneConsumer, public StreamMediaSource {
 public:
  LegacyMicrophone(LegacyMicrophoneManager* manager, MicrophoneDevice* device, bool isDefault, uint32_t generation);
  ~LegacyMicrophone() override;
  LegacyMicrophone(const LegacyMicrophone&) = delete;
  LegacyMicrophone& operator=(const LegacyMicrophone&) = delete;

  legacy::LegacyObject* object() const { return object_.get(); }
  MicrophoneDevice* device() const { return device_; }
  bool isDefault() const { return isDefault_; }
  bool closed() const { return closed_; }
  uint32_t voiceGeneration() const { return generation_; }
  void bindObject(legacy::LegacyObject* object);
  /// Leaves the device; the manager deletes the object at its next service.
  void close();

  // MicrophoneConsumer
  int32_t consumerCount() const override {
    auto counted = [](int32_t n) { return n == 0 ? 0 : n == 1 ? 1 : 2; };
    return counted(streamCount_.load()) + counted(loopbackCount_.load());
  }
  bool wantsSampleData() const override { return false; }
  void deliver(const RtmpMessage& message) override;
  void activityChanged() override { activityChanged_ = true; }

  // The publishing streams' side (player thread): the legacy object lives
  // in the manager's list, not in the collector, so no object is kept.
  void attachStream(NetStreamCore& stream) override;
  void detachStream(NetStreamCore& stream) override;

  /// `movie` (a key: the clip that attaches the sound) plays the capture
  /// back, decoded and mixed as a stream's sound with the transform.
  void startLoopback(const void* movie);
  void stopLoopback(const void* movie);
  bool loopsBackTo(const void* movie) const;
  const SoundTransformRecord& transform() const { return transform_; }

  /// The frame's work: the device's paced capture, the packets to the
  /// playbacks, then "onActivity" when the silent state changed.
  void serviceFrame();

 private:
  LegacyMicrophoneManager* manager_;
  MicrophoneDevice* device_;
  bool isDefault_;
  uint32_t generation_;
  bool closed_ = false;
  legacy::LegacyObjectRef object_;
  SoundTransformRecord transform_;
  using Loopback = MicrophoneLoopback;
  std::vector<Loopback> loopbacks_;
  std::atomic<int32_t> loopbackCount_{0};
  using Stream = MicrophoneStreamFeed;
  std::vector<Stream> streams_;
  std::atomic<int32_t> streamCount_{0};
  void detachAllStreams();
  std::mutex pendingLock_;
  std::vector<std::unique_ptr<RtmpMessage>> pending_;
  std::atomic<bool> activityChanged_{false};
};

class LegacyMicrophoneManager final : public PlayerTickService, public PlayerAsyncObject {
 public:
  /// The player's manager, made on first use when `create`.
  static LegacyMicrophoneManager* of(Player& player, bool create);
  explicit LegacyMicrophoneManager(Player& player);
  ~LegacyMicrophoneManager() override;

  Player& player() const { return player_; }
  /// The legacy object of the microphone `index` (-1: the default one),
  /// reused while open and reachable from the current context; null for
  /// an index the list does not have.
  legacy::LegacyObject* get(legacy::LegacyRuntime& rt, int32_t index);
  /// The names of the microphones, in index order.
  std::vector<std::string> names() const;
  /// The object bound to `value` when it is one of this manager's.
  LegacyMicrophone* lookup(legacy::LegacyValue value) const;
  /// Every object closed (the voice mode changed).
  void closeAll();
  /// The microphone that plays back to `movie`, or null.
  LegacyMicrophone* loopingBackTo(const void* movie) const;
  size_t objectCount() const { return objects_.size(); }

  void serviceTick(Player& player) override;

 protected:
  void onCancel() override;

 private:
  Player& player_;
  std::vector<std::unique_ptr<LegacyMicrophone>> objects_;  ///< Newest first.
};

/// Registers the dispatcher of class 2104 (once per process).
void ensureLegacyMicrophoneNatives();
/// Installs the global "Microphone" class, once per runtime.
void installLegacyMicrophoneClass(legacy::LegacyRuntime& rt);
void microphoneLegacyDispatch(legacy::LegacyNativeCall* call);

}  // namespace qz::media
