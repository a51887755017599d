#pragma once
// The microphone stand-in over SDL2: the machine's capture devices by name,
// and one open device recording signed 16-bit mono at the rate asked for,
// cut into packets of the size asked for. SDL's audio thread fills the
// packets; the reader takes them in capture order.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qz::sdl {

class AudioIn {
 public:
  /// The capture devices' names (empty without an audio system or device).
  static std::vector<std::string> deviceNames();

  AudioIn();
  ~AudioIn();
  AudioIn(const AudioIn&) = delete;
  AudioIn& operator=(const AudioIn&) = delete;

  /// Opens the named device (empty: the default one) and starts it.
  bool open(const std::string& name, uint32_t rate, uint32_t packetBytes, std::string& error);
  void close();
  /// One packet into `out` (packetBytes) when one is complete.
  bool read(uint8_t* out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qz::sdl
