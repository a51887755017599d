/*
 * Plays PCM through an SDL output device, with SDL's audio thread pulling the sound from a
 * supplied function. Opening fills the shared state while the device is still paused, then starts
 * it; from then on the callback alone touches the pulled buffer, its offset and the end mark.
 * Other threads learn the latency through two atomic counts. Closing stops the callback before the
 * pull function is dropped, and opening again closes first.
 */
#include "platform/sdl2/SdlAudio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace qz::sdl {

struct AudioOut::State {
  SDL_AudioDeviceID device = 0;
  Pull pull;
  uint32_t bufferBytes = 0;
  uint8_t silence = 0;
  std::vector<uint8_t> buffer;  ///< Pulled bytes not yet played.
  size_t offset = 0;
  bool ended = false;
  bool audioInit = false;
  std::string name;
  std::vector<std::string> outputs;  ///< Known outputs: those at opening and those seen since.
  // Read by other threads for the output's latency: the pulled bytes not
  // handed to SDL yet, and SDL's buffer (0 while closed).
  std::atomic<uint32_t> staged{0};
  std::atomic<uint32_t> deviceBytes{0};

  // SDL asks for exactly `len` bytes: whole pulled buffers are handed out in
  // pieces, and silence follows the end of the stream.
  static void callback(void* user, Uint8* out, int len) {
    // Pulled buffers and SDL's requests need not match in size. With pulls of 3000 bytes and a
    // request of 4096, the first buffer gives 3000 and the next 1096, leaving 1904 staged for the
    // next call.
    auto* s = static_cast<State*>(user);
    size_t want = size_t(len), done = 0;
    while (done < want) {
      if (s->offset == s->buffer.size()) {
        if (s->ended) break;
        s->buffer.resize(s->bufferBytes);
        uint32_t n = s->pull(s->buffer.data(), s->bufferBytes);
        // Shrunk to what was delivered, so that the offset reaching the size means "used up" for a
        // short buffer too.
        s->buffer.resize(n);
        s->offset = 0;
        s->staged.store(n, std::memory_order_relaxed);
        if (n == 0) {
          // The end is final until the device is opened anew: the pull is not called again, and
          // later requests get silence.
          s->ended = true;
          break;
        }
      }
      size_t k = std::min(want - done, s->buffer.size() - s->offset);
      std::memcpy(out + done, s->buffer.data() + s->offset, k);
      s->offset += k;
      done += k;
    }
    if (done < want) std::memset(out + done, s->silence, want - done);
    s->staged.store(uint32_t(s->buffer.size() - s->offset), std::memory_order_relaxed);
  }
};

AudioOut::AudioOut() : state_(std::make_unique<State>()) {}

AudioOut::~AudioOut() { close(); }

bool AudioOut::open(uint32_t rate, uint32_t channels, uint32_t bits, uint32_t bufferBytes, Pull pull, std::string& error) {
  close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return false;
  }
  state_->audioInit = true;
  SDL_AudioSpec want{}, have{};
  want.freq = int(rate);
  want.format = bits == 16 ? AUDIO_S16SYS : AUDIO_U8;
  want.channels = Uint8(channels);
  want.samples = 1024;
  want.callback = &State::callback;
  want.userdata = state_.get();
  // The callback's fields are set before the device exists, since the callback reads them without
  // a lock.
  state_->pull = std::move(pull);
  state_->bufferBytes = bufferBytes;
  state_->buffer.clear();
  state_->offset = 0;
  state_->ended = false;
  // No changes to the format are allowed, so SDL converts where the hardware differs and the
  // callback can copy the pulled bytes as they are.
  state_->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (state_->device == 0) {
    error = SDL_GetError();
    close();
    return false;
  }
  // Silence depends on the format: 0 for signed 16-bit, 0x80 for unsigned 8-bit. The device opens
  // paused, so this is in place before the first callback.
  state_->silence = have.silence;
  state_->staged.store(0, std::memory_order_relaxed);
  // The size is in bytes: 1024 frames of 16-bit stereo are 4096.
  state_->deviceBytes.store(have.size, std::memory_order_relaxed);
  const char* name = SDL_GetAudioDeviceName(0, 0);
  state_->name = name ? name : "default";
  state_->outputs.clear();
  for (int i = 0, n = SDL_GetNumAudioDevices(0); i < n; ++i) {
    const char* output = SDL_GetAudioDeviceName(i, 0);
    state_->outputs.push_back(output ? output : "");
  }
  SDL_PauseAudioDevice(state_->device, 0);
  return true;
}

void AudioOut::close() {
  if (state_->device) {
    // Closing waits for a callback that runs.
    SDL_CloseAudioDevice(state_->device);
    state_->device = 0;
  }
  state_->deviceBytes.store(0, std::memory_order_relaxed);
  state_->staged.store(0, std::memory_order_relaxed);
  if (state_->audioInit) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // SDL ends as a whole only when no other subsystem, such as a window's video, is still in use.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }
  state_->audioInit = false;
  state_->pull = nullptr;
  state_->name.clear();
}

std::string AudioOut::deviceName() const { return state_->name; }

uint32_t AudioOut::bufferedBytes() const {
  // The two counts are read one after the other, not as one snapshot, so the sum is an estimate
  // while sound plays. With 4096 device bytes and 1904 staged it is 6000.
  const uint32_t device = state_->deviceBytes.load(std::memory_order_relaxed);
  return device ? device + state_->staged.load(std::memory_order_relaxed) : 0;
}

uint32_t AudioOut::deviceBufferBytes() const { return state_->deviceBytes.load(std::memory_order_relaxed); }

uint32_t AudioOut::deviceId() const { return state_->device; }

bool AudioOut::isNewOutput(const std::string& name) {
  if (!state_->device) return false;
  auto& known = state_->outputs;
  // Asking changes the answer: the first call for an unknown name gives true, the next one false.
  if (std::find(known.begin(), known.end(), name) != known.end()) return false;
  known.push_back(name);
  return true;
}

}  // namespace qz::sdl
