#pragma once
// Decoded sound between the audio decode thread and the sound output, in
// chunks of a fixed size with silence gaps and format changes in line with
// the PCM. One chunk's worth of room is always kept back, so a writer never
// takes the last free chunk. Silence is made as zero bytes when read, not
// stored. Every chunk is made at creation and recycled; every operation
// takes the ring's lock, and the only call out under it is the sink's
// `reportAudioFormat`, which only stores values.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/video/decode/AudioFormat.h"
#include "memory/heap/Locks.h"

namespace qz::media {

class DecodeEventSink;

struct PcmChunk {
  enum Kind : int32_t { kPcm = 0, kSilence = 1, kFormat = 2 };
  int32_t kind = kPcm;
  int32_t timeMs = 0;  ///< Of the first byte (PCM, silence) or of the change.
  std::unique_ptr<uint8_t[]> buffer;  ///< A format chunk holds its PcmFormat at the start.
  int32_t used = 0;
  int32_t capacity = 0;
};

class PcmChunkRing {
 public:
  /// `chunkCount` chunks of `chunkSize` bytes (at least a PcmFormat's 8);
  /// null without memory or for sizes below that. `sink` (not owned) hears
  /// of the format changes that reads pass.
  static PcmChunkRing* create(DecodeEventSink* sink, int32_t chunkSize, int32_t chunkCount);
  ~PcmChunkRing();
  PcmChunkRing(const PcmChunkRing&) = delete;
  PcmChunkRing& operator=(const PcmChunkRing&) = delete;

  // Producer side (the audio decode thread): open a write, fill the room,
  // close it with one commit.

  /// Opens a write: `out` becomes where to write and the answer is the room
  /// in bytes. 0 while a write is open (`out` left alone) or when only the
  /// reserve chunk is free (`out` null, no write opened).
  int32_t beginWrite(uint8_t*& out);
  /// Closes the write with `length` bytes of PCM starting at `timeMs`;
  /// length 0 only closes it. A length above the room is ignored and leaves
  /// the write open.
  void commitPcm(int32_t timeMs, int32_t length);
  /// Closes the write with a silence gap from `timeMs` to the next chunk's time.
  void commitSilence(int32_t timeMs);
  /// Closes the write with a change to `format` at `timeMs`.
  void commitFormat(int32_t timeMs, const PcmFormat& format);

  // Consumer side (the sound output).

  /// Copies up to `length` bytes into `destination`; `timeMs` gets the
  /// stream time of the first byte (for silence: of the byte after the
  /// last). A format chunk at the head is reported to the sink and answers
  /// 0, so that the reader calls again for the sound that follows.
  int32_t read(uint8_t* destination, int32_t length, int32_t& timeMs);

  /// Drops everything but the newest format change, so that the next read
  /// reports the current format again before any PCM.
  void flush();

  int32_t freeRoom();
  /// Decoded PCM bytes not read yet (silence and format chunks not counted).
  int32_t queuedPcmBytes();
  int32_t bytesPerSecond();
  /// The byte rate of the PCM that follows (until a format chunk is read);
  /// it dates each byte of a chunk from the chunk's time.
  void setBytesPerSecond(int32_t bytes);

 private:
  PcmChunkRing() = default;
  int32_t readLocked(uint8_t* destination, int32_t length, int32_t& timeMs);
  void commitLocked(int32_t kind, int32_t timeMs);
  /// The head chunk back to the free list.
  void freeHead();

  DecodeEventSink* sink_ = nullptr;
  int32_t freeRoom_ = 0;
  std::vector<PcmChunk*> free_;    ///< A stack; chunks owned.
  std::vector<PcmChunk*> filled_;  ///< First in, first out; chunks owned.
  int32_t readOffset_ = 0;         ///< In the head chunk.
  int32_t bytesPerSecond_ = 176400;
  PcmChunk* writing_ = nullptr;    ///< Owned while set.
  bool writeOpen_ = false;
  TMutex lock_;
};

}  // namespace qz::media
