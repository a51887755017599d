#pragma once
// A microphone's capture source: what a `MicrophoneDevice` reads fixed-size
// packets of 16-bit mono samples from. The platform stands behind it (SDL2's
// capture in a window, a WAV file paced by the virtual clock headless); the
// enhanced microphone's source wraps another and cancels the echo of what
// the mixer plays.

#include <cstdint>
#include <memory>
#include <string>

namespace qz::media {

class MicrophoneSource {
 public:
  virtual ~MicrophoneSource() = default;
  /// One packet into `buffer` (the packet size `open` took): `gotData`
  /// false when none is ready yet. False when the consumer must stop.
  virtual bool read(int16_t* buffer, bool& gotData, bool& echoState) = 0;
  virtual bool open(uint32_t packetBytes, uint32_t sampleRate) = 0;
  virtual void close() = 0;
  /// The largest sample magnitude the source delivers for a loud input.
  virtual int32_t fullScale() const = 0;
  /// The source cancels the echo of the sound played itself.
  virtual bool cancelsEcho() const = 0;
  /// The source delivers on the host's tick (the virtual clock): its
  /// device reads it from the frame service instead of a thread, so that
  /// headless runs repeat.
  virtual bool pacedByHost() const { return false; }
  /// When the packet last read was complete, on the microphone clock; -1:
  /// now (a source that delivers as it captures).
  virtual int64_t captureTime() const { return -1; }
  /// The echo tail an echo-cancelling source models, in ms (others ignore it).
  virtual void setEchoPath(uint32_t ms) { (void)ms; }
};

/// What lists the microphones of this machine and opens their sources: one
/// per process (the host installs it; null: no microphone).
class MicrophoneEnumerator {
 public:
  virtual ~MicrophoneEnumerator() = default;
  virtual int32_t count() const = 0;
  virtual int32_t defaultIndex() const { return 0; }
  /// Empty for an index outside 0..count-1.
  virtual std::string name(int32_t index) const = 0;
  /// A closed source of the index, or null.
  virtual std::unique_ptr<MicrophoneSource> createSource(int32_t index) = 0;
};

void setMicrophoneEnumerator(MicrophoneEnumerator* enumerator);
MicrophoneEnumerator* microphoneEnumerator();

}  // namespace qz::media
