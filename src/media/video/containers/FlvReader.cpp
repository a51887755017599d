/*
 * Queues appended byte blocks and cuts them into FLV tags. probe checks and consumes the file
 * header, then nextTag is called until it returns null. skip_, pending_ and copied_ hold the state
 * between calls, so a tag may be split over blocks at any byte.
 */
#include "media/video/containers/FlvReader.h"

#include <algorithm>
#include <cstring>

namespace qz::media {

namespace {
// A tag's payload grows as its bytes arrive, from at most this much: a
// header claiming 16 MB takes that memory only once the bytes are there.
constexpr uint32_t kFirstRoom = 64 * 1024;
}  // namespace

// Empty blocks are not stored, so the front block has unread bytes whenever there is one.
void AppendedByteQueue::append(const uint8_t* data, size_t length) {
  if (!length) return;
  blocks_.emplace_back(data, data + length);
  available_ += length;
}

bool AppendedByteQueue::peek(uint8_t* out, size_t n) const {
  if (n > available_) return false;
  // front_ applies to the first block only; the following blocks are read from their start.
  size_t offset = front_;
  for (const std::vector<uint8_t>& b : blocks_) {
    if (!n) break;
    const size_t take = std::min(n, b.size() - offset);
    std::memcpy(out, b.data() + offset, take);
    out += take;
    n -= take;
    offset = 0;
  }
  return true;
}

size_t AppendedByteQueue::consume(size_t n, uint8_t* out) {
  size_t done = 0;
  while (done < n && !blocks_.empty()) {
    std::vector<uint8_t>& b = blocks_.front();
    const size_t take = std::min(n - done, b.size() - front_);
    if (out) std::memcpy(out + done, b.data() + front_, take);
    front_ += take;
    done += take;
    if (front_ == b.size()) {
      blocks_.pop_front();
      front_ = 0;
    }
  }
  // consumed_ only ever grows, and clear leaves it alone, so tag positions keep counting across a
  // clear.
  available_ -= done;
  consumed_ += done;
  return done;
}

void AppendedByteQueue::clear() {
  blocks_.clear();
  front_ = available_ = 0;
}

FlvReader::FlvReader(AppendedByteQueue* bytes, SeekPointSink seekPoints)
    : bytes_(bytes), seekPoints_(std::move(seekPoints)) {}

FlvReader::~FlvReader() = default;

void FlvReader::probe(bool& enough, bool& isFlv) {
  uint8_t h[kFileHeaderBytes];
  enough = bytes_->peek(h, sizeof h);
  isFlv = false;
  if (!enough || h[0] != 'F' || h[1] != 'L' || h[2] != 'V') return;
  videoPresent_ = (h[4] & 1) != 0;
  bytes_->consume(sizeof h);
  // The 9 header bytes are already consumed, and a 4-byte size field precedes the first tag. The
  // usual offset of 9 therefore leaves 9 - 5 = 4 bytes to skip.
  const uint32_t offset = uint32_t(h[5]) << 24 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 8 | h[8];
  // The body never starts inside the header: an offset below 9 would make
  // the skip wrap around to some 4 GB and swallow the whole stream.
  skip_ = std::max<uint32_t>(offset, kFileHeaderBytes) - 5;
  isFlv = true;
}

std::unique_ptr<RtmpMessage> FlvReader::nextTag() {
  if (skip_) {
    skip_ -= uint32_t(bytes_->consume(skip_));
    if (skip_) return nullptr;
  }
  if (!pending_) {
    if (bytes_->available() < size_t(RtmpMessage::kHeaderBytes)) return nullptr;
    // Taken before the header is consumed, so it names the tag's first byte.
    tagPosition_ = bytes_->consumed();
    uint8_t h[RtmpMessage::kHeaderBytes];
    bytes_->consume(sizeof h, h);
    pending_ = RtmpMessage::create(h, kFirstRoom);
    copied_ = 0;
    if (!pending_) {
      // No memory for the message: its payload is passed over, not mistaken for tags.
      skip_ = (uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]) + 4;
      return nextTag();
    }
  }
  RtmpMessage& m = *pending_;
  const uint32_t size = m.dataSize();
  while (copied_ < size && bytes_->available()) {
    const uint32_t want = uint32_t(std::min<uint64_t>(size - copied_, bytes_->available()));
    const uint32_t need = uint32_t(copied_) + want;
    // Room doubles up to the tag's size but covers at least what is needed now. For a 200000-byte
    // tag with room for 65536 and 70000 bytes needed, 131072 are reserved.
    if (need > m.capacity() && !m.reserve(std::max(need, std::min(size, m.capacity() * 2)))) {
      pending_.reset();
      skip_ = size - uint32_t(copied_) + 4;
      return nextTag();
    }
    copied_ += bytes_->consume(want, m.payload() + copied_);
  }
  if (copied_ < size) return nullptr;

  bool seekPoint;
  // Until a video tag is seen, every other tag is a seek point; from then on only video keyframes
  // are.
  if (!videoPresent_) {
    seekPoint = m.type() != uint8_t(TagType::kVideo);
    if (!seekPoint) videoPresent_ = true;
  } else {
    seekPoint = false;
  }
  if (videoPresent_ && m.type() == uint8_t(TagType::kVideo) && size >= 1 && (m.payload()[0] >> 4) == 1)
    seekPoint = true;
  if (seekPoint && seekPoints_) seekPoints_(double(m.timestamp()) / 1000.0, double(tagPosition_));
  // The 4-byte size after the tag is skipped on the next call, so a complete tag is not held back
  // for it.
  skip_ = 4;
  return std::move(pending_);
}

void FlvReader::reset() {
  pending_.reset();
  copied_ = 0;
  skip_ = 0;
}

}  // namespace qz::media
