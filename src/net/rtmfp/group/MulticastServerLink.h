#pragma once
// A multicast stream fed by the connection's server as well as by group
// neighbours: the server's data flow for the stream (its first message the
// stream's announcement, then fragments, available numbers and report
// requests) and the member's control flow back (statistics reports,
// fragment requests, skips). Network thread only.

#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class JoinedGroup;
class MulticastSubscriber;
class RecvFlow;
class SendFlow;

/// Message types on the server's data flow (a VLU) and on the member's
/// control flow (one byte).
constexpr uint64_t kServerLinkFragment = 0x20;
constexpr uint64_t kServerLinkAvailable = 0x22;
constexpr uint8_t kServerLinkReport = 0x25;
constexpr uint8_t kServerLinkRequest = 0x2B;
constexpr uint8_t kServerLinkSkip = 0x2D;
/// Options of a report beyond 0-12: the stream's IP multicast traffic.
constexpr uint64_t kServerLinkLanFragments = 13;
constexpr uint64_t kServerLinkLanBytes = 14;
constexpr uint32_t kServerLinkControlCapacity = 65536;
constexpr int32_t kServerLinkControlPriority = 1;
constexpr int32_t kServerLinkRequestDeadlineMs = 2000;
constexpr uint32_t kServerLinkFetchMarginMs = 2000;

class MulticastServerLink : public RefObject {
 public:
  /// Retains both; the link becomes the flow's user context.
  MulticastServerLink(JoinedGroup* group, MulticastSubscriber* stream, RecvFlow* dataFlow);
  ~MulticastServerLink() override;
  MulticastServerLink(const MulticastServerLink&) = delete;
  MulticastServerLink& operator=(const MulticastServerLink&) = delete;

  /// A message after the announcement.
  void onDataMessage(const uint8_t* bytes, uint32_t length);
  /// The control flow, opened on the data flow's session when first needed;
  /// whether it is open.
  bool ensureControlFlow();
  bool sendReport();
  bool requestFragment(uint64_t number);
  bool sendSkip(uint64_t number);
  /// Closes the data flow, and the control flow after a last report.
  void close();
  /// The report's bytes (type byte and options) as they would go now.
  bool buildReport(ByteBuffer* out) const;

  MulticastSubscriber* stream() const { return stream_; }
  RecvFlow* dataFlow() const { return dataFlow_; }
  SendFlow* controlFlow() const { return controlFlow_; }
  void noteDelivered(uint64_t highest, uint64_t fragments, uint64_t bytes);

  uint64_t highestFragment = 0;
  uint64_t deliveredFragments = 0;
  uint64_t deliveredBytes = 0;
  uint64_t receivedFragments = 0;
  uint64_t receivedBytes = 0;

 private:
  bool sendNumber(uint8_t type, uint64_t number, const int32_t* deadline);

  JoinedGroup* group_;            ///< Borrowed: the group holds the link.
  MulticastSubscriber* stream_;   ///< Retained.
  RecvFlow* dataFlow_;            ///< Retained.
  SendFlow* controlFlow_ = nullptr;  ///< Retained.
  bool closed_ = false;
};

}  // namespace qz::net::rtmfp
