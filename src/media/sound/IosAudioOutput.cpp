/*
 * Plays the mixer's output through a platform audio queue with a fixed set of buffers. A node
 * travels from free_ to ready_ in submitBuffer, from there to the queue in presentReady, and back
 * to free_ in bufferDoneCallback; queueLock_ guards both lists and running_. Either a decode and a
 * present thread drive this cycle, or, when threaded_ is false, the queue's callback does the
 * mixing and enqueuing itself. The end of the file holds the single device of the process.
 */
#include "media/sound/IosAudioOutput.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/audiotoolbox/AudioQueue.h"
#include "platform/avfoundation/AudioSession.h"

namespace qz::media {

IosAudioOutput::IosAudioOutput() = default;

IosAudioOutput::~IosAudioOutput() { close(); }

// Keeps bits 4 to 15 of the requested format and puts the output code in the low four. It also
// resets the device state, and drops queue_ without disposing of it, so it belongs before open.
void IosAudioOutput::queryFormat(uint32_t& format, int32_t& bufferCount, int32_t& bufferBytes) {
  // 1. to 3.
  format = (format & 0xfff0) | format::kOutput44Stereo16;
  bufferCount = kQueueBuffers;
  bufferBytes = int32_t(kQueueBufferBytes);
  volume_ = -1.0f;
  queue_ = nullptr;
  failureCode_ = 0;
  running_ = false;
}

bool IosAudioOutput::isOpen() const { return queue_.load() != nullptr; }

bool IosAudioOutput::threadsRunning() { return decodeThread_.isRunning() && presentThread_.isRunning(); }

namespace {
std::atomic<AudioSessionHost*> gSessionHost{nullptr};
}  // namespace

// The acquire load pairs with the release store in the setter: a thread that sees the pointer also
// sees the host as it was set up before.
AudioSessionHost* audioSessionHost() { return gSessionHost.load(std::memory_order_acquire); }

void setAudioSessionHost(AudioSessionHost* host) { gSessionHost.store(host, std::memory_order_release); }

// Modes 0, 1 and 2 choose a session category. Another value returns early, with the route listener
// installed but the stored mode, the category and the route left as they were. The speakerphone
// choice is stored before the route override is applied.
void IosAudioOutput::applyPlaybackMode() {
  AudioSessionHost* host = audioSessionHost();
  if (!host) return;
  // 1.
  host->installRouteChangeListener();
  // 2.
  platform::SessionCategory category;
  switch (playbackMode()) {
    case 0:
      category = platform::SessionCategory::Playback;
      break;
    case 1:
      category = platform::SessionCategory::PlayAndRecord;
      host->storeSpeakerphone(useSpeakerphoneForVoice());
      break;
    case 2:
      category = platform::SessionCategory::Ambient;
      break;
    default:
      return;
  }
  // 3. and 4.
  host->storePlaybackMode(playbackMode());
  host->setAudioSessionCategory(category);
  host->applyOutputRouteOverride();
}

void IosAudioOutput::setUseSpeakerphoneForVoice(bool on) {
  SoftwareMixer::setUseSpeakerphoneForVoice(on);
  if (AudioSessionHost* host = audioSessionHost()) {
    host->storeSpeakerphone(on);
    host->applyOutputRouteOverride();
  }
}

// Acts on state 0 alone, and only while the queue reports that it runs. The session is made active
// again before the queue starts; if that start fails, the device closes.
void IosAudioOutput::onInterruption(void* self, uint32_t state) {
  auto* device = static_cast<IosAudioOutput*>(self);
  platform::AudioQueue* queue = device->queue_.load();
  if (state != 0 || !queue || !queue->isRunning()) return;
  if (AudioSessionHost* host = audioSessionHost()) host->reactivateSession();
  if (queue->start() != platform::kAudioQueueOk) device->close();
}

// Returns true at once when already open. A failure of the queue leaves its code in failureCode_,
// which close clears; a missing PCM device returns false without a code.
bool IosAudioOutput::open() {
  if (queue_.load()) return true;
  // 2. Without a PCM device there is nothing to play through.
  AudioSessionHost* host = audioSessionHost();
  // 1.
  if (host) host->initializeAudioSession();
  platform::PcmOutputDevice* device = platform::pcmOutputDevice();
  if (!device) return false;
  // 3.
  if (host && !listenerRegistered_.exchange(true)) host->addInterruptionListener(&IosAudioOutput::onInterruption, this);
  // 4. and 5.
  applyPlaybackMode();
  prepareScratchBuffers();
  // 6.
  platform::AudioStreamFormat f;
  platform::AudioQueue* queue = nullptr;
  int32_t rc = platform::AudioQueue::newOutput(f, &IosAudioOutput::bufferDoneCallback, this, &queue);
  if (rc != platform::kAudioQueueOk || !queue) {
    // A call can report success and still give no queue, so a nonzero code is stored in that case
    // too.
    failureCode_ = rc != 0 ? rc : platform::kAudioQueueErrNoDevice;
    return false;
  }
  // 7. A buffer that could not be made leaves the queue unusable: the open
  // fails rather than filling a buffer that does not exist.
  for (int i = 0; i < kQueueBuffers; ++i) {
    platform::AudioQueueBuffer* b = nullptr;
    rc = queue->allocateBuffer(kQueueBufferBytes, &b);
    if (rc != platform::kAudioQueueOk || !b) {
      platform::AudioQueue::dispose(queue);
      failureCode_ = rc != 0 ? rc : platform::kAudioQueueErrBufferEmpty;
      return false;
    }
    nodes_[i].index = i;
    nodes_[i].buffer = b;
    // Leads the callback from a returned platform buffer back to its node.
    b->userData = &nodes_[i];
    nodes_[i].next = i + 1 < kQueueBuffers ? &nodes_[i + 1] : nullptr;
  }
  // 9. (before the start: a device paced by its own thread may call back at once)
  {
    std::lock_guard<std::mutex> g(queueLock_);
    ready_ = nullptr;
    free_ = &nodes_[0];
    running_ = true;
  }
  // 10. After a failed open, or on a device the host paces, no thread runs:
  // the queue's callback refills what it played.
  threaded_ = failureCode_ == 0 && !device->pacedByHost();
  // Published before the start, because a callback during start may mix and reach presentReady,
  // which enqueues through queue_.
  queue_ = queue;
  // 8.
  rc = queue->start();
  if (rc != platform::kAudioQueueOk) {
    {
      // With running_ false, a callback that still arrives puts nothing back and mixes nothing
      // while the queue is disposed of.
      std::lock_guard<std::mutex> g(queueLock_);
      running_ = false;
    }
    queue_ = nullptr;
    platform::AudioQueue::dispose(queue);
    failureCode_ = rc;
    return false;
  }
  if (threaded_) {
    bool a = decodeThread_.start(&IosAudioOutput::decodeThreadMain, this, ThreadPriorityMode::Normal,
                                 "AudioDecodeThread", nullptr);
    bool b = presentThread_.start(&IosAudioOutput::presentThreadMain, this, ThreadPriorityMode::Normal,
                                  "AudioPresentThread", nullptr);
    if (!a || !b) {
      // The threads cannot run (no heap): the callback path feeds the queue.
      if (a) stopThread(decodeThread_, decodeEvent_);
      if (b) stopThread(presentThread_, presentEvent_);
      threaded_ = false;
    }
  }
  if (!threaded_) {
    // Fills the queue up front: without threads, refills come from the callback, and that needs
    // buffers which have been played. In threaded mode decodeThreadMain makes this first fill.
    fillBuffer(0, true);
    while (fillOne()) {
    }
  }
  // 11.
  if (volume_ >= 0) {
    queue->setVolume(volume_);
  } else {
    // A negative volume_ means that none has been set, so the queue's own value is taken over.
    volume_ = queue->volume();
  }
  return true;
}

void IosAudioOutput::stopThread(TSafeThread& thread, PlatformEvent& event) {
  if (!thread.isRunning()) return;
  (void)thread.stop(0);
  // Signalled after the stop request: a thread woken earlier would find no request and go back to
  // its endless wait. One that does not end within the second stop call is cancelled.
  event.signal();
  if (!thread.stop(2000)) thread.cancel();
}

// The order matters. Clearing running_ stops refills, the threads end before the queue they use is
// disposed of, and the lists are emptied last, as their nodes point to that queue's buffers. A
// repeated call finds nothing left to release, and the result is true in either case.
bool IosAudioOutput::close() {
  // 1.
  if (listenerRegistered_.exchange(false)) {
    if (AudioSessionHost* host = audioSessionHost()) host->removeInterruptionListener(&IosAudioOutput::onInterruption, this);
  }
  {
    std::lock_guard<std::mutex> g(queueLock_);
    running_ = false;
  }
  // 2.
  stopThread(decodeThread_, decodeEvent_);
  stopThread(presentThread_, presentEvent_);
  threaded_ = false;
  // 3.
  if (platform::AudioQueue* q = queue_.exchange(nullptr)) platform::AudioQueue::dispose(q);
  {
    std::lock_guard<std::mutex> g(queueLock_);
    free_ = ready_ = nullptr;
  }
  failureCode_ = 0;
  return true;
}

// The caller holds queueLock_, as the list changes on other threads.
uint32_t IosAudioOutput::freeCapacity() {
  uint32_t sum = 0;
  for (OutputBufferNode* n = free_; n; n = n->next) sum += n->buffer->capacity;
  return sum;
}

bool IosAudioOutput::fillOne() {
  {
    std::lock_guard<std::mutex> g(queueLock_);
    // More than one mix buffer must be free, not just one. If a node and a mix buffer both held
    // 4,096 bytes, one free node would fail the test and two would pass.
    if (!running_ || freeCapacity() <= uint32_t(bufferBytes())) return false;
  }
  for (int i = 0; i < bufferCount(); ++i) {
    // queueLock_ is released by now: submitBuffer locks it again, and a std::mutex cannot be taken
    // twice by one thread.
    if (isBufferFree(i)) {
      fillBuffer(i, false);
      return true;
    }
  }
  return false;
}

void IosAudioOutput::decodeThreadMain(void* self) {
  auto* d = static_cast<IosAudioOutput*>(self);
  // 1.
  d->fillBuffer(0, true);
  // 2.
  while (!d->decodeThread_.stopRequested()) {
    // Mixes until nothing more fits, then sleeps until bufferDoneCallback returns a node or
    // stopThread wakes it.
    if (!d->fillOne()) (void)d->decodeEvent_.wait(PlatformEvent::kInfinite);
  }
}

// Takes nodes from the head one at a time, so they are enqueued in the order they were mixed. The
// lock is not held during enqueue, which leaves it free for bufferDoneCallback.
void IosAudioOutput::presentReady() {
  for (;;) {
    OutputBufferNode* n;
    {
      std::lock_guard<std::mutex> g(queueLock_);
      n = ready_;
      if (!n) return;
      ready_ = n->next;
      n->next = nullptr;
    }
    if (platform::AudioQueue* q = queue_.load()) (void)q->enqueue(n->buffer);
  }
}

void IosAudioOutput::presentThreadMain(void* self) {
  auto* d = static_cast<IosAudioOutput*>(self);
  while (!d->presentThread_.stopRequested()) {
    bool any;
    {
      std::lock_guard<std::mutex> g(d->queueLock_);
      any = d->ready_ != nullptr;
    }
    if (any) {
      d->presentReady();
    } else {
      (void)d->presentEvent_.wait(PlatformEvent::kInfinite);
    }
  }
}

// Sums the bytes waiting in ready_ and those already in the queue, then rounds to the nearest
// millisecond: 4,096 bytes are 23.2 ms and give 23.
int32_t IosAudioOutput::latencyMs() {
  uint64_t bytes = 0;
  {
    std::lock_guard<std::mutex> g(queueLock_);
    for (OutputBufferNode* n = ready_; n; n = n->next) bytes += n->buffer->byteSize;
  }
  if (platform::AudioQueue* q = queue_.load()) bytes += q->queuedBytes();
  // 16-bit stereo at 44.1 kHz: 176.4 bytes a millisecond.
  return int32_t((bytes * 10 + 882) / 1764);
}

void IosAudioOutput::submitBuffer(BufferHeader& buffer) {
  // 1.
  uint32_t offset = 0;
  while (offset < buffer.size) {
    OutputBufferNode* n;
    {
      std::lock_guard<std::mutex> g(queueLock_);
      n = free_;
      // With no free node left the copy ends, and what remains of this mix is not queued.
      if (!n) break;
      free_ = n->next;
      n->next = nullptr;
    }
    // A mix larger than one node is split: 6,000 bytes over nodes of 4,096 become 4,096 and 1,904.
    // The node is in neither list during the copy, so no lock is needed for it.
    uint32_t k = std::min(n->buffer->capacity, buffer.size - offset);
    std::memcpy(n->buffer->audioData, buffer.data + offset, k);
    n->buffer->byteSize = k;
    offset += k;
    std::lock_guard<std::mutex> g(queueLock_);
    // Appended at the tail, because presentReady takes from the head and the pieces must play in
    // order.
    OutputBufferNode** tail = &ready_;
    while (*tail) tail = &(*tail)->next;
    *tail = n;
  }
  // 2. The buffer is stamped with the moment its last frame will be heard
  // (what is queued ahead of it and itself), not with its hand-over: the
  // channels' played counts then follow what the listener hears.
  bufferDone(buffer.index, latencyMs());
  // 3.
  if (threaded_) {
    presentEvent_.signal();
  } else {
    presentReady();
  }
}

void IosAudioOutput::bufferDoneCallback(void* self, platform::AudioQueue* queue, platform::AudioQueueBuffer* buffer) {
  (void)queue;
  auto* d = static_cast<IosAudioOutput*>(self);
  auto* node = static_cast<OutputBufferNode*>(buffer->userData);
  {
    std::lock_guard<std::mutex> g(d->queueLock_);
    // A buffer back after the close began is not reused.
    if (!d->running_ || !node) return;
    node->next = nullptr;
    OutputBufferNode** tail = &d->free_;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    // Threaded mode just wakes both threads and returns. Otherwise the refill runs below, on the
    // callback's own thread and after the lock's scope has ended, since fillOne takes the lock
    // itself.
    if (d->threaded_) {
      d->presentEvent_.signal();
      d->decodeEvent_.signal();
      return;
    }
  }
  while (d->fillOne()) {
  }
}

namespace {
// A function-local static is built at first use, so the lock is there even for a caller that runs
// during static initialisation.
std::mutex& creationLock() {
  static std::mutex m;
  return m;
}
IosAudioOutput*& processDevice() {
  static IosAudioOutput* device = nullptr;
  return device;
}
}  // namespace

IosAudioOutput* processAudioOutput() {
  // The lock that guards every mix, as the player globals would hold it.
  static std::recursive_mutex mixLock;
  std::lock_guard<std::mutex> g(creationLock());
  IosAudioOutput*& device = processDevice();
  if (!device) {
    // Not deleted in this file: closeProcessAudioOutput closes the device but keeps the object, so
    // pointers handed out earlier stay valid and a later open can use it again.
    device = new IosAudioOutput;
    device->attach(&mixLock);
  }
  return device;
}

// Null until processAudioOutput has run once; unlike that function it creates nothing.
IosAudioOutput* existingAudioOutput() {
  std::lock_guard<std::mutex> g(creationLock());
  return processDevice();
}

void closeProcessAudioOutput() {
  if (IosAudioOutput* d = existingAudioOutput()) {
    // The channels stop first, while the device they play on is still open.
    d->stopAllChannels();
    d->close();
  }
}

}  // namespace qz::media
