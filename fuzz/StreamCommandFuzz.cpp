// A command message a media server sends a NetStream: the stream reads its
// AMF0 values (behind the 0 byte of an AMF3 command), then answers a
// responder, reports a status (its own pause notices swallowed), sets a
// peer's flags or calls the client's method and replies. The first input
// byte picks the form: bit 0 an AMF3 command on an AMF3 connection, bit 1
// a buffered recorded stream, bit 2 a client with a "hello" method. With
// bit 3 the stream is an AS1/AS2 one (native class 2101) on an AS1/AS2
// connection's core, whose handlers and the connection's responders hear
// the message, and with bit 4 the bytes are the body of a data message for
// its handlers instead.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "apilib_classes.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/SendChannel.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "player/legacy/LegacyNatives.h"
#include "player/legacy/LegacyObject.h"
#include "security/SecurityContext.h"
#include "security/SecurityScopes.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

/// A server that takes every message and keeps none.
class DiscardingLink final : public media::NetStreamConnection {
 public:
  const char* url() const override { return "rtmp://127.0.0.1/vod"; }
  bool isConnected() const override { return true; }
  bool isNullConnection() const override { return false; }
  uint32_t serverCapabilities() const override { return 0x40; }
  void queueControlMessage(const uint8_t*, uint32_t) override {}
  void wakeConnection() override {}
  void scheduleChannel(media::SendChannel&, int32_t, int32_t) override {}
  void unscheduleChannel(media::SendChannel&) override {}
  bool onStreamStatus(media::NetStreamCore&, const media::StatusEvent&) override { return false; }
  void unlinkStream(media::NetStreamCore&) override {}
};

ScriptValue construct(PlayerToplevel* top, int32_t index, ScriptValue argument, bool withArgument) {
  ClassClosure* c = top->apiClasses()->get(uint32_t(index));
  ScriptValue argv[2] = {objectToValue(c), argument};
  return c->construct(withArgument ? 1 : 0, argv);
}

/// A handler that answers its first argument.
void answerFirst(legacy::LegacyNativeCall* call) {
  call->result = call->argc ? call->args[0] : legacy::kLegacyUndefined;
}

/// The message to an AS1/AS2 stream on an AS1/AS2 connection's core, a
/// responder of the connection waiting under id 2.
void throughLegacyStream(uint8_t form, const uint8_t* bytes, size_t length) {
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  Player& player = w.world.player();
  legacy::LegacyRuntime& rt = *player.legacyRuntime();
  SecurityContext* context = player.securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 10, false);
  CurrentSecurityContextScope scope(&player, context);
  legacy::LegacyRuntime::ContextScope legacyContext(rt, context);
  legacy::LegacyRuntime::EntryScope entry(rt);
  media::ensureLegacyNetStreamNatives();
  std::unique_ptr<net::NetConnectionCore> nc = net::NetConnectionCore::createNetConnectionCore(&player, context, nullptr);
  legacy::LegacyObjectRef connection(rt.newObject());
  connection->setKind(net::kNetConnectionKind);
  connection->setNativeData(nc.get());
  nc->bind(connection.get(), false);
  nc->makeConnection();
  legacy::LegacyObjectRef stream(rt.newObject());
  legacy::LegacyObjectRef responder(rt.newObject());
  for (legacy::LegacyObject* o : {stream.get(), responder.get()}) {
    for (const char* name : {"onStatus", "onResult", "onMetaData", "hello"}) {
      legacy::LegacyObject* f = rt.newObject();
      f->setNativeFunction(&answerFirst);
      o->setMemberByCString(name, rt.fromObject(f));
    }
  }
  legacy::LegacyValue args[2] = {rt.fromObject(stream.get()), rt.fromObject(connection.get())};
  legacy::LegacyNativeCall call;
  call.runtime = &rt;
  call.argc = 2;
  call.args = args;
  call.index = media::kLegacyConstruct;
  media::legacyNetStreamNatives(&call);
  media::NetStreamCore* core = media::legacyNetStreamCoreOf(stream.get());
  if (core) {
    media::bindServerStreamId(*core, 1);
    nc->responders().push(responder.get(), 2);
    if (form & 2) {
      core->setBufferTime(10000);
      ScopedCriticalSection hold(core->playQueue().lock);
      core->playQueue().serverStream = 1;
      core->playQueue().pauseNoticesToSwallow = 1;
    }
    if (form & 16) {
      (void)media::deliverLegacyStreamData(*core, bytes, uint32_t(length));
    } else if (std::unique_ptr<media::RtmpMessage> m = media::RtmpMessage::create(20, uint32_t(length), 0, 1)) {
      if (m->setLength(uint32_t(length))) {
        if (length) std::memcpy(m->payload(), bytes, length);
        core->handleCommandMessage(*m);
      }
    }
    // What the stream sent back goes nowhere.
    if ((core = media::legacyNetStreamCoreOf(stream.get()))) core->sendChannels[2].clear();
    media::releaseLegacyNetStreamCore(media::legacyNetStreamCoreOf(stream.get()));
  }
  nc->responders().clear();
  connection->setNativeData(nullptr);
  nc.reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  static bool installed = [] {
    media::NetStreamObject::setServerLinkFactory(
        [](ScriptObject*, media::NetStreamObject&) -> std::unique_ptr<media::NetStreamConnection> {
          return std::make_unique<DiscardingLink>();
        });
    return true;
  }();
  (void)installed;
  const uint8_t form = data[0];
  test::Thrown outside;
  if (form & 8) {
    test::inPlayer(w.world.player(), [&] { throughLegacyStream(form, data + 1, size - 1); }, &outside);
    return 0;
  }
  test::inPlayer(
      w.world.player(),
      [&] {
        SecurityContext* app = w.world.player().securityRegistry().contextForUrl("app:/main.swf", 30, true);
        CurrentSecurityContextScope scope(&w.world.player(), app);
        guardScript(
            w.core, kTryFrameNative,
            [&] {
              // A connection that counts as connected to a media server.
              ScriptValue nc = construct(w.top, abc_apilib::kClass_NetConnection, kUndefinedValue, false);
              auto* connection = static_cast<net::NetConnectionObject*>(valueObject(nc));
              connection->setObjectEncoding(form & 1 ? 3 : 0);
              connection->setMode(net::NetConnectionObject::Mode::Rtmp);
              connection->setUri(w.core->internLatin1Chars("rtmp://127.0.0.1/vod"));
              if (legacy::LegacyObject* l = connection->legacyObject()) l->setBoolMember("isConnected", true);
              ScriptValue ns = construct(w.top, abc_apilib::kClass_NetStream, nc, true);
              auto* stream = static_cast<media::NetStreamObject*>(valueObject(ns));
              media::NetStreamCore* core = stream->streamCore();
              if (!core) return;
              media::bindServerStreamId(*core, 1);
              if (form & 2) {
                core->setBufferTime(10000);
                ScopedCriticalSection hold(core->playQueue().lock);
                core->playQueue().serverStream = 1;
                core->playQueue().pauseNoticesToSwallow = 1;
              }
              if (form & 4) {
                ScriptObject* client = ObjectClass::createPlainObjectOf(w.top);
                w.top->setPublicProperty(objectToValue(client), w.core->internLatin1Chars("hello"),
                                         w.top->getPublicProperty(objectToValue(client),
                                                                  w.core->internLatin1Chars("toString")));
                stream->setClient(client);
              }
              std::unique_ptr<media::RtmpMessage> m =
                  media::RtmpMessage::create(form & 1 ? 17 : 20, uint32_t(size - 1), 0, 1);
              if (!m || !m->setLength(uint32_t(size - 1))) return;
              if (size > 1) std::memcpy(m->payload(), data + 1, size - 1);
              core->handleCommandMessage(*m);
              // What the stream sent back goes nowhere.
              core->sendChannels[2].clear();
              stream->releaseCore();
            },
            [&](ThrownValue*) {});
      },
      &outside);
  return 0;
}
