/*
 * Moves chunks in a circle: `beginWrite` takes one off the free stack, a commit stamps it and
 * appends it to the filled queue, and reads drain the queue's head and push it back. The writer
 * fills its chunk between the two calls without the lock, so `writeOpen_` admits one write at a
 * time and a commit without an open write does nothing. `freeRoom_` changes when a chunk enters or
 * leaves the filled queue, not when a write opens.
 */
#include "media/video/decode/PcmChunkRing.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "media/video/decode/CodecWrapper.h"

namespace qz::media {

namespace {
// A gap in front of a chunk stamped with this time is treated as having no end.
constexpr int32_t kNoPcmTime = 2147483647;
constexpr int32_t kEndless = 2147483647;
}  // namespace

PcmChunkRing* PcmChunkRing::create(DecodeEventSink* sink, int32_t chunkSize, int32_t chunkCount) {
  if (chunkSize < int32_t(sizeof(PcmFormat)) || chunkCount < 1) return nullptr;
  PcmChunkRing* ring = new (std::nothrow) PcmChunkRing;
  if (!ring) return nullptr;
  ring->sink_ = sink;
  try {
    // Both lists get room for every chunk up front, so moving chunks between them later never
    // allocates.
    ring->free_.reserve(size_t(chunkCount));
    ring->filled_.reserve(size_t(chunkCount));
    for (int32_t i = 0; i < chunkCount; ++i) {
      auto* c = new PcmChunk;
      // The chunk joins the list before its buffer is allocated, so that deleting the ring in the
      // handler frees it too if that allocation throws.
      ring->free_.push_back(c);
      c->buffer.reset(new uint8_t[size_t(chunkSize)]);
      c->capacity = chunkSize;
    }
  } catch (const std::bad_alloc&) {
    delete ring;
    return nullptr;
  }
  ring->freeRoom_ = chunkCount * chunkSize - chunkSize;
  return ring;
}

PcmChunkRing::~PcmChunkRing() {
  for (PcmChunk* c : free_) delete c;
  for (PcmChunk* c : filled_) delete c;
  delete writing_;
}

int32_t PcmChunkRing::beginWrite(uint8_t*& out) {
  ScopedCriticalSection guard(lock_);
  if (writeOpen_) return 0;
  // A write closed with length 0 leaves its chunk in `writing_`, and the next write reuses it.
  if (!writing_) {
    if (free_.size() <= 1) {
      out = nullptr;
      return 0;
    }
    writing_ = free_.back();
    free_.pop_back();
  }
  out = writing_->buffer.get() + writing_->used;
  writeOpen_ = true;
  return writing_->capacity - writing_->used;
}

void PcmChunkRing::commitLocked(int32_t kind, int32_t timeMs) {
  writing_->kind = kind;
  writing_->timeMs = timeMs;
  // The whole chunk is charged, however little of it is used: 100 bytes in a 4096-byte chunk cost
  // 4096, and `freeHead` gives the same amount back.
  freeRoom_ -= writing_->capacity;
  filled_.push_back(writing_);
  writing_ = nullptr;
  writeOpen_ = false;
}

void PcmChunkRing::commitPcm(int32_t timeMs, int32_t length) {
  ScopedCriticalSection guard(lock_);
  if (!writeOpen_ || !writing_ || length < 0 || length > writing_->capacity - writing_->used) return;
  if (length == 0) {
    writeOpen_ = false;
    return;
  }
  writing_->used = length;
  commitLocked(PcmChunk::kPcm, timeMs);
}

void PcmChunkRing::commitSilence(int32_t timeMs) {
  ScopedCriticalSection guard(lock_);
  if (!writeOpen_ || !writing_) return;
  writing_->used = 0;
  commitLocked(PcmChunk::kSilence, timeMs);
}

void PcmChunkRing::commitFormat(int32_t timeMs, const PcmFormat& format) {
  ScopedCriticalSection guard(lock_);
  if (!writeOpen_ || !writing_) return;
  std::memcpy(writing_->buffer.get(), &format, sizeof format);
  writing_->used = int32_t(sizeof format);
  commitLocked(PcmChunk::kFormat, timeMs);
}

void PcmChunkRing::freeHead() {
  PcmChunk* c = filled_.front();
  filled_.erase(filled_.begin());
  c->used = 0;
  readOffset_ = 0;
  free_.push_back(c);
  freeRoom_ += c->capacity;
}

int32_t PcmChunkRing::read(uint8_t* destination, int32_t length, int32_t& timeMs) {
  ScopedCriticalSection guard(lock_);
  return readLocked(destination, length, timeMs);
}

// Runs under the lock taken by `read` and calls itself to step past used-up chunks.
int32_t PcmChunkRing::readLocked(uint8_t* destination, int32_t length, int32_t& timeMs) {
  if (!destination || length <= 0 || filled_.empty()) return 0;
  PcmChunk* head = filled_.front();
  const int64_t bps = bytesPerSecond_;
  auto timeAt = [&](int32_t chunkTime, int32_t offset) {
    // At 176400 bytes per second, offset 17640 lies 100 ms after the chunk's time. A rate of 0
    // dates every byte with the chunk's own time.
    return bps > 0 ? int32_t(uint32_t(chunkTime) + uint32_t(int64_t(offset) * 1000 / bps)) : chunkTime;
  };

  if (head->kind == PcmChunk::kFormat) {
    PcmFormat f;
    std::memcpy(&f, head->buffer.get(), sizeof f);
    if (sink_) sink_->reportAudioFormat(head->timeMs, f);
    bytesPerSecond_ =
        int32_t(std::clamp<int64_t>(int64_t(f.sampleRate) * f.channels * f.bytesPerSample, 0, 0x7FFFFFFF));
    freeHead();
    return 0;
  }

  if (head->kind == PcmChunk::kSilence) {
    // The gap lasts until the next chunk's time; without one it does not end.
    int64_t silence = kEndless;
    if (filled_.size() > 1 && filled_[1]->timeMs != kNoPcmTime) {
      const int64_t span = int64_t(filled_[1]->timeMs) - head->timeMs;
      // NOTE: in 64 bits: a gap of more than 24 s of 44.1 kHz stereo
      // overflows 32 bits and would come out far too short.
      silence = span > 0 ? std::min<int64_t>(bps * span / 1000, kEndless) : 0;
    }
    if (readOffset_ < silence) {
      const int32_t n = int32_t(std::min<int64_t>(length, silence - readOffset_));
      std::memset(destination, 0, size_t(n));
      readOffset_ += n;
      timeMs = timeAt(head->timeMs, readOffset_);
      // Endless silence keeps its offset small by moving its start.
      if (bps > 0 && readOffset_ > bps) {
        readOffset_ -= int32_t(bps);
        head->timeMs += 1000;
      }
      return n;
    }
    // Used up: the gap is gone and the read goes on with what follows.
    if (filled_.size() > 1) head->timeMs = filled_[1]->timeMs;
    freeHead();
    return readLocked(destination, length, timeMs);
  }

  if (readOffset_ >= head->used) {
    // An empty PCM chunk would hold the head for ever.
    freeHead();
    return readLocked(destination, length, timeMs);
  }
  const int32_t n = std::min(length, head->used - readOffset_);
  std::memcpy(destination, head->buffer.get() + readOffset_, size_t(n));
  timeMs = timeAt(head->timeMs, readOffset_);
  readOffset_ += n;
  if (readOffset_ < head->used) return n;
  freeHead();
  if (n == length) return n;
  // The caller's `timeMs` must keep the time of the first byte, so the time of the continuation is
  // discarded. If a format chunk follows, it is reported within this call and adds 0 bytes.
  int32_t ignored = 0;
  return n + readLocked(destination + n, length - n, ignored);
}

void PcmChunkRing::flush() {
  ScopedCriticalSection guard(lock_);
  writeOpen_ = false;
  readOffset_ = 0;
  if (writing_) {
    writing_->used = 0;
    // An uncommitted chunk was never charged, so `freeRoom_` stays as it is here.
    free_.push_back(writing_);
    writing_ = nullptr;
  }
  PcmChunk* kept = nullptr;
  while (!filled_.empty()) {
    PcmChunk* c = filled_.back();
    filled_.pop_back();
    // Walking from the back makes the first format chunk met the newest; it stays queued and
    // charged.
    if (!kept && c->kind == PcmChunk::kFormat) {
      kept = c;
      continue;
    }
    c->used = 0;
    free_.push_back(c);
    freeRoom_ += c->capacity;
  }
  if (kept) filled_.push_back(kept);
}

int32_t PcmChunkRing::freeRoom() {
  ScopedCriticalSection guard(lock_);
  return freeRoom_;
}

int32_t PcmChunkRing::queuedPcmBytes() {
  ScopedCriticalSection guard(lock_);
  int64_t n = 0;
  for (const PcmChunk* c : filled_) n += c->kind == PcmChunk::kPcm ? c->used : 0;
  // While silence is at the head, `readOffset_` counts generated zeros and must not be subtracted.
  if (!filled_.empty() && filled_.front()->kind == PcmChunk::kPcm) n -= std::min(readOffset_, filled_.front()->used);
  return int32_t(std::clamp<int64_t>(n, 0, INT32_MAX));
}

int32_t PcmChunkRing::bytesPerSecond() {
  ScopedCriticalSection guard(lock_);
  return bytesPerSecond_;
}

void PcmChunkRing::setBytesPerSecond(int32_t bytes) {
  ScopedCriticalSection guard(lock_);
  if (bytes > 0) bytesPerSecond_ = bytes;
}

}  // namespace qz::media
