// The connection core's own state, apart from any server: the responder
// records calls keep, the connect-message slot that holds back commands
// until the connect reply, the queues other threads fill, and what counts
// as a NetConnection object.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "net/rtmp/NetConnectionCore.h"
#include "player/legacy/LegacyRuntime.h"

namespace qz::net {
namespace {

namespace lg = legacy;

TEST(NetConnectionCore, ResponderRecordsAreFoundAndRemovedByTransactionId) {
  lg::LegacyRuntime rt;
  lg::LegacyObjectRef a(rt.newObject()), b(rt.newObject());
  ResponderList list;
  // The two ids differ and so do the two objects, so a lookup that ignored the id would give the
  // wrong object for one of them.
  list.push(a.get(), 2);
  list.push(b.get(), 3);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.find(2), a.get());
  EXPECT_EQ(list.find(3), b.get());
  EXPECT_EQ(list.find(4), nullptr);
  EXPECT_TRUE(list.remove(2));
  // The first removal took the record, so a second one for the same id reports false, and the
  // record of id 3 is left as it was.
  EXPECT_FALSE(list.remove(2));
  EXPECT_EQ(list.find(2), nullptr);
  EXPECT_EQ(list.find(3), b.get());
  // The record held the responder: a count beyond the test's own.
  EXPECT_GE(b->count(), 2u);
  list.clear();
  EXPECT_TRUE(list.empty());
}

TEST(NetConnectionCore, ConnectSlotSendsTheMessageFirstThenHoldsCommandsUntilReopened) {
  NetConnectionCore core(nullptr, nullptr);
  bool open = false;
  EXPECT_EQ(core.takeConnectMessage(&open), nullptr);
  // A null result has two meanings, and the flag tells them apart: null with true means nothing is
  // pending, null with false means the message was taken and its reply is still awaited.
  EXPECT_TRUE(open);  // no connect message: queued commands flow

  auto message = RtmpMessage::create(20, 4, 0);
  // The raw pointer is kept because the move below empties `message`; comparing it later shows
  // that the slot hands back the very same message, not a copy.
  RtmpMessage* sent = message.get();
  core.setConnectMessage(std::move(message));
  EXPECT_EQ(core.connectSlotState(), NetConnectionCore::SlotState::kMessage);
  std::unique_ptr<RtmpMessage> first = core.takeConnectMessage(&open);
  EXPECT_EQ(first.get(), sent);
  EXPECT_FALSE(open);
  // Taken: nothing goes, not even queued commands, until the reply reopens it.
  EXPECT_EQ(core.takeConnectMessage(&open), nullptr);
  EXPECT_FALSE(open);
  EXPECT_EQ(core.connectSlotState(), NetConnectionCore::SlotState::kTaken);
  // Setting a null message stands in for the reply here: it leaves the taken state, so the next
  // take again gives null with the flag true.
  core.setConnectMessage(nullptr);
  EXPECT_EQ(core.takeConnectMessage(&open), nullptr);
  EXPECT_TRUE(open);
}

TEST(NetConnectionCore, EventsAndStatusCodesComeInTheOrderOtherThreadsQueuedThem) {
  NetConnectionCore core(nullptr, nullptr);
  std::thread producer([&] {
    core.queueEvent("NetStream.Play.Start", "status", 7);
    core.queueEvent("NetGroup.Connect.Success", "status", 3);
    core.queueEvent("NetConnection.Connect.Success", "status");
    core.queueStatusCode("NetConnection.Connect.ProxyAuthFailed");
  });
  // Joining before the first pop makes the order certain, and it lets a null from popEvent mean an
  // empty queue, not one still being filled.
  producer.join();
  struct Row {
    const char* code;
    const char* extra;
    double value;
  };
  // The name of the extra value follows from the code: NetStream codes carry their number as
  // "stream", NetGroup codes as "group". The event queued without a number has an empty name and
  // 0.
  const Row rows[] = {{"NetStream.Play.Start", "stream", 7},
                      {"NetGroup.Connect.Success", "group", 3},
                      {"NetConnection.Connect.Success", "", 0}};
  for (const Row& row : rows) {
    std::unique_ptr<QueuedNetEvent> e = core.popEvent();
    ASSERT_TRUE(e) << row.code;
    EXPECT_EQ(e->kind, 10);
    EXPECT_EQ(e->code, row.code);
    EXPECT_EQ(e->level, "status");
    EXPECT_EQ(e->extraName, row.extra);
    EXPECT_EQ(e->extraValue, row.value);
  }
  EXPECT_EQ(core.popEvent(), nullptr);
  EXPECT_EQ(core.takeStatusCodes(), std::vector<std::string>{"NetConnection.Connect.ProxyAuthFailed"});
  // Taking the status codes also empties their list, so each code is handed out once.
  EXPECT_TRUE(core.takeStatusCodes().empty());
}

TEST(NetConnectionCore, CapabilityBit5CountsOnlyForConnectionsToAServer) {
  NetConnectionCore core(nullptr, nullptr);
  // 31 is 11111 in binary, bits 0 to 4, so bit 5 is missing. 32 | 1 is 33, which has it. Local
  // mode then hides the bit although the capabilities stay 33.
  core.setCapabilities(31);
  EXPECT_FALSE(core.hasCapabilityBit5());
  core.setCapabilities(32 | 1);
  EXPECT_TRUE(core.hasCapabilityBit5());
  core.setLocalMode(true);
  EXPECT_FALSE(core.hasCapabilityBit5());
}

TEST(NetConnectionCore, ANetConnectionObjectIsFoundThroughBareObjectsOfItsChain) {
  lg::LegacyRuntime rt;
  lg::LegacyObjectRef bare(rt.newObject());
  EXPECT_FALSE(isNetConnectionObject(bare.get()));
  EXPECT_FALSE(isNetConnectionObject(nullptr));

  lg::LegacyObjectRef connection(rt.newObject());
  connection->setKind(kNetConnectionKind);
  EXPECT_TRUE(isNetConnectionObject(connection.get()));

  // A bare object made from it: the prototype decides.
  lg::LegacyObjectRef derived(rt.newObject());
  derived->setPrototypeMember(rt.fromObject(connection.get()));
  EXPECT_TRUE(isNetConnectionObject(derived.get()));

  // The first object that is not bare decides, even when a NetConnection lies further up.
  lg::LegacyObjectRef other(rt.newObject());
  // The chain is top (bare), then other (an array), then connection. The walk passes top, stops at
  // the array and answers false.
  other->setKind(lg::LegacyKind::kArray);
  other->setPrototypeMember(rt.fromObject(connection.get()));
  lg::LegacyObjectRef top(rt.newObject());
  top->setPrototypeMember(rt.fromObject(other.get()));
  EXPECT_FALSE(isNetConnectionObject(top.get()));
}

// Handlers are plain function pointers and can capture nothing, so their calls are noted in this
// global, which the test clears before each row.
std::vector<std::string> gCoreHandlerCalls;

void coreTestHandler(lg::LegacyNativeCall* call) {
  std::string line = "called";
  for (int32_t i = 0; i < call->argc; ++i) line += " " + call->runtime->toText(call->args[i]);
  gCoreHandlerCalls.push_back(line);
}

/// AMF0 bytes of a string followed by numbers.
std::vector<uint8_t> coreTestCommand(const std::string& name, std::initializer_list<double> numbers) {
  // Marker 2, then the length in two bytes, high byte first: "onStatus" starts with 2, 0, 8.
  std::vector<uint8_t> out{2, uint8_t(name.size() >> 8), uint8_t(name.size())};
  out.insert(out.end(), name.begin(), name.end());
  for (double d : numbers) {
    out.push_back(0);
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // Marker 0 is followed by the eight bytes of the double, highest first, whatever the byte
    // order of the machine: 5 gives 0x40, 0x14 and six zeros.
    for (int i = 7; i >= 0; --i) out.push_back(uint8_t(bits >> (i * 8)));
  }
  return out;
}

TEST(NetConnectionCore, DecodedHandlerCallsSkipTheRefusedNamesWhateverTheirCase) {
  lg::LegacyRuntime rt;
  lg::LegacyObjectRef target(rt.newObject());
  for (const char* name : {"onSync", "onStatus"}) {
    lg::LegacyObject* f = rt.newObject();
    f->setNativeFunction(&coreTestHandler);
    target->setMemberByCString(name, rt.fromObject(f));
  }
  NetConnectionCore core(nullptr, nullptr);
  const char* const refused[] = {"onStatus"};
  struct Row {
    std::string name;
    bool called;
  };
  // "ONSTATUS" differs from the refused name only in case. "missing" is not refused, but the
  // target has no such member, so it gives false as well.
  for (const Row& row : {Row{"onSync", true}, Row{"onStatus", false}, Row{"ONSTATUS", false}, Row{"missing", false}}) {
    gCoreHandlerCalls.clear();
    std::vector<uint8_t> bytes = coreTestCommand(row.name, {5, 6});
    EXPECT_EQ(core.decodeAndCallHandler(target.get(), bytes.data(), bytes.size(), refused, 1), row.called) << row.name;
    EXPECT_EQ(gCoreHandlerCalls, row.called ? std::vector<std::string>{"called 5 6"} : std::vector<std::string>{})
        << row.name;
  }
  // A first value that is no string calls nothing; nor do cut bytes.
  std::vector<uint8_t> number = {0, 0x40, 0x14, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(core.decodeAndCallHandler(target.get(), number.data(), number.size(), refused, 1));
  std::vector<uint8_t> cut = coreTestCommand("onSync", {});
  // The encoded name is nine bytes, three of head and six letters. Seven remain, so the length
  // still promises six letters where only four follow.
  cut.resize(cut.size() - 2);
  EXPECT_FALSE(core.decodeAndCallHandler(target.get(), cut.data(), cut.size(), refused, 1));
}

}  // namespace
}  // namespace qz::net
