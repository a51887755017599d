#pragma once
// The input of a NetStream that plays bytes a script appends (appendBytes
// mode): the bytes are queued, an FlvReader recognises the FLV file header
// and cuts the body into tags, and each tag goes to the playback queue with
// its timestamp re-based so that, after a "resetSeek", bytes from another
// position of a file continue the stream's timeline without a jump. The
// actions "resetBegin", "resetSeek" and "endSequence" of appendBytesAction
// land here too.
//
// Player thread only. The pump is not re-entrant: an append made from a
// callback while it runs (a seek point's client call) is ignored.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/video/containers/FlvReader.h"

namespace qz::media {

class RtmpMessage;

/// Where the input's tags go: the core's playback queue and feeder.
class AppendInputSink {
 public:
  /// The playback queue's enqueue (not forced), then `feederWake`.
  virtual void enqueueTag(std::unique_ptr<RtmpMessage> tag) = 0;
  /// The core's stream id, stamped on the markers the input makes.
  virtual uint32_t streamId() const = 0;
  /// The playback queue's `markEnded` (Buffer.Flush becomes pending).
  virtual void markEnded() = 0;
  /// A completed tag is a seek point: the client's "onSeekPoint" (may run script code).
  virtual void seekPoint(double seconds, double position) = 0;

 protected:
  ~AppendInputSink() = default;
};

class AppendInput {
 public:
  /// `sink` outlives the input; without one (null) the input keeps nothing.
  explicit AppendInput(AppendInputSink* sink = nullptr);
  ~AppendInput();
  AppendInput(const AppendInput&) = delete;
  AppendInput& operator=(const AppendInput&) = delete;

  /// `appendFeed`: queues the bytes (copied; the caller may free them) and
  /// hands on every complete tag. Nothing once ended or while the pump runs.
  void feed(const uint8_t* bytes, size_t length);
  /// "resetBegin" (`begin`: a new FLV header is awaited) or "resetSeek".
  void reset(bool begin);
  /// "endSequence": an AVC end-of-sequence tag for an AVC stream, the empty
  /// audio tag that makes the decoders drain, and the queue marked ended.
  void endSequence();

  bool ended() const { return ended_; }
  /// A seek of the stream: the next bytes start the timeline over at 0.
  void restartTimeline() {
    resetPending_ = true;
    timestampOffset_ = 0;
    baseTimestamp_ = 0;
    lastTimestamp_ = 0;
  }
  /// Bytes are ignored until the script's next reset action.
  void endUntilReset() { ended_ = true; }
  bool probeNeeded() const { return probeNeeded_; }
  uint32_t lastTimestamp() const { return lastTimestamp_; }
  uint8_t lastVideoCodec() const { return lastVideoCodec_; }

 private:
  /// `resetAppendInput`.
  void restart(bool begin);
  /// One tag handed on: true; false when the input needs more bytes or ended.
  bool pumpOne();
  void enqueueMarker(std::unique_ptr<RtmpMessage> marker);

  AppendInputSink* sink_;  ///< Not owned; the core.
  AppendedByteQueue bytes_;
  std::unique_ptr<FlvReader> reader_;  ///< The one reader of the list.
  FlvReader* current_ = nullptr;       ///< Null until the reader recognised a header.
  uint64_t consumedAtReset_ = 0;
  bool probeNeeded_ = true;
  uint32_t timestampOffset_ = 0;
  uint32_t baseTimestamp_ = 0;
  bool resetPending_ = true;
  uint32_t lastTimestamp_ = 0;  ///< The last timestamp handed on, after re-basing.
  bool busy_ = false;
  bool ended_ = false;  ///< Not FLV, or a sequence ended.
  uint8_t lastVideoCodec_ = 0;
  uint32_t lastVideoStreamId_ = 0;
};

}  // namespace qz::media
