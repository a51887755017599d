#pragma once
// The bytes of a multicast stream: the data message that carries one
// fragment, the control messages a stream's neighbours exchange
// (availability, push mask, window base, fetch request), the stream
// announcement's options, and how a publisher cuts one message into
// fragments. Readers check every field against the end and refuse what does
// not read; they never allocate more than the input describes.

#include <cstdint>
#include <vector>

namespace qz::net::rtmfp {

class ByteBuffer;
class RangeSet;

/// Control message types (the first byte on a stream's control flow).
constexpr uint8_t kMulticastAvailability = 34;  ///< '"'
constexpr uint8_t kMulticastPushMask = 35;      ///< '#'
constexpr uint8_t kMulticastWindowBase = 42;    ///< '*'
constexpr uint8_t kMulticastFetchRequest = 43;  ///< '+'

/// Fragment flags (the data message's flags byte).
constexpr uint32_t kMulticastEndOfStream = 0x01;  ///< also: sent without a message lifetime
constexpr uint32_t kMulticastKeepalive = 0x02;
constexpr uint32_t kMulticastMoreFollow = 0x10;  ///< more fragments follow; extra = their count
constexpr uint32_t kMulticastFirstFragment = 0x20;

/// The first byte of a stream announcement and its options.
constexpr uint8_t kAnnouncementMarker = 0x21;
constexpr uint64_t kAnnounceDescriptor = 0x00;
constexpr uint64_t kAnnounceKey = 0x01;
constexpr uint64_t kAnnouncePushLimit = 0x02;
constexpr uint64_t kAnnounceWindow = 0x03;
constexpr uint64_t kAnnounceInactivity = 0x04;
constexpr uint64_t kAnnounceAvailabilityPeriod = 0x05;
constexpr uint64_t kAnnounceSendToAll = 0x06;
constexpr uint64_t kAnnounceFetchPeriod = 0x07;

/// At most this many numbers below the highest are described by one
/// availability message.
constexpr uint64_t kAvailabilitySpan = 8192;
/// Fragments are cut to at most this many bytes.
constexpr uint32_t kMulticastFragmentBytes = 1024;

/// One data message, read in place (contents point into the message).
struct DataMessageView {
  uint32_t flags = 0;
  uint64_t number = 0;
  uint64_t extra = 0;
  const uint8_t* contents = nullptr;
  uint32_t length = 0;
};

/// Flags byte (0x10 set exactly when `extra` is not 0), VLU number, VLU
/// extra when 0x10, the contents. False (the buffer as it was) on failure.
bool appendDataMessage(uint32_t flags, uint64_t number, uint64_t extra, const uint8_t* contents, uint32_t length,
                       ByteBuffer* out);
/// False for an empty message or numbers that do not read.
bool readDataMessage(const uint8_t* bytes, uint32_t length, DataMessageView* out);

/// The availability message for `have` as seen by a peer that no longer
/// cares about numbers up to `peerWindowBase`: 34, the highest number, a
/// bit map of at most 8192 numbers below it.
bool appendAvailability(const RangeSet& have, uint64_t peerWindowBase, ByteBuffer* out);
/// The body after the type byte into `out` (cleared first). An empty body
/// is an empty set; false when the highest number does not read (`out` is
/// then left empty).
bool readAvailability(const uint8_t* body, uint32_t length, RangeSet* out);

/// 42 or 43 with a VLU number.
bool appendNumberMessage(uint8_t type, uint64_t number, ByteBuffer* out);
/// A VLU that must end exactly at the end of the body.
bool readNumberBody(const uint8_t* body, uint32_t length, uint64_t* out);

/// A stream announcement's fields, read in place.
struct AnnouncementFields {
  const uint8_t* descriptor = nullptr;
  uint32_t descriptorLength = 0;
  bool hasDescriptor = false;
  const uint8_t* key = nullptr;
  uint32_t keyLength = 0;
  bool hasKey = false;
  bool pushLimit = false;
  bool sendToAll = false;
  bool hasWindow = false;
  uint32_t window = 0;
  bool hasInactivity = false;
  uint32_t inactivity = 0;
  bool hasAvailabilityPeriod = false;
  uint32_t availabilityPeriod = 0;
  bool hasFetchPeriod = false;
  uint32_t fetchPeriod = 0;
};

/// Window durations below this are raised to it; inactivity time-outs of
/// an announcement above the other are lowered to it.
constexpr uint32_t kMinimumWindowMs = 40;
constexpr uint32_t kMaximumAnnouncedInactivityMs = 450000;

/// The marker 0x21, then options {VLU length, VLU type, value}. False for
/// another first byte, an option that runs past the end or whose type or
/// number does not read, or a second key. Unknown types are skipped.
bool readAnnouncement(const uint8_t* bytes, uint32_t length, AnnouncementFields* out);

/// The sizes a publisher cuts an n-byte message into: at least one
/// fragment, none above 1024 bytes, the remainder spread over them.
std::vector<uint32_t> fragmentSizes(uint32_t n);

}  // namespace qz::net::rtmfp
