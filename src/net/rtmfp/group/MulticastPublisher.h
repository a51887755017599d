#pragma once
// The two concrete multicast streams. A publisher cuts each message into
// numbered fragments (first 0x20, "more follow" 0x10 with the count still to
// come), sends keepalive fragments while silent and ends the stream with an
// empty end-of-stream fragment. A subscriber reads a stream announcement,
// starts at the newest fragments its first neighbour reports, reassembles
// fragments into messages and delivers them in order (mode 0) or as each
// completes (mode 1), and ends on the end-of-stream fragment or on silence.

#include <cstdint>

#include "net/rtmfp/group/MulticastStream.h"

namespace qz::net::rtmfp {

class MulticastPublisher : public MulticastStream {
 public:
  static constexpr uint32_t kKeepaliveCheckMs = 1000;

  /// On an overlay (MulticastOverlayHost.cpp) or on a host of the caller's.
  explicit MulticastPublisher(GroupOverlay* overlay);
  explicit MulticastPublisher(MulticastHost* host);
  ~MulticastPublisher() override;

  /// Stores the stream key once; whether it was stored.
  bool setKey(const ByteBuffer* key);
  bool setKey(const uint8_t* bytes, uint32_t length) { return MulticastStream::setKey(bytes, length); }
  /// Appends option 0x00 with the descriptor to the announcement.
  bool setDescriptor(const uint8_t* bytes, uint32_t length);
  const ByteBuffer* announcement() { return buildAnnouncement(); }
  /// False when not active, for null data with a length, or when a
  /// fragment is refused.
  bool publish(const uint8_t* data, uint32_t length);
  void setKeepalive(uint32_t interval, bool flag);
  void end();
  /// The number the next fragment gets.
  uint64_t nextNumber() const { return nextNumber_; }
  uint32_t keepaliveInterval() const { return keepaliveInterval_; }
  bool isEnded() const { return ended_; }

  bool isActive() const override { return active_; }
  void onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers) override;

  /// The keepalive timer's pass.
  void runKeepalive(uint32_t now);

 private:
  void setUp();
  static void onKeepaliveTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  bool publishFragment(uint32_t flags, uint64_t extra, const uint8_t* bytes, uint32_t length);

  uint32_t keepaliveInterval_ = 0;
  bool keepaliveFlag_ = true;
  uint32_t lastSent_ = 0;
  uint64_t nextNumber_ = 1;
  uint64_t published_ = 0;
  bool active_ = true;
  bool ended_ = false;
};

class MulticastSubscriber : public MulticastStream {
 public:
  static constexpr uint8_t kDescriptorHeld = 0x01;
  static constexpr uint8_t kNotStarted = 0x02;
  static constexpr uint8_t kDeliveredValid = 0x04;
  static constexpr uint8_t kStartChosen = 0x10;
  static constexpr uint32_t kInactivityCheckMs = 1000;

  explicit MulticastSubscriber(GroupOverlay* overlay);
  explicit MulticastSubscriber(MulticastHost* host);
  ~MulticastSubscriber() override;

  /// Whether the announcement named a stream key; a malformed one is
  /// refused (false) and changes nothing.
  bool readAnnouncement(const uint8_t* bytes, uint32_t length);
  /// Once: active with the context and delivery mode (0 in order, 1 as
  /// messages complete); whether this was the first call.
  bool start(void* context, int32_t deliveryMode);
  int32_t onDataMessage(const uint8_t* bytes, uint32_t length);
  /// Treats the number as announced by this endpoint itself.
  void noteAvailable(uint64_t number);
  void* descriptor() const { return descriptor_; }
  void stop();
  void setEnded(bool timedOut);

  bool isActive() const override { return active_; }
  void* handle() override { return this; }
  void onAvailability(MulticastNeighbor* neighbor, const RangeSet& numbers) override;
  void deliver(MulticastFragment* fragment) override;

  bool isEnded() const { return ended_; }
  uint8_t state() const { return state_; }
  int32_t deliveryMode() const { return deliveryMode_; }
  uint64_t deliveredLow() const { return deliveredLow_; }
  uint64_t deliveredHigh() const { return deliveredHigh_; }
  uint64_t deliveredFragments() const { return deliveredFragments_; }

  /// The inactivity timer's pass.
  void runInactivity(uint32_t now);

 private:
  enum class Assembly : uint8_t { kIncomplete, kComplete };
  void setUp();
  static void onInactivityTimer(CallbackTimer* timer, uint32_t now, RefObject* target);
  /// The message holding `fragment`: its first number and count when whole.
  Assembly assemble(MulticastFragment* fragment, bool withDelivery, uint64_t* last);
  void chooseStart(uint64_t below);

  void* descriptor_ = nullptr;
  int32_t deliveryMode_ = 0;
  uint64_t deliveredLow_ = 0;
  uint64_t deliveredHigh_ = 0;
  uint64_t deliveredFragments_ = 0;
  uint32_t lastActivity_ = 0;
  uint8_t state_ = kNotStarted;
  bool active_ = false;
  bool ended_ = false;
  bool delivering_ = false;
};

}  // namespace qz::net::rtmfp
