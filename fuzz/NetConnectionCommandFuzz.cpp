// A command message as a server sends it to a connection, read exactly as
// the frame service reads it: the leading 0 of an AMF3 connection's type 17,
// the values up to their limit, the name, the transaction id and the info
// object. A call of a client method is answered; the answer must read back
// as a command with the same transaction id. Objects are plain maps here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/LegacyAmfMapHost.h"
#include "net/rtmp/NetConnectionService.h"
#include "net/rtmp/RtmpMessage.h"
#include "vm/builtins/amf/LegacyAmf.h"

namespace {

using namespace qz;

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  // Bit 0: type 17 (else 20); bit 1: the connection speaks AMF3; bit 2: the method ran.
  const uint8_t choice = in.byte();
  const uint8_t type = (choice & 1) ? 17 : 20;
  const bool amf3 = (choice & 2) != 0;
  const uint32_t length = uint32_t(in.restSize());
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
