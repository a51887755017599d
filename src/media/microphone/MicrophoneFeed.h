#pragma once
// What a microphone's packets go to, for the ActionScript 3 and the AS1/AS2
// microphone alike: the movies that play it back and the streams that
// publish it.

#include <cstdint>
#include <memory>
#include <vector>

#include "player/SoundTransformRecord.h"

namespace qz::media {

class NetStreamCore;
class RtmpMessage;
class StreamAudioDecoder;

/// A movie playing the microphone back, through a stream's sound decoder.
struct MicrophoneLoopback {
  const void* movie;
  std::unique_ptr<StreamAudioDecoder> decoder;
};

/// A stream the microphone's packets are sent on.
struct MicrophoneStreamFeed {
  NetStreamCore* core;
  /// Added to the device's stamps so the sound keeps to the stream's
  /// clock, which its pictures are stamped with (set by the first packet).
  int64_t offset;
  bool started;
};

/// Hands the packets taken from the device to the loopbacks (decoded as a
/// stream's sound under `transform`; the start of silence only stops the
/// packets) and then to the streams ready for media, the last stream taking
/// each message itself.
void feedMicrophonePackets(std::vector<std::unique_ptr<RtmpMessage>>& ready, std::vector<MicrophoneLoopback>& loopbacks,
                           const SoundTransformRecord& transform, std::vector<MicrophoneStreamFeed>& streams);

}  // namespace qz::media
