/*
 * Records signed 16-bit mono sound from an SDL capture device and hands it out in packets of a
 * fixed size. SDL's audio thread appends bytes to a queue and the reader removes whole packets
 * from its front, both under one lock. The queue is capped, so a slow reader loses the oldest
 * packets. Opening closes an earlier device first.
 */
#include "platform/sdl2/SdlAudioCapture.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace qz::sdl {

struct AudioIn::State {
  SDL_AudioDeviceID device = 0;
  bool audioInit = false;
  uint32_t packetBytes = 0;
  std::mutex lock;
  std::deque<uint8_t> captured;  ///< Bytes not yet read, capped at two seconds.
  size_t cap = 0;

  static void callback(void* user, Uint8* in, int len) {
    auto* s = static_cast<State*>(user);
    std::lock_guard<std::mutex> g(s->lock);
    s->captured.insert(s->captured.end(), in, in + len);
    // A reader that stopped reading loses the oldest sound, not memory.
    while (s->captured.size() > s->cap) s->captured.erase(s->captured.begin(), s->captured.begin() + long(s->packetBytes));
  }
};

AudioIn::AudioIn() : state_(std::make_unique<State>()) {}
AudioIn::~AudioIn() { close(); }

std::vector<std::string> AudioIn::deviceNames() {
  std::vector<std::string> names;
  // Audio is started only for the listing when nobody has it running, and then stopped again; an
  // open device is left alone.
  const bool init = SDL_WasInit(SDL_INIT_AUDIO) == 0;
  if (init && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return names;
  const int n = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < n; ++i)
    if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
  if (init) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

bool AudioIn::open(const std::string& name, uint32_t rate, uint32_t packetBytes, std::string& error) {
  close();
  // One sample takes two bytes. A size of zero would also keep the callback's trimming loop from
  // ever ending, as it removes a packet at a time.
  if (packetBytes < 2) {
    error = "no packet size";
    return false;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  state_->audioInit = true;
  state_->packetBytes = packetBytes;
  // Two seconds are rate * 2 bytes * 2: 32000 bytes at 8000 Hz. The floor of two packets means
  // that trimming always leaves at least one whole packet to read.
  state_->cap = std::max<size_t>(size_t(rate) * 4, packetBytes * 2);
  SDL_AudioSpec want{}, have{};
  want.freq = int(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &State::callback;
  want.userdata = state_.get();
  state_->device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
  if (state_->device == 0) {
    error = SDL_GetError();
    close();
    return false;
  }
  SDL_PauseAudioDevice(state_->device, 0);
  return true;
}

void AudioIn::close() {
  // Closed before the lock is taken: closing waits for a running callback, which needs that lock,
  // so holding it here could block both for good.
  if (state_->device) SDL_CloseAudioDevice(state_->device);
  state_->device = 0;
  if (state_->audioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  state_->audioInit = false;
  std::lock_guard<std::mutex> g(state_->lock);
  state_->captured.clear();
}

bool AudioIn::read(uint8_t* out) {
  std::lock_guard<std::mutex> g(state_->lock);
  // Less than a packet stays queued and `out` is untouched. With 320-byte packets and 500 bytes
  // queued, one read succeeds and leaves 180, and the next gives false.
  if (!state_->device || state_->captured.size() < state_->packetBytes) return false;
  std::copy(state_->captured.begin(), state_->captured.begin() + long(state_->packetBytes), out);
  state_->captured.erase(state_->captured.begin(), state_->captured.begin() + long(state_->packetBytes));
  return true;
}

}  // namespace qz::sdl
