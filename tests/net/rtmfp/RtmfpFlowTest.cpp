// Flows on a fake session: the flow base's meter and delivery ratio, the
// send flow's fragments, options, deadlines, closing, buffer probes and
// writable notifications, and the receive flow's reassembly, receive modes,
// buffer advertisement and acknowledgement ranges (checked against a
// std::set model and read back by rtmfp_wire.py, a second reading of the
// layouts).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <random>
#include <set>

#include "FlowTestSupport.h"
#include "WireTestSupport.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {
namespace {

using FlowBytes = flowtest::Bytes;
using flowtest::FakeManager;
using flowtest::FakeSession;
using flowtest::RecordingSink;
using flowtest::streamSignature;

/// The chunks of one packet holding one User Data chunk.
FlowBytes flowDataPacket(uint64_t flowId, uint64_t sequence, uint64_t fsn, uint8_t flags, const FlowBytes& data,
                     const FlowBytes* metadata = nullptr, const uint64_t* returnFlow = nullptr) {
  // Goes through the library's own packet writer, then measures the header closePacket() made and
  // cuts it off, so the result starts at the first chunk, which is the form FakeSession::receive()
  // is fed in these tests.
  auto packet = std::make_unique<PacketBuffer>();
  packet->beginPacket(kSessionChunkArea, false);
  UserDataFields fields;
  fields.flags = flags;
  fields.flowId = flowId;
  fields.sequence = sequence;
  // The wire carries the distance back to the forward sequence number, not the number itself:
  // sequence 7 with fsn 5 gives 2. Callers must keep fsn at or below sequence, since the unsigned
  // subtraction would wrap otherwise.
  fields.fsnOffset = sequence - fsn;
  static const uint8_t kNone = 0;
  // An empty vector may answer null from data(), so kNone lends its address: metadata that is
  // present but empty keeps a non-null pointer with length 0.
  if (metadata) fields.metadata = ByteSpan{metadata->empty() ? &kNone : metadata->data(), uint32_t(metadata->size())};
  fields.returnFlow = returnFlow;
  fields.data = ByteSpan{data.data(), uint32_t(data.size())};
  EXPECT_TRUE(writeUserData(*packet, fields, false));
  uint32_t length = 0;
  uint8_t* plain = packet->closePacket(0, &length);
  PacketHeader header;
  EXPECT_TRUE(readPacketHeader(plain, length, &header));
  return FlowBytes(plain + header.length, plain + length);
}

/// Chunks of a packet as "<type> <payload hex>" lines for rtmfp_wire.py.
std::string flowChunkLines(const FlowBytes& chunks) {
  // Gives one line per chunk in packet order with the type in decimal, the same form as the
  // hand-written "94 ..." line in the receive flow tests. The reader's null payload ends the loop.
  std::string out;
  ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
  uint32_t type = 0;
  uint32_t length = 0;
  while (const uint8_t* payload = reader.next(&type, &length))
    out += std::to_string(type) + " " + wiretest::hexText(payload, length, true) + "\n";
  return out;
}

// --- Flow base ---

/// A flow with nothing of its own, for the base's arithmetic.
class BareTestFlow : public Flow {
 public:
  explicit BareTestFlow(FlowManager* manager) : Flow(manager) {}
  void notifyEventSink() override {}
  // The ratio the base class fades towards as a window runs out. Tests change it directly, and the
  // time argument of the override plays no part.
  double instant = 1.0;
  double instantDeliveryRatio(uint32_t) const override { return instant; }
};

// The meter blends two rates by how much of the window has passed: the running window's bytes over
// its elapsed time, and the rate carried over from the window before, whose share shrinks as the
// first one's grows. A window lasts 5000 ms here, and nothing is carried at the start.
TEST(RateMeterTest, WindowsBlendAndExpire) {
  RateMeter meter(1000);
  meter.add(5000, 1000);
  // Read in the millisecond the window began: 1 ms has passed.
  EXPECT_DOUBLE_EQ(meter.rate(1000), 5000.0 / 1 * 1000 * (1.0 / 5000));
  // 2500 of 5000 ms have passed: 5000 bytes in 2.5 s are 2000 bytes per second, weighted by one
  // half, so 1000.
  EXPECT_DOUBLE_EQ(meter.rate(3500), 5000.0 / 2500 * 1000 * 0.5);
  // Past the window but not twice: the rate of the window fades out.
  EXPECT_DOUBLE_EQ(meter.rate(8500), (10000.0 - 7500) / 5000 * (5000.0 / 5000 * 1000));
  // 11001 is 10001 ms after the start at 1000, one past twice the window, so nothing of the old
  // rate is left.
  EXPECT_DOUBLE_EQ(meter.rate(11001), 0.0);
  // Exactly one window later the next add starts the next window at
  // start + window and carries the blended rate over.
  meter.add(100, 6001);
  // The add came at 6001, yet the window starts at 1000 + 5000. Starting it at the time of the add
  // would let the window borders drift with the traffic.
  EXPECT_EQ(meter.windowStart(), 6000u);
  // Zero elapsed time counts as 1 ms, which avoids a division by zero: 100 bytes in 1 ms weighted
  // by 1/5000 give 20. The carried rate was read at 6001, 5001 ms into the old window, so it is
  // 4999/5000 of 1000, or 999.8.
  EXPECT_DOUBLE_EQ(meter.rate(6000), 100.0 * 1000 / 1 * (1.0 / 5000) + (1 - 1.0 / 5000) * (4999.0 / 5000 * 1000));
  // After more than two windows the carried rate is 0 and the window
  // starts now.
  meter.add(7, 20000);
  // 20000 lies 14000 ms after the start at 6000. Stepping on by one window would leave a start
  // that had already expired, so the window begins at the add.
  EXPECT_EQ(meter.windowStart(), 20000u);
  EXPECT_DOUBLE_EQ(meter.rate(22500), 7.0 / 2500 * 1000 * 0.5);
  meter.setWindow(0);
  // The window is a divisor in the blend, so a length of 0 is raised to 1.
  EXPECT_EQ(meter.window(), 1u);
}

// Same blend as the rate meter, applied to delivered over delivered plus lost. Accounting after
// the window has run out closes it and carries its ratio on, then the new window's weight grows
// from 0 to 1 over 5000 ms.
TEST(FlowBaseTest, DeliveryRatioMovesLinearlyTowardsTheWindowsRatio) {
  FakeManager manager;
  auto* flow = new BareTestFlow(&manager);
  uint32_t start = manager.time();
  // A window with a loss: the next window carries its ratio over.
  flow->accountDelivery(100, 3, 1, start);
  // One past the 5000 ms window, so the next accountDelivery() closes the first window instead of
  // adding to it.
  manager.advance(5001);
  flow->accountDelivery(100, 10, 0, manager.time());
  // The closed window's ratio, read as it ran out: 3 of 4 delivered,
  // faded by 1 ms towards the instant ratio of 1.0.
  double carried = 0.75 * (4999.0 / 5000) + 1.0 * (1.0 / 5000);
  uint32_t windowStart = start + 5000;
  // The second window delivered 10 of 10, so half of 1.0 and half of the carried 0.75005 are
  // expected: 0.875025.
  EXPECT_NEAR(flow->deliveryRatioAt(windowStart + 2500), 0.5 + 0.5 * carried, 1e-12);
  double atStart = flow->deliveryRatioAt(windowStart + 1);
  double atHalf = flow->deliveryRatioAt(windowStart + 2500);
  double atEnd = flow->deliveryRatioAt(windowStart + 5000);
  EXPECT_LT(atStart, atHalf);
  EXPECT_LT(atHalf, atEnd);
  EXPECT_DOUBLE_EQ(atEnd, 1.0);
  // Linear: the midpoint lies halfway.
  EXPECT_NEAR(atHalf - atStart, (atEnd - atStart) * 2499.0 / 4999.0, 1e-12);
  // More than two windows on: the instant ratio alone.
  flow->instant = 0.25;
  // 10001 ms exceed two windows, so the 10 of 10 counted before no longer matter and only the
  // changed instant ratio shows.
  EXPECT_DOUBLE_EQ(flow->deliveryRatioAt(windowStart + 10001), 0.25);
  // Both calls added 100 bytes. The total runs over the flow's whole life and is not reset when a
  // window closes.
  EXPECT_EQ(flow->totalBytes(), 200u);
  flow->release();
}

// Guards the step between two windows: the ratio must not jump when one closes. With 3 of 4
// delivered, the reading 1 ms past the window is 0.75005, and 1 ms into the next window it is
// about 0.7501.
TEST(FlowBaseTest, TheCarriedRatioIsTheClosedWindowsRatio) {
  FakeManager manager;
  auto* flow = new BareTestFlow(&manager);
  uint32_t start = manager.time();
  flow->accountDelivery(0, 3, 1, start + 2500);
  // Window just run out (5001 ms): the carried ratio is the ratio read then.
  double expected = flow->deliveryRatioAt(start + 5001);
  flow->accountDelivery(0, 1, 0, start + 5001);
  // One millisecond into the new window: nearly all carried ratio.
  EXPECT_NEAR(flow->deliveryRatioAt(start + 5000 + 1), expected * (1 - 1.0 / 5000) + 1.0 / 5000, 1e-12);
  flow->release();
}

// A flow exists before it has a session and may outlive it, so every accessor needs an answer for
// that state: null, 0 or false, while the two setters simply return.
TEST(FlowBaseTest, SessionAccessorsWithoutASessionAnswerNothing) {
  FakeManager manager;
  auto* flow = new BareTestFlow(&manager);
  EXPECT_EQ(flow->session(), nullptr);
  uint32_t length = 0;
  EXPECT_FALSE(flow->peerAddress(nullptr, &length));
  EXPECT_EQ(flow->peerIdentity(), nullptr);
  EXPECT_EQ(flow->copyNearNonce(nullptr, 0), 0u);
  EXPECT_EQ(flow->copyFarNonce(nullptr, 0), 0u);
  EXPECT_EQ(flow->sessionSrtt(), 0u);
  EXPECT_EQ(flow->sessionRto(), 0u);
  flow->setPeerSilenceTimeout(5);
  flow->setKeepaliveInterval(5);
  // A null sink is refused and the manager's default one stays in place, so the flow keeps
  // somewhere to report to.
  EXPECT_FALSE(flow->setEventSink(nullptr));
  EXPECT_EQ(flow->eventSink(), &manager.defaultSink);
  EXPECT_EQ(flow->kind(), 0u);
  EXPECT_EQ(flow->userContext(), nullptr);
  EXPECT_DOUBLE_EQ(flow->deliveryRatio(), 1.0);
  flow->release();
}

// --- Send flow ---

class SendFlowTest : public ::testing::Test {
 protected:
  SendFlowTest() : session(new FakeSession(&manager)) {}
  ~SendFlowTest() override {
    // The test's reference to the flow goes first, while the session it may be bound to still
    // exists. Only then is the session shut down and released. The flow is null if a test never
    // made one.
    if (flow) flow->release();
    session->shutDown();
    session->release();
  }

  SendFlow* makeFlow(int32_t bufferLimit = 65536, int32_t priority = 3, bool bind = true) {
    // The discriminator is empty because these tests bind a session directly instead of opening
    // one. The pointer is overwritten without a release, so a test that wants a second flow must
    // release the first itself.
    flow = new SendFlow(&manager, &sink, ByteSpan{}, bufferLimit, priority);
    if (bind) {
      EXPECT_TRUE(flow->bindSession(session));
    }
    return flow;
  }

  /// The User Data chunks of the next data packet, read back.
  std::vector<UserDataChunk> nextPacket(FlowBytes* keep) {
    *keep = session->flushData();
    // The returned chunks point into the packet's bytes, which is why those are left in the
    // caller's `keep`. Filling `keep` with the next packet invalidates the chunks read from the
    // one before.
    std::vector<UserDataChunk> out;
    ChunkReader reader(keep->data(), uint32_t(keep->size()));
    // One reader serves the whole packet: a Next User Data chunk names neither flow nor sequence
    // number and takes them from the chunk read before it, so a fresh reader per chunk would lose
    // them.
    UserDataReader userData;
    uint32_t type = 0;
    uint32_t length = 0;
    while (const uint8_t* payload = reader.next(&type, &length)) {
      UserDataChunk chunk;
      if ((type == kChunkUserData || type == kChunkNextUserData) && userData.read(type, payload, length, &chunk))
        out.push_back(chunk);
    }
    return out;
  }

  /// Acknowledges everything up to `cumulative` with a free buffer.
  bool ack(uint64_t cumulative, uint64_t window = 65536, const FlowBytes& ranges = {}) {
    // The highest acknowledged serial is dropped here. Tests about loss detection call onAck()
    // themselves to get it. A `window` of 0 tells the flow that the peer's buffer is full.
    uint64_t highest = 0;
    return flow->onAck(kChunkAckRanges, window, cumulative, ByteSpan{ranges.data(), uint32_t(ranges.size())},
                       &highest);
  }

  // Declared before the session because members are initialised in this order and the session's
  // constructor call takes the manager's address. The manager and the sink are also destroyed only
  // after the destructor body has released flow and session.
  FakeManager manager;
  FakeSession* session;
  RecordingSink sink;
  SendFlow* flow = nullptr;
};

TEST_F(SendFlowTest, TheSessionsValuesReachTheFlow) {
  makeFlow();
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(1935);
  inet_pton(AF_INET6, "2001:db8::7", &in6.sin6_addr);
  ASSERT_TRUE(session->peer.setFromSockaddr(reinterpret_cast<sockaddr*>(&in6)));
  sockaddr_storage out{};
  // In and out: the room offered on the way in, the size of the address written on the way out.
  uint32_t length = sizeof out;
  ASSERT_TRUE(flow->peerAddress(reinterpret_cast<sockaddr*>(&out), &length));
  EXPECT_EQ(length, sizeof(sockaddr_in6));
  char text[64] = {};
  auto* got = reinterpret_cast<sockaddr_in6*>(&out);
  ASSERT_NE(inet_ntop(AF_INET6, &got->sin6_addr, text, sizeof text), nullptr);
  EXPECT_STREQ(text, "2001:db8::7");
  EXPECT_EQ(ntohs(got->sin6_port), 1935);
  // 8 bytes are too few for a sockaddr_in6, so the call must refuse instead of writing a cut-off
  // address.
  length = 8;
  EXPECT_FALSE(flow->peerAddress(reinterpret_cast<sockaddr*>(&out), &length)) << "no room";
  EXPECT_EQ(flow->sessionSrtt(), 200u);
  EXPECT_EQ(flow->sessionRto(), 1001u);
  // A null buffer with length 0 asks only for the size, which is 32 with a session and 0 without
  // one.
  EXPECT_EQ(flow->copyNearNonce(nullptr, 0), 32u);
  uint8_t nonce[32] = {};
  EXPECT_EQ(flow->copyFarNonce(nonce, 32), 32u);
  EXPECT_EQ(nonce[31], 0x46);
  flow->setPeerSilenceTimeout(45000);
  flow->setKeepaliveInterval(20000);
  EXPECT_EQ(session->peerSilence, 45000u);
  EXPECT_EQ(session->keepalive, 20000u);
}

// A fragment takes up to 1164 bytes. The flags tell its place: 0x10 first, 0x30 middle, 0x20 last
// and 0x00 for a whole message. An exact multiple such as 2328 must not leave an empty third
// fragment, and an empty message still takes one fragment and one sequence number.
TEST_F(SendFlowTest, MessagesAreCutIntoFragmentsOfThePacketsSize) {
  makeFlow();
  struct Row {
    uint32_t length;
    std::vector<uint32_t> sizes;
    std::vector<uint8_t> flags;
  };
  const Row rows[] = {
      {3000, {1164, 1164, 672}, {0x10, 0x30, 0x20}},
      {1164, {1164}, {0x00}},
      {1165, {1164, 1}, {0x10, 0x20}},
      {0, {0}, {0x00}},
      {2328, {1164, 1164}, {0x10, 0x20}},
  };
  uint64_t sequence = 1;
  for (const Row& row : rows) {
    FlowBytes data(row.length);
    for (uint32_t i = 0; i < row.length; ++i) data[i] = uint8_t(i * 7 + row.length);
    int32_t before = flow->queuedFragments();
    ASSERT_TRUE(flow->write(data.data(), row.length, nullptr)) << row.length;
    ASSERT_EQ(flow->queuedFragments() - before, int32_t(row.sizes.size())) << row.length;
    // Handle 0 stands for the ends of the queue, so prev(0) is the newest fragment. Nothing is
    // acknowledged between rows and earlier ones stay queued, so the check walks back from the
    // tail over just the fragments this row added.
    int32_t h = flow->queue().prev(0);
    // The test comes before the decrement, so the unsigned index runs from the last fragment down
    // to 0 and stops there without wrapping.
    for (size_t i = row.sizes.size(); i-- > 0; h = flow->queue().prev(h)) {
      auto* fragment = static_cast<SendMessage*>(flow->queue().itemAt(h));
      EXPECT_EQ(fragment->payload().length(), row.sizes[i]) << row.length << " fragment " << i;
      EXPECT_EQ(fragment->fragmentFlags(), row.flags[i]) << row.length << " fragment " << i;
      EXPECT_EQ(fragment->sequence(), sequence + i);
    }
    sequence += row.sizes.size();
  }
  // The rows take 3, 1, 2, 1 and 2 sequence numbers starting at 1, which leaves 10 as the next.
  EXPECT_EQ(flow->nextSequence(), sequence);
}

// A write that fails part way has to undo the fragments already queued and take back their
// sequence numbers. Otherwise the peer would get the beginning of a message whose end never comes.
TEST_F(SendFlowTest, AMessageIsQueuedWholeOrNotAtAll) {
  makeFlow();
  FlowBytes one(10, 1);
  ASSERT_TRUE(flow->write(one.data(), 10, nullptr));
  FlowBytes data(5000, 2);
  // Allocations fail part way through the fragments of the second message.
  for (int countdown = 0; countdown < 12; ++countdown) {
    setBaseAllocFailureCountdown(countdown);
    bool written = flow->write(data.data(), 5000, nullptr);
    // Switched off before the checks, so that the write alone meets the failure.
    setBaseAllocFailureCountdown(-1);
    if (written) {
      // 5000 bytes make four fragments of 1164 and one of 344. With the one already queued that is
      // 6, and the next sequence number is 7.
      EXPECT_EQ(flow->queuedFragments(), 6) << countdown;
      EXPECT_EQ(flow->nextSequence(), 7u);
      break;
    }
    EXPECT_EQ(flow->queuedFragments(), 1) << countdown;
    EXPECT_EQ(flow->queuedBytes(), 10) << countdown;
    EXPECT_EQ(flow->nextSequence(), 2u) << countdown;
  }
  EXPECT_EQ(flow->queuedFragments(), 6) << "the write went through once memory was there";
}

TEST_F(SendFlowTest, OptionsShortenFragmentsUntilTheFirstAcknowledgement) {
  makeFlow();
  // 20 bytes of option: a metadata option of 18 value bytes (length and
  // type take one byte each).
  FlowBytes metadata(18, 0x41);
  ASSERT_TRUE(flow->addOption(kOptionFlowMetadata, metadata.data(), uint32_t(metadata.size())));
  EXPECT_EQ(flow->optionsLength(), 20u);
  FlowBytes data(3000, 1);
  ASSERT_TRUE(flow->write(data.data(), 3000, nullptr));
  // 1164 less the 20 option bytes and less one byte for the zero that ends the option list gives
  // 1143. Without this shortening the first chunk would not fit its packet.
  EXPECT_EQ(static_cast<SendMessage*>(flow->queue().first())->payload().length(), 1143u);
  EXPECT_FALSE(flow->addOption(kOptionFlowMetadata, metadata.data(), 1)) << "options only before the first write";
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u) << "one fragment fits a packet";
  ByteSpan sent;
  ASSERT_TRUE(chunks[0].metadata(&sent));
  EXPECT_EQ(FlowBytes(sent.data, sent.data + sent.length), metadata);
  // Once the peer has acknowledged a fragment it knows the options, so they are dropped and later
  // messages are cut at full size again.
  ASSERT_TRUE(ack(1));
  EXPECT_EQ(flow->optionsLength(), 0u);
  ASSERT_TRUE(flow->write(data.data(), 3000, nullptr));
  int32_t h = flow->queue().prev(0);
  // Starting from the last fragment, two steps back reach the first of the three pieces (1164,
  // 1164, 672) of the second message.
  for (int i = 0; i < 2; ++i) h = flow->queue().prev(h);
  EXPECT_EQ(static_cast<SendMessage*>(flow->queue().itemAt(h))->payload().length(), 1164u);
}

// Consecutive fragments of one flow need the full header just once per packet. The chunks after it
// leave out flow and sequence number, and the reader counts on from the one before, so 1, 2, 3
// must come back.
TEST_F(SendFlowTest, OnePacketCarriesConsecutiveFragmentsAsNextUserData) {
  makeFlow();
  FlowBytes metadata = streamSignature(kReceiveInOrder, 5);
  ASSERT_TRUE(flow->addOption(kOptionFlowMetadata, metadata.data(), uint32_t(metadata.size())));
  const FlowBytes small = {1, 2, 3};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(flow->write(small.data(), 3, nullptr));
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 3u);
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(chunks[i].sequence, i + 1);
  // The second reading of the layouts sees the same fields: the first chunk
  // with the flow, sequence number, forward sequence number and metadata.
  auto lines = wiretest::wireLines(wiretest::runWire("parse", flowChunkLines(keep)));
  ASSERT_GE(lines.size(), 1u);
  // 128 is 0x80, the flag saying that options are present. The forward sequence number is 0
  // because nothing has been acknowledged or abandoned yet.
  EXPECT_EQ(lines[0], "flags=128 flow=" + std::to_string(flow->flowId()) + " seq=1 fsn=0 opt0=" +
                          wiretest::hexText(metadata.data(), metadata.size()) + " data=010203");
  EXPECT_EQ(session->inFlightCount(), 3);
  EXPECT_EQ(flow->bytesInFlight(), 9u);
}

// The first limit counts until a message is first sent and the second one afterwards. With no
// second limit, a message that went out once is repeated however old it gets, while one still
// unsent after 5000 ms is given up.
TEST_F(SendFlowTest, AnUnsentLimitAbandonsTheMessageOnlyBeforeItIsSent) {
  makeFlow();
  const int32_t limits[2] = {5000, MessageDeadline::kNoLimit};
  FlowBytes data(10, 9);
  ASSERT_TRUE(flow->write(data.data(), 10, limits));
  ASSERT_TRUE(flow->write(data.data(), 10, limits));
  // The first goes out in time; the second is held back by a zero window.
  FlowBytes keep;
  ASSERT_EQ(nextPacket(&keep).size(), 2u);
  // Both come back lost; one is sent again in time and, once sent, never
  // expires.
  session->timeOut();
  manager.advance(4000);
  ASSERT_EQ(nextPacket(&keep).size(), 2u);
  session->timeOut();
  manager.advance(100000);
  auto again = nextPacket(&keep);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[0].flags & kUserDataAbandoned, 0) << "sent messages have no limit here";
  // A message never sent within 5000 ms is abandoned: only its marker goes.
  ASSERT_TRUE(flow->write(data.data(), 10, limits));
  manager.advance(5001);
  session->timeOut();
  auto marker = nextPacket(&keep);
  // The first two are written again; the third is skipped as abandoned (not
  // at the head) until the head is acknowledged.
  ASSERT_EQ(marker.size(), 2u);
  ASSERT_TRUE(ack(2));
  marker = nextPacket(&keep);
  ASSERT_EQ(marker.size(), 1u);
  EXPECT_EQ(marker[0].sequence, 3u);
  EXPECT_EQ(marker[0].flags & kUserDataAbandoned, kUserDataAbandoned);
  // The marker covers its own number, so the peer can step past 3 and stop waiting for data that
  // will not come.
  EXPECT_EQ(marker[0].forwardSequence(), 3u);
  EXPECT_EQ(marker[0].data.length, 0u);
}

// 3000 bytes give fragments 1 to 3, all older than their 100 ms limit when the packet is written.
// Message 4 goes out with a distance of 1, so the peer learns from it that everything up to 3 is
// given up, and no separate marker chunk is needed in this packet.
TEST_F(SendFlowTest, AbandonedHeadFragmentsLeaveOneMarker) {
  makeFlow();
  const int32_t limits[2] = {100, 100};
  FlowBytes data(3000, 5);
  ASSERT_TRUE(flow->write(data.data(), 3000, limits));  // 1, 2, 3
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));   // 4
  manager.advance(101);
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  // 1-3 expired before being sent: the forward sequence number moves past
  // them and message 4 is written with it.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 4u);
  EXPECT_EQ(chunks[0].forwardSequence(), 3u);
  EXPECT_EQ(flow->queuedFragments(), 2) << "one marker (3) and message 4";
  EXPECT_LT(flow->deliveryRatioAt(manager.time()), 1.0) << "the abandoned fragments count as lost";
}

TEST_F(SendFlowTest, AbandonOlderThanGivesUpMessagesWithoutLimits) {
  // Regression: an abandon asked for by the user applies to messages
  // written without limits too.
  makeFlow();
  FlowBytes data(10, 3);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  manager.advance(50);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  // Messages 1 and 2 are 50 ms old and fall to the limit of 40. Message 3 was just written and
  // stays.
  flow->abandonOlderThan(40);
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 3u) << "1 and 2 were abandoned";
  EXPECT_EQ(chunks[0].forwardSequence(), 2u);
  // A limit of 0 gives up message 3 as well, although it has already been sent. After the timeout
  // only its marker is written.
  flow->abandonOlderThan(0);
  session->timeOut();
  chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].flags & kUserDataAbandoned, kUserDataAbandoned);
  EXPECT_EQ(chunks[0].forwardSequence(), 3u);
}

// FIN travels on the fragment still waiting, so closing takes no further sequence number: one
// fragment stays queued and the next number remains 2.
TEST_F(SendFlowTest, ClosingSetsFinOnAnUnsentLastFragment) {
  makeFlow();
  FlowBytes data(10, 1);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  flow->close();
  EXPECT_FALSE(flow->isOpen());
  EXPECT_EQ(flow->queuedFragments(), 1);
  EXPECT_EQ(flow->nextSequence(), 2u);
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].flags & (kUserDataFinal | kUserDataAbandoned), kUserDataFinal);
  EXPECT_FALSE(flow->write(data.data(), 10, nullptr)) << "a closed flow takes nothing";
  // The final acknowledgement gives the session's use back; 130 s later the
  // flow leaves the session.
  EXPECT_EQ(session->uses, 1);
  ASSERT_TRUE(ack(1));
  EXPECT_TRUE(flow->flags() & SendFlow::kFinalAckHandled);
  // The session's use ends with the final acknowledgement, but the flow stays in the session's
  // table for another 130000 ms. The checks below hit both sides of that limit: still found at
  // 129999 ms, gone one later.
  EXPECT_EQ(session->uses, 0);
  int32_t id = flow->flowId();
  manager.advance(129999);
  EXPECT_EQ(session->sendFlow(uint64_t(id)), flow);
  manager.advance(1);
  EXPECT_EQ(session->sendFlow(uint64_t(id)), nullptr);
}

// Fragment 1 left without FIN, so the end needs a number of its own. The extra fragment is marked
// abandoned as well as final: it carries no data, and the peer must not deliver it as an empty
// message.
TEST_F(SendFlowTest, ClosingAfterTheLastFragmentWasSentQueuesAMarker) {
  makeFlow();
  FlowBytes data(10, 1);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  FlowBytes keep;
  ASSERT_EQ(nextPacket(&keep).size(), 1u);
  flow->close();
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 2u);
  EXPECT_EQ(chunks[0].flags & (kUserDataFinal | kUserDataAbandoned), kUserDataFinal | kUserDataAbandoned);
  EXPECT_EQ(chunks[0].data.length, 0u);
}

// The peer has never heard of this flow, so there is no FIN to send or to have acknowledged and no
// reason to linger.
TEST_F(SendFlowTest, ClosingAFlowThatWroteNothingLeavesTheSessionAtOnce) {
  makeFlow();
  int32_t id = flow->flowId();
  EXPECT_EQ(session->uses, 1);
  flow->close();
  EXPECT_EQ(session->sendFlow(uint64_t(id)), nullptr);
  EXPECT_EQ(session->uses, 0);
  FlowBytes keep;
  EXPECT_TRUE(nextPacket(&keep).empty());
  EXPECT_TRUE(session->sent.empty());
}

// With a window of 0 the peer may have room again without the sender hearing of it, so the flow
// keeps asking with buffer probes. The interval grows by 1.414 each time: 1500, 2121, 2999 and so
// on until the twelfth probe reaches the ceiling of 60000, where it stays.
TEST_F(SendFlowTest, AZeroWindowIsProbedWithBackOff) {
  makeFlow();
  session->effectiveRtoValue = 1500;
  FlowBytes data(10, 1);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  FlowBytes keep;
  ASSERT_EQ(nextPacket(&keep).size(), 2u);
  // Takes message 1 off the queue and closes the window in one step. Message 2 is still in flight
  // and comes back through the timeout below.
  ASSERT_TRUE(ack(1, 0));
  EXPECT_EQ(flow->peerWindow(), 0u);
  session->timeOut();
  // Nothing goes while the window is 0; the probe starts at once.
  EXPECT_TRUE(nextPacket(&keep).empty());
  EXPECT_TRUE(flow->isProbing());
  std::vector<uint32_t> intervals;
  uint32_t last = 0;
  for (int i = 0; i < 14; ++i) {
    size_t before = session->sent.size();
    // The first probe is due at once, so an advance of 0 is enough to run its timer. After that
    // the clock moves by exactly the interval the last probe set, and one more probe must go out
    // each time.
    manager.advance(i == 0 ? 0 : flow->probeInterval());
    ASSERT_EQ(session->sent.size(), before + 1) << i;
    uint64_t id = 0;
    ASSERT_TRUE(parseBufferProbe(session->sent.back().payload.data(), uint32_t(session->sent.back().payload.size()),
                                 &id));
    EXPECT_EQ(session->sent.back().type, kChunkBufferProbe);
    EXPECT_EQ(id, uint64_t(flow->flowId()));
    intervals.push_back(flow->probeInterval());
    EXPECT_GE(flow->probeInterval(), last);
    last = flow->probeInterval();
  }
  // 1000 raised to the effective RTO, then 1.414 times each.
  EXPECT_EQ(intervals[0], 1500u);
  EXPECT_EQ(intervals[1], 2121u);
  EXPECT_EQ(intervals[2], 2999u);
  EXPECT_EQ(intervals.back(), 60000u);
  // A window opens: probing stops and data flows again.
  ASSERT_TRUE(ack(1, 4096));
  EXPECT_FALSE(flow->isProbing());
  EXPECT_EQ(nextPacket(&keep).size(), 1u);
}

// An effective RTO of 250 lies below the floor of 1000, so the floor holds. Each step is cut to
// whole milliseconds before the next: 1414 * 1.414 = 1999.4 gives 1999, and that times 1.414 gives
// 2826.
TEST_F(SendFlowTest, ProbeIntervalsWithASmallRto) {
  makeFlow();
  session->effectiveRtoValue = 250;
  FlowBytes data(10, 1);
  ASSERT_TRUE(flow->write(data.data(), 10, nullptr));
  // Acknowledges nothing and closes the window before the first fragment has left, so the flow
  // goes straight to probing.
  ASSERT_TRUE(ack(0, 0));
  FlowBytes keep;
  EXPECT_TRUE(nextPacket(&keep).empty());
  std::vector<uint32_t> intervals;
  manager.advance(0);
  for (int i = 0; i < 4; ++i) {
    intervals.push_back(flow->probeInterval());
    manager.advance(flow->probeInterval());
  }
  EXPECT_EQ(intervals, (std::vector<uint32_t>{1000, 1414, 1999, 2826}));
}

// The association travels as an option with the flow's first data, so it has to be set before
// anything is written. The receive flow must also belong to the same session, because its ID means
// nothing to another peer.
TEST_F(SendFlowTest, ReturnAssociationOnlyBeforeTheFirstWrite) {
  makeFlow();
  auto* recv = new RecvFlow(&manager, session, 9, nullptr, nullptr, nullptr, false);
  EXPECT_TRUE(flow->setReturnAssociation(recv));
  FlowBytes keep;
  FlowBytes data(4, 1);
  ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  uint64_t associated = 0;
  ASSERT_TRUE(chunks[0].returnFlow(&associated));
  EXPECT_EQ(associated, 9u);
  EXPECT_FALSE(flow->setReturnAssociation(recv)) << "after the first write";
  auto* other = new SendFlow(&manager, &sink, ByteSpan{}, 100, 3);
  EXPECT_FALSE(other->setReturnAssociation(recv)) << "not on the same session";
  other->release();
  recv->release();
}

// A number the flow never assigned must not remove anything, and the comparison has to hold at the
// top of the range too. The refused acknowledgements leave the queue as it was.
TEST_F(SendFlowTest, AcknowledgementsBeyondWhatWasSentAreRefused) {
  makeFlow();
  FlowBytes data(4, 1);
  ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  EXPECT_FALSE(ack(2)) << "only 1 was written: the next sequence number is 2";
  EXPECT_FALSE(ack(UINT64_MAX));
  EXPECT_EQ(flow->queuedFragments(), 1);
  EXPECT_TRUE(ack(1));
  EXPECT_EQ(flow->queuedFragments(), 0);
}

TEST_F(SendFlowTest, RangesAndBitmapsRemoveWhatTheyName) {
  makeFlow();
  FlowBytes data(4, 1);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  FlowBytes keep;
  ASSERT_EQ(nextPacket(&keep).size(), 20u);
  // Ranges after 2: 5-6 (holes 3-4) and 10-10.
  FlowBytes ranges;
  uint8_t vlu[kVluMaxBytes];
  // The values are pairs of (missing - 1, received - 1) counted on from the cumulative number.
  // After 2, the pair (1, 1) skips 3-4 and names 5-6. The pair (2, 0) skips 7-9 and names 10.
  for (uint64_t v : {1ull, 1ull, 2ull, 0ull}) ranges.insert(ranges.end(), vlu, vlu + encodeVlu(v, vlu));
  uint64_t highest = 0;
  ASSERT_TRUE(flow->onAck(kChunkAckRanges, 65536, 2, ByteSpan{ranges.data(), uint32_t(ranges.size())}, &highest));
  std::set<uint64_t> left;
  for (int32_t h = flow->queue().next(0); h > 0; h = flow->queue().next(h))
    left.insert(static_cast<SendMessage*>(flow->queue().itemAt(h))->sequence());
  std::set<uint64_t> expected;
  for (uint64_t s = 1; s <= 20; ++s)
    if (s > 2 && s != 5 && s != 6 && s != 10) expected.insert(s);
  EXPECT_EQ(left, expected);
  EXPECT_EQ(highest, 1u) << "the serial of the packet that carried them";
  // A bitmap after 2: bits for 4 (bit 0) and 11 and 12 (byte 0 bit 7, byte 1 bit 0).
  const FlowBytes bitmap = {0x81, 0x01};
  ASSERT_TRUE(flow->onAck(kChunkAckBitmap, 65536, 2, ByteSpan{bitmap.data(), 2}, &highest));
  for (uint64_t s : {4ull, 11ull, 12ull}) expected.erase(s);
  left.clear();
  for (int32_t h = flow->queue().next(0); h > 0; h = flow->queue().next(h))
    left.insert(static_cast<SendMessage*>(flow->queue().itemAt(h))->sequence());
  EXPECT_EQ(left, expected);
  // Twelve fragments remain (3, 7 to 9 and 13 to 20) of 4 bytes each, so 48 bytes. What an
  // acknowledgement removes must leave the flow's byte count and the session's in-flight list
  // together.
  EXPECT_EQ(flow->bytesInFlight(), 4u * expected.size());
  EXPECT_EQ(session->inFlightCount(), int32_t(expected.size()));
}

// One packet per message keeps sequence numbers and packet serials equal, so acknowledging message
// 2 means serial 2 arrived. Each later serial that arrives counts once against the fragment in
// serial 1, and the third count declares it lost, which tolerates a little reordering.
TEST_F(SendFlowTest, LostFragmentsAreSentAgainAfterThreeNegativeCounts) {
  makeFlow();
  FlowBytes data(4, 1);
  ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  FlowBytes keep;
  ASSERT_EQ(nextPacket(&keep).size(), 1u);  // serial 1
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
    ASSERT_EQ(nextPacket(&keep).size(), 1u);  // serials 2, 3, 4
  }
  // Acknowledgements of the later packets count against the first.
  for (uint64_t serialAcked = 2; serialAcked <= 4; ++serialAcked) {
    auto* first = static_cast<SendMessage*>(flow->queue().first());
    // Checked before each acknowledgement, so it also shows that one and two counts leave the
    // fragment in flight.
    EXPECT_TRUE(first->isInFlight()) << serialAcked;
    // Bit i of a bitmap after a cumulative 0 stands for 2 + i.
    const uint8_t bitmap = uint8_t(1u << (serialAcked - 2));
    uint64_t highest = 0;
    ASSERT_TRUE(flow->onAck(kChunkAckBitmap, 65536, 0, ByteSpan{&bitmap, 1}, &highest));
    EXPECT_EQ(highest, serialAcked);
    session->detectLoss(highest);
  }
  auto* first = static_cast<SendMessage*>(flow->queue().first());
  EXPECT_FALSE(first->isInFlight()) << "lost at the third count";
  auto chunks = nextPacket(&keep);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 1u);
  EXPECT_EQ(first->transmissions(), 2u);
}

// The limit is compared with what is queued before a write, not with what the write would add, so
// a flow with 1500 of 2000 bytes queued still takes 1500 more and ends at 3000.
TEST_F(SendFlowTest, WritableNotificationsFollowTheBufferLimit) {
  makeFlow(2000);
  FlowBytes data(1500, 1);
  int writes = 0;
  sink.writer = [&](SendFlow* f) {
    ++writes;
    f->write(data.data(), uint32_t(data.size()), nullptr);
    return true;
  };
  EXPECT_TRUE(flow->isWritable());
  flow->requestWritable();
  EXPECT_EQ(manager.pendingWork(), 1u);
  flow->requestWritable();
  EXPECT_EQ(manager.pendingWork(), 1u) << "one notification at a time";
  manager.runWork();
  // 0 and 1500 bytes queued were below 2000; 3000 is not.
  EXPECT_EQ(writes, 2);
  EXPECT_FALSE(flow->isWritable());
  FlowBytes keep;
  // A message of 1500 bytes is cut into 1164 and 336, which do not share a packet, so two packets
  // are needed before ack(2) is valid. It frees the first message and leaves 1500 bytes queued,
  // below the limit again, which wakes the sink for its third write.
  nextPacket(&keep);
  nextPacket(&keep);
  ASSERT_TRUE(ack(2));
  manager.runWork();
  EXPECT_EQ(writes, 3) << "the acknowledgement made room";
  session->open = false;
  EXPECT_FALSE(flow->isWritable());
  EXPECT_FALSE(flow->write(data.data(), 1, nullptr)) << "the session is not open";
}

TEST_F(SendFlowTest, ASinkThatAsksAgainWithoutWritingDoesNotSpin) {
  // Regression: a sink answering true without writing kept the writable
  // notification running for ever.
  makeFlow();
  int calls = 0;
  // Answers true 999 times without writing a byte. The flow may call again only if the last call
  // queued something, so one call is expected and the wish stays recorded for later.
  sink.writer = [&](SendFlow*) { return ++calls < 1000; };
  flow->requestWritable();
  manager.runWork();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(flow->flags() & SendFlow::kWantsWritable) << "it still wants to hear";
}

TEST_F(SendFlowTest, AnExceptionClosesTheFlowAndAbandonsItsMessages) {
  makeFlow();
  flow->markHandedOut();
  FlowBytes data(4, 1);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  // The first report closes the flow and tells the sink. The second finds it closed already, so
  // only code 7 is recorded.
  flow->onException(7);
  flow->onException(8);
  EXPECT_EQ(sink.failed, (std::vector<uint64_t>{7}));
  EXPECT_FALSE(flow->isOpen());
  FlowBytes keep;
  auto chunks = nextPacket(&keep);
  // The close put FIN on the unsent 3; everything abandoned at the head
  // leaves that one as the marker carrying the forward sequence number.
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].sequence, 3u);
  EXPECT_EQ(chunks[0].flags & (kUserDataAbandoned | kUserDataFinal), kUserDataAbandoned | kUserDataFinal);
  EXPECT_EQ(chunks[0].forwardSequence(), 3u);
  EXPECT_EQ(chunks[0].data.length, 0u);
}

// Until a flow is handed out its sink has no use for news of it, so a failure before that is
// silent. Once it is handed out, the end of the session is reported with code 0, and a flow that
// has failed can no longer be handed out: markHandedOut() answers null.
TEST_F(SendFlowTest, FailingTellsTheSinkOnlyWhenHandedOut) {
  makeFlow();
  flow->fail();
  EXPECT_TRUE(sink.failed.empty());
  // Released by hand because the next makeFlow() overwrites the pointer, and the destructor
  // releases just the last flow.
  flow->release();
  makeFlow();
  EXPECT_EQ(flow->markHandedOut(), flow);
  session->close();
  EXPECT_EQ(sink.failed, (std::vector<uint64_t>{0}));
  EXPECT_EQ(flow->markHandedOut(), nullptr);
}

TEST_F(SendFlowTest, ASessionWithoutAFlowIdFailsTheFlow) {
  session->refuseFlowIds = true;
  flow = new SendFlow(&manager, &sink, ByteSpan{}, 100, 3);
  flow->markHandedOut();
  // Binding fails as a whole: the flow reports its end to the sink, and no use of the session may
  // be left behind.
  EXPECT_FALSE(flow->bindSession(session));
  EXPECT_EQ(sink.failed, (std::vector<uint64_t>{0}));
  EXPECT_EQ(session->uses, 0);
}

TEST_F(SendFlowTest, TimeCriticalPriorityMarksThePacket) {
  makeFlow(65536, 5);
  FlowBytes data(4, 1);
  ASSERT_TRUE(flow->write(data.data(), 4, nullptr));
  // The packet is begun by hand and transmit() called directly, so that the packet is still there
  // to have its flags read.
  session->beginPacket();
  EXPECT_EQ(flow->transmit(manager.time()), 2);
  EXPECT_TRUE(session->packet().packetFlags() & kPacketTimeCritical);
  EXPECT_EQ(session->timeCriticalSends, 1);
}

// --- Opening sessions for a send flow ---

class FlowOpeningTest : public ::testing::Test {
 protected:
  ~FlowOpeningTest() override {
    // The flow is released before the addresses it was given for opening.
    if (flow) flow->release();
    for (NetAddress* address : addresses) address->release();
  }

  /// An IPv4 address of the test's own.
  NetAddress* address(const char* ip, uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, ip, &in.sin_addr);
    auto* a = new NetAddress;
    EXPECT_TRUE(a->setFromSockaddr(reinterpret_cast<sockaddr*>(&in)));
    addresses.push_back(a);
    return a;
  }
  SendFlow* makeFlow(const FlowBytes& discriminator) {
    flow = new SendFlow(&manager, &sink, ByteSpan{discriminator.data(), uint32_t(discriminator.size())}, 65536, 3);
    return flow;
  }
  FakeSession* opened(size_t i) { return manager.sessions.at(i); }

  FakeManager manager;
  RecordingSink sink;
  SendFlow* flow = nullptr;
  std::vector<NetAddress*> addresses;
};

// A discriminator names one peer, so all addresses are ways to the same place and go to one
// session as candidates. Their delays are staggered: 100 + i * 250 gives 100, 350 and 600.
TEST_F(FlowOpeningTest, ADiscriminatorOpensOneSessionWithEveryAddressAsACandidate) {
  const FlowBytes peer = {0x0f, 1, 2, 3};
  makeFlow(peer);
  const NetAddress* list[] = {address("192.0.2.1", 1935), address("192.0.2.2", 1935), address("192.0.2.3", 80)};
  ASSERT_TRUE(flow->startOpening(list, 3, 100, 250));
  ASSERT_EQ(manager.sessions.size(), 1u);
  FakeSession* session = opened(0);
  EXPECT_EQ(session->towards, peer);
  using Candidates = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(session->candidates, (Candidates{{"192.0.2.1:1935", 100}, {"192.0.2.2:1935", 350}, {"192.0.2.3:80", 600}}));
  EXPECT_EQ(session->uses, 1) << "the pending session holds a use";
  // Opening again joins the session already opening.
  ASSERT_TRUE(flow->startOpening(list, 1, 0, 0));
  EXPECT_EQ(manager.sessions.size(), 1u);
  EXPECT_EQ(session->uses, 1);
  // It opens: the flow binds it, and its pending use becomes the bound one.
  session->open = true;
  flow->onSessionOffered(session, nullptr, ByteSpan{peer.data(), uint32_t(peer.size())}, list[0]);
  EXPECT_EQ(flow->session(), session);
  EXPECT_EQ(flow->pendingSessions(), 0u);
  // Still one use, not two: the use held while the session was pending is carried over to the
  // binding. Taking another would keep the session in use after the flow is done.
  EXPECT_EQ(session->uses, 1);
  EXPECT_EQ(manager.waitingRemoved, 1);
}

TEST_F(FlowOpeningTest, AKnownSessionIsBoundAtOnce) {
  const FlowBytes peer = {0x0f, 9};
  makeFlow(peer);
  auto* known = new FakeSession(&manager);
  // Lets the manager find this session by the discriminator, so startOpening() needs no addresses
  // at all.
  known->certificateFor = peer;
  manager.sessions.push_back(known);
  ASSERT_TRUE(flow->startOpening(nullptr, 0, 0, 0));
  EXPECT_EQ(flow->session(), known);
  EXPECT_EQ(manager.sessions.size(), 1u) << "nothing new opened";
}

// Without a discriminator nothing says that two addresses reach the same peer, so each gets its
// own session and the second starts 500 ms later. The first to open wins and the others' uses are
// given back.
TEST_F(FlowOpeningTest, WithoutADiscriminatorEachAddressIsTriedOnce) {
  makeFlow({});
  NetAddress* a = address("198.51.100.7", 1935);
  NetAddress* b = address("198.51.100.8", 1935);
  const NetAddress* list[] = {a, b};
  ASSERT_TRUE(flow->startOpening(list, 2, 0, 500));
  ASSERT_EQ(manager.sessions.size(), 2u);
  using Candidates = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(opened(0)->candidates, (Candidates{{"198.51.100.7:1935", 0}}));
  EXPECT_EQ(opened(1)->candidates, (Candidates{{"198.51.100.8:1935", 500}}));
  // Succeeds without doing anything new, since both addresses are already being tried.
  ASSERT_TRUE(flow->startOpening(list, 2, 0, 500));
  EXPECT_EQ(manager.sessions.size(), 2u) << "tried addresses are not tried again";
  EXPECT_EQ(flow->pendingSessions(), 2u);
  // A session that is neither pending nor from a tried address is ignored.
  auto* stranger = new FakeSession(&manager);
  manager.sessions.push_back(stranger);
  flow->onSessionOffered(stranger, nullptr, ByteSpan{}, address("203.0.113.1", 1));
  EXPECT_EQ(flow->session(), nullptr);
  // The second one answers first: bound, and the other's use given back.
  opened(1)->open = true;
  flow->onSessionOffered(opened(1), nullptr, ByteSpan{}, b);
  EXPECT_EQ(flow->session(), opened(1));
  EXPECT_EQ(opened(0)->uses, 0);
  EXPECT_EQ(opened(1)->uses, 1);
}

TEST_F(FlowOpeningTest, AKeyingAlternativeIsTakenWhileTheOfferedSessionIsNotOpen) {
  makeFlow({});
  NetAddress* a = address("198.51.100.7", 1935);
  NetAddress* b = address("198.51.100.9", 1935);
  const NetAddress* list[] = {a, b};
  ASSERT_TRUE(flow->startOpening(list, 2, 0, 0));
  opened(1)->stateValue = 2;
  // Neither session is open yet, so the flow cannot bind. It stops waiting for the offered
  // session, gives its use back and goes on waiting for the alternative alone.
  flow->onSessionOffered(opened(0), opened(1), ByteSpan{}, a);
  EXPECT_EQ(flow->session(), nullptr);
  EXPECT_EQ(flow->pendingSessions(), 1u);
  EXPECT_TRUE(flow->isPending(opened(1)));
  EXPECT_EQ(opened(0)->uses, 0);
}

// One session ending is no failure while another may still open. The flow fails with code 0 when
// the last one is gone, and by then every use has been given back.
TEST_F(FlowOpeningTest, TheLastPendingSessionEndingFailsTheFlow) {
  makeFlow({});
  flow->markHandedOut();
  const NetAddress* list[] = {address("198.51.100.7", 1935), address("198.51.100.8", 1935)};
  ASSERT_TRUE(flow->startOpening(list, 2, 0, 0));
  flow->onSessionEnded(opened(0));
  EXPECT_TRUE(flow->isOpen());
  EXPECT_TRUE(sink.failed.empty());
  flow->onSessionEnded(opened(1));
  EXPECT_FALSE(flow->isOpen());
  EXPECT_EQ(sink.failed, (std::vector<uint64_t>{0}));
  EXPECT_EQ(opened(0)->uses + opened(1)->uses, 0);
}

TEST_F(FlowOpeningTest, ClosingAWaitingFlowGivesItsSessionsBack) {
  makeFlow({0x0f, 4});
  const NetAddress* list[] = {address("198.51.100.7", 1935)};
  ASSERT_TRUE(flow->startOpening(list, 1, 0, 0));
  EXPECT_EQ(opened(0)->uses, 1);
  // A waiting flow has no bound session to close through, so it has to give back the pending uses
  // itself and leave the manager's waiting list. Otherwise a session opening later would be
  // offered to a closed flow.
  flow->close();
  EXPECT_EQ(opened(0)->uses, 0);
  EXPECT_EQ(flow->pendingSessions(), 0u);
  EXPECT_EQ(manager.waitingRemoved, 1);
  EXPECT_FALSE(flow->startOpening(list, 1, 0, 0)) << "closed";
}

// --- Receive flow ---

class RecvFlowTest : public ::testing::Test {
 protected:
  RecvFlowTest() : session(new FakeSession(&manager)), metadata(streamSignature(kReceiveInOrder, 1)) {
    // New receive flows are offered to this sink, whose mode field decides how they deliver. That
    // is why tests set sink.mode before the first fragment.
    manager.sinkForNewFlows = &sink;
  }
  ~RecvFlowTest() override {
    session->shutDown();
    session->release();
  }

  /// Feeds one fragment of flow 3; the first carries the metadata.
  bool feed(uint64_t sequence, uint8_t flags, const FlowBytes& data, uint64_t fsn = 0) {
    // Only the chunk that creates the flow needs the metadata option. Whether flow 3 is already in
    // the session's table tells which one that is.
    bool first = !session->recvFlow(3);
    return session->receive(flowDataPacket(3, sequence, fsn, flags, data, first ? &metadata : nullptr));
  }
  // Looked up afresh each time, so it answers null once the flow has left the session.
  RecvFlow* flow() { return session->recvFlow(3); }
  /// The acknowledgement the flow writes now, read back.
  std::string ackText() {
    // Writing the acknowledgement also settles the debt, so a second call in a row would not find
    // the same one owed.
    FlowBytes chunks = session->flushAcks();
    return wiretest::runWire("parse", flowChunkLines(chunks));
  }

  FakeManager manager;
  FakeSession* session;
  RecordingSink sink;
  FlowBytes metadata;
};

TEST_F(RecvFlowTest, FragmentsArrivingOutOfOrderMakeOneMessage) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  ASSERT_EQ(sink.messages.size(), 2u);
  ASSERT_TRUE(feed(5, kFragmentLast, {5, 5}));
  ASSERT_TRUE(feed(3, kFragmentFirst, {3}));
  EXPECT_EQ(sink.messages.size(), 2u);
  // The middle piece arrives last and completes 3 to 5. The message carries the sequence number of
  // its first fragment, and the bytes follow sequence order, not order of arrival.
  ASSERT_TRUE(feed(4, kFragmentMiddle, {4, 4, 4}));
  ASSERT_EQ(sink.messages.size(), 3u);
  EXPECT_EQ(sink.messages[2].data, (FlowBytes{3, 4, 4, 4, 5, 5}));
  EXPECT_EQ(sink.messages[2].sequence, 3u);
  EXPECT_EQ(sink.messages[2].fragments, 3u);
  EXPECT_EQ(flow()->bufferedFragments(), 0);
  EXPECT_EQ(flow()->cumulativeAck(), 5u);
}

TEST_F(RecvFlowTest, InOrderDeliveryWaitsForAGapUntilTheSenderGivesItUp) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  ASSERT_TRUE(feed(3, kFragmentWhole, {3}));
  ASSERT_TRUE(feed(4, kFragmentWhole, {4}));
  ASSERT_TRUE(feed(5, kFragmentWhole, {5}));
  ASSERT_TRUE(feed(7, kFragmentWhole, {7}, 5));
  EXPECT_EQ(sink.messages.size(), 5u) << "7 waits for 6";
  // The sender abandoned 6: its forward sequence number says so.
  ASSERT_TRUE(feed(8, kFragmentWhole, {8}, 6));
  ASSERT_EQ(sink.messages.size(), 7u);
  EXPECT_EQ(sink.messages[5].data, (FlowBytes{7}));
  EXPECT_EQ(sink.messages[6].data, (FlowBytes{8}));
  EXPECT_EQ(flow()->cumulativeAck(), 8u);
  EXPECT_LT(flow()->deliveryRatioAt(manager.time()), 1.0) << "6 counts as lost";
}

TEST_F(RecvFlowTest, AsCompleteDeliveryDoesNotWaitForAGap) {
  // The fixture's metadata still says in order. What the sink chooses on opening is what counts
  // for delivery.
  sink.mode = kReceiveAsComplete;
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(7, kFragmentWhole, {7}));
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[1].sequence, 7u);
  ASSERT_TRUE(feed(10, kFragmentLast, {10}));
  ASSERT_TRUE(feed(9, kFragmentFirst, {9}));
  ASSERT_EQ(sink.messages.size(), 3u);
  EXPECT_EQ(sink.messages[2].data, (FlowBytes{9, 10}));
  // The late ones come when they come, once.
  ASSERT_TRUE(feed(7, kFragmentWhole, {7}));
  ASSERT_TRUE(feed(3, kFragmentWhole, {3}));
  ASSERT_EQ(sink.messages.size(), 4u);
  EXPECT_EQ(sink.messages[3].sequence, 3u);
}

TEST_F(RecvFlowTest, HoldingDeliversNothingUntilTheModeChanges) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(flow()->setReceiveMode(kReceiveHold));
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  ASSERT_TRUE(feed(3, kFragmentWhole, {3}));
  manager.runWork();
  EXPECT_EQ(sink.messages.size(), 1u);
  // Settles what the fragments above made due, so the acknowledgement owed at the end can come
  // only from the delivery.
  session->flushAcks();
  // Changing the mode just schedules the delivery. The held messages reach the sink when the
  // manager runs its work, and only then is buffer freed and an acknowledgement owed.
  ASSERT_TRUE(flow()->setReceiveMode(kReceiveInOrder));
  EXPECT_FALSE(session->owesAck(flow()));
  manager.runWork();
  EXPECT_EQ(sink.messages.size(), 3u);
  EXPECT_TRUE(session->owesAck(flow())) << "the peer learns of the freed buffer";
  EXPECT_TRUE(session->ackDue);
}

// No last fragment is ever fed, so every byte stays buffered. The advertisement counts blocks of
// 1024 bytes: 10240 bytes take 10 of 127 and leave 117.
TEST_F(RecvFlowTest, TheBufferAdvertisementCountsWhatIsHeld) {
  ASSERT_TRUE(feed(1, kFragmentFirst, FlowBytes(1024, 1)));
  for (uint64_t s = 2; s <= 10; ++s) ASSERT_TRUE(feed(s, kFragmentMiddle, FlowBytes(1024, uint8_t(s))));
  ASSERT_EQ(flow()->bufferedBytes(), 10240);
  EXPECT_EQ(flow()->bufferBlocksToAdvertise(), 117u);
  for (uint64_t s = 11; s <= 127; ++s) ASSERT_TRUE(feed(s, kFragmentMiddle, FlowBytes(1024, uint8_t(s))));
  // Here the subtraction would give 0, but one block is still offered: the message can be
  // completed, and its buffer freed, only if more fragments come. A flow put on hold by its user
  // does advertise 0.
  EXPECT_EQ(flow()->bufferBlocksToAdvertise(), 1u) << "everything buffered";
  ASSERT_TRUE(flow()->setReceiveMode(kReceiveHold));
  EXPECT_EQ(flow()->bufferBlocksToAdvertise(), 0u);
  EXPECT_EQ(ackText(), "flow=3 blocks=0 cum=127");
}

TEST_F(RecvFlowTest, RangeAcknowledgementNamesTheHolesAndRuns) {
  for (uint64_t s = 1; s <= 10; ++s) ASSERT_TRUE(feed(s, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(12, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(15, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(16, kFragmentWhole, {1}));
  FlowBytes chunks = session->flushAcks();
  ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* payload = reader.next(&type, &length);
  ASSERT_NE(payload, nullptr);
  ASSERT_EQ(type, kChunkAckRanges);
  // flow 3, 127 blocks, cumulative 10, then the pairs (0, 0) and (1, 1).
  EXPECT_EQ(wiretest::hexText(payload, length), "037f0a00000101");
  // The pairs count on from 10: (0, 0) is one hole, 11, and one received, 12. (1, 1) is the holes
  // 13-14 and the run 15-16.
  EXPECT_EQ(wiretest::runWire("parse", flowChunkLines(chunks)), "flow=3 blocks=127 cum=10 range=12-12 range=15-16");
  EXPECT_EQ(flow()->lastAdvertisedBlocks(), 127u);
}

// Each single number between single holes costs two bytes, so a packet has room for more than 500
// ranges but far from 2000. Lowest first serves the sender best, since its oldest fragments are
// the ones the peer waits for.
TEST_F(RecvFlowTest, ManyRangesAreAcknowledgedLowestFirstAsTheyFit) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  // Every other number up to 4001: 2000 ranges, far more than a packet holds.
  for (uint64_t s = 3; s <= 4001; s += 2) ASSERT_TRUE(feed(s, kFragmentWhole, {1}));
  ASSERT_EQ(flow()->receivedSet().rangeCount(), 2000);
  FlowBytes chunks = session->flushAcks();
  EXPECT_EQ(session->owingCount(), 0u) << "written in part, the flow owes nothing more";
  ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
  uint32_t type = 0;
  uint32_t length = 0;
  const uint8_t* payload = reader.next(&type, &length);
  ASSERT_NE(payload, nullptr);
  AckChunk ack;
  ASSERT_TRUE(parseAck(payload, length, &ack));
  AckRangeReader ranges(ack);
  AckRange range;
  uint64_t expected = 3;
  int count = 0;
  while (ranges.next(&range)) {
    EXPECT_EQ(range.start, expected);
    EXPECT_EQ(range.end, expected);
    expected += 2;
    ++count;
  }
  EXPECT_FALSE(ranges.malformed());
  EXPECT_GT(count, 500);
  EXPECT_LT(count, 2000);
}

TEST_F(RecvFlowTest, AFragmentThatCannotBeKeptIsNotAcknowledged) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(2, kFragmentFirst, {2}));
  // The very next base allocation fails, which hits the fragment as the flow tries to keep it. The
  // chunk itself was well formed, so receive() still answers true.
  setBaseAllocFailureCountdown(0);
  bool taken = feed(3, kFragmentLast, {3, 3});
  setBaseAllocFailureCountdown(-1);
  EXPECT_TRUE(taken);
  EXPECT_EQ(flow()->cumulativeAck(), 2u) << "3 was not kept, so it is not received";
  EXPECT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(ackText(), "flow=3 blocks=127 cum=2");
  // Sent again, it completes the message once.
  ASSERT_TRUE(feed(3, kFragmentLast, {3, 3}));
  ASSERT_EQ(sink.messages.size(), 2u);
  EXPECT_EQ(sink.messages[1].data, (FlowBytes{2, 3, 3}));
}

// A repeat suggests that the sender did not hear the first acknowledgement, so another is due at
// once. The flag is cleared by hand beforehand to show that the duplicate sets it.
TEST_F(RecvFlowTest, ADuplicateMakesAnAcknowledgementDue) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  session->flushAcks();
  session->ackDue = false;
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  EXPECT_TRUE(session->ackDue);
  EXPECT_TRUE(session->owesAck(flow()));
  EXPECT_EQ(sink.messages.size(), 2u);
}

// The flow is entered in the table although it is rejected, so that later chunks find it and its
// report has a place to come from. The data is acknowledged (cum=1) with no room offered, which
// keeps the sender from repeating it.
TEST_F(RecvFlowTest, AFlowWithoutMetadataIsRejectedWithAnExceptionReport) {
  ASSERT_TRUE(session->receive(flowDataPacket(3, 1, 0, kFragmentWhole, {1, 2})));
  EXPECT_EQ(sink.opened, 0);
  EXPECT_FALSE(flow()->isOpen());
  EXPECT_EQ(ackText(), "flow=3 code=0\nflow=3 blocks=0 cum=1");
  EXPECT_TRUE(sink.messages.empty());
  // A rejected flow that already took data repeats no report on its own:
  // its acknowledgements carry one.
  EXPECT_TRUE(session->sent.empty());
}

TEST_F(RecvFlowTest, ClosingAnAcceptedFlowRepeatsReportsUntilDataArrives) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  flow()->close();
  // The first report is due at once, so moving the clock by 0 runs it. The next follows after
  // twice the effective RTO.
  manager.advance(0);
  ASSERT_EQ(session->sent.size(), 1u);
  EXPECT_EQ(wiretest::runWire("parse", "94 " + wiretest::hexText(session->sent[0].payload.data(),
                                                                  session->sent[0].payload.size())),
            "flow=3 code=0");
  manager.advance(2 * session->effectiveRtoValue);
  EXPECT_EQ(session->sent.size(), 2u);
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  manager.advance(2 * session->effectiveRtoValue);
  EXPECT_EQ(session->sent.size(), 2u) << "the acknowledgements carry the report now";
  EXPECT_EQ(ackText(), "flow=3 code=0\nflow=3 blocks=127 cum=2");
  // Data that arrives after the close is acknowledged but no longer delivered.
  EXPECT_EQ(sink.messages.size(), 1u);
}

TEST_F(RecvFlowTest, TheFinalFragmentCompletesTheFlow) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  // FIN on 3 fixes the end of the flow, so 4 is refused from now on, even though 2 is still
  // missing and the flow is not complete.
  ASSERT_TRUE(feed(3, kFragmentWhole | kUserDataFinal, {3}));
  EXPECT_FALSE(flow()->isComplete());
  EXPECT_FALSE(feed(4, kFragmentWhole, {4})) << "beyond the final fragment";
  EXPECT_EQ(session->uses, 1);
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  EXPECT_TRUE(flow()->isComplete());
  ASSERT_EQ(sink.messages.size(), 3u);
  // The sink hears false when the sender finished the flow, and true when the session ended under
  // it, as in TheSessionsEndClosesTheFlow.
  EXPECT_EQ(sink.closed, (std::vector<bool>{false}));
  // The use of the session ends on completion, but the flow stays in the table for the linger
  // time, so late repeats still meet a flow that can acknowledge them.
  EXPECT_EQ(session->uses, 0);
  manager.advance(RecvFlow::kCompleteLingerMs - 1);
  EXPECT_NE(flow(), nullptr);
  manager.advance(1);
  EXPECT_EQ(flow(), nullptr);
}

// Pieces 1 and 3 arrived but can never make a message, so they have to be thrown away rather than
// kept in the buffer. The next whole message is delivered as usual.
TEST_F(RecvFlowTest, AMessageWithAnAbandonedPieceIsDroppedSilently) {
  ASSERT_TRUE(feed(1, kFragmentFirst, {1}));
  ASSERT_TRUE(feed(3, kFragmentLast, {3}));
  // 2 abandoned; the sender moves its forward sequence number past it.
  ASSERT_TRUE(feed(2, kFragmentMiddle | kUserDataAbandoned, {}, 2));
  ASSERT_TRUE(feed(4, kFragmentWhole, {4}, 3));
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].data, (FlowBytes{4}));
  EXPECT_EQ(flow()->bufferedFragments(), 0);
}

TEST_F(RecvFlowTest, TheSessionsEndClosesTheFlow) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  session->close();
  EXPECT_EQ(sink.closed, (std::vector<bool>{true}));
  EXPECT_FALSE(flow()->isOpen());
}

TEST_F(RecvFlowTest, SyncHoldsTheFlowBackUntilAllHaveArrived) {
  ASSERT_TRUE(feed(1, kFragmentWhole, {1}));
  auto* table = new FlowSyncTable;
  // Two flows are expected under the number 77 and just this one arrives, so it is held back.
  // Releasing the table lets it go and restores its former mode, as waiting for a flow that never
  // comes would block it for good.
  ASSERT_TRUE(table->sync(flow(), 77, 2));
  EXPECT_EQ(flow()->receiveMode(), kReceiveHold);
  ASSERT_TRUE(feed(2, kFragmentWhole, {2}));
  manager.runWork();
  EXPECT_EQ(sink.messages.size(), 1u);
  table->release();
  EXPECT_EQ(flow()->receiveMode(), kReceiveInOrder);
  manager.runWork();
  EXPECT_EQ(sink.messages.size(), 2u);
}

// The option names one of our send flows as the one being answered, so the new flow is offered to
// that flow's sink and the manager's choice for unrelated flows is passed over.
TEST_F(RecvFlowTest, AFlowAnsweringOneOfOursGoesToThatFlowsSink) {
  RecordingSink ours;
  auto* send = new SendFlow(&manager, &ours, ByteSpan{}, 65536, 3);
  ASSERT_TRUE(send->bindSession(session));
  uint64_t id = uint64_t(send->flowId());
  ASSERT_TRUE(session->receive(flowDataPacket(3, 1, 0, kFragmentWhole, {7}, &metadata, &id)));
  EXPECT_EQ(sink.opened, 0);
  EXPECT_EQ(ours.opened, 1);
  ASSERT_TRUE(flow()->isOpen());
  EXPECT_EQ(flow()->associatedSendFlow(), send);
  ASSERT_EQ(ours.messages.size(), 1u);
  send->close();
  EXPECT_EQ(flow()->associatedSendFlow(), nullptr) << "only while it is open";
  send->release();
}

// A reference to a send flow this session does not have is treated like missing metadata: the flow
// is closed, reported with code 0, and its data acknowledged.
TEST_F(RecvFlowTest, AnAssociationToNoFlowOfOursIsRejected) {
  const uint64_t id = 41;
  ASSERT_TRUE(session->receive(flowDataPacket(3, 1, 0, kFragmentWhole, {7}, &metadata, &id)));
  EXPECT_EQ(sink.opened, 0);
  EXPECT_FALSE(flow()->isOpen());
  EXPECT_EQ(ackText(), "flow=3 code=0\nflow=3 blocks=0 cum=1");
}

TEST_F(RecvFlowTest, ReplicationFlowsBelongToTheOverlay) {
  FlowMetadata* record = manager.codec.makeReplicationMetadata(12);
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_TRUE(manager.codec.encode(record, &bytes, &length));
  record->release();
  FlowBytes replication(bytes, bytes + length);
  // encode() allocated the buffer for the caller, so it is freed here, after the bytes were copied
  // into `replication`.
  baseFree(bytes);
  // No overlay manager: rejected.
  ASSERT_TRUE(session->receive(flowDataPacket(3, 1, 0, kFragmentWhole, {7}, &replication)));
  EXPECT_EQ(sink.opened, 0);
  EXPECT_FALSE(flow()->isOpen());
  // With one, its sink is offered the flow.
  RecordingSink overlay;
  manager.overlaySink = &overlay;
  // A new flow ID is needed: flow 3 is already in the table as rejected and would not be offered
  // again.
  ASSERT_TRUE(session->receive(flowDataPacket(5, 1, 0, kFragmentWhole, {7}, &replication)));
  EXPECT_EQ(overlay.opened, 1);
  ASSERT_NE(session->recvFlow(5), nullptr);
  EXPECT_TRUE(session->recvFlow(5)->isOpen());
  uint64_t replicationId = 0;
  EXPECT_TRUE(manager.codec.replicationId(session->recvFlow(5)->metadata(), &replicationId));
  EXPECT_EQ(replicationId, 12u);
}

TEST_F(RecvFlowTest, AnUnknownCriticalOptionRejectsTheFlow) {
  // User Data with OPT: flow 3, sequence 1, offset 1, the metadata option,
  // option type 5 (critical, unknown) of one byte, the end, then the data.
  FlowBytes payload = {0x80, 3, 1, 1, uint8_t(1 + metadata.size()), 0};
  payload.insert(payload.end(), metadata.begin(), metadata.end());
  // Length 2, type 5, one value byte, the zero that ends the list, and then 7 as the message's
  // data.
  for (uint8_t b : {2, 5, 0xaa, 0, 7}) payload.push_back(b);
  // A chunk starts with its type and a 16-bit length, high byte first. The high byte is fixed at 0
  // here, so the payload must stay below 256 bytes.
  FlowBytes chunks = {kChunkUserData, 0, uint8_t(payload.size())};
  chunks.insert(chunks.end(), payload.begin(), payload.end());
  ASSERT_TRUE(session->receive(chunks));
  EXPECT_EQ(sink.opened, 0);
  ASSERT_NE(flow(), nullptr);
  EXPECT_FALSE(flow()->isOpen());
  EXPECT_TRUE(sink.messages.empty());
}

// The flow is made but cannot be entered in the table, so the chunk is refused, the sink hears
// nothing and the use taken for the flow is given back.
TEST_F(RecvFlowTest, AFlowTheSessionCannotTableRefusesTheChunk) {
  session->refuseRecvFlows = true;
  EXPECT_FALSE(feed(1, kFragmentWhole, {1}));
  EXPECT_EQ(session->uses, 0);
  EXPECT_EQ(sink.opened, 0);
}

// The received set and the cumulative acknowledgement against a model
// built on std::set, on seeded fragments arriving in any order, repeated,
// with the sender's forward sequence number rising now and then.
class AckModelTest : public ::testing::TestWithParam<uint32_t> {};

// The model keeps just the numbers above the cumulative acknowledgement, as the flow does. After
// each fragment the two are compared in full, so a difference shows at the step that caused it.
TEST_P(AckModelTest, RangesEqualTheModel) {
  FakeManager manager;
  auto* session = new FakeSession(&manager);
  RecordingSink sink;
  manager.sinkForNewFlows = &sink;
  sink.mode = kReceiveAsComplete;
  FlowBytes metadata = streamSignature(kReceiveAsComplete, 1);
  std::mt19937 rng(GetParam());
  std::set<uint64_t> received;
  uint64_t cumulative = 0;
  uint64_t fsn = 0;
  for (int step = 0; step < 3000; ++step) {
    // The range of numbers grows slowly, from 40 to 789 over 3000 steps, so there are many gaps,
    // late arrivals and repeats at the same time.
    uint64_t top = 40 + step / 4;
    uint64_t sequence = 1 + rng() % top;
    // The forward sequence number never falls, as a sender's must not, and a single step takes it
    // at most 19 past the cumulative acknowledgement.
    if (rng() % 50 == 0) fsn = std::max(fsn, std::min<uint64_t>(sequence, cumulative + rng() % 20));
    // A fragment cannot carry a forward number above its own, since flowDataPacket() writes the
    // unsigned distance between them.
    uint64_t seqFsn = std::min(fsn, sequence);
    bool first = !session->recvFlow(3);
    ASSERT_TRUE(session->receive(flowDataPacket(3, sequence, seqFsn, kFragmentWhole, {uint8_t(sequence)},
                                                first ? &metadata : nullptr)));
    // The model: a duplicate changes nothing.
    bool duplicate = sequence <= cumulative || received.count(sequence);
    if (!duplicate) received.insert(sequence);
    // The jump comes before the clean-up below: first the cumulative number rises, then numbers it
    // now covers leave the set, then a run that follows on is absorbed.
    if (!duplicate && seqFsn > cumulative) cumulative = seqFsn;
    while (!received.empty() && *received.begin() <= cumulative) received.erase(received.begin());
    // With 4 acknowledged and 6 and 7 held, the arrival of 5 moves the number through 5 and 6 to 7
    // and empties the set.
    while (!received.empty() && *received.begin() == cumulative + 1) {
      cumulative = *received.begin();
      received.erase(received.begin());
    }
    RecvFlow* flow = session->recvFlow(3);
    ASSERT_EQ(flow->cumulativeAck(), cumulative) << step;
    std::set<uint64_t> ours;
    flow->receivedSet().forEachValue(
        [](uint64_t value, void* user) {
          static_cast<std::set<uint64_t>*>(user)->insert(value);
          return true;
        },
        &ours);
    ASSERT_EQ(ours, received) << step;
    if (step % 97 == 0) {
      // The acknowledgement written names exactly the model's runs.
      FlowBytes chunks = session->flushAcks();
      ChunkReader reader(chunks.data(), uint32_t(chunks.size()));
      uint32_t type = 0;
      uint32_t length = 0;
      const uint8_t* payload = reader.next(&type, &length);
      ASSERT_NE(payload, nullptr);
      AckChunk ack;
      ASSERT_TRUE(parseAck(payload, length, &ack));
      EXPECT_EQ(ack.cumulativeAck, cumulative);
      std::set<uint64_t> named;
      AckRangeReader ranges(ack);
      AckRange range;
      while (ranges.next(&range))
        for (uint64_t v = range.start; v <= range.end; ++v) named.insert(v);
      EXPECT_EQ(named, received) << step;
    }
  }
  // Every message delivered once.
  std::set<uint64_t> seen;
  // insert() answers false for a number already seen, so a message delivered twice fails here.
  for (const auto& message : sink.messages) EXPECT_TRUE(seen.insert(message.sequence).second);
  session->shutDown();
  session->release();
}

// Each seed is a test of its own. std::mt19937 gives the same numbers everywhere for the same
// seed, so a failing run can be repeated by its seed.
INSTANTIATE_TEST_SUITE_P(Seeds, AckModelTest, ::testing::Values(1u, 2u, 3u, 0x5eedu));

}  // namespace
}  // namespace qz::net::rtmfp
