// A command message as a server sends it to a connection. Without bit 3 it
// is read as the frame service reads it, objects as plain maps: the leading
// 0 of an AMF3 connection's type 17, the values up to their limit, the name,
// the transaction id and the info object; a call of a client method is
// answered and the answer must read back as a command with the same
// transaction id. With bit 3 it goes through a connection core's command
// step in the player world (an ActionScript 3 connection with bit 4), whose
// handlers, responders and answers run as they would for a server's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "apilib_classes.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/LegacyAmfMapHost.h"
#include "fuzz/PlayerFuzzWorld.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/rtmp/NetConnectionCore.h"
#include "net/rtmp/NetConnectionService.h"
#include "net/rtmp/RtmpMessage.h"
#include "player/legacy/LegacyObject.h"
#include "player/legacy/LegacyRuntime.h"
#include "security/SecurityContext.h"
#include "vm/builtins/amf/LegacyAmf.h"
#include "vm/abc/ClassTable.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

void check(bool condition) {
  if (!condition) std::abort();
}

namespace lg = qz::legacy;

/// A handler that answers its first argument.
void answerFirst(lg::LegacyNativeCall* call) { call->result = call->argc ? call->args[0] : lg::kLegacyUndefined; }

/// The message through a core's command step, with a responder waiting under id 2.
void throughCore(uint8_t choice, const uint8_t* bytes, size_t length) {
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  Player& player = w.world.player();
  test::inPlayer(player, [&] {
    lg::LegacyRuntime& rt = *player.legacyRuntime();
    SecurityContext* context = player.securityRegistry().contextForUrl("http://127.0.0.1/movie.swf", 10, false);
    lg::LegacyObjectRef self(rt.newObject());
    self->setKind(net::kNetConnectionKind);
    lg::LegacyObjectRef responder(rt.newObject());
    for (lg::LegacyObject* o : {self.get(), responder.get()}) {
      for (const char* name : {"onStatus", "onResult", "echo"}) {
        lg::LegacyObject* f = rt.newObject();
        f->setNativeFunction(&answerFirst);
        o->setMemberByCString(name, rt.fromObject(f));
      }
    }
    net::NetConnectionObject* script = nullptr;
    if (choice & 16) {
      ClassClosure* cls = w.top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetConnection));
      ScriptValue made = kUndefinedValue;
      ScriptValue argv[1] = {objectToValue(cls)};
      guardScript(w.core, kTryFrameNative, [&] { made = cls->construct(0, argv); }, [](ThrownValue*) {});
      if (isObjectValue(made) && !isNullOrUndefined(made)) {
        script = static_cast<net::NetConnectionObject*>(valueObject(made));
        script->setObjectEncoding((choice & 2) ? 3 : 0);
      }
    }
    std::unique_ptr<net::NetConnectionCore> core = net::NetConnectionCore::createNetConnectionCore(&player, context, script);
    core->bind(self.get());
    core->makeConnection();
    core->responders().push(responder.get(), 2);
    std::unique_ptr<media::RtmpMessage> message =
        media::RtmpMessage::create((choice & 1) ? 17 : 20, uint32_t(length), 0);
    if (!message) return;
    if (length) std::memcpy(message->payload(), bytes, length);
    core->queue()->appendIncoming(std::move(message));
    core->processCommands();
    core->deliverStatusCodes();
    core.reset();
    net::NetConnectionPlayerState& state = net::netConnectionState(&player);
    net::RtmpConnection::reap(state.stopping, true);
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  // Bit 0: type 17 (else 20); bit 1: the connection speaks AMF3; bit 2: the method ran; bit 3: through a
  // core; bit 4: of an ActionScript 3 connection.
  const uint8_t choice = in.byte();
  const uint8_t type = (choice & 1) ? 17 : 20;
  const bool amf3 = (choice & 2) != 0;
  const uint32_t length = uint32_t(in.restSize());
  if (choice & 8) {
    if (length <= (1u << 16)) throughCore(choice, in.rest(), length);
    return 0;
  }
  uint32_t offset = 0;
  if (!net::commandValueBytes(type, in.rest(), length, amf3, &offset)) return 0;
  check(offset <= length);
  fuzz::MapHost host(true);
  std::unique_ptr<LegacyAmfCodec> codec(
      LegacyAmfCodec::fromBuffer(in.rest() + offset, int32_t(length - offset), &host, 0));
  std::vector<LegacyAmfValue> values;
  const bool wellFormed = net::readCommandValues(*codec, &values);
  codec->clearReferences();
  check(values.size() <= size_t(net::kMaxCommandValues));
  if (!wellFormed) return 0;
  check(values.size() >= 3 && values[0].kind == LegacyAmfValue::Kind::String);
  const double id = net::commandTransactionId(values[1]);
  const std::string& name = values[0].text;
  (void)net::sameNameIgnoringCase(name, "_result");
  (void)net::sameNameIgnoringCase(name, "onStatus");
  // An info object's members are read as the status path reads them.
  if (values.size() > 3 && values[3].kind == LegacyAmfValue::Kind::Object && values[3].object) {
    LegacyAmfValue code;
    (void)values[3].object->getOwn("code", &code);
    (void)values[3].object->members();
  }
  // The answer to a call of a client method, read back.
  const bool called = (choice & 4) != 0;
  LegacyAmfValue returned = values.size() > 3 ? values[3] : LegacyAmfValue::undefined();
  LegacyAmfCodec writer(&host, 0);
  std::unique_ptr<media::RtmpMessage> answer =
      net::buildCallAnswer(writer, host, id, called, returned, amf3, 0);
  if (!answer) return 0;
  uint32_t answerOffset = 0;
  check(net::commandValueBytes(answer->type(), answer->payload(), answer->dataSize(), amf3, &answerOffset));
  std::unique_ptr<LegacyAmfCodec> reader(LegacyAmfCodec::fromBuffer(
      answer->payload() + answerOffset, int32_t(answer->dataSize() - answerOffset), &host, 0));
  std::vector<LegacyAmfValue> back;
  check(net::readCommandValues(*reader, &back));
  reader->clearReferences();
  check(back[0].text == (called ? "_result" : "_error"));
  const double backId = net::commandTransactionId(back[1]);
  check(backId == id || (backId != backId && id != id));
  check(back.size() == 4);
  return 0;
}
