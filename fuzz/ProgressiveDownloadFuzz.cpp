// A progressively played file as the download delivers it, in pieces: the
// File stream worker's container probe, FLV tag cutting and its index, the
// MP4 movie and its samples, a seek half-way; the messages it makes go
// through the playback queue into its back buffer, with an in-buffer seek,
// a step and a truncation over what was played.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/netstream/ProgressiveDownloadSource.h"
#include "memory/base/FileBackedStream.h"
#include "security/UrlRecord.h"
#include "support/memory/TestHeap.h"

namespace {

using namespace qz::media;

// One object stands as host to both the playback queue and the download source, so they share one
// clock, stream time and queue. The entry point's frame step moves these on as it pops messages,
// and what the hosts report back follows from that.
class FuzzStream final : public PlaybackQueueHost, public DownloadSourceHost {
 public:
  PlaybackMessageQueue* queue = nullptr;
  qz::TempFileProvider* provider = nullptr;
  uint32_t clock = 0;
  double time = 0;
  // Only videoFed changes, to the timestamp of each popped video message; audioFed stays -1 for
  // the whole run.
  int32_t audioFed = -1, videoFed = -1;

  uint32_t now() override { return clock; }
  bool isProgressive() const override { return true; }
  bool isPaused() const override { return false; }
  int32_t swfVersion() const override { return 11; }
  bool inBufferSeekEnabled() const override { return true; }
  double streamTimeSeconds() const override { return time; }
  void setStreamTimeSeconds(double s) override { time = s; }
  bool resyncPending() const override { return false; }
  void requestResync(uint32_t) override {}
  int32_t lastAudioFed() const override { return audioFed; }
  int32_t lastVideoFed() const override { return videoFed; }
  int32_t audioCodecId() const override { return 10; }
  void setAudioCodecNone() override {}
  int32_t videoCodecId() const override { return 7; }
  bool hasNoAudioOutput() const override { return false; }
  void setNoAudioOutput() override {}
  uint32_t noteBufferRaise() override { return 0; }
  void raiseBufferTime(uint32_t, uint32_t) override {}
  void postStatus(const char*, const char*, const std::string&) override {}
  PlaybackMessageQueue& playQueue() override { return *queue; }
  qz::TempFileProvider* tempFileProvider() override { return provider; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return -1;
  static qz::test::TestHeap* heap = new qz::test::TestHeap();
  static qz::DirectoryTempFileProvider* files = new qz::DirectoryTempFileProvider();
  (void)heap;
  // The low six bits give pieces of 1 to 63 * 97 + 1 = 6112 bytes; the added 1 keeps the feeding
  // loop advancing when they are zero.
  const size_t piece = size_t(data[0] & 0x3F) * 97 + 1;
  const bool fileStore = (data[0] & 0x40) != 0;
  const bool seekHalfWay = (data[0] & 0x80) != 0;
  data++;
  size--;

  FuzzStream stream;
  stream.provider = fileStore ? files : nullptr;
  PlaybackMessageQueue queue(&stream);
  queue.setBufferTime(1000000);
  // Must be set before the source is used, since playQueue() dereferences it.
  stream.queue = &queue;
  auto* source = new ProgressiveDownloadSource(&stream, 11, false);
  source->open(qz::UrlRecord("http://127.0.0.1/clip"));
  uint32_t played = 0;
  auto frame = [&] {
    // If the worker is still busy after the wait, the round ends with nothing popped and the clock
    // unmoved.
    if (!source->waitUntilIdle(20000)) return;
    source->serviceStatus();
    for (MessageChannel c : {MessageChannel::kAudio, MessageChannel::kVideo, MessageChannel::kData})
      while (std::unique_ptr<RtmpMessage> m = queue.popFront(c)) {
        stream.time = m->timestamp() / 1000.0;
        if (c == MessageChannel::kVideo) stream.videoFed = int32_t(m->timestamp());
        queue.keepPlayed(*m);
        if (++played % 61 == 0) {
          // The min keeps the unsigned subtraction from wrapping: at timestamp 3000 a back buffer
          // of 1000 seeks to 2500, and one of 5000 to 1500.
          const uint32_t back = queue.backBufferLength();
          (void)queue.seekInBuffer(m->timestamp() - std::min(back, m->timestamp()) / 2);
          (void)queue.stepTarget(int32_t(played % 9) - 4);
        }
      }
    stream.clock += 40;
    queue.dispatchStatus();
  };
  for (size_t at = 0; at < size; at += piece) {
    source->appendData(data + at, uint32_t(std::min(piece, size - at)), int64_t(size));
    frame();
    // Holds for at most one piece, the one that reaches the middle: with 1000 bytes in pieces of
    // 98, that at offset 490. Seconds times 500 is half the stream time in milliseconds.
    if (seekHalfWay && at < size / 2 && at + piece >= size / 2) source->seek(uint32_t(stream.time * 500));
  }
  source->appendData(nullptr, 0, 0);
  // Drains what is left after the last piece; the cap of 64 rounds ends the loop even if the ring
  // never empties or the flag stays set.
  for (int i = 0; i < 64 && (source->ringCount() || (source->flags() & ProgressiveDownloadSource::kEndOfData)); i++)
    frame();
  queue.truncateAt(uint32_t(stream.time * 500), true);
  (void)queue.bufferLength(true);
  // The source holds a pointer to the stream, so it is released before the stream and queue leave
  // scope.
  source->release();
  return 0;
}
