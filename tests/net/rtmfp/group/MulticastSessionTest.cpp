// A multicast stream over real sessions: six overlays on UDP sockets on
// 127.0.0.1 on one virtual clock, one publishing a stream made from a
// descriptor, the others finding it from their neighbours' announcements,
// receiving every message in order once, with 0, 5 and 20 percent of the
// datagrams lost, and hearing the end of the stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/group/MulticastPublisher.h"

#include "GroupTestSupport.h"

namespace qz::net::rtmfp {
namespace {

using grouptest::GroupEndpoint;
using grouptest::Traffic;

/// Descriptors are strings of bytes.
class StringCodec : public DataBufferInterface {
 public:
  bool exportBytes(void* object, uint8_t** bytes, uint32_t* length) override {
    auto* text = static_cast<std::string*>(object);
    *length = uint32_t(text->size());
    *bytes = static_cast<uint8_t*>(baseAlloc(text->size() + 1));
    if (!*bytes) return false;
    std::memcpy(*bytes, text->data(), text->size());
    return true;
  }
  void* importBytes(const uint8_t* bytes, uint32_t length) override {
    ++imported;
    return new std::string(reinterpret_cast<const char*>(bytes), length);
  }
  void releaseObject(void* object) override {
    ++released;
    delete static_cast<std::string*>(object);
  }
  int imported = 0;
  int released = 0;
};

/// Starts every stream it finds and records what the stream delivers.
class StreamDelegate : public OverlayDelegate {
 public:
  void onStreamFound(GroupOverlay*, void*, MulticastStream* stream) override {
    ++found;
    auto* subscriber = static_cast<MulticastSubscriber*>(stream->handle());
    if (subscriber) {
      descriptor = *static_cast<std::string*>(subscriber->descriptor());
      subscriber->start(this, 0);
    }
  }
  void onStreamMessage(MulticastStream*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override {
    if (length) messages.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  void onStreamStateChanged(MulticastStream*, void*, int32_t value) override { states.push_back(value); }
  int found = 0;
  std::string descriptor;
  std::vector<std::string> messages;
  std::vector<int32_t> states;
};

class LossyEndpoint : public GroupEndpoint {
 public:
  LossyEndpoint(const char* name, uint32_t* clock, Traffic* traffic, uint32_t seed)
      : GroupEndpoint(name, clock, traffic), loss(seed) {}
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    if (lossPercent && int(loss() % 100) < lossPercent) return true;
    return GroupEndpoint::sendDatagram(data, length, to, toLength, kind);
  }
  int lossPercent = 0;
  std::mt19937 loss;
};

class FailureSink : public FlowEventSink {
 public:
  void onFlowFailed(SendFlow*, void*, uint64_t) override { ++failed; }
  int failed = 0;
};

const char* kStreamGroup = "G:0101010c0d0e";

class MulticastSessions : public ::testing::TestWithParam<int> {
 protected:
  void make(int count) {
    delegates.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
      std::string name = "mcast" + std::to_string(i) + ".test";
      endpoints.push_back(std::make_unique<LossyEndpoint>(name.c_str(), &clock, &traffic, 1000u + uint32_t(i)));
      GroupEndpoint& e = *endpoints.back();
      ASSERT_GE(e.fd, 0);
      e.overlay = e.manager->joinOverlay(kStreamGroup, nullptr, &delegates[size_t(i)], &e);
      ASSERT_NE(e.overlay, nullptr);
      ASSERT_TRUE(e.overlay->setDataInterface(&codec));
      e.manager->overlayManager()->seedRandom(91 + uint64_t(i));
    }
  }
  void TearDown() override {
    if (stream) {
      stream->close();
      stream->release();
    }
    endpoints.clear();
  }
  bool pump(const std::function<bool()>& done, uint32_t maxAdvanceMs = 600000) {
    return grouptest::pumpAll(endpoints, &clock, &traffic, done, maxAdvanceMs);
  }
  void settle(uint32_t ms) {
    uint32_t until = clock + ms;
    pump([&] { return int32_t(clock - until) >= 0; }, ms + 1);
  }
  bool fullMesh() {
    for (auto& e : endpoints) {
      if (e->overlay->neighborCount() != endpoints.size() - 1) return false;
    }
    return true;
  }

  StringCodec codec;
  /// Outlives the endpoints, whose flows may still tell it when they go.
  FailureSink failures;
  std::vector<StreamDelegate> delegates;
  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<GroupEndpoint>> endpoints;
  MulticastStream* stream = nullptr;
};

TEST_P(MulticastSessions, EveryMemberGetsTheStreamInOrderOnce) {
  const int loss = GetParam();
  make(6);
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] { return fullMesh(); }));

  std::string descriptor = "live/room";
  stream = endpoints[0]->overlay->publishStream(&descriptor);
  ASSERT_NE(stream, nullptr);
  auto* publisher = static_cast<MulticastPublisher*>(stream);
  EXPECT_EQ(stream->key().length(), 32u);
  ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>("warm"), 4));
  ASSERT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (delegates[i].found != 1) return false;
    }
    return true;
  }));
  // Every member has made its start and asked for pushes.
  settle(4000);
  for (size_t i = 1; i < delegates.size(); ++i) EXPECT_EQ(delegates[i].descriptor, descriptor) << i;

  for (auto& e : endpoints) static_cast<LossyEndpoint&>(*e).lossPercent = loss;
  std::mt19937 random(7u + uint32_t(loss));
  std::vector<std::string> sent;
  for (int m = 0; m < 30; ++m) {
    std::string text(random() % 3000, '\0');
    for (auto& c : text) c = char('a' + random() % 26);
    text += "#" + std::to_string(m);
    ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    sent.push_back(text);
    settle(100);
  }
  auto tail = [&](size_t i) {
    std::vector<std::string> got;
    for (const auto& m : delegates[i].messages) {
      if (m != "warm") got.push_back(m);
    }
    return got;
  };
  // Each member hears every message within the window (8 s) and its margins.
  EXPECT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (tail(i).size() < sent.size()) return false;
    }
    return true;
  }, 20000));
  for (size_t i = 1; i < delegates.size(); ++i) {
    std::vector<std::string> got = tail(i);
    ASSERT_EQ(got.size(), sent.size()) << "member " << i;
    for (size_t m = 0; m < sent.size(); ++m) EXPECT_EQ(got[m], sent[m]) << "member " << i << " message " << m;
  }
  EXPECT_GT(stream->pushedToPeersFragments() + stream->requestedByPeersFragments(), 0u);

  // Hostile messages on the publisher's multicast flows to every member are
  // dropped by the members, which go on receiving the stream.
  const std::vector<std::vector<uint8_t>> hostileControl = {
      {}, {34, 0x80}, {35}, {42, 0xff}, {42, 0x81, 0x82}, {43}, {43, 0xff, 0xff}, {0x21, 9, 1}, {0xff, 1, 2, 3}};
  const std::vector<std::vector<uint8_t>> hostileData = {{0x10}, {0x30, 0x81}, {0x30, 5, 0x80}, {0x00}};
  for (size_t i = 1; i < endpoints.size(); ++i) {
    GroupNeighbor* toMember = nullptr;
    for (int32_t h = endpoints[0]->overlay->ring().next(0); h > 0; h = endpoints[0]->overlay->ring().next(h)) {
      auto* n = static_cast<GroupNeighbor*>(endpoints[0]->overlay->ring().itemAt(h));
      if (Uint256::equals(n->ringAddress(), endpoints[i]->ringAddress())) toMember = n;
    }
    ASSERT_NE(toMember, nullptr) << i;
    MulticastNeighbor* n = stream->neighborFor(toMember, false);
    ASSERT_NE(n, nullptr) << i;
    ASSERT_NE(n->controlOut(), nullptr) << i;
    for (const auto& m : hostileControl) n->controlOut()->write(m.data(), uint32_t(m.size()), nullptr);
    if (n->dataOut()) {
      for (const auto& m : hostileData) n->dataOut()->write(m.data(), uint32_t(m.size()), nullptr);
    }
  }
  for (int m = 30; m < 35; ++m) {
    std::string text = "after #" + std::to_string(m);
    ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    sent.push_back(text);
    settle(100);
  }
  EXPECT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (tail(i).size() < sent.size()) return false;
    }
    return true;
  }, 20000));
  for (size_t i = 1; i < delegates.size(); ++i) EXPECT_EQ(tail(i), sent) << "member " << i;
  EXPECT_GT(stream->sendDataRate() + stream->sendControlRate(), 0.0);

  // The end reaches every member as a state change.
  publisher->end();
  EXPECT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (delegates[i].states.empty()) return false;
    }
    return true;
  }, 30000));
  for (size_t i = 1; i < delegates.size(); ++i) EXPECT_EQ(delegates[i].states, std::vector<int32_t>{0}) << i;
}

INSTANTIATE_TEST_SUITE_P(Loss, MulticastSessions, ::testing::Values(0, 5, 20));

// 500 kbit/s for 10 s of the virtual clock to eight members: every byte
// arrives; the process's CPU time for the streaming part, shared out per
// endpoint and per second of stream, and the delivery ratio are printed.
TEST_F(MulticastSessions, FiveHundredKilobitsToEightMembers) {
  make(9);
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] {
    for (auto& e : endpoints) {
      if (e->overlay->neighborCount() < 4) return false;
    }
    return true;
  }));
  std::string descriptor = "bench";
  stream = endpoints[0]->overlay->publishStream(&descriptor);
  ASSERT_NE(stream, nullptr);
  auto* publisher = static_cast<MulticastPublisher*>(stream);
  ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>("warm"), 4));
  ASSERT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (delegates[i].found != 1) return false;
    }
    return true;
  }));
  settle(4000);
  constexpr int kMessages = 100;      // ten a second
  constexpr uint32_t kBytes = 6250;  // 500 kbit/s
  std::clock_t cpuStart = std::clock();
  std::string text(kBytes, 'x');
  for (int m = 0; m < kMessages; ++m) {
    text[0] = char('a' + m % 26);
    ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(text.data()), kBytes));
    settle(100);
  }
  auto delivered = [&] {
    uint64_t bytes = 0;
    for (size_t i = 1; i < delegates.size(); ++i) {
      for (const auto& m : delegates[i].messages) bytes += m.size() == kBytes ? m.size() : 0;
    }
    return bytes;
  };
  const uint64_t expected = uint64_t(kMessages) * kBytes * (delegates.size() - 1);
  EXPECT_TRUE(pump([&] { return delivered() >= expected; }, 20000));
  double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
  double ratio = double(delivered()) / double(expected);
  EXPECT_EQ(ratio, 1.0);
  std::printf("multicast 500 kbit/s, 10 s, 8 members: delivery ratio %.4f, CPU %.3f s in all, %.4f s per endpoint "
              "per second of stream; fragments pushed %llu, fetched %llu by the publisher's neighbours\n",
              ratio, cpu, cpu / double(endpoints.size()) / 10.0,
              static_cast<unsigned long long>(stream->pushedToPeersFragments()),
              static_cast<unsigned long long>(stream->requestedByPeersFragments()));
}

// A member that falls silent (as if killed) leaves every stream's neighbours
// once its sessions give up; the others go on receiving.
TEST_F(MulticastSessions, AMemberGoneSilentLeavesTheStream) {
  make(5);
  for (size_t i = 1; i < endpoints.size(); ++i) ASSERT_TRUE(endpoints[i]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] { return fullMesh(); }));
  std::string descriptor = "d";
  stream = endpoints[0]->overlay->publishStream(&descriptor);
  ASSERT_NE(stream, nullptr);
  auto* publisher = static_cast<MulticastPublisher*>(stream);
  ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>("warm"), 4));
  ASSERT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (delegates[i].found != 1) return false;
    }
    return true;
  }));
  settle(4000);
  ASSERT_EQ(stream->neighborCount(), 4);
  // Keepalives hold the members' streams open while the silent one is noticed.
  publisher->setKeepalive(5000, true);
  endpoints[3]->muted = true;
  ASSERT_TRUE(pump([&] { return stream->neighborCount() == 3; }, 600000));
  std::vector<std::string> sent;
  for (int m = 0; m < 10; ++m) {
    sent.push_back("after " + std::to_string(m));
    ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(sent.back().data()), uint32_t(sent.back().size())));
    settle(100);
  }
  auto heard = [&](size_t i) {
    std::vector<std::string> got;
    for (const auto& m : delegates[i].messages) {
      if (m.rfind("after ", 0) == 0) got.push_back(m);
    }
    return got;
  };
  EXPECT_TRUE(pump([&] {
    for (size_t i : {1u, 2u, 4u}) {
      if (heard(i).size() < sent.size()) return false;
    }
    return true;
  }, 20000));
  for (size_t i : {1u, 2u, 4u}) EXPECT_EQ(heard(i), sent) << "member " << i;
  EXPECT_TRUE(heard(3).empty());
  for (size_t i : {1u, 2u, 4u}) EXPECT_TRUE(delegates[i].states.empty()) << "member " << i;
}

// A second control flow of the same stream from the same peer is closed;
// the first one goes on.
TEST_F(MulticastSessions, ASecondControlFlowFromAPeerIsClosed) {
  make(2);
  ASSERT_TRUE(endpoints[1]->addMember(*endpoints[0]));
  ASSERT_TRUE(pump([&] { return fullMesh(); }));
  std::string descriptor = "d";
  stream = endpoints[0]->overlay->publishStream(&descriptor);
  ASSERT_NE(stream, nullptr);
  auto* publisher = static_cast<MulticastPublisher*>(stream);
  ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>("warm"), 4));
  ASSERT_TRUE(pump([&] { return delegates[1].found == 1; }));
  settle(1000);
  auto* toMember = static_cast<GroupNeighbor*>(endpoints[0]->overlay->ring().first());
  ASSERT_NE(toMember, nullptr);
  FailureSink& sink = failures;
  SendFlow* extra = endpoints[0]->manager->overlayManager()->openGroupFlow(
      kGroupSignatureMulticastControl, toMember->controlFlow(), nullptr, 0, kGroupFlowCapacity, 1, nullptr);
  ASSERT_NE(extra, nullptr);
  extra->setEventSink(&sink);
  ASSERT_TRUE(extra->setReturnAssociation(toMember->incomingControlFlow()));
  const ByteBuffer* announcement = publisher->announcement();
  ASSERT_TRUE(extra->write(announcement->data(), announcement->length(), nullptr));
  EXPECT_TRUE(pump([&] { return sink.failed == 1; }, 60000));
  std::string after = "still here";
  ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(after.data()), uint32_t(after.size())));
  EXPECT_TRUE(pump([&] {
    return !delegates[1].messages.empty() && delegates[1].messages.back() == after;
  }, 20000));
  extra->release();
}

TEST(MulticastSessionDirectory, HostileAnnouncementsMakeNoStream) {
  uint32_t clock = 1000;
  Traffic traffic;
  StreamDelegate delegate;
  StringCodec codec;
  GroupEndpoint e("dir.test", &clock, &traffic);
  e.overlay = e.manager->joinOverlay(kStreamGroup, nullptr, &delegate, &e);
  ASSERT_NE(e.overlay, nullptr);
  ASSERT_TRUE(e.overlay->setDataInterface(&codec));
  const std::vector<std::vector<uint8_t>> hostile = {
      {}, {0x21}, {0x22, 2, 1, 7}, {0x21, 9, 1, 7}, {0x21, 2, 1, 7, 2, 1, 8}, {0x21, 2, 3, 0x80}};
  for (const auto& a : hostile) EXPECT_EQ(e.overlay->addStream(a.data(), uint32_t(a.size())), nullptr);
  EXPECT_EQ(delegate.found, 0);
  // A good one is found once, and again by its key.
  const uint8_t good[] = {0x21, 2, 1, 7, 4, 0, 'a', 'b', 'c'};
  MulticastStream* s = e.overlay->addStream(good, sizeof good);
  ASSERT_NE(s, nullptr);
  s->retain();
  EXPECT_EQ(e.overlay->addStream(good, sizeof good), s);
  EXPECT_EQ(delegate.found, 1);
  EXPECT_EQ(delegate.descriptor, "abc");
  const uint8_t key[] = {7};
  EXPECT_EQ(e.overlay->findStream(key, 1), s->handle());
  // Closing the overlay closes the stream and gives the descriptor back.
  e.overlay->close();
  EXPECT_TRUE(s->isClosed());
  EXPECT_EQ(e.overlay->findStream(key, 1), nullptr);
  e.overlay->release();
  e.overlay = nullptr;
  s->release();
  EXPECT_EQ(codec.imported, codec.released);
}

}  // namespace
}  // namespace qz::net::rtmfp
