// Framing and values of RTMP shared-object message bodies.
#include "storage/sharedobject/SharedObjectMessage.h"

#include <cstring>

#include "player/PlayerAmf0.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"

namespace qz {

namespace {

constexpr uint8_t kAmf3SwitchMarker = 0x11;

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }


}  // namespace

// Fills the header and leaves position_ at the first event, so it has to run before nextEvent. On
// failure position_ may already have moved.
bool SharedObjectMessageReader::readHeader(SharedObjectMessageHeader* out) {
  position_ = 0;
  if (amf3_) {
    if (length_ < 1 || bytes_[0] != 0) return false;
    position_ = 1;
  }
  // The limits here compare what is left instead of adding to position_. position_ never exceeds
  // length_ at these points, so the subtraction cannot wrap.
  if (length_ - position_ < 2) return false;
  const size_t nameLength = size_t(bytes_[position_]) << 8 | bytes_[position_ + 1];
  position_ += 2;
  // The 12 bytes are the three 32-bit words after the name. This one check covers every read below
  // it.
  if (length_ - position_ < nameLength + 12) return false;
  out->name.assign(reinterpret_cast<const char*>(bytes_ + position_), nameLength);
  position_ += nameLength;
  out->version = readU32(bytes_ + position_);
  out->flags = readU32(bytes_ + position_ + 4);
  out->reserved = readU32(bytes_ + position_ + 8);
  position_ += 12;
  return true;
}

// The view points into the message bytes without copying them, so it is valid only as long as they
// are. Once truncated_ is set, each later call answers false.
bool SharedObjectMessageReader::nextEvent(SharedObjectEventView* out) {
  if (truncated_ || position_ >= length_) return false;
  if (length_ - position_ < 5) {
    truncated_ = true;
    return false;
  }
  const uint8_t type = bytes_[position_];
  const uint32_t payload = readU32(bytes_ + position_ + 1);
  // At least 5 bytes are left here, so the subtraction cannot wrap, while adding 5 to a huge
  // 32-bit payload length could. With 12 bytes left, a payload of 7 fits and one of 8 ends the
  // walk.
  if (length_ - position_ - 5 < payload) {
    truncated_ = true;
    return false;
  }
  out->type = type;
  out->payload = bytes_ + position_ + 5;
  out->length = payload;
  position_ += 5 + size_t(payload);
  return true;
}

// The bytes 00 02 6F 6B give "ok" and a *used of 4, since the length prefix counts too. On failure
// neither output is touched.
bool readSharedObjectText(const uint8_t* payload, uint32_t length, std::string* out, uint32_t* used) {
  if (length < 2) return false;
  const uint32_t n = uint32_t(payload[0]) << 8 | payload[1];
  if (length - 2 < n) return false;
  out->assign(reinterpret_cast<const char*>(payload + 2), n);
  *used = n + 2;
  return true;
}

bool readSharedObjectStatus(const uint8_t* payload, uint32_t length, std::string* code, std::string* level) {
  uint32_t used = 0;
  uint32_t more = 0;
  // The level starts where the code ended, so the second read needs the first one's used. When
  // only the level fails, code has already been set.
  return readSharedObjectText(payload, length, code, &used) &&
         readSharedObjectText(payload + used, length - used, level, &more);
}

SharedObjectMessageWriter::SharedObjectMessageWriter(bool amf3Message, const std::string& name, uint32_t version,
                                                     uint32_t flags, uint32_t reserved)
    : amf3_(amf3Message) {
  if (amf3_) bytes_.push_back(0);
  writeText(name);
  putU32(version);
  putU32(flags);
  putU32(reserved);
}

void SharedObjectMessageWriter::putU32(uint32_t v) {
  const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  bytes_.insert(bytes_.end(), b, b + 4);
}

// Closes an event still open, so its length is patched before the next type byte is appended.
void SharedObjectMessageWriter::beginEvent(SharedObjectEvent type) {
  if (inEvent_) endEvent();
  bytes_.push_back(uint8_t(type));
  // Kept as an offset, not a pointer, because appending the payload may reallocate the vector.
  eventStart_ = bytes_.size();
  putU32(0);
  inEvent_ = true;
}

void SharedObjectMessageWriter::endEvent() {
  if (!inEvent_) return;
  // The 4 bytes of the length field are not part of the payload: with eventStart_ at 30 and 41
  // bytes in all, the length is 7.
  const uint32_t length = uint32_t(bytes_.size() - eventStart_ - 4);
  const uint8_t b[4] = {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
  std::memcpy(bytes_.data() + eventStart_, b, 4);
  inEvent_ = false;
  ++events_;
}

void SharedObjectMessageWriter::writeText(const std::string& text) {
  // The cut keeps the text in step with its 16-bit prefix; a longer one would be misread from its
  // end on.
  const size_t n = text.size() > 0xFFFF ? 0xFFFF : text.size();
  bytes_.push_back(uint8_t(n >> 8));
  bytes_.push_back(uint8_t(n));
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

void SharedObjectMessageWriter::writeValue(Toplevel* toplevel, ScriptValue value) {
  VectorDataWriter sink(toplevel, bytes_);
  if (amf3_) {
    bytes_.push_back(kAmf3SwitchMarker);
    Amf3Writer amf3(toplevel, &sink);
    amf3.writeValue(value);
    return;
  }
  writeAmf0Value(toplevel, sink, value);
}

struct SharedObjectValueReader::Impl {
  Impl(Toplevel* toplevel, const uint8_t* bytes, uint32_t length) : source(toplevel, bytes, length), amf0(toplevel, source) {}
  // Has to stay declared before amf0, which is constructed from it: members are initialised in
  // declaration order.
  SpanDataReader source;
  Amf0ValueReader amf0;
};

SharedObjectValueReader::SharedObjectValueReader(Toplevel* toplevel, const uint8_t* bytes, uint32_t length)
    : impl_(std::make_unique<Impl>(toplevel, bytes, length)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
SharedObjectValueReader::~SharedObjectValueReader() = default;

bool SharedObjectValueReader::atEnd() const { return impl_->source.atEnd(); }

ScriptValue SharedObjectValueReader::read() { return impl_->amf0.read(); }

}  // namespace qz
