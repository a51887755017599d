// Server relay links of multicast streams over real sessions on 127.0.0.1
// on a virtual clock: a stand-in server answers a member's group-control
// flow with a data flow per stream (the announcement, then fragments,
// available numbers, report requests) and reads the member's control flow
// (reports, requests, skips).
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GroupTestSupport.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/LanDatagram.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"
#include "net/rtmfp/group/MulticastServerLink.h"

namespace qz::net::rtmfp::relaytest {
namespace {

using grouptest::Traffic;

// Takes each character as unsigned, so bytes from 0x80 up print as two digits rather than
// sign-extended. The buffer of three holds the two digits and the terminating NUL.
std::string relayHex(const std::string& s) {
  std::string out;
  char two[3];
  for (unsigned char c : s) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

// Builds one group specifier option in hex: a length byte, a type byte, then the value. The length
// counts the type byte as well, so an option with no value starts with 01 and the seven characters
// of "relayed" give 08. One byte holds the length, so this suits short values only.
std::string relayOption(uint8_t type, const std::string& value = "") {
  return relayHex(std::string(1, char(1 + value.size())) + std::string(1, char(type)) + value);
}

/// The server: accepts every flow, keeps the group-control flows and the
/// messages of the members' relay control flows.
class RelayServerSink : public FlowEventSink {
 public:
  // Accepts before looking at the metadata, so a flow of another kind, or one without metadata, is
  // still received but goes into neither list. Tests use the sizes of the two lists to see when
  // the member has opened a flow.
  void onFlowOpened(RecvFlow* flow, void*) override {
    flow->accept(65536, this, kReceiveInOrder);
    if (!flow->metadata()) return;
    if (flow->metadata()->kind() == FlowMetadata::kGroupControl) channels.push_back(flow);
    if (flow->metadata()->kind() == FlowMetadata::kMulticastControl) controls.push_back(flow);
  }
  // Stores the raw bytes of control messages in order of arrival and ignores what comes on other
  // flows. That keeps group-control traffic out of the counts and indices the tests use on this
  // list.
  void onFlowMessage(RecvFlow* flow, void*, const uint8_t* data, uint32_t length, uint64_t, uint32_t) override {
    if (flow->metadata() && flow->metadata()->kind() == FlowMetadata::kMulticastControl) {
      control.emplace_back(reinterpret_cast<const char*>(data), length);
    }
  }
  std::vector<RecvFlow*> channels;  // borrowed: the sessions hold them
  std::vector<RecvFlow*> controls;
  std::vector<std::string> control;
};

// One side of the link: a host with its own UDP socket, session manager and group manager. Both
// sides run on the test's thread and share one clock and one traffic count, which is what lets the
// fixture decide when time may move on.
class RelayEndpoint : public RtmfpHost {
 public:
  // A null sink means the endpoint uses its own plain one, as the member does. The key mode is
  // static with the name as input, and no random source is passed.
  RelayEndpoint(const char* name, uint32_t* clock, Traffic* traffic, FlowEventSink* sink)
      : clock_(clock), traffic_(traffic) {
    fd = openLoopbackUdp(&address);
    adapter = new CryptoAdapter(KeyMode::Static, name, nullptr);
    codec = new FlowMetadataCodec(true);
    manager = new SessionManager(this, sink ? sink : &plainSink, adapter, codec);
    interfaceId = manager->addInterface(kInterfaceIpv4);
    groups = new GroupManager(manager, nullptr, nullptr);
  }
  // The order matters: flows and groups go before the session manager they were made from, and the
  // codec and adapter after it, since it was given both. The work queue is dropped a second time
  // because releasing the manager can post more items through postSend.
  ~RelayEndpoint() override {
    releaseAndClear(serverFlow);
    groups->shutdown();
    groups->release();
    work_.drop();
    manager->release();
    work_.drop();
    codec->release();
    adapter->release();
    if (fd >= 0) close(fd);
  }
  uint32_t now() override { return *clock_; }
  void postSend(int32_t type, RefObject* item, int64_t) override { work_.post(type, item); }
  void wantWritable(uint32_t) override { work_.wantWritable(); }
  // Counts a datagram only when the socket took all of it. Counting a failed send would leave the
  // sent total ahead for good, and the pump would then wait for a datagram that never comes.
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* to, uint32_t toLength, uint32_t) override {
    if (sendto(fd, data, length, 0, to, toLength) != static_cast<ssize_t>(length)) return false;
    ++traffic_->sent;
    return true;
  }
  // Runs the queued work first, then takes in the waiting datagrams. Both halves run on each call,
  // since the combined assignment does not short-circuit, and the result is true if either of them
  // did something.
  bool step() {
    bool progress = work_.run(manager, interfaceId);
    progress |= receiveWaiting(fd, manager, interfaceId, [this] {
      ++traffic_->received;
      return true;
    });
    return progress;
  }
  NetAddress netAddress() const {
    NetAddress out;
    out.setFromSockaddr(reinterpret_cast<const sockaddr*>(&address));
    return out;
  }
  std::vector<uint8_t> peerId() const {
    const ByteBuffer* id = adapter->ownDiscriminator().peerId();
    return std::vector<uint8_t>(id->data(), id->data() + id->length());
  }

  int fd = -1;
  sockaddr_in address{};
  FlowEventSink plainSink;
  CryptoAdapter* adapter = nullptr;
  FlowMetadataCodec* codec = nullptr;
  SessionManager* manager = nullptr;
  GroupManager* groups = nullptr;
  // Held by this endpoint and released in the destructor. The fixture sets it on the member; on
  // the server it stays null.
  SendFlow* serverFlow = nullptr;
  int32_t interfaceId = -1;

 private:
  uint32_t* clock_;
  Traffic* traffic_;
  ManagerWorkQueue work_;
};

// Keeps a copy of each multicast message the player delivers, in order of delivery, so a duplicate
// or a stray one would show in the count.
class RelayListener : public GroupHandleListener {
 public:
  void onMulticastMessage(GroupHandle*, void*, const uint8_t* bytes, uint32_t length, uint64_t, uint32_t) override {
    messages.emplace_back(reinterpret_cast<const char*>(bytes), length);
  }
  std::vector<std::string> messages;
};

/// The options of a report: type -> value.
std::map<uint64_t, uint64_t> reportOptions(const std::string& report) {
  std::map<uint64_t, uint64_t> out;
  // Skips the message type, which takes one byte here, so the loop starts at the first option.
  const auto* at = reinterpret_cast<const uint8_t*>(report.data()) + 1;
  const auto* end = reinterpret_cast<const uint8_t*>(report.data()) + report.size();
  while (at < end) {
    uint32_t length = 0;
    // Each option is a length, then a type and a value that the length covers together. The bytes
    // 02 03 04 read as length 2, type 3 and value 4. Reading stops at the first option that does
    // not parse, keeping those before it.
    size_t n = readVluLength(at, &length, end);
    if (!n) break;
    at += n;
    uint64_t type = 0, value = 0;
    size_t t = readVlu(at, &type, at + length);
    if (!t || !readVlu(at + t, &value, at + length)) break;
    // A repeated type keeps its last value. The step that follows goes by the option's length, so
    // bytes left over after the value are passed over.
    out[type] = value;
    at += length;
  }
  return out;
}

// Sets up a server and a member already connected, with the member playing the stream "cam", so
// that each test starts where the server can open data flows. The helpers act as the server; the
// member's answers are read from the sink.
class GroupServerLink : public ::testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<RelayEndpoint>("relay-server", &clock, &traffic, &sink);
    member = std::make_unique<RelayEndpoint>("relay-member", &clock, &traffic, nullptr);
    ASSERT_GE(server->fd, 0);
    ASSERT_GE(member->fd, 0);
    NetAddress to = server->netAddress();
    const NetAddress* addresses[] = {&to};
    FlowMetadata stream(kReceiveInOrder, 1);
    auto id = server->peerId();
    // The server's peer id is known beforehand from its adapter, so the member can open the flow
    // to it directly by address and id.
    member->serverFlow = member->manager->openFlowToPeer(addresses, 1, 0, id.data(), 32, &stream, 65536, 3, nullptr);
    ASSERT_NE(member->serverFlow, nullptr);
    // The flow becomes the groups' server flow only once it can be written, that is, after the
    // session between the two endpoints is up.
    ASSERT_TRUE(pump([&] { return member->serverFlow->isWritable(); }));
    member->groups->setServerFlow(member->serverFlow);
    // The closing "00" ends this part of the specifier. The LAN test cuts these two characters off
    // again before it computes the group's keys.
    spec = "G:" + relayOption(kGroupspecMulticast) + relayOption(kGroupspecServerChannel) +
           relayOption(kGroupspecIpMulticastAddress, std::string("\xef\xff\x2a\x02\x75\x31", 6)) +
           relayOption(kGroupspecTag, "relayed") + "00";
    handle = member->groups->connect(spec.c_str(), nullptr, &heard);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(handle->playStream("cam"));
    // Waits for the member's group-control flow to reach the server, because openDataFlow answers
    // on the first entry of this list.
    ASSERT_TRUE(pump([&] { return sink.channels.size() == 1; }));
    group = handle->group();
  }
  // Flows and the handle go before the endpoints whose managers they came from. A test that closes
  // the handle itself must set it to null, or it would be released twice here.
  void TearDown() override {
    for (SendFlow* f : dataFlows) {
      f->close();
      f->release();
    }
    if (handle) {
      handle->close();
      handle->release();
    }
    member.reset();
    server.reset();
  }
  // Steps both endpoints until the condition holds, which is tested after each round. Real time
  // passes only while datagrams are under way; otherwise the virtual clock jumps to the next
  // timer. The limit counts virtual milliseconds, and false means that limit, a poll that failed
  // or timed out, or the round count was reached.
  bool pump(const std::function<bool()>& done, uint32_t maxMs = 60000) {
    uint32_t advanced = 0;
    for (int round = 0; round < 2000000; ++round) {
      bool progress = server->step();
      progress |= member->step();
      if (done()) return true;
      if (progress) continue;
      // More sent than received means a datagram is still in the kernel. The clock must stand
      // still until it arrives, or timers would fire as if it had been lost.
      if (traffic.sent > traffic.received) {
        pollfd fds[2] = {{server->fd, POLLIN, 0}, {member->fd, POLLIN, 0}};
        if (::poll(fds, 2, 20000) <= 0) return false;
        continue;
      }
      // Jumps by the nearer of the two timeouts, at most 5000 ms: with 300 and 1200 the clock
      // moves 300. A timeout of 0 with nothing done becomes 1, or the clock would not move at all.
      uint32_t wait = std::min(5000u, std::min(server->manager->pollTimeout(true), member->manager->pollTimeout(true)));
      if (wait == 0) wait = 1;
      // Tested before the clock moves, so the limit is not overrun: with 4000 of 5000 ms used, a
      // wait of 1500 ends the pump with the clock unchanged.
      if (advanced + wait > maxMs) return false;
      clock += wait;
      advanced += wait;
    }
    return false;
  }
  /// A data flow from the server for stream "cam" (its first message the
  /// announcement), answering the member's group-control flow.
  SendFlow* openDataFlow(const std::string& key) {
    FlowMetadata kind;
    if (!kind.setKind(FlowMetadata::kMulticastData)) return nullptr;
    SendFlow* flow = server->manager->openFlowOnSession(sink.channels[0], &kind, 65536, 1, nullptr);
    // Ties the new flow to the member's group-control flow. This comes before the announcement is
    // written, so that the member can tell which group the flow belongs to.
    if (!flow || !flow->setReturnAssociation(sink.channels[0])) return nullptr;
    // The fixture owns the flow from here on and releases it in TearDown. Tests may close the
    // returned flow but must not release it.
    dataFlows.push_back(flow);
    ByteBuffer announcement;
    const uint8_t marker = kAnnouncementMarker;
    announcement.append(&marker, 1);
    appendVluOption(kAnnounceDescriptor, reinterpret_cast<const uint8_t*>("cam"), 3, &announcement);
    appendVluOption(kAnnounceKey, reinterpret_cast<const uint8_t*>(key.data()), uint32_t(key.size()), &announcement);
    return flow->write(announcement.data(), announcement.length(), nullptr) ? flow : nullptr;
  }
  // Wraps a multicast data message in the link's fragment type. Each fragment is marked as a first
  // one, so it holds a whole message and the player hears one message for each new number.
  bool sendFragment(SendFlow* flow, uint64_t number, const std::string& contents) {
    ByteBuffer m;
    appendVlu(kServerLinkFragment, &m);
    appendDataMessage(kMulticastFirstFragment, number, 0, reinterpret_cast<const uint8_t*>(contents.data()),
                      uint32_t(contents.size()), &m);
    return flow->write(m.data(), m.length(), nullptr);
  }
  // Sends a bare message type with optional raw bytes behind it; the tests ask for a report this
  // way, with nothing after the type.
  bool sendType(SendFlow* flow, uint64_t type, const std::string& rest = "") {
    ByteBuffer m;
    appendVlu(type, &m);
    m.append(rest.data(), uint32_t(rest.size()));
    return flow->write(m.data(), m.length(), nullptr);
  }

  std::string spec;
  uint32_t clock = 1000;
  Traffic traffic;
  RelayServerSink sink;
  std::unique_ptr<RelayEndpoint> server;
  std::unique_ptr<RelayEndpoint> member;
  RelayListener heard;
  GroupHandle* handle = nullptr;
  JoinedGroup* group = nullptr;
  // Owned references, closed and released in TearDown.
  std::vector<SendFlow*> dataFlows;
};

TEST_F(GroupServerLink, FragmentsFromTheServerReachThePlayerAndAReportCountsThem) {
  const std::string key(32, '\x4b');
  SendFlow* data = openDataFlow(key);
  ASSERT_NE(data, nullptr);
  const std::vector<std::string> sent = {"first", "second message", "third"};
  // Fragment numbers start at 1, so three messages end at number 3, the highest fragment checked
  // below.
  for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(sendFragment(data, 1 + i, sent[i]));
  ASSERT_TRUE(pump([&] { return heard.messages.size() == sent.size(); }));
  EXPECT_EQ(heard.messages, sent);
  MulticastStream* stream = handle->playingStream();
  ASSERT_NE(stream, nullptr);
  MulticastServerLink* link = group->serverLink(stream);
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(stream->sourceFetchMargin(), kServerLinkFetchMarginMs);
  EXPECT_EQ(link->receivedFragments, 3u);
  EXPECT_EQ(link->deliveredFragments, 3u);
  EXPECT_EQ(link->highestFragment, 3u);
  // No control flow until something goes back.
  EXPECT_EQ(link->controlFlow(), nullptr);
  EXPECT_TRUE(sink.controls.empty());

  // A fragment held already is answered with a skip; a report request with
  // a report (no IP multicast traffic: no options 13 and 14).
  ASSERT_TRUE(sendFragment(data, 2, sent[1]));
  ASSERT_TRUE(sendType(data, kServerLinkReport));
  // The list is never cleared, so the counts in this test add up: the skip is entry 0, the report
  // 1, the request 2 and the closing report 3.
  ASSERT_TRUE(pump([&] { return sink.control.size() == 2; }));
  // The type byte, then the number of the fragment that was sent again, 2.
  EXPECT_EQ(relayHex(sink.control[0]), "2d02");
  ASSERT_EQ(uint8_t(sink.control[1][0]), kServerLinkReport);
  std::map<uint64_t, uint64_t> report = reportOptions(sink.control[1]);
  EXPECT_EQ(report.count(kServerLinkLanFragments), 0u);
  EXPECT_EQ(report.count(kServerLinkLanBytes), 0u);
  // Presence is checked first because indexing the map below would quietly add a missing option
  // with the value 0.
  for (uint64_t option = 0; option <= 12; ++option) EXPECT_EQ(report.count(option), 1u) << option;
  EXPECT_EQ(report[0], 3u);
  EXPECT_EQ(report[1], 3u);
  // The contents alone are counted, 5 + 14 + 5 = 24 bytes, without the fragment sent twice.
  EXPECT_EQ(report[2], std::string("first").size() + sent[1].size() + sent[2].size());
  EXPECT_EQ(report[3], 4u);  // the duplicate was taken from the flow too
  // A request for a fragment goes out on the control flow.
  EXPECT_TRUE(group->onFragmentRequestedFromServer(stream, 9));
  ASSERT_TRUE(pump([&] { return sink.control.size() == 3; }));
  EXPECT_EQ(relayHex(sink.control[2]), "2b09");

  // A second data flow for the same stream is closed at once; the first
  // one closed takes the link, whose control flow sends a last report.
  SendFlow* second = openDataFlow(key);
  ASSERT_NE(second, nullptr);
  // The close comes from the member; the server's end sees it as its send flow no longer being
  // open.
  ASSERT_TRUE(pump([&] { return !second->isOpen(); }));
  EXPECT_EQ(group->serverLink(stream), link);
  data->close();
  ASSERT_TRUE(pump([&] { return group->serverLink(stream) == nullptr; }));
  ASSERT_TRUE(pump([&] { return sink.control.size() == 4; }));
  EXPECT_EQ(uint8_t(sink.control[3][0]), kServerLinkReport);
  // With the link gone the request is turned down, where the one for fragment 9 was taken while
  // the link stood.
  EXPECT_FALSE(group->onFragmentRequestedFromServer(stream, 10));
}

// Fragments that arrive on the group's IP multicast address go to the
// stream their key names and count as its LAN traffic, which the next
// report to the server carries as options 13 and 14.
TEST_F(GroupServerLink, FragmentsOverTheLanReachTheStreamAndTheReport) {
  const std::string key(32, '\x5c');
  SendFlow* data = openDataFlow(key);
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(sendFragment(data, 1, "from the server"));
  // Makes sure the stream exists and its key is known from the announcement, since the datagram
  // below finds its stream by that key.
  ASSERT_TRUE(pump([&] { return heard.messages.size() == 1; }));
  MulticastStream* stream = handle->playingStream();
  ASSERT_NE(stream, nullptr);

  // The keys come from the specifier's text without the closing "00". They must match those the
  // member derived itself, or it could not open the datagram.
  const std::string proper = spec.substr(0, spec.size() - 2);
  uint8_t digest[kSha256Length];
  ASSERT_TRUE(sha256Digest(proper.data(), proper.size(), digest));
  LanKeys keys;
  ASSERT_TRUE(keys.set(digest, proper.data(), uint32_t(proper.size())));
  ByteBuffer fragment;
  const std::string text = "over the lan";
  // Number 2 follows the fragment the server sent, so the stream takes it as new and delivers it
  // next.
  ASSERT_TRUE(appendDataMessage(kMulticastFirstFragment, 2, 0, reinterpret_cast<const uint8_t*>(text.data()),
                                uint32_t(text.size()), &fragment));
  ByteBuffer options;
  ASSERT_TRUE(appendVluOption(kLanStreamKey, reinterpret_cast<const uint8_t*>(key.data()), 32, &options));
  ASSERT_TRUE(appendVluOption(kLanFragment, fragment.data(), fragment.length(), &options));
  ByteBuffer datagram;
  ASSERT_TRUE(keys.seal(options.data(), options.length(), &datagram));
  ObjectList entries(retainRef, releaseRef);
  group->multicastAddresses().toList(&entries);
  ASSERT_EQ(entries.count(), 1);
  // The datagram must be handed in with the socket handle of the group's own multicast address
  // entry, which tells the group manager where it came in.
  const int32_t tag = static_cast<MulticastAddressEntry*>(entries.itemAt(entries.next(0)))->socketHandle;
  const NetAddress from = server->netAddress();
  // Passed straight to the group manager rather than through a multicast socket, so the test does
  // not depend on the host's multicast routing.
  member->groups->receiveLanDatagram(datagram.data(), datagram.length(), from.sockaddrPointer(), nullptr, tag);
  ASSERT_TRUE(pump([&] { return heard.messages.size() == 2; }));
  EXPECT_EQ(heard.messages[1], text);
  StreamTrafficCounter* counter = group->trafficCounter(stream);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->fragments, 1u);
  // Counts the whole data message with its header, not just the 12 bytes of text.
  EXPECT_EQ(counter->bytes, fragment.length());

  ASSERT_TRUE(sendType(data, kServerLinkReport));
  ASSERT_TRUE(pump([&] { return sink.control.size() == 1; }));
  std::map<uint64_t, uint64_t> report = reportOptions(sink.control[0]);
  EXPECT_EQ(report[kServerLinkLanFragments], 1u);
  EXPECT_EQ(report[kServerLinkLanBytes], fragment.length());
  EXPECT_EQ(report[3], 1u);  // one fragment from the server's flow
  EXPECT_EQ(report[1], 2u);  // two delivered
}

TEST_F(GroupServerLink, ALinkThatNeverSentOpensNoControlFlowWhenItCloses) {
  SendFlow* data = openDataFlow(std::string(32, '\x21'));
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(sendFragment(data, 1, "only"));
  ASSERT_TRUE(pump([&] { return heard.messages.size() == 1; }));
  MulticastStream* stream = handle->playingStream();
  ASSERT_NE(group->serverLink(stream), nullptr);
  handle->close();
  handle->release();
  // Keeps TearDown from closing and releasing the handle again.
  handle = nullptr;
  // The condition never holds, so this runs up to 5000 virtual milliseconds and its false result
  // is expected. It gives a control flow opened by mistake time to reach the server.
  pump([] { return false; }, 5000);
  EXPECT_TRUE(sink.controls.empty());
  EXPECT_TRUE(sink.control.empty());
}

// The server refusing the member's control flow fails it, and the stream
// stops counting on the server for fragments its neighbours lack.
TEST_F(GroupServerLink, AFailedControlFlowEndsFetchesFromTheServer) {
  SendFlow* data = openDataFlow(std::string(32, '\x44'));
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(sendFragment(data, 1, "one"));
  ASSERT_TRUE(sendType(data, kServerLinkReport));
  // The report request is what makes the member open its control flow, so there is one for the
  // server to refuse.
  ASSERT_TRUE(pump([&] { return sink.controls.size() == 1 && sink.control.size() == 1; }));
  MulticastStream* stream = handle->playingStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->sourceFetchMargin(), kServerLinkFetchMarginMs);
  // Closing the receiving end is the refusal; the member learns of it when its send flow fails.
  sink.controls[0]->close();
  ASSERT_TRUE(pump([&] { return stream->sourceFetchMargin() == 0; }));
  // The link itself outlives the failure. Only its control flow is closed, and the margin of 0
  // keeps the stream from waiting for the server.
  EXPECT_FALSE(group->serverLink(stream)->controlFlow()->isOpen());
}

TEST_F(GroupServerLink, HostileMessagesOnTheDataFlowAreDropped) {
  SendFlow* data = openDataFlow(std::string(32, '\x33'));
  ASSERT_NE(data, nullptr);
  const std::vector<std::string> junk = {"", std::string(1, '\x20'), "\x20\xff\xff\xff", "\x22", "\x22\x80",
                                         "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", "\x7f junk"};
  // Lengths come from the strings, so the first entry goes out as an empty message.
  for (const std::string& j : junk) ASSERT_TRUE(data->write(reinterpret_cast<const uint8_t*>(j.data()), uint32_t(j.size()), nullptr));
  ASSERT_TRUE(sendFragment(data, 1, "after the junk"));
  // The good fragment travels on the same flow as the junk, so hearing it shows that the flow
  // stayed open. A count of one shows that no junk was delivered as a message before it.
  ASSERT_TRUE(pump([&] { return heard.messages.size() == 1; }));
  EXPECT_EQ(heard.messages[0], "after the junk");
}

TEST_F(GroupServerLink, AnAnnouncementThatDoesNotReadClosesTheFlow) {
  FlowMetadata kind;
  ASSERT_TRUE(kind.setKind(FlowMetadata::kMulticastData));
  // Opened by hand because openDataFlow would write a well-formed announcement first.
  SendFlow* flow = server->manager->openFlowOnSession(sink.channels[0], &kind, 65536, 1, nullptr);
  ASSERT_NE(flow, nullptr);
  ASSERT_TRUE(flow->setReturnAssociation(sink.channels[0]));
  dataFlows.push_back(flow);
  ASSERT_TRUE(flow->write(reinterpret_cast<const uint8_t*>("\x21\x05"), 2, nullptr));
  ASSERT_TRUE(pump([&] { return !flow->isOpen(); }));
  // The member must not keep the refused flow among the group's data flows.
  EXPECT_EQ(group->dataFlows().count(), 0);
}

}  // namespace
}  // namespace qz::net::rtmfp::relaytest
