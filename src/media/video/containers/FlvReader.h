#pragma once
// The tag reader of bytes appended to a stream: blocks of any size arrive in
// a queue, the reader recognises the FLV file header once, then cuts the
// body into messages tag by tag, handing a tag on only when its payload is
// complete and resuming at the same byte when more arrive. Seek points (any
// tag of a stream without video, else the video keyframes) are reported to
// a sink with the tag's time in seconds and its byte position.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "media/video/containers/RtmpMessage.h"

namespace qz::media {

/// The queue of appended byte blocks a reader consumes: peeks and consumes
/// across block boundaries and counts every byte consumed.
class AppendedByteQueue {
 public:
  void append(const uint8_t* data, size_t length);
  size_t available() const { return available_; }
  /// Copies the first `n` bytes without consuming them; false when fewer are queued.
  bool peek(uint8_t* out, size_t n) const;
  /// Consumes up to `n` bytes (into `out` unless null); answers how many.
  size_t consume(size_t n, uint8_t* out = nullptr);
  uint64_t consumed() const { return consumed_; }
  void clear();

 private:
  std::deque<std::vector<uint8_t>> blocks_;
  size_t front_ = 0;  // bytes of blocks_.front() already consumed
  size_t available_ = 0;
  uint64_t consumed_ = 0;
};

class FlvReader {
 public:
  static constexpr int32_t kFileHeaderBytes = 9;
  /// Seconds (tag timestamp / 1000) and the tag's byte position.
  using SeekPointSink = std::function<void(double seconds, double position)>;

  explicit FlvReader(AppendedByteQueue* bytes, SeekPointSink seekPoints = {});
  virtual ~FlvReader();
  FlvReader(const FlvReader&) = delete;
  FlvReader& operator=(const FlvReader&) = delete;

  /// `enough`: at least a file header's bytes are queued; `isFlv`: they are
  /// an FLV file header, now consumed.
  virtual void probe(bool& enough, bool& isFlv);
  /// The next complete tag, or null until more bytes arrive.
  virtual std::unique_ptr<RtmpMessage> nextTag();
  /// Drops the tag being assembled; the video flag and positions stay.
  virtual void reset();

  bool videoPresent() const { return videoPresent_; }
  uint32_t skipCount() const { return skip_; }
  uint64_t tagPosition() const { return tagPosition_; }
  /// The tag being assembled, or null.
  const RtmpMessage* pending() const { return pending_.get(); }

 private:
  AppendedByteQueue* bytes_;
  SeekPointSink seekPoints_;
  uint32_t skip_ = 0;
  bool videoPresent_ = false;
  uint64_t tagPosition_ = 0;
  std::unique_ptr<RtmpMessage> pending_;
  uint64_t copied_ = 0;
};

}  // namespace qz::media
