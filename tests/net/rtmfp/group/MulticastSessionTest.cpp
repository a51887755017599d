// A multicast stream over real sessions: six overlays on UDP sockets on
// 127.0.0.1 on one virtual clock, one publishing a stream made from a
// descriptor, the others finding it from their neighbours' announcements,
// receiving every message in order once, with 0, 5 and 20 percent of the
// datagrams lost, and hearing the end of the stream.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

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
  // The buffer comes from baseAlloc and passes to the caller. It is one byte longer than the
  // reported length, so an empty string still asks for a nonzero size and a null result means the
  // allocation failed.
  bool exportBytes(void* object, uint8_t** bytes, uint32_t* length) override {
    auto* text = static_cast<std::string*>(object);
    *length = uint32_t(text->size());
    *bytes = static_cast<uint8_t*>(baseAlloc(text->size() + 1));
    if (!*bytes) return false;
    std::memcpy(*bytes, text->data(), text->size());
    return true;
  }
  // Each import makes a new heap string that lives until releaseObject deletes it. The two
  // counters let a test check that the imports and releases balance.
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
  // Called with a stream that was found through an announcement. The descriptor string belongs to
  // the subscriber, so its text is copied here and stays readable after the stream has closed.
  // Mode 0 asks for messages in order.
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

// An endpoint that loses some of its outgoing datagrams. Each endpoint has its own seeded
// generator, so the draws repeat from run to run.
class LossyEndpoint : public GroupEndpoint {
 public:
  LossyEndpoint(const char* name, uint32_t* clock, Traffic* traffic, uint32_t seed)
      : GroupEndpoint(name, clock, traffic), loss(seed) {}
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength,
                    uint32_t kind) override {
    // A lost datagram is reported as sent, so the sender learns of the loss only through the
    // protocol. With 20 percent, draws 0 to 19 out of 0 to 99 are dropped; with 0 the generator
    // isn't advanced at all.
    if (lossPercent && int(loss() % 100) < lossPercent) return true;
    return GroupEndpoint::sendDatagram(data, length, to, toLength, kind);
  }
  int lossPercent = 0;
  std::mt19937 loss;
};

const char* kStreamGroup = "G:0101010c0d0e";

class MulticastSessions : public ::testing::TestWithParam<int> {
 protected:
  // The ASSERT macros return from this helper only, so after a failure in here the calling test
  // still goes on.
  void make(int count) {
    // Sized once before any overlay is joined: the overlays get pointers to the elements, and a
    // later growth of the vector would move them.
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
  // Also runs after a failed assertion, when no stream may have been published yet. The published
  // stream is closed and its reference given up while the overlay that made it still exists; only
  // then do the endpoints go.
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
  // Runs the virtual clock on by ms whatever the overlays do. The signed difference stays right
  // when the 32-bit clock wraps, and the limit of ms + 1 leaves room for the clock to reach the
  // target.
  void settle(uint32_t ms) {
    uint32_t until = clock + ms;
    pump([&] { return int32_t(clock - until) >= 0; }, ms + 1);
  }
  // With six endpoints, each overlay has to count five neighbours.
  bool fullMesh() {
    for (auto& e : endpoints) {
      if (e->overlay->neighborCount() != endpoints.size() - 1) return false;
    }
    return true;
  }

  StringCodec codec;
  std::vector<StreamDelegate> delegates;
  uint32_t clock = 1000;
  Traffic traffic;
  std::vector<std::unique_ptr<GroupEndpoint>> endpoints;
  MulticastStream* stream = nullptr;
};

TEST_P(MulticastSessions, EveryMemberGetsTheStreamInOrderOnce) {
  const int loss = GetParam();
  make(6);
  // The others are told about endpoint 0 only, so the links among endpoints 1 to 5 have to come
  // from the overlay itself.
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

  // Loss begins only now, so building the mesh, finding the stream and choosing a start all happen
  // without it.
  for (auto& e : endpoints) static_cast<LossyEndpoint&>(*e).lossPercent = loss;
  std::mt19937 random(7u + uint32_t(loss));
  std::vector<std::string> sent;
  for (int m = 0; m < 30; ++m) {
    // The random part is 0 to 2999 bytes long, so many messages span several fragments. The number
    // added at the end makes every text unique and never empty, which lets a repeated or swapped
    // message show up in the comparison.
    std::string text(random() % 3000, '\0');
    for (auto& c : text) c = char('a' + random() % 26);
    text += "#" + std::to_string(m);
    ASSERT_TRUE(publisher->publish(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
    sent.push_back(text);
    settle(100);
  }
  // The messages a member received, without the warm-up one, since the comparison covers only what
  // was published after every member had started.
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
      // Waits for at least the full count rather than the exact one; a surplus message ends the
      // wait and then fails the size check below.
      if (tail(i).size() < sent.size()) return false;
    }
    return true;
  }, 20000));
  for (size_t i = 1; i < delegates.size(); ++i) {
    std::vector<std::string> got = tail(i);
    ASSERT_EQ(got.size(), sent.size()) << "member " << i;
    for (size_t m = 0; m < sent.size(); ++m) EXPECT_EQ(got[m], sent[m]) << "member " << i << " message " << m;
  }
  // A fragment may travel as a push or as the answer to a request, and the split depends on
  // timing, so only the sum is checked.
  EXPECT_GT(stream->pushedToPeersFragments() + stream->requestedByPeersFragments(), 0u);
  EXPECT_GT(stream->sendDataRate() + stream->sendControlRate(), 0.0);

  // The end reaches every member as a state change.
  publisher->end();
  EXPECT_TRUE(pump([&] {
    for (size_t i = 1; i < delegates.size(); ++i) {
      if (delegates[i].states.empty()) return false;
    }
    return true;
  }, 30000));
  // Exactly one change is expected, with value 0, the one reported when the publisher ends the
  // stream.
  for (size_t i = 1; i < delegates.size(); ++i) EXPECT_EQ(delegates[i].states, std::vector<int32_t>{0}) << i;
}

INSTANTIATE_TEST_SUITE_P(Loss, MulticastSessions, ::testing::Values(0, 5, 20));

TEST(MulticastSessionDirectory, HostileAnnouncementsMakeNoStream) {
  uint32_t clock = 1000;
  Traffic traffic;
  StreamDelegate delegate;
  StringCodec codec;
  GroupEndpoint e("dir.test", &clock, &traffic);
  e.overlay = e.manager->joinOverlay(kStreamGroup, nullptr, &delegate, &e);
  ASSERT_NE(e.overlay, nullptr);
  ASSERT_TRUE(e.overlay->setDataInterface(&codec));
  // In order: no bytes at all, the marker without a key, another marker, an option of length 9
  // with two bytes left, the key given twice, and a number whose last byte says that more follow.
  const std::vector<std::vector<uint8_t>> hostile = {
      {}, {0x21}, {0x22, 2, 1, 7}, {0x21, 9, 1, 7}, {0x21, 2, 1, 7, 2, 1, 8}, {0x21, 2, 3, 0x80}};
  for (const auto& a : hostile) EXPECT_EQ(e.overlay->addStream(a.data(), uint32_t(a.size())), nullptr);
  EXPECT_EQ(delegate.found, 0);
  // A good one is found once, and again by its key.
  const uint8_t good[] = {0x21, 2, 1, 7, 4, 0, 'a', 'b', 'c'};
  // After the marker 0x21 come two options, each a length, a type and a value: length 2, type 1
  // holds the key 7, and length 4, type 0 holds the descriptor "abc".
  MulticastStream* s = e.overlay->addStream(good, sizeof good);
  ASSERT_NE(s, nullptr);
  // This reference keeps the stream object alive after the overlay has closed, so that its state
  // can still be read below.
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
  // Checked after the last reference is gone, so every descriptor imported on the way, by
  // whichever announcement, must have been released by now.
  EXPECT_EQ(codec.imported, codec.released);
}

}  // namespace
}  // namespace qz::net::rtmfp
