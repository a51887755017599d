/*
 * Plays caller-filled PCM buffers in order through the device that was installed when the queue
 * was made. The client allocates buffers, fills and enqueues them, and starts the queue; the
 * device then pulls bytes through play(), which hands each used-up buffer back to the callback for
 * refilling. One mutex guards the buffer lists, the offset and the running flag, and it is
 * released around the callback and around starting or stopping the device, since those can lead
 * back into the queue.
 */
#include "platform/audiotoolbox/AudioQueue.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace qz::platform {

namespace {
std::atomic<PcmOutputDevice*> gDevice{nullptr};
// Negative means no limit, 0 fails the next allocation, and a positive count goes down by one per
// buffer: after 2, two allocations succeed and the third fails.
std::atomic<int32_t> gAllocationsLeft{-1};
}

void setPcmOutputDevice(PcmOutputDevice* device) { gDevice.store(device); }
PcmOutputDevice* pcmOutputDevice() { return gDevice.load(); }

AudioQueue::AudioQueue(const AudioStreamFormat& format, OutputCallback callback, void* user, PcmOutputDevice* device)
    : format_(format), callback_(callback), user_(user), device_(device) {}

AudioQueue::~AudioQueue() {
  for (AudioQueueBuffer* b : buffers_) {
    delete[] b->audioData;
    delete b;
  }
}

int32_t AudioQueue::newOutput(const AudioStreamFormat& format, OutputCallback callback, void* user, AudioQueue** out) {
  if (!out) return kAudioQueueErrInvalidParameter;
  *out = nullptr;
  if (!callback || format.sampleRate <= 0 || format.channels == 0 || format.bytesPerFrame == 0) {
    return kAudioQueueErrInvalidParameter;
  }
  PcmOutputDevice* device = pcmOutputDevice();
  if (!device) return kAudioQueueErrNoDevice;
  *out = new AudioQueue(format, callback, user, device);
  return kAudioQueueOk;
}

void AudioQueue::dispose(AudioQueue* queue) {
  if (!queue) return;
  // The device must have stopped pulling before the delete, because its pull function holds a bare
  // pointer to this queue.
  queue->stop();
  delete queue;
}

int32_t AudioQueue::allocateBuffer(uint32_t capacity, AudioQueueBuffer** out) {
  if (!out) return kAudioQueueErrInvalidParameter;
  *out = nullptr;
  if (capacity == 0) return kAudioQueueErrBufferEmpty;
  int32_t left = gAllocationsLeft.load();
  if (left == 0) return kAudioQueueErrBufferEmpty;
  if (left > 0) gAllocationsLeft.store(left - 1);
  auto* b = new AudioQueueBuffer;
  b->audioData = new uint8_t[capacity]();
  b->capacity = capacity;
  std::lock_guard<std::mutex> g(lock_);
  buffers_.push_back(b);
  *out = b;
  return kAudioQueueOk;
}

void AudioQueue::failAllocationsAfter(int32_t count) { gAllocationsLeft.store(count); }

int32_t AudioQueue::enqueue(AudioQueueBuffer* buffer) {
  if (!buffer || buffer->byteSize > buffer->capacity) return kAudioQueueErrInvalidParameter;
  std::lock_guard<std::mutex> g(lock_);
  // Only buffers this queue allocated are taken. One that is already queued is not refused and
  // then plays once for each time it was enqueued.
  if (std::find(buffers_.begin(), buffers_.end(), buffer) == buffers_.end()) return kAudioQueueErrInvalidParameter;
  queued_.push_back(buffer);
  return kAudioQueueOk;
}

int32_t AudioQueue::start() {
  {
    std::lock_guard<std::mutex> g(lock_);
    if (running_) return kAudioQueueOk;
    // Set before the device starts, because its first pull may come at once and play() gives only
    // silence while this is false.
    running_ = true;
  }
  // Asks for 1024 frames per device buffer: 4096 bytes for 16-bit stereo.
  uint32_t bytes = 1024 * format_.bytesPerFrame;
  bool ok = device_->start(uint32_t(std::lround(format_.sampleRate)), format_.channels, format_.bitsPerChannel, bytes,
                           [this](uint8_t* out, uint32_t capacity) { return play(out, capacity); });
  if (!ok) {
    std::lock_guard<std::mutex> g(lock_);
    running_ = false;
    return kAudioQueueErrCannotStart;
  }
  return kAudioQueueOk;
}

int32_t AudioQueue::stop() {
  bool was;
  {
    std::lock_guard<std::mutex> g(lock_);
    was = running_;
    running_ = false;
  }
  // Called without the lock: the device waits for a running pull to end, and that pull needs the
  // lock to finish.
  if (was) device_->stop();
  std::lock_guard<std::mutex> g(lock_);
  queued_.clear();
  offset_ = 0;
  return kAudioQueueOk;
}

bool AudioQueue::isRunning() const {
  std::lock_guard<std::mutex> g(lock_);
  return running_;
}

uint32_t AudioQueue::queuedBytes() const {
  std::lock_guard<std::mutex> g(lock_);
  uint32_t sum = 0;
  // With two 4096-byte buffers queued and 1000 bytes of the first played, 7192 bytes remain before
  // the device's own share is added.
  for (const AudioQueueBuffer* b : queued_) sum += b->byteSize;
  // What the device pulled still waits in its own buffer before it is heard.
  return sum - std::min(sum, offset_) + (running_ ? device_->bufferedBytes() : 0);
}

float AudioQueue::volume() const {
  std::lock_guard<std::mutex> g(lock_);
  return volume_;
}

void AudioQueue::setVolume(float volume) {
  std::lock_guard<std::mutex> g(lock_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

uint32_t AudioQueue::play(uint8_t* out, uint32_t capacity) {
  uint32_t done = 0;
  float volume = 1.0f;
  while (done < capacity) {
    AudioQueueBuffer* finished = nullptr;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!running_) break;
      volume = volume_;
      if (queued_.empty()) break;
      AudioQueueBuffer* b = queued_.front();
      // A pull may span buffers: for 4096 bytes with 1000 left in the front one, this pass copies
      // 1000 and the next takes up to 3096 from the following buffer.
      uint32_t k = std::min(capacity - done, b->byteSize - offset_);
      std::memcpy(out + done, b->audioData + offset_, k);
      done += k;
      offset_ += k;
      // Also true for a buffer with no bytes, which goes straight back to the callback.
      if (offset_ >= b->byteSize) {
        queued_.erase(queued_.begin());
        offset_ = 0;
        finished = b;
      }
    }
    // Outside the lock: the callback may queue the next buffer at once.
    if (finished) callback_(user_, this, finished);
  }
  // An empty queue plays silence: the device keeps its pace.
  if (done < capacity) std::memset(out + done, 0, capacity - done);
  // The last volume read applies to the whole block, even if it changed between buffers. Other
  // sample widths are passed on unscaled.
  if (volume < 1.0f && format_.bitsPerChannel == 16) {
    auto* s = reinterpret_cast<int16_t*>(out);
    for (uint32_t i = 0; i < capacity / 2; ++i) s[i] = int16_t(float(s[i]) * volume);
  }
  return capacity;
}

}  // namespace qz::platform
