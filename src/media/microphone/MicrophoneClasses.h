#pragma once
// The native side of pryle.media:Microphone. A MicrophoneObject is one
// script object over a process-wide MicrophoneDevice: it is the device's
// consumer while it listens for "sampleData", and its player's microphone
// service dispatches its "activity" and "sampleData" events once a frame.
// The service keeps, per device index, the player's latest object (the one
// the last lookup made), rooted; an object it lets go is closed.

#include <atomic>
#include <cstdint>

#include "display/events/EventDispatcherObject.h"
#include "display/events/NativeClass.h"
#include "media/microphone/MicrophoneDevice.h"

namespace qz::media {

class MicrophoneObject : public events::EventDispatcherObject, public MicrophoneConsumer {
 public:
  MicrophoneObject(DispatchTable* table, ScriptObject* delegate);
  ~MicrophoneObject() override;

  /// Binds the object to its device (once, from the lookup).
  void bind(MicrophoneDevice* device);
  /// Leaves the device for good (a newer object took its place, or the
  /// player ends).
  void close();
  MicrophoneDevice* device() const { return device_; }
  bool closed() const { return closed_; }

  // The device's side, from its consumer.
  int32_t consumerCount() const override { return listening_.load() ? 1 : 0; }
  bool wantsSampleData() const override { return listening_.load(); }
  void deliver(const RtmpMessage&) override {}
  void activityChanged() override { activityChanged_ = true; }

  /// The frame's events: "activity" when the silent state changed, then
  /// "sampleData" with what was captured since the last frame.
  void serviceFrame();

 protected:
  void listenerAdded(String* type) override;
  void listenerRemoved(String* type) override;

 private:
  void updateListening();

  MicrophoneDevice* device_ = nullptr;
  bool closed_ = false;
  std::atomic<bool> listening_{false};
  std::atomic<bool> activityChanged_{false};
};

using MicrophoneClass = events::NativeClass<MicrophoneObject>;

/// The device of `index`, made on first use with the settings (process-wide;
/// devices live as long as the process). Null for an index the enumerator
/// does not list.
MicrophoneDevice* microphoneDevice(int32_t index, double gainSetting, bool echoSetting);

}  // namespace qz::media
