/*
 * Writes and reads the messages of a multicast stream and splits a message into fragment sizes.
 * Appenders add to the caller's buffer and remember its old length, so that a failure partway can
 * cut it back. Readers check each VLU against the end of its field, and their views point into the
 * input, which must outlive them. readDataMessage and readAvailability undo what appendDataMessage
 * and appendAvailability write, so the two sides of each pair must change together.
 */
#include "net/rtmfp/group/MulticastMessages.h"

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RangeSet.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

/// Cuts the buffer back to `length` and fails.
bool cutMessageBack(ByteBuffer* out, uint32_t length) {
  out->setLength(length);
  return false;
}

// Saturates instead of wrapping: 5000000000 becomes 4294967295, where a plain cast would give
// 705032704.
uint32_t clampMsToUint32(uint64_t value) { return value > 0xffffffffu ? 0xffffffffu : uint32_t(value); }

}  // namespace

bool appendDataMessage(uint32_t flags, uint64_t number, uint64_t extra, const uint8_t* contents, uint32_t length,
                       ByteBuffer* out) {
  if (!out || (!contents && length)) return false;
  // The reader takes 0x10 as "an extra value follows": it must never be set
  // without one, whatever the fragment's own flags say.
  uint8_t head = uint8_t(extra ? (flags | kMulticastMoreFollow) : (flags & ~kMulticastMoreFollow));
  uint32_t old = out->length();
  if (!out->append(&head, 1) || !appendVlu(number, out)) return cutMessageBack(out, old);
  if (extra && !appendVlu(extra, out)) return cutMessageBack(out, old);
  if (length && !out->append(contents, length)) return cutMessageBack(out, old);
  return true;
}

bool readDataMessage(const uint8_t* bytes, uint32_t length, DataMessageView* out) {
  if (!bytes || length == 0 || !out) return false;
  const uint8_t* end = bytes + length;
  DataMessageView view;
  view.flags = bytes[0];
  const uint8_t* p = bytes + 1;
  size_t used = readVlu(p, &view.number, end);
  if (used == 0) return false;
  p += used;
  if (view.flags & kMulticastMoreFollow) {
    used = readVlu(p, &view.extra, end);
    if (used == 0) return false;
    p += used;
  }
  view.contents = p;
  view.length = uint32_t(end - p);
  *out = view;
  return true;
}

bool appendAvailability(const RangeSet& have, uint64_t peerWindowBase, ByteBuffer* out) {
  if (!out) return false;
  RangeSet set;
  set.unite(&have);
  set.remove(0, peerWindowBase);
  uint32_t old = out->length();
  uint8_t type = kMulticastAvailability;
  if (!out->append(&type, 1)) return false;
  if (set.isEmpty()) return true;
  uint64_t highest = set.highest();
  if (!appendVlu(highest, out)) return cutMessageBack(out, old);
  set.removeValue(highest);
  uint64_t top = highest - 1;
  // Keeps the map within kAvailabilitySpan bits, at most 1024 bytes, by dropping the lowest
  // numbers.
  if (top > kAvailabilitySpan) set.remove(0, highest - kAvailabilitySpan - 1);
  if (set.isEmpty()) return true;
  // With 10, 9, 7 and 3 held, highest is 10 and top 9, so 7 bits fit in one byte: 9 sets bit 0, 7
  // sets bit 2 and 3 sets bit 6, giving 0x45.
  uint64_t bits = top - set.lowest() + 1;
  uint32_t mapStart = out->length();
  if (!out->grow(uint32_t((bits + 7) / 8))) return cutMessageBack(out, old);
  // Taken only after the growth, which may move the buffer. The bits are ORed in, so the new bytes
  // have to start as zeros.
  uint8_t* map = out->data() + mapStart;
  for (int32_t h = set.ranges().next(0); h > 0; h = set.ranges().next(h)) {
    auto* range = static_cast<Range*>(set.ranges().itemAt(h));
    for (uint64_t v = range->low();; ++v) {
      uint64_t bit = top - v;
      map[bit / 8] = uint8_t(map[bit / 8] | (1u << (bit % 8)));
      // Leaves before the increment, so a range ending at the largest 64-bit value cannot wrap
      // round and loop for ever.
      if (v == range->high()) break;
    }
  }
  return true;
}

bool readAvailability(const uint8_t* body, uint32_t length, RangeSet* out) {
  if (!out) return false;
  out->clear();
  if (length == 0) return true;
  if (!body) return false;
  const uint8_t* end = body + length;
  uint64_t highest = 0;
  size_t used = readVlu(body, &highest, end);
  if (used == 0) return false;
  const uint8_t* map = body + used;
  // Whole bytes are counted, so trailing bits may name no number. With highest 3, one map byte is
  // cut to 2 bits, which stand for 2 and 1.
  uint64_t bits = uint64_t(end - map) * 8;
  // Bit i stands for highest - 1 - i: only numbers from 1 up are described.
  if (highest == 0) bits = 0;
  else if (bits > highest - 1) bits = highest - 1;
  // Walk the map from its last bit so that the numbers come in rising order
  // (the set adds those at its end in constant time).
  for (uint64_t i = bits; i-- > 0;) {
    if (map[i / 8] & (1u << (i % 8))) out->addValue(highest - 1 - i);
  }
  out->addValue(highest);
  return true;
}

bool appendNumberMessage(uint8_t type, uint64_t number, ByteBuffer* out) {
  if (!out) return false;
  uint32_t old = out->length();
  if (!out->append(&type, 1) || !appendVlu(number, out)) return cutMessageBack(out, old);
  return true;
}

bool readNumberBody(const uint8_t* body, uint32_t length, uint64_t* out) {
  if (!body || length == 0) return false;
  uint64_t value = 0;
  size_t used = readVlu(body, &value, body + length);
  if (used == 0 || used != length) return false;
  if (out) *out = value;
  return true;
}

bool readAnnouncement(const uint8_t* bytes, uint32_t length, AnnouncementFields* out) {
  if (!bytes || length == 0 || !out || bytes[0] != kAnnouncementMarker) return false;
  // Filled locally and copied out at the end, so a refused announcement leaves the caller's fields
  // as they were.
  AnnouncementFields fields;
  const uint8_t* p = bytes + 1;
  const uint8_t* end = bytes + length;
  while (p < end) {
    uint32_t optionLength = 0;
    size_t used = readVluLength(p, &optionLength, end);
    // A zero length is an error here, whereas readLanOptions skips it as padding.
    if (used == 0 || optionLength == 0) return false;
    p += used;
    const uint8_t* optionEnd = p + optionLength;
    uint64_t type = 0;
    used = readVlu(p, &type, optionEnd);
    if (used == 0) return false;
    const uint8_t* value = p + used;
    uint32_t valueLength = uint32_t(optionEnd - value);
    uint64_t number = 0;
    bool numeric = type == kAnnounceWindow || type == kAnnounceInactivity || type == kAnnounceAvailabilityPeriod ||
                   type == kAnnounceFetchPeriod;
    if (numeric && !readNumberBody(value, valueLength, &number)) return false;
    switch (type) {
      case kAnnounceDescriptor:
        fields.descriptor = value;
        fields.descriptorLength = valueLength;
        fields.hasDescriptor = true;
        break;
      case kAnnounceKey:
        // A repeated key is refused, while a repeated descriptor or number replaces the earlier
        // one.
        if (fields.hasKey) return false;
        fields.key = value;
        fields.keyLength = valueLength;
        fields.hasKey = true;
        break;
      case kAnnouncePushLimit: fields.pushLimit = true; break;
      case kAnnounceSendToAll: fields.sendToAll = true; break;
      case kAnnounceWindow: {
        // Clamped before the comparison, so a huge value is not cut to a small one. An announced
        // 10 becomes 40.
        uint32_t ms = clampMsToUint32(number);
        fields.window = ms < kMinimumWindowMs ? kMinimumWindowMs : ms;
        fields.hasWindow = true;
        break;
      }
      case kAnnounceInactivity:
        fields.inactivity = number > kMaximumAnnouncedInactivityMs ? kMaximumAnnouncedInactivityMs : uint32_t(number);
        fields.hasInactivity = true;
        break;
      case kAnnounceAvailabilityPeriod:
        fields.availabilityPeriod = clampMsToUint32(number);
        fields.hasAvailabilityPeriod = true;
        break;
      case kAnnounceFetchPeriod:
        fields.fetchPeriod = clampMsToUint32(number);
        fields.hasFetchPeriod = true;
        break;
      default: break;
    }
    p = optionEnd;
  }
  *out = fields;
  return true;
}

std::vector<uint32_t> fragmentSizes(uint32_t n) {
  // 64-bit arithmetic keeps the rounding up from overflowing near the top of the range. An empty
  // message still gets one fragment, which also avoids dividing by zero.
  uint32_t k = n == 0 ? 1 : uint32_t((uint64_t(n) + kMulticastFragmentBytes - 1) / kMulticastFragmentBytes);
  uint32_t base = n / k;
  uint32_t remainder = n % k;
  std::vector<uint32_t> sizes;
  sizes.reserve(k + 1);
  uint32_t left = n;
  uint64_t carry = 0;
  while (left > kMulticastFragmentBytes) {
    uint32_t size = base;
    carry += remainder;
    // Spreads the remainder: 2051 bytes give k 3, base 683 and remainder 2, so carry goes to 2,
    // then to 4, which adds a byte, and the sizes are 683, 684 and 684.
    if (carry > k) {
      carry -= k;
      size += 1;
    }
    sizes.push_back(size);
    left -= size;
  }
  sizes.push_back(left);
  return sizes;
}

}  // namespace qz::net::rtmfp
