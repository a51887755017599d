// A gateway's answer to a remoting call: the envelope's frame read as a
// connection of object encoding 0 or 3 reads it, each header's and body's
// value through the player's AMF0 reader (AMF3 behind the switch marker),
// each body's target split into method and responder number; the values
// read are written again as a call's arguments and read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/PlayerFuzzWorld.h"
#include "net/connection/RemotingConnection.h"
#include "net/connection/RemotingEnvelope.h"
#include "player/PlayerAmf0.h"
#include "vm/builtins/amf/Amf3.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/runtime/TryFrame.h"

namespace {

using namespace qz;

class Reader final : public net::RemotingResponseHandler {
 public:
  explicit Reader(fuzz::PlayerFuzzWorld& w) : w_(w), held_(w.top) {}
  int64_t decodeValue(const uint8_t* bytes, size_t length) override {
    ByteArrayCore input(w_.top);
    input.setObjectEncoding(0);
    if (length) input.write(bytes, static_cast<uint32_t>(length));
    input.setPosition(0);
    bool ok = false;
    guardScript(
        w_.core, kTryFrameNative,
        [&] {
          held_.add(input.readObject());
          ok = true;
        },
        [&](ThrownValue*) {});
    return ok ? int64_t(input.position()) : -1;
  }
  bool header(const std::string& name, bool mustUnderstand) override { return !name.empty() && !mustUnderstand; }
  void body(const std::string& target) override {
    std::string method;
    uint32_t id = 0;
    net::splitResponseTarget(target, &method, &id);
  }
  const AmfValueList& values() const { return held_; }

 private:
  fuzz::PlayerFuzzWorld& w_;
  AmfValueList held_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  fuzz::PlayerFuzzWorld& w = fuzz::PlayerFuzzWorld::get();
  const uint16_t version = (data[0] & 1) ? 3 : 0;
  test::Thrown outside;
  test::inPlayer(
      w.world.player(),
      [&] {
        Reader reader(w);
        std::string failed;
        net::readRemotingAnswer(data + 1, size - 1, version, reader, &failed);
        std::vector<ScriptValue> values;
        for (uint32_t i = 0; i < reader.values().size(); ++i) values.push_back(reader.values().at(i));
        guardScript(
            w.core, kTryFrameNative,
            [&] {
              std::vector<uint8_t> call =
                  net::encodeRemotingArguments(w.top, version, values.data(), uint32_t(values.size()));
              net::RemotingBatch batch(version);
              batch.setHeader("h", true, call);
              batch.addBody("svc.echo", "/1", call);
              std::vector<uint8_t> envelope = batch.takeEnvelope();
              Reader again(w);
              net::readRemotingAnswer(envelope.data(), envelope.size(), version, again);
            },
            [&](ThrownValue*) {});
      },
      &outside);
  return 0;
}
