// Remote shared objects over real RTMP connections to the python application
// server with its shared-object plug-in: two clients of one player mirror one
// shared object, each sees the other's changes, the server acknowledges the
// sender's, and a message sent by one reaches the handlers of both. The
// connections are the RTMP layer's own threads and chunk streams; what the
// connection core will do (the connect command, the routing of received
// shared-object messages to the registry) is done here by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "display/events/ApiPlayerTest.h"
#include "net/rtmp/RtmpAppServer.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpMessage.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include <thread>
#include "player/Player.h"
#include "player/PlayerHooks.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "display/events/LegacyBridgeObject.h"
#include "storage/sharedobject/LocalSharedObject.h"
#include "storage/sharedobject/RemoteSharedObject.h"
#include "storage/sharedobject/SharedObjectObject.h"
#include "storage/sharedobject/SharedObjectRegistry.h"

#ifndef QZ_SO_PLUGIN
#error "the test target defines QZ_SO_PLUGIN as the path of tests/net/rtmp/so_plugin.py"
#endif

namespace qz {
namespace {

using test::inPlayer;
using namespace net;

void wireAmfString(std::vector<uint8_t>& out, const std::string& s) {
  out.push_back(2);
  out.push_back(uint8_t(s.size() >> 8));
  out.push_back(uint8_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void wireAmfNumber(std::vector<uint8_t>& out, double d) {
  out.push_back(0);
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  for (int i = 7; i >= 0; --i) out.push_back(uint8_t(bits >> (8 * i)));
}

void wireAmfKey(std::vector<uint8_t>& out, const std::string& s) {
  out.push_back(uint8_t(s.size() >> 8));
  out.push_back(uint8_t(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

/// One connection to the server, as the connection core would hold it: its
/// RTMP connection, command queue and clock; received messages wake the test.
class WireClient final : public RtmpConnectionOwner, public RemoteSharedObjectConnection {
 public:
  WireClient() { connection_.setConnectionQueue(&commands_); }
  ~WireClient() override {
    connection_.stop();
    connection_.join();
  }

  /// Connects to `url`'s application "so" with object encoding 3; whether the server accepted.
  bool connect(uint16_t port) {
    std::vector<uint8_t> c;
    wireAmfString(c, "connect");
    wireAmfNumber(c, 1);
    c.push_back(3);
    wireAmfKey(c, "app");
    wireAmfString(c, "so");
    wireAmfKey(c, "tcUrl");
    wireAmfString(c, uri_);
    wireAmfKey(c, "objectEncoding");
    wireAmfNumber(c, 3);
    c.insert(c.end(), {0, 0, 9});
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpCommand, uint32_t(c.size()), 0, 0);
    std::memcpy(m->payload(), c.data(), c.size());
    commands_.setConnectCommand(std::move(m));
    if (!connection_.startConnect("127.0.0.1", port, kRtmpKind, RtmpTransport::Settings{})) return false;
    static const uint8_t kResult[] = {2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't'};
    return waitFor([&] {
      while (std::unique_ptr<RtmpMessage> r = commands_.takeIncoming(kRtmpCommand)) {
        if (r->dataSize() >= sizeof kResult && std::memcmp(r->payload(), kResult, sizeof kResult) == 0) return true;
      }
      return false;
    });
  }
  void setUri(std::string uri) { uri_ = std::move(uri); }
  /// The shared-object messages received so far, handed over as the core's service does: through its hook.
  void deliverReceived(SharedObjectRegistry* registry) {
    while (std::unique_ptr<RtmpMessage> m = commands_.takeIncoming(19)) {
      if (m->dataSize() > 0) {
        net::netConnectionSharedObjectHooks().deliverMessage(registry->player(), m->type(), m->payload(), m->dataSize(),
                                                             this);
      }
    }
  }
  /// Waits for `done` (called again after each message that arrives), with a generous deadline.
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (done()) return true;
      std::unique_lock<std::mutex> hold(lock_);
      if (!signal_.wait_until(hold, deadline, [&] { return arrived_ || !connection_.isOpen(); })) return done();
      arrived_ = false;
      if (!connection_.isOpen()) return done();
    }
  }

  // RtmpConnectionOwner
  uint32_t clockMillis() override {
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start_).count());
  }
  void lockStreams() override {}
  void unlockStreams() override {}
  RtmpStreamSink* findStream(uint32_t) override { return nullptr; }
  void messageQueued() override {
    { std::lock_guard<std::mutex> hold(lock_); arrived_ = true; }
    signal_.notify_all();
  }

  // RemoteSharedObjectConnection
  const void* identity() const override { return this; }
  std::string uri() const override { return uri_; }
  uint32_t objectEncoding() const override { return 3; }
  ScriptObject* scriptObject() const override { return script; }
  double clockMillis() const override { return const_cast<WireClient*>(this)->clockMillis(); }
  void queueMessage(uint8_t type, const std::vector<uint8_t>& body, uint32_t timestamp) override {
    commands_.createAndQueue(type, body.data(), uint32_t(body.size()), timestamp);
    connection_.wake();
  }
  void pinSharedObject(SharedObjectObject*) override {}

  ScriptObject* script = nullptr;  ///< stands for the connection's script object

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string uri_;
  RtmpConnection connection_{*this};
  RtmpMessageQueue commands_{connection_, nullptr, 2};
  std::mutex lock_;
  std::condition_variable signal_;
  bool arrived_ = false;
};

/// The shared object holds its connection; the client lives with the test.
class BorrowedLink final : public RemoteSharedObjectConnection {
 public:
  explicit BorrowedLink(WireClient* client) : client_(client) {}
  const void* identity() const override { return client_->identity(); }
  std::string uri() const override { return client_->uri(); }
  uint32_t objectEncoding() const override { return client_->objectEncoding(); }
  ScriptObject* scriptObject() const override { return client_->scriptObject(); }
  double clockMillis() const override { return static_cast<const RemoteSharedObjectConnection*>(client_)->clockMillis(); }
  void queueMessage(uint8_t type, const std::vector<uint8_t>& body, uint32_t timestamp) override {
    client_->queueMessage(type, body, timestamp);
  }
  void pinSharedObject(SharedObjectObject*) override {}

 private:
  WireClient* client_;
};

/// A connection core whose received messages wake the test (the frame
/// service that would drain them is the player's).
class WakingCore final : public NetConnectionCore {
 public:
  using NetConnectionCore::NetConnectionCore;
  void messageQueued() override {
    { std::lock_guard<std::mutex> hold(lock); arrived = true; }
    signal.notify_all();
  }
  bool waitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (done()) return true;
      std::unique_lock<std::mutex> hold(lock);
      if (!signal.wait_until(hold, deadline, [&] { return arrived; })) return done();
      arrived = false;
    }
  }
  std::mutex lock;
  std::condition_variable signal;
  bool arrived = false;
};

class RemoteSharedObjectWireTest : public test::ApiMessagesTest {
 protected:
  ScriptValue soClass() { return objectToValue(top->apiClasses()->get(uint32_t(abc_apilib::kClass_SharedObject))); }
  static SharedObjectObject* native(ScriptValue so) { return static_cast<SharedObjectObject*>(valueObject(so)); }
};

TEST_F(RemoteSharedObjectWireTest, TwoClientsMirrorOneSharedObjectThroughTheServer) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so");
  WireClient first, second;
  first.setUri(uri);
  second.setUri(uri);
  ASSERT_TRUE(first.connect(server.port())) << server.log();
  ASSERT_TRUE(second.connect(server.port())) << server.log();
  inPlayer(world.player(), [&] {
    SecurityContext* web = world.player().securityRegistry().contextForUrl("http://games.example.com/play.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), web);
    SharedObjectRegistry* registry = SharedObjectRegistry::of(&world.player());
    // Two shared objects of one name: one per connection (one kept on the server, one not).
    ScriptValue a = call(soClass(), "getRemote", {s("board"), s(uri.c_str()), kFalseValue});
    ScriptValue b = call(soClass(), "getRemote", {s("board"), s(uri.c_str()), kTrueValue});
    ASSERT_NE(valueObject(a), valueObject(b));
    first.script = valueObject(a);
    second.script = valueObject(b);
    std::vector<std::string> heardA, heardB, messagesA, messagesB;
    auto record = [&](ScriptValue so, std::vector<std::string>* heard, std::vector<std::string>* messages) {
      call(so, "addEventListener", {s("sync"), listener([this, heard](ScriptValue e) {
             ScriptValue list = get(e, "changeList");
             std::string line;
             const int n = int(valueToNumber(get(list, "length")));
             for (int i = 0; i < n; ++i) {
               ScriptValue entry = top->getPublicProperty(list, core->internUintString(uint32_t(i)));
               line += (i ? "; " : "") + text(get(entry, "code"));
               if (!isUndefinedValue(get(entry, "name"))) line += " " + text(get(entry, "name"));
             }
             heard->push_back(line);
           })});
      ScriptValue client = object();
      set(client, "draw", method([messages, this](const std::vector<ScriptValue>& args) {
            messages->push_back("draw " + (args.empty() ? std::string() : text(args[0])));
            return kUndefinedValue;
          }));
      set(so, "client", client);
    };
    record(a, &heardA, &messagesA);
    record(b, &heardB, &messagesB);
    // The server's flags keep the two apart: connect each over its client.
    ASSERT_TRUE(native(a)->connectRemote(std::make_unique<BorrowedLink>(&first), nullptr));
    ASSERT_TRUE(first.waitFor([&] {
      first.deliverReceived(registry);
      return !native(a)->waitingFirstSync();
    })) << server.log();
    ASSERT_TRUE(native(b)->connectRemote(std::make_unique<BorrowedLink>(&second), nullptr));
    ASSERT_TRUE(second.waitFor([&] {
      second.deliverReceived(registry);
      return !native(b)->waitingFirstSync();
    })) << server.log();
    EXPECT_EQ(heardA, std::vector<std::string>({""})) << "an empty object: the use success alone";
    // The first client's change: acknowledged to it, and, as the server keeps one store per name, sent to the other.
    call(a, "setProperty", {s("cell"), s("x")});
    // A new rate sends at once (the frame's send waits for the interval, on the connection's real clock).
    set(a, "fps", doubleToValue(core, 12));
    ASSERT_TRUE(first.waitFor([&] {
      first.deliverReceived(registry);
      return !native(a)->awaitingAck();
    })) << server.log();
    EXPECT_EQ(heardA.back(), "success cell");
    ASSERT_TRUE(second.waitFor([&] {
      second.deliverReceived(registry);
      return !heardB.empty() && heardB.back() == "change cell";
    })) << server.log();
    EXPECT_EQ(text(get(get(b, "data"), "cell")), "x");
    // A message of the second reaches the handlers of both.
    call(b, "send", {s("draw"), s("circle")});
    ASSERT_TRUE(first.waitFor([&] {
      first.deliverReceived(registry);
      return !messagesA.empty();
    })) << server.log();
    ASSERT_TRUE(second.waitFor([&] {
      second.deliverReceived(registry);
      return !messagesB.empty();
    })) << server.log();
    EXPECT_EQ(messagesA, std::vector<std::string>({"draw circle"}));
    EXPECT_EQ(messagesB, std::vector<std::string>({"draw circle"}));
    call(a, "close");
    // The second's connection goes: its shared object detaches without a release.
    net::netConnectionSharedObjectHooks().detachConnection(&world.player(), &second);
    EXPECT_EQ(native(b)->connection(), nullptr);
    EXPECT_TRUE(server.waitForLog("so board: release")) << server.log();
  });
  EXPECT_NE(server.log().find("so board: change cell = s1:x"), std::string::npos) << server.log();
  EXPECT_EQ(server.log().find("so board: release"), server.log().rfind("so board: release")) << "one release only";
}

// connect through the shared objects' dispatcher binds to the core of a
// NetConnection object; its changes go out on the core's command queue and
// the server's answers come back through the core's hook; the core's end
// detaches it.
TEST_F(RemoteSharedObjectWireTest, ConnectBindsToTheCoreOfANetConnectionObjectUntilTheCoreGoes) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so");
  inPlayer(world.player(), [&] {
    SecurityContext* web = world.player().securityRegistry().contextForUrl("http://games.example.com/play.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), web);
    legacy::LegacyRuntime& rt = *world.player().legacyRuntime();
    auto link = std::make_unique<WakingCore>(&world.player(), web);
    legacy::LegacyObjectRef nc(rt.newObject());
    nc->setKind(kNetConnectionKind);
    nc->setNativeData(link.get());
    link->bind(nc.get());
    link->setUri(uri);
    link->makeConnection();
    // The connect command, and its reply reopening the command queue, as the core's connect and service do.
    std::vector<uint8_t> c;
    wireAmfString(c, "connect");
    wireAmfNumber(c, 1);
    c.push_back(3);
    wireAmfKey(c, "app");
    wireAmfString(c, "so");
    c.insert(c.end(), {0, 0, 9});
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(kRtmpCommand, uint32_t(c.size()), 0, 0);
    std::memcpy(m->payload(), c.data(), c.size());
    link->setConnectMessage(std::move(m));
    ASSERT_TRUE(link->connection()->startConnect("127.0.0.1", server.port(), kRtmpKind, RtmpTransport::Settings{}));
    ASSERT_TRUE(link->waitFor([&] { return link->queue()->takeIncoming(kRtmpCommand) != nullptr; })) << server.log();
    link->setConnectMessage(nullptr);

    auto drain = [&] {
      while (std::unique_ptr<RtmpMessage> r = link->queue()->takeIncoming(19)) {
        net::netConnectionSharedObjectHooks().deliverMessage(&world.player(), r->type(), r->payload(), r->dataSize(),
                                                             link.get());
      }
    };
    ScriptValue so = call(soClass(), "getRemote", {s("board"), s(uri.c_str())});
    legacy::LegacyValue args[1] = {rt.fromObject(nc.get())};
    EXPECT_EQ(callLegacyWithContext(rt, &legacySharedObjectNatives, native(so)->legacyCore(), native(so), 0, args, 1),
              legacy::kLegacyTrue);
    ASSERT_NE(native(so)->connection(), nullptr);
    EXPECT_EQ(native(so)->connection()->identity(), link.get());
    ASSERT_TRUE(link->waitFor([&] {
      drain();
      return !native(so)->waitingFirstSync();
    })) << server.log();
    // An AS1/AS2 connection speaks AMF0.
    EXPECT_TRUE(server.waitForLog("so board: use version 0 flags 0 type 19")) << server.log();
    call(so, "setProperty", {s("cell"), intToValue(7)});
    // The player's clock stands still here: a new rate sends at once.
    set(so, "fps", doubleToValue(core, 12));
    ASSERT_TRUE(link->waitFor([&] {
      drain();
      return !native(so)->awaitingAck();
    })) << server.log();
    EXPECT_EQ(native(so)->pendingState("cell"), 0);
    EXPECT_NE(server.log().find("so board: change cell = n7"), std::string::npos) << server.log();
    // The core goes: the shared object lets go of it.
    link.reset();
    EXPECT_EQ(native(so)->connection(), nullptr);
    net::forgetNetConnectionState(&world.player());
    // A NetConnection object without a live core binds nothing.
    EXPECT_EQ(callLegacyWithContext(rt, &legacySharedObjectNatives, native(so)->legacyCore(), native(so), 0, args, 1),
              legacy::kLegacyFalse);
  });
}

// The script's road: a NetConnection connected by script to the server,
// SharedObject.connect with it, the player's network step handing over what
// arrives, and the shared object's messages in AMF3 (type 16) as the
// connection's encoding 3 asks.
TEST_F(RemoteSharedObjectWireTest, AScriptNetConnectionOfEncoding3CarriesTheSharedObjectInAmf3) {
  net::test_rtmp::RtmpAppServer::Options options;
  options.plugin = QZ_SO_PLUGIN;
  net::test_rtmp::RtmpAppServer server(options);
  ASSERT_TRUE(server.ready()) << server.startLog();
  const std::string uri = server.url("so");
  inPlayer(world.player(), [&] {
    SecurityContext* web = world.player().securityRegistry().contextForUrl("http://games.example.com/play.swf", 30, true);
    CurrentSecurityContextScope scope(&world.player(), web);
    // One frame: the network step, then the shared objects' service.
    auto frame = [&] {
      if (PlayerTickService* service = world.player().tickService(TickService::RtmpTransports)) {
        service->serviceTick(world.player());
      }
      SharedObjectRegistry::of(&world.player())->service(world.player(), false);
    };
    // The server answers on the connection's threads: frames until it did, within a generous deadline.
    auto until = [&](const std::function<bool()>& done) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      for (frame(); !done(); frame()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
      }
      return true;
    };
    ScriptValue nc = make(abc_apilib::kClass_NetConnection);
    call(nc, "connect", {s(uri.c_str())});
    auto* connection = dynamic_cast<NetConnectionObject*>(valueObject(nc));
    ASSERT_NE(connection, nullptr);
    NetConnectionCore* link = connection->connectionCore();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(until([&] { return valueToBoolean(get(nc, "connected")); })) << server.log();

    auto pinned = [&] {
      NetConnectionPins pins(world.player().collector());
      link->pinObjects(pins);
      return pins.count();
    };
    const size_t before = pinned();
    ScriptValue so = call(soClass(), "getRemote", {s("board"), s(uri.c_str())});
    call(so, "connect", {nc, s("seat=2")});
    ASSERT_NE(native(so)->connection(), nullptr);
    EXPECT_EQ(native(so)->connection()->identity(), link);
    EXPECT_EQ(valueToNumber(get(so, "objectEncoding")), 3);
    EXPECT_EQ(pinned(), before + 1) << "a service pass holds the shared object bound to the core";
    ASSERT_TRUE(until([&] { return !native(so)->waitingFirstSync(); })) << server.log();
    EXPECT_TRUE(server.waitForLog("so board: use?seat=2 version 0 flags 0 type 16")) << server.log();
    ScriptValue point = object();
    set(point, "x", intToValue(3));
    call(so, "setProperty", {s("cell"), point});
    // A new rate sends at once (the frame's own send waits for the interval).
    set(so, "fps", doubleToValue(core, 12));
    ASSERT_TRUE(until([&] { return !native(so)->awaitingAck(); })) << server.log();
    EXPECT_EQ(native(so)->pendingState("cell"), 0);
    EXPECT_NE(server.log().find("so board: change cell = {x=n3}"), std::string::npos) << server.log();
    // The server's own change reaches data through the frames.
    ScriptValue other = make(abc_apilib::kClass_NetConnection);
    call(other, "connect", {s(uri.c_str())});
    ASSERT_TRUE(until([&] { return valueToBoolean(get(other, "connected")); })) << server.log();
    call(other, "call", {s("soSet"), kNullObjectValue, s("board"), s("turn"), s("blue")});
    ASSERT_TRUE(until([&] { return text(get(get(so, "data"), "turn")) == "blue"; })) << server.log();
    // The connection closes: the core goes at a later frame and the shared object lets go of it.
    call(nc, "close");
    ASSERT_TRUE(until([&] { return native(so)->connection() == nullptr; })) << server.log();
    call(other, "close");
  });
}

}  // namespace
}  // namespace qz
