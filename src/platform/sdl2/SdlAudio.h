#pragma once
// The audio device stand-in over SDL2: plays PCM that a pull function
// supplies, one buffer at a time, on SDL's audio thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qz::sdl {

class AudioOut {
 public:
  /// Fills at most `capacity` bytes and answers how many; 0 ends the stream.
  using Pull = std::function<uint32_t(uint8_t* buffer, uint32_t capacity)>;
  AudioOut();
  ~AudioOut();
  AudioOut(const AudioOut&) = delete;
  AudioOut& operator=(const AudioOut&) = delete;

  /// Opens the default device for signed 16-bit or unsigned 8-bit PCM.
  bool open(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t bufferBytes, Pull pull, std::string& error);
  /// Stops and closes; no pull runs after it returns.
  void close();
  /// The device's name, empty when none is open.
  std::string deviceName() const;
  /// Bytes pulled and not yet heard: the pulled buffer's part not handed to
  /// SDL yet and SDL's own buffer of the device (its `samples` frames, about
  /// 23 ms at 44.1 kHz), which plays after the callback filled it. 0 while
  /// closed. Any thread.
  uint32_t bufferedBytes() const;
  /// The size of SDL's device buffer in bytes, 0 while closed.
  uint32_t deviceBufferBytes() const;
  /// The open device's number (as removal events name it), 0 when none.
  uint32_t deviceId() const;
  /// Whether an output named `name` is new: not there when the device
  /// opened, nor seen since (it is remembered from now on). The outputs
  /// present at opening are announced too, and are not new.
  bool isNewOutput(const std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qz::sdl
