#pragma once
// The outputs of streamed audio: each stream decoder of the sound layer
// plays through an audio-queue stream output of its own, on a device the
// host makes for it (the window's audio device, a device paced by the
// virtual clock headless, a WAV writer in tests).

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qz::media {
class StreamAudioDecoder;
class StreamAudioOutput;
}

namespace qz {

class AudioDevice;

/// Makes a device for one stream output (null: that stream has none).
using AudioDeviceMaker = std::function<std::unique_ptr<AudioDevice>()>;

/// The output of `decoder` on `device` (owned): the decoder's nodes are
/// copied into chunks that the queue output plays; telephony streams are
/// pulled from the decoder's jitter buffer.
std::unique_ptr<media::StreamAudioOutput> makeQueueStreamOutput(media::StreamAudioDecoder& decoder,
                                                                std::unique_ptr<AudioDevice> device);

/// Installs the sound layer's stream-output factory over `makeDevice`
/// (empty: none). The voice-processing output does not exist here: every
/// stream gets the queue output.
void installStreamOutputFactory(AudioDeviceMaker makeDevice);

/// Headless runs: the devices of stream outputs, each paced by the virtual
/// clock like the sound output's, so that a run with the same input plays
/// its streams the same.
class VirtualStreamDevices {
 public:
  VirtualStreamDevices() = default;
  ~VirtualStreamDevices();
  VirtualStreamDevices(const VirtualStreamDevices&) = delete;
  VirtualStreamDevices& operator=(const VirtualStreamDevices&) = delete;

  /// A device that plays only when advance() says; it leaves the set when
  /// destroyed, and the set outlives it.
  std::unique_ptr<AudioDevice> make();
  /// Every live device plays what `ms` of virtual time takes (the tick).
  void advance(double ms);

 private:
  class Device;
  friend class Device;
  std::mutex lock_;
  std::vector<Device*> devices_;  ///< Not owned; guarded by lock_.
};

}  // namespace qz
