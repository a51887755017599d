// The relay client on a virtual clock against a scripted server: the
// allocate, refresh and failure timing, pass-through of other datagrams,
// transaction ids, the 401 credential round, permissions with their held
// datagrams, the answers it must not take, stop and close.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/rtmfp/CryptoAdapter.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/StunMessage.h"
#include "net/rtmfp/TurnClient.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/Timer.h"

namespace qz::net::rtmfp {
namespace turn_client_test {

// Plays both sides around a relay client: RecordingListener collects what the client would send,
// and the tests answer those requests through answer() and deliver(). start() queues the first
// request and the timers send it, so a test starts, advances the clock, answers, and advances
// again. answer() copies the transaction id out of the recorded request, which is how the client
// matches the two. FixedRandom makes those ids predictable. The last test replaces the bare timers
// and random source with a session manager and its host's clock.
class VirtualTimers : public TimerList {
 public:
  uint32_t now() override { return now_; }
  /// Moves the clock to `t`, firing what falls due on the way in order.
  void advanceTo(uint32_t t) {
    uint32_t due = 0;
    // A timer due exactly at `t` still fires, which lets advanceTo(0) run what start() has just
    // queued.
    while (nextDue(&due) && !timeIsBefore(t, due)) {
      // The clock stops at each due time, so a callback sees the time it was due and a relative
      // reschedule counts from there. Jumping from 5000 straight to 38999 would fold the requests
      // at 10000, 15000 and so on into one.
      now_ = due;
      runDue();
    }
    now_ = t;
    runDue();
  }
  uint32_t now_ = 0;
};

class FixedRandom : public RandomSource {
 public:
  explicit FixedRandom(uint64_t value) : RandomSource(nullptr), value_(value) {}
  bool fill(uint8_t* buffer, size_t length) override {
    // Highest byte first, starting over after eight: 0x0102030405060708 gives 1, 2 and so on to 8,
    // then 1 again. Eight bytes read back in that order are the value itself, which the first
    // transaction id ends in.
    for (size_t i = 0; i < length; ++i) buffer[i] = uint8_t(value_ >> (56 - 8 * (i % 8)));
    return true;
  }

 private:
  uint64_t value_;
};

struct Received {
  std::vector<uint8_t> bytes;
  // Large enough for an IPv4 or an IPv6 source; sourceLength tells which was copied in.
  sockaddr_in6 source{};
  uint32_t sourceLength = 0;
  uint32_t info = 0;
};

class RecordingListener : public TurnListener {
 public:
  void onAllocated(TurnClient*, void* context) override {
    // The tests pass the listener a second time as the context, so the two must be equal.
    EXPECT_EQ(context, this);
    ++allocated;
  }
  void onAllocationFailed(TurnClient*, void*) override { ++failed; }
  void onDatagram(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* source,
                  uint32_t sourceLength, uint32_t info) override {
    Received r;
    r.bytes.assign(data, data + length);
    std::memcpy(&r.source, source, sourceLength);
    r.sourceLength = sourceLength;
    r.info = info;
    datagrams.push_back(r);
  }
  void sendToServer(TurnClient*, void*, const uint8_t* data, uint32_t length, const sockaddr* server,
                    uint32_t serverLength) override {
    sent.emplace_back(data, data + length);
    // The tests that send use an IPv4 server at port 3478, also where an IPv6 relay address is
    // asked for, so a datagram to another port shows in whichever test causes it.
    EXPECT_EQ(serverLength, sizeof(sockaddr_in));
    EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(server)->sin_port, htons(3478));
  }
  int allocated = 0;
  int failed = 0;
  std::vector<Received> datagrams;
  std::vector<std::vector<uint8_t>> sent;
};

sockaddr_in v4(const char* text, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, text, &a.sin_addr);
  return a;
}

const sockaddr* sa(const sockaddr_in& a) { return reinterpret_cast<const sockaddr*>(&a); }

StunMessage readOf(const std::vector<uint8_t>& m) {
  StunMessage read;
  // EXPECT and not ASSERT, which needs a function returning void; after a failed read the caller
  // still gets the struct and goes on.
  EXPECT_TRUE(readStunMessage(m.data(), m.size(), &read));
  return read;
}

std::string textOf(const uint8_t* p, uint32_t n) { return p ? std::string(reinterpret_cast<const char*>(p), n) : ""; }

uint64_t lastEight(const std::vector<uint8_t>& m) {
  uint64_t v = 0;
  // The transaction id takes bytes 8 to 19 of the header; this reads its last eight as a
  // big-endian number.
  for (int i = 12; i < 20; ++i) v = (v << 8) | m[size_t(i)];
  return v;
}

/// An answer of `type` to the request `request`, with optional attributes
/// and integrity under `key`.
struct Answer {
  uint16_t type;
  // -1 leaves the attribute out; 0 could not stand for that, being a lifetime that can be sent.
  int lifetime = -1;
  const sockaddr_in* relayed = nullptr;
  uint32_t error = 0;
  const char* realm = nullptr;
  const char* nonce = nullptr;
  const uint8_t* key = nullptr;
};

std::vector<uint8_t> answer(const std::vector<uint8_t>& request, const Answer& a) {
  ByteBuffer out;
  // The id starts at byte 8 of the request; under another id the client would not take the answer.
  StunWriter writer(&out, a.type, request.data() + 8);
  if (a.error) {
    const uint8_t code[4] = {0, 0, uint8_t(a.error / 100), uint8_t(a.error % 100)};
    writer.addAttribute(kStunAttrErrorCode, code, 4);
  }
  if (a.realm) writer.addAttribute(kStunAttrRealm, a.realm, uint32_t(std::strlen(a.realm)));
  if (a.nonce) writer.addAttribute(kStunAttrNonce, a.nonce, uint32_t(std::strlen(a.nonce)));
  if (a.relayed) writer.addXorAddress(kStunAttrXorRelayedAddress, sa(*a.relayed));
  if (a.lifetime >= 0) {
    const uint32_t l = uint32_t(a.lifetime);
    const uint8_t value[4] = {uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l)};
    writer.addAttribute(kStunAttrLifetime, value, 4);
  }
  // Comes last, since the digest covers what stands before it; 16 is the length of the MD5 key.
  if (a.key) writer.addIntegrity(a.key, 16);
  EXPECT_TRUE(writer.finish());
  return {out.data(), out.data() + out.length()};
}

class TurnClientTest : public testing::Test {
 protected:
  TurnClientTest() : random_(0x0102030405060708ull) {
    // The client works on members of this fixture, so the destructor's body releases it before
    // those members go.
    client_ = new TurnClient(&timers_, &random_, &listener_, &listener_);
  }
  ~TurnClientTest() override {
    client_->release();
  }
  void deliver(const std::vector<uint8_t>& m) {
    // The 7 is just a mark; the tests look for it in the `info` of datagrams that are passed on.
    client_->receive(m.data(), uint32_t(m.size()), sa(server_), sizeof server_, 7);
  }
  /// Started and allocated with a lifetime of 600 s.
  void allocate() {
    // An ASSERT that fails here leaves this helper, not the test that called it.
    ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
    timers_.advanceTo(0);
    ASSERT_EQ(listener_.sent.size(), 1u);
    deliver(answer(listener_.sent[0], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
    ASSERT_TRUE(client_->isAllocated());
    // Emptied so that the calling test finds the first message it causes at index 0.
    listener_.sent.clear();
  }

  VirtualTimers timers_;
  FixedRandom random_;
  RecordingListener listener_;
  TurnClient* client_;
  sockaddr_in server_ = v4("127.0.0.1", 3478);
  sockaddr_in relayed_ = v4("198.51.100.9", 50000);
};

TEST_F(TurnClientTest, ADatagramThatIsNotStunPassesThroughUntouched) {
  std::vector<uint8_t> nineteen(19, 0x00);
  // The cookie's first byte is in place, so it is the length, one short of a 20-byte header, that
  // makes this not STUN.
  nineteen[4] = 0x21;
  deliver(nineteen);  // Not even started: still the library's.
  ASSERT_EQ(listener_.datagrams.size(), 1u);
  EXPECT_EQ(listener_.datagrams[0].bytes, nineteen);
  EXPECT_EQ(listener_.datagrams[0].info, 7u);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(listener_.datagrams[0].source).sin_port, htons(3478));
  EXPECT_TRUE(listener_.sent.empty());
}

TEST(TurnRefreshDelayTest, FollowsTheLifetime) {
  struct Row {
    bool has;
    uint32_t lifetime;
    uint32_t delay;
  };
  // Seven eighths of the lifetime in whole seconds, plus one: 600 gives 525 + 1. Lifetimes above
  // 3600 count as 3600, hence 3150 + 1 in three rows. A lifetime of 1 gives 0 + 1, the same as
  // zero or none, so the delay does not fall below a second.
  for (const Row& row : {Row{false, 0, 1000}, Row{true, 600, 526000}, Row{true, 7200, 3151000},
                         Row{true, 3600, 3151000}, Row{true, 3601, 3151000}, Row{true, 0, 1000}, Row{true, 1, 1000}}) {
    EXPECT_EQ(TurnClient::refreshDelayMs(row.has, row.lifetime), row.delay) << row.lifetime;
  }
}

TEST_F(TurnClientTest, AllocatesEveryFiveSecondsAndGivesUpAfterThirtyNine) {
  client_->setSoftware("test software");
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
  EXPECT_TRUE(listener_.sent.empty());  // The first request goes out from the timer.
  timers_.advanceTo(0);
  ASSERT_EQ(listener_.sent.size(), 1u);
  const StunMessage first = readOf(listener_.sent[0]);
  EXPECT_EQ(first.type, kStunAllocateRequest);
  // Transport UDP, then the software text, and no credential.
  const std::vector<uint8_t> m = listener_.sent[0];
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 20, m.begin() + 28),
            (std::vector<uint8_t>{0x00, 0x19, 0x00, 0x04, 17, 0, 0, 0}));
  // The transport attribute ends at 28, the next one's type and length take four bytes, and its
  // text begins at 32.
  EXPECT_EQ(textOf(m.data() + 32, 13), "test software");
  EXPECT_EQ(first.integrityOffset, -1);

  timers_.advanceTo(4999);
  EXPECT_EQ(listener_.sent.size(), 1u);
  timers_.advanceTo(5000);
  ASSERT_EQ(listener_.sent.size(), 2u);
  // Two requests in a row: the counter's last eight bytes differ by one;
  // the first four are its upper half.
  EXPECT_EQ(lastEight(listener_.sent[1]), lastEight(listener_.sent[0]) + 1);
  EXPECT_EQ(lastEight(listener_.sent[0]), 0x0102030405060708ull);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 8, m.begin() + 12), (std::vector<uint8_t>{1, 2, 3, 4}));

  timers_.advanceTo(38999);
  EXPECT_EQ(listener_.failed, 0);
  EXPECT_EQ(listener_.sent.size(), 8u);  // At 0, 5000, ... 35000.
  // The ninth request would be due at 40000, so the failure comes first; after it neither a
  // request nor a second notice may follow.
  timers_.advanceTo(39000);
  EXPECT_EQ(listener_.failed, 1);
  timers_.advanceTo(200000);
  EXPECT_EQ(listener_.failed, 1);
  EXPECT_EQ(listener_.sent.size(), 8u);
  EXPECT_FALSE(client_->isAllocated());
}

TEST_F(TurnClientTest, AllocationIsAnnouncedOnceAndRefreshedAtSevenEighthsOfTheLifetime) {
  allocate();
  EXPECT_EQ(listener_.allocated, 1);
  sockaddr_in got{};
  uint32_t length = sizeof got;
  ASSERT_TRUE(client_->relayedAddress(reinterpret_cast<sockaddr*>(&got), &length));
  EXPECT_EQ(length, sizeof(sockaddr_in));
  EXPECT_EQ(got.sin_port, relayed_.sin_port);
  EXPECT_EQ(got.sin_addr.s_addr, relayed_.sin_addr.s_addr);

  // Nothing until the refresh is due, and the failure clock stopped.
  timers_.advanceTo(525999);
  EXPECT_TRUE(listener_.sent.empty());
  EXPECT_EQ(listener_.failed, 0);
  timers_.advanceTo(526000);
  ASSERT_EQ(listener_.sent.size(), 1u);
  EXPECT_EQ(readOf(listener_.sent[0]).type, kStunRefreshRequest);
  EXPECT_EQ(listener_.sent[0].size(), 20u);  // No attributes.
  // A success answer to the very Allocate seen again, or a new one, does not
  // announce a second time; a Refresh success moves the next refresh.
  deliver(answer(listener_.sent[0], {.type = kStunRefreshSuccess, .lifetime = 7200}));
  // Counted from the answer at 526000. The 7200 s are cut to 3600, so 3151000 ms pass before the
  // next Refresh.
  timers_.advanceTo(526000 + 3150999);
  EXPECT_EQ(listener_.sent.size(), 1u);
  timers_.advanceTo(526000 + 3151000);
  EXPECT_EQ(listener_.sent.size(), 2u);
  EXPECT_EQ(listener_.allocated, 1);
}

TEST_F(TurnClientTest, ASecondAllocateSuccessDoesNotAnnounceAgain) {
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
  timers_.advanceTo(5000);
  ASSERT_EQ(listener_.sent.size(), 2u);
  // The first request's answer still counts after the second request has gone out; the second
  // answer then finds the client allocated.
  deliver(answer(listener_.sent[0], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
  deliver(answer(listener_.sent[1], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
  EXPECT_EQ(listener_.allocated, 1);
}

TEST_F(TurnClientTest, AnswersToNoRequestOfOursAreIgnored) {
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
  timers_.advanceTo(0);
  std::vector<uint8_t> forged = listener_.sent[0];
  // answer() takes the id from this altered copy, so the id alone sets the answer apart from a
  // good one.
  forged[19] ^= 0x40;  // Another transaction id.
  deliver(answer(forged, {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
  EXPECT_FALSE(client_->isAllocated());
  EXPECT_EQ(listener_.allocated, 0);
  // Nor is an error answer taken: it counts towards the failure.
  deliver(answer(listener_.sent[0], {.type = kStunAllocateError, .error = 486}));
  // Same transaction as the error before it: the 486 must leave the request open, or this success
  // would be dropped.
  deliver(answer(listener_.sent[0], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
  EXPECT_EQ(listener_.allocated, 1);
}

TEST_F(TurnClientTest, WithoutCredentialsA401IsIgnored) {
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
  timers_.advanceTo(0);
  deliver(answer(listener_.sent[0], {.type = kStunAllocateError, .error = 401, .realm = "r", .nonce = "n"}));
  EXPECT_EQ(listener_.sent.size(), 1u);
  // The refusal neither stops the client nor hastens the failure, which comes at the usual 39 s.
  timers_.advanceTo(39000);
  EXPECT_EQ(listener_.failed, 1);
}

TEST_F(TurnClientTest, The401RoundAnswersWithTheLongTermCredential) {
  ASSERT_TRUE(client_->setCredentials("alice", "secret"));
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv4));
  timers_.advanceTo(0);
  ASSERT_EQ(listener_.sent.size(), 1u);
  EXPECT_EQ(readOf(listener_.sent[0]).integrityOffset, -1);  // The first one asks without.
  deliver(answer(listener_.sent[0], {.type = kStunAllocateError, .error = 401, .realm = "qz.test", .nonce = "abc"}));
  ASSERT_EQ(listener_.sent.size(), 2u);  // At once, not at the next tick.
  const StunMessage retry = readOf(listener_.sent[1]);
  EXPECT_EQ(retry.type, kStunAllocateRequest);
  EXPECT_EQ(textOf(retry.realm, retry.realmLength), "qz.test");
  EXPECT_EQ(textOf(retry.nonce, retry.nonceLength), "abc");
  uint8_t key[16];
  stunLongTermKey(reinterpret_cast<const uint8_t*>("alice"), 5, reinterpret_cast<const uint8_t*>("qz.test"), 7,
                  reinterpret_cast<const uint8_t*>("secret"), 6, key);
  EXPECT_TRUE(checkStunIntegrity(listener_.sent[1].data(), retry, key, sizeof key));

  // The same refusal again is not answered again (a wrong password).
  deliver(answer(listener_.sent[1], {.type = kStunAllocateError, .error = 401, .realm = "qz.test", .nonce = "abc"}));
  // Realm and nonce are unchanged, so the same credential would be refused again, and answering at
  // once would make an endless exchange. The regular request at 5000 still goes out.
  EXPECT_EQ(listener_.sent.size(), 2u);

  // A success without the server's integrity, or under another key, is not taken.
  timers_.advanceTo(5000);
  ASSERT_EQ(listener_.sent.size(), 3u);
  // This answer and the next are dropped without using up the transaction; the third, under the
  // right key, answers the same request and is taken.
  deliver(answer(listener_.sent[2], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_}));
  uint8_t wrong[16] = {};
  deliver(answer(listener_.sent[2],
                 {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_, .key = wrong}));
  EXPECT_FALSE(client_->isAllocated());
  deliver(answer(listener_.sent[2], {.type = kStunAllocateSuccess, .lifetime = 600, .relayed = &relayed_, .key = key}));
  EXPECT_TRUE(client_->isAllocated());

  // A stale nonce on a Refresh takes the new one and asks again at once.
  timers_.advanceTo(5000 + 526000);
  // The allocation came at 5000, and a lifetime of 600 s puts the refresh 526000 ms after it.
  ASSERT_EQ(listener_.sent.size(), 4u);
  EXPECT_EQ(readOf(listener_.sent[3]).type, kStunRefreshRequest);
  // The answer names no realm, so the client goes on with the one it has; the key is then
  // unchanged, and the check below uses it again.
  deliver(answer(listener_.sent[3], {.type = kStunRefreshError, .error = 438, .nonce = "fresh"}));
  ASSERT_EQ(listener_.sent.size(), 5u);
  const StunMessage refreshed = readOf(listener_.sent[4]);
  EXPECT_EQ(refreshed.type, kStunRefreshRequest);
  EXPECT_EQ(textOf(refreshed.nonce, refreshed.nonceLength), "fresh");
  EXPECT_TRUE(checkStunIntegrity(listener_.sent[4].data(), refreshed, key, sizeof key));
}

TEST_F(TurnClientTest, SendsWaitForThePeersPermission) {
  const sockaddr_in peer = v4("203.0.113.5", 6000);
  const uint8_t payload[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(client_->sendTo(payload, sizeof payload, sa(peer)));  // Not allocated.
  allocate();
  std::vector<uint8_t> big(TurnClient::kMaxSendLength + 1);
  EXPECT_FALSE(client_->sendTo(big.data(), uint32_t(big.size()), sa(peer)));

  // True means taken, not sent: the datagram is held, and what goes out is the request for the
  // permission.
  ASSERT_TRUE(client_->sendTo(payload, sizeof payload, sa(peer)));
  ASSERT_EQ(listener_.sent.size(), 1u);
  const StunMessage ask = readOf(listener_.sent[0]);
  EXPECT_EQ(ask.type, kStunCreatePermissionRequest);
  ASSERT_TRUE(ask.hasPeer);
  EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(ask.peer).sin_addr.s_addr, peer.sin_addr.s_addr);
  // Another port of the same address waits for the same permission.
  const sockaddr_in samePeer = v4("203.0.113.5", 6001);
  ASSERT_TRUE(client_->sendTo(payload, 3, sa(samePeer)));
  EXPECT_EQ(listener_.sent.size(), 1u);

  // A permission is for an address without its port, so one success frees both held datagrams, in
  // the order they were given.
  deliver(answer(listener_.sent[0], {.type = kStunCreatePermissionSuccess}));
  ASSERT_EQ(listener_.sent.size(), 3u);
  for (size_t i = 1; i < 3; ++i) {
    const StunMessage send = readOf(listener_.sent[i]);
    EXPECT_EQ(send.type, kStunSendIndication);
    ASSERT_TRUE(send.hasPeer);
    EXPECT_EQ(reinterpret_cast<const sockaddr_in&>(send.peer).sin_port, i == 1 ? peer.sin_port : samePeer.sin_port);
    EXPECT_EQ(send.dataLength, i == 1 ? 5u : 3u);
  }
  // Granted: straight out.
  ASSERT_TRUE(client_->sendTo(payload, 0, sa(peer)));
  ASSERT_EQ(listener_.sent.size(), 4u);
  EXPECT_EQ(readOf(listener_.sent[3]).type, kStunSendIndication);
  EXPECT_EQ(readOf(listener_.sent[3]).dataLength, 0u);
  // An empty datagram still carries its data attribute; the pointer tells empty data from none.
  EXPECT_NE(readOf(listener_.sent[3]).data, nullptr);

  // The largest datagram whose indication fits its length field goes out;
  // one byte more is refused rather than reported sent and dropped.
  std::vector<uint8_t> largest(0xFFFC - 16);
  // The indication spends 16 bytes besides the data: 4 + 8 for the IPv4 peer and 4 for the data
  // attribute's header. So 65516 bytes fill the largest body, 65532, while 65517 would be padded
  // to 65520 and reach 65536.
  const size_t sentBefore = listener_.sent.size();
  EXPECT_TRUE(client_->sendTo(largest.data(), uint32_t(largest.size()), sa(peer)));
  ASSERT_EQ(listener_.sent.size(), sentBefore + 1);
  EXPECT_EQ(readOf(listener_.sent.back()).dataLength, largest.size());
  largest.push_back(0);
  EXPECT_FALSE(client_->sendTo(largest.data(), uint32_t(largest.size()), sa(peer)));
  // Staying within kMaxSendLength is not enough by itself; the padded indication has to fit as
  // well.
  EXPECT_FALSE(client_->sendTo(big.data(), TurnClient::kMaxSendLength, sa(peer)));
  EXPECT_EQ(listener_.sent.size(), sentBefore + 1);

  // Renewed while used; the hold of a peer that is never granted is bounded.
  const sockaddr_in silent = v4("203.0.113.6", 1);
  // The refusal by sendTo is what ends the loop, so a hold without a limit would keep it running.
  size_t held = 0;
  while (client_->sendTo(payload, 1, sa(silent))) ++held;
  EXPECT_EQ(held, TurnClient::kMaxHeldDatagrams);
  const size_t before = listener_.sent.size();
  timers_.advanceTo(timers_.now_ + TurnClient::kPermissionRefreshMs + 5000);
  size_t permissions = 0;
  for (size_t i = before; i < listener_.sent.size(); ++i)
    if (readOf(listener_.sent[i]).type == kStunCreatePermissionRequest) ++permissions;
  EXPECT_GE(permissions, 2u);  // The silent peer's retries and the used peer's renewal.
}

TEST_F(TurnClientTest, DataIndicationsReachTheLibraryAsFromThePeer) {
  allocate();
  // An IPv6 peer, masked with this message's own transaction id.
  sockaddr_in6 peer{};
  peer.sin6_family = AF_INET6;
  peer.sin6_port = htons(7777);
  inet_pton(AF_INET6, "2001:db8::7", &peer.sin6_addr);
  // No request of the client's carries this id; an indication is taken without one.
  const uint8_t id[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xff, 0xee};
  ByteBuffer out;
  StunWriter writer(&out, kStunDataIndication, id);
  writer.addXorAddress(kStunAttrXorPeerAddress, reinterpret_cast<const sockaddr*>(&peer));
  writer.addAttribute(kStunAttrData, "relayed", 7);
  ASSERT_TRUE(writer.finish());
  deliver({out.data(), out.data() + out.length()});
  ASSERT_EQ(listener_.datagrams.size(), 1u);
  const Received& r = listener_.datagrams[0];
  EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "relayed");
  EXPECT_EQ(r.sourceLength, sizeof(sockaddr_in6));
  EXPECT_EQ(r.source.sin6_port, htons(7777));
  EXPECT_EQ(std::memcmp(&r.source.sin6_addr, &peer.sin6_addr, 16), 0);
  EXPECT_EQ(r.info, 7u);
}

TEST_F(TurnClientTest, StopGivesTheAllocationBackAndCloseIsFinal) {
  allocate();
  client_->stop();
  ASSERT_EQ(listener_.sent.size(), 1u);
  const StunMessage release = readOf(listener_.sent[0]);
  EXPECT_EQ(release.type, kStunRefreshRequest);
  EXPECT_TRUE(release.hasLifetime);
  // Lifetime 0 asks the server to drop the allocation. stop() sends it directly, without waiting
  // for a timer.
  EXPECT_EQ(release.lifetime, 0u);
  EXPECT_FALSE(client_->isAllocated());
  EXPECT_FALSE(client_->relayedAddress(nullptr, nullptr));
  timers_.advanceTo(100000);
  EXPECT_EQ(listener_.sent.size(), 1u);  // No timer left.

  client_->close();
  EXPECT_FALSE(client_->start(sa(server_), kFamilyIpv4));
  EXPECT_FALSE(client_->start(sa(server_), 99));
  timers_.advanceTo(200000);
  EXPECT_EQ(listener_.sent.size(), 1u);
  // 24 bytes are enough for a header, but 0x80 sets a top bit that STUN keeps at zero, so this is
  // passed on as a plain datagram, even after close().
  const uint8_t plain[24] = {0x80};
  deliver({plain, plain + sizeof plain});
  EXPECT_EQ(listener_.datagrams.size(), 1u);
}

TEST_F(TurnClientTest, SoftwareTextIsBounded) {
  EXPECT_TRUE(client_->setSoftware(std::string(1024, 'x').c_str()));
  EXPECT_FALSE(client_->setSoftware(std::string(1025, 'x').c_str()));
  // The server is still reached over IPv4; the family given here is the one asked for the relayed
  // address.
  ASSERT_TRUE(client_->start(sa(server_), kFamilyIpv6));
  timers_.advanceTo(0);
  ASSERT_EQ(listener_.sent.size(), 1u);
  // The refused text cleared the attribute; IPv6 asks for its family.
  const std::vector<uint8_t> m = listener_.sent[0];
  // 20 for the header, 8 for the transport and 8 for the address family; a software attribute
  // would add to that.
  ASSERT_EQ(m.size(), 36u);
  EXPECT_EQ(std::vector<uint8_t>(m.begin() + 28, m.end()),
            (std::vector<uint8_t>{0x00, 0x17, 0x00, 0x04, 2, 0, 0, 0}));
}

/// A host whose clock the test moves; it sends nothing.
class TurnClientQuietHost : public RtmfpHost {
 public:
  uint32_t now() override { return clock; }
  void postSend(int32_t, RefObject*, int64_t) override {}
  void wantWritable(uint32_t) override {}
  bool sendDatagram(const uint8_t*, uint32_t, const sockaddr*, uint32_t, uint32_t) override { return false; }
  uint32_t clock = 50000;
};

/// Random bytes counting up from 0x10, the last eight handed out kept.
class TurnClientCountingAdapter : public CryptoAdapter {
 public:
  TurnClientCountingAdapter() : CryptoAdapter(KeyMode::Static, "relay.test", nullptr) {}
  bool randomBytes(uint8_t* buffer, uint32_t length) override {
    // next_ is one byte and goes on from call to call, so successive requests get different bytes
    // until it wraps after 256.
    for (uint32_t i = 0; i < length; ++i) buffer[i] = next_++;
    // Eight bytes is the size of the client's seed. A later request of that size would replace it,
    // so the test reads it right after making the client.
    if (length == 8) std::memcpy(lastEight, buffer, 8);
    return true;
  }
  uint8_t lastEight[8] = {};

 private:
  uint8_t next_ = 0x10;
};

TEST(TurnClientOfASessionManagerTest, RunsOnTheManagersTimersAndSeedsFromItsAdapter) {
  TurnClientQuietHost host;
  FlowEventSink sink;
  auto* adapter = new TurnClientCountingAdapter();
  auto* codec = new FlowMetadataCodec(false);
  auto* manager = new SessionManager(&host, &sink, adapter, codec);
  RecordingListener listener;
  auto* client = new TurnClient(manager, &listener, &listener);
  uint64_t seed = 0;
  for (uint8_t byte : adapter->lastEight) seed = (seed << 8) | byte;
  // lastEight starts as zeros, so this fails if the adapter was not asked for eight bytes at all.
  EXPECT_NE(seed, 0u);

  const sockaddr_in server = v4("127.0.0.1", 3478);
  ASSERT_TRUE(client->start(sa(server), kFamilyIpv4));
  // The first Allocate is due at once on the manager's list and goes out
  // when the host runs it, with the seed as its transaction id.
  EXPECT_EQ(manager->pollTimeout(false), 0u);
  EXPECT_TRUE(listener.sent.empty());
  manager->runTimers();
  ASSERT_EQ(listener.sent.size(), 1u);
  EXPECT_EQ(readOf(listener.sent[0]).type, kStunAllocateRequest);
  EXPECT_EQ(lastEight(listener.sent[0]), seed);
  // Unanswered, it asks again on the manager's clock and gives up at 39 s.
  host.clock += uint32_t(TurnClient::kAllocateIntervalMs) - 1;
  manager->runTimers();
  EXPECT_EQ(listener.sent.size(), 1u);
  host.clock += 1;
  manager->runTimers();
  ASSERT_EQ(listener.sent.size(), 2u);
  EXPECT_EQ(lastEight(listener.sent[1]), seed + 1);
  // The clock stands 5000 ms past the start; seven more steps reach 40000, so the failure due at
  // 39000 is found in the last run.
  for (int i = 0; i < 7; ++i) {
    host.clock += uint32_t(TurnClient::kAllocateIntervalMs);
    manager->runTimers();
  }
  EXPECT_EQ(listener.failed, 1);

  // The client goes before the manager whose timer list it runs on, and the manager before the
  // codec and adapter it was given.
  client->close();
  client->release();
  manager->release();
  codec->release();
  adapter->release();
}

}  // namespace turn_client_test
}  // namespace qz::net::rtmfp
