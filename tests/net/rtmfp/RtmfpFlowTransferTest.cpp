// A send flow and a receive flow on two fake sessions joined by a seeded
// channel that loses, repeats and reorders packets: every message arrives
// once and whole, in order in mode 0, as it completes in mode 1, and with
// deadlines only those the sender did not give up; the flow then closes on
// both ends and gives its sessions' uses back.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "FlowTestSupport.h"

namespace qz::net::rtmfp {
namespace {

using TransferBytes = flowtest::Bytes;

struct TransferCase {
  uint32_t seed;
  int32_t mode;
  bool deadlines;
  double loss;
  double duplicate;
  /// The receiver holds delivery (mode 2) this long first: its buffer fills
  /// and the sender probes the zero window.
  uint32_t holdMs = 0;
  /// The clock at the start (near the top: it wraps during the transfer).
  uint32_t startTime = 1000;
};

std::string transferCaseName(const testing::TestParamInfo<TransferCase>& info) {
  const TransferCase& c = info.param;
  return "seed" + std::to_string(c.seed) + "_mode" + std::to_string(c.mode) + (c.deadlines ? "_deadlines" : "") +
         "_loss" + std::to_string(int(c.loss * 100)) + (c.holdMs ? "_held" : "") +
         (c.startTime > 0x80000000u ? "_wrapping" : "");
}

/// One packet on its way.
struct InTransit {
  uint32_t at;
  uint64_t order;
  bool toReceiver;
  TransferBytes chunks;
};

class FlowTransferTest : public testing::TestWithParam<TransferCase> {};

TEST_P(FlowTransferTest, EveryMessageArrivesOnceInItsModesOrder) {
  const TransferCase c = GetParam();
  flowtest::FakeManager manager(c.startTime);
  auto* sender = new flowtest::FakeSession(&manager);
  auto* receiver = new flowtest::FakeSession(&manager);
  flowtest::RecordingSink senderSink;
  flowtest::RecordingSink receiverSink;
  manager.sinkForNewFlows = &receiverSink;
  receiverSink.mode = c.holdMs ? kReceiveHold : c.mode;
  receiverSink.capacity = 65536;
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);

  // Messages of every size class, each starting with its index.
  std::vector<TransferBytes> messages;
  for (uint32_t i = 0; i < 150; ++i) {
    uint32_t kind = rng() % 3;
    uint32_t size = kind == 0 ? 4 + rng() % 100 : kind == 1 ? 100 + rng() % 1100 : 1200 + rng() % 5000;
    TransferBytes m(size);
    for (uint32_t j = 0; j < size; ++j) m[j] = uint8_t(rng());
    for (int b = 0; b < 4; ++b) m[b] = uint8_t(i >> (8 * b));
    messages.push_back(std::move(m));
  }
  auto indexOf = [](const TransferBytes& m) {
    return m.size() < 4 ? UINT32_MAX : uint32_t(m[0] | m[1] << 8 | m[2] << 16 | uint32_t(m[3]) << 24);
  };

  auto* flow = new SendFlow(&manager, &senderSink, ByteSpan{}, 16384, 3);
  TransferBytes metadata = flowtest::streamSignature(c.mode, 1);
  ASSERT_TRUE(flow->addOption(kOptionFlowMetadata, metadata.data(), uint32_t(metadata.size())));
  ASSERT_TRUE(flow->bindSession(sender));
  size_t next = 0;
  const int32_t limits[2] = {50, 100};
  senderSink.writer = [&](SendFlow* f) {
    while (next < messages.size() && f->isWritable()) {
      EXPECT_TRUE(f->write(messages[next].data(), uint32_t(messages[next].size()), c.deadlines ? limits : nullptr));
      ++next;
    }
    if (next < messages.size()) return true;
    f->close();
    return false;
  };
  flow->requestWritable();

  std::vector<InTransit> network;
  uint64_t order = 0;
  auto post = [&](bool toReceiver, const TransferBytes& chunks) {
    if (chunks.empty() || chance(rng) < c.loss) return;
    int copies = chance(rng) < c.duplicate ? 2 : 1;
    for (int i = 0; i < copies; ++i)
      network.push_back({manager.time() + 2 + uint32_t(rng() % 40), order++, toReceiver, chunks});
  };
  // Chunks a session sends on their own: each in a packet of its own.
  auto postOutOfBand = [&](flowtest::FakeSession* from, bool toReceiver) {
    for (const auto& chunk : from->sent) {
      TransferBytes packet = {chunk.type, uint8_t(chunk.payload.size() >> 8), uint8_t(chunk.payload.size())};
      packet.insert(packet.end(), chunk.payload.begin(), chunk.payload.end());
      post(toReceiver, packet);
    }
    from->sent.clear();
  };

  uint32_t lastProgress = manager.time();
  const uint32_t releaseAt = manager.time() + c.holdMs;
  bool held = c.holdMs != 0;
  int probes = 0;
  bool done = false;
  int ticks = 0;
  for (; ticks < 400000 && !done; ++ticks) {
    manager.advance(5);
    if (held && !timeIsBefore(manager.time(), releaseAt)) {
      if (RecvFlow* recv = receiver->recvFlow(uint64_t(flow->flowId()))) recv->setReceiveMode(c.mode);
      held = false;
    }
    manager.runWork();
    for (const auto& chunk : sender->sent) probes += chunk.type == kChunkBufferProbe;
    postOutOfBand(sender, true);
    postOutOfBand(receiver, false);
    for (int i = 0; i < 4; ++i) {
      TransferBytes packet = sender->flushData();
      if (packet.empty()) break;
      post(true, packet);
    }
    // Everything due, in the order it is due.
    std::vector<InTransit> due;
    for (auto it = network.begin(); it != network.end();) {
      if (!timeIsBefore(manager.time(), it->at)) {
        due.push_back(std::move(*it));
        it = network.erase(it);
      } else {
        ++it;
      }
    }
    std::sort(due.begin(), due.end(), [](const InTransit& a, const InTransit& b) {
      return a.at != b.at ? timeIsBefore(a.at, b.at) : a.order < b.order;
    });
    for (const InTransit& packet : due) {
      if (packet.toReceiver) {
        ASSERT_TRUE(receiver->receive(packet.chunks));
        post(false, receiver->flushAcks());
      } else {
        ASSERT_TRUE(sender->receive(packet.chunks));
        lastProgress = manager.time();
      }
    }
    // Acknowledgements owed without a packet arriving (a probe answered, a
    // buffer freed).
    if (receiver->owingCount()) post(false, receiver->flushAcks());
    // The retransmission time-out of the sender's session.
    if (sender->inFlightCount() && manager.time() - lastProgress > 300) {
      sender->timeOut();
      lastProgress = manager.time();
    }
    RecvFlow* recv = receiver->recvFlow(uint64_t(flow->flowId()));
    done = (flow->flags() & SendFlow::kFinalAckHandled) && recv && recv->isComplete() && !receiverSink.closed.empty();
  }
  ASSERT_TRUE(done) << "after " << ticks << " ticks: " << receiverSink.messages.size() << " messages, "
                    << flow->queuedFragments() << " fragments queued, flags " << int(flow->flags());

  // Every message whole and once; the mode's order.
  std::set<uint32_t> seen;
  uint32_t previous = 0;
  for (size_t i = 0; i < receiverSink.messages.size(); ++i) {
    const TransferBytes& got = receiverSink.messages[i].data;
    uint32_t index = indexOf(got);
    ASSERT_LT(index, messages.size());
    EXPECT_EQ(got, messages[index]) << "message " << index;
    EXPECT_TRUE(seen.insert(index).second) << "message " << index << " twice";
    if (c.mode == kReceiveInOrder && i > 0) {
      EXPECT_GT(index, previous) << "out of order";
    }
    previous = index;
  }
  if (!c.deadlines) {
    EXPECT_EQ(seen.size(), messages.size());
  } else {
    EXPECT_GT(seen.size(), 0u);
  }
  EXPECT_EQ(receiverSink.closed, (std::vector<bool>{false}));
  if (c.holdMs) {
    EXPECT_GT(probes, 0) << "the full buffer's zero window was probed";
  }
  EXPECT_EQ(sender->uses, 0);
  EXPECT_EQ(receiver->uses, 0);
  EXPECT_EQ(flow->bytesInFlight(), 0u);
  EXPECT_EQ(sender->inFlightCount(), 0);

  flow->release();
  sender->shutDown();
  receiver->shutDown();
  sender->release();
  receiver->release();
}

std::vector<TransferCase> transferCases() {
  std::vector<TransferCase> cases;
  for (uint32_t seed : {11u, 12u, 13u})
    for (int32_t mode : {kReceiveInOrder, kReceiveAsComplete})
      for (bool deadlines : {false, true}) cases.push_back({seed, mode, deadlines, 0.1, 0.05});
  cases.push_back({21, kReceiveInOrder, false, 0.3, 0.1});
  cases.push_back({22, kReceiveAsComplete, true, 0.3, 0.1});
  cases.push_back({23, kReceiveInOrder, false, 0.0, 0.0});
  cases.push_back({31, kReceiveInOrder, false, 0.1, 0.05, 5000});
  cases.push_back({32, kReceiveAsComplete, false, 0.0, 0.0, 3000});
  cases.push_back({41, kReceiveInOrder, true, 0.1, 0.05, 1000, 0xfffffc00u});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Channels, FlowTransferTest, testing::ValuesIn(transferCases()), transferCaseName);

}  // namespace
}  // namespace qz::net::rtmfp
