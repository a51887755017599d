#pragma once
// The native side of pryle.media:Microphone. A MicrophoneObject is one
// script object over a process-wide MicrophoneDevice: it is the device's
// consumer while it listens for "sampleData", feeds streams or plays back
// locally (loopback), and its player's microphone service dispatches its
// "activity" and "sampleData" events once a frame. The service keeps, per
// device index, the player's latest object (the one the last lookup made),
// rooted; an object it lets go is closed and hears "Microphone.Unavailable"
// at the next frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "media/microphone/MicrophoneDevice.h"
#include "media/microphone/MicrophoneFeed.h"
#include "media/video/netstream/StreamMediaSource.h"
#include "player/SoundTransformRecord.h"

namespace qz {
class Player;
}

namespace qz::media {

class StreamAudioDecoder;

class MicrophoneObject : public events::EventDispatcherObject,
                         public MicrophoneConsumer,
                         public StreamMediaSource {
 public:
  MicrophoneObject(DispatchTable* table, ScriptObject* delegate);
  ~MicrophoneObject() override;

  /// Binds the object to its device (once, from the lookup).
  void bind(MicrophoneDevice* device);
  /// The voice mode's generation the object was made in (an object of an
  /// older one is closed).
  uint32_t voiceGeneration() const { return voiceGeneration_; }
  /// Leaves the device for good (a newer object took its place, or the
  /// player ends).
  void close();
  MicrophoneDevice* device() const { return device_; }
  bool closed() const { return closed_; }

  // The device's side, from its consumer.
  int32_t consumerCount() const override {
    auto counted = [](int32_t n) { return n == 0 ? 0 : n == 1 ? 1 : 2; };
    return (listening_.load() ? 1 : 0) + counted(streamCount_.load()) + counted(loopbackCount_.load());
  }
  bool wantsSampleData() const override { return listening_.load(); }
  /// Kept for the attached streams until the next frame service.
  void deliver(const RtmpMessage& message) override;

  // The publishing streams' side (player thread).
  void attachStream(NetStreamCore& stream) override;
  void detachStream(NetStreamCore& stream) override;
  ScriptObject* keptObject() override { return this; }
  void activityChanged() override { activityChanged_ = true; }

  /// The frame's events: "activity" when the silent state changed, then
  /// "sampleData" with what was captured since the last frame.
  void serviceFrame();

  // Loopback: `movie` (a key: the calling movie, null for a toplevel's own
  // code) plays what the microphone captures through a stream decoder of
  // its own, mixed like a stream's sound, with the object's transform.
  void startLoopback(Player* player, const void* movie);
  void stopLoopback(const void* movie);
  bool loopsBackTo(const void* movie) const;
  const SoundTransformRecord& transform() const { return transform_; }
  void setTransform(const SoundTransformRecord& transform) { transform_ = transform; }

 protected:
  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;

 private:
  void updateListening();

  /// The captured messages to the streams and the loopbacks, in order;
  /// each frame service hands them on.
  void sendToStreams();
  void detachAllStreams();

  MicrophoneDevice* device_ = nullptr;
  bool closed_ = false;
  using Stream = MicrophoneStreamFeed;
  std::vector<Stream> streams_;
  std::atomic<int32_t> streamCount_{0};
  using Loopback = MicrophoneLoopback;
  std::vector<Loopback> loopbacks_;
  std::atomic<int32_t> loopbackCount_{0};
  SoundTransformRecord transform_;
  uint32_t voiceGeneration_ = 0;
  std::mutex pendingLock_;
  std::vector<std::unique_ptr<RtmpMessage>> pending_;
  std::atomic<bool> listening_{false};
  std::atomic<bool> activityChanged_{false};
};

using MicrophoneClass = events::NativeClass<MicrophoneObject>;

/// The device of `index`, made on first use with the settings (process-wide;
/// devices live as long as the process). Null for an index the enumerator
/// does not list.
MicrophoneDevice* microphoneDevice(int32_t index, double gainSetting, bool echoSetting);

}  // namespace qz::media
