// The shape of received commands and of the answers to the server's calls,
// kept apart from the core so that the fuzz target links without it.
#include "net/rtmp/NetConnectionService.h"

#include <cctype>
#include <cstring>

#include "net/rtmp/RtmpMessage.h"

namespace qz::net {

// ---- the command shape ------------------------------------------------------------------------------

bool sameNameIgnoringCase(const std::string& a, const char* b) {
  // The lengths are compared first, so the loop can index both texts up to n without a further
  // bound check.
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

bool commandValueBytes(uint8_t type, const uint8_t* payload, uint32_t length, bool amf3Connection, uint32_t* offset) {
  *offset = 0;
  if (type != 17 || !amf3Connection) return true;
  // On an AMF3 connection a type 17 payload must open with a zero byte, and the values start at
  // offset 1. An empty payload or another first byte is refused, with the offset left at 0.
  if (length == 0 || !payload || payload[0] != 0) return false;
  *offset = 1;
  return true;
}

bool readCommandValues(LegacyAmfCodec& codec, std::vector<LegacyAmfValue>* values) {
  values->clear();
  TaggedBlockBuffer& in = codec.buffer();
  while (in.remaining() > 0 && int32_t(values->size()) < kMaxCommandValues) {
    const int32_t before = in.position();
    LegacyAmfValue v;
    codec.transferMessageValue(v, false);
    // A value the end cut short is no value; nor is a read that did not move.
    if (in.underflow() || in.position() <= before) break;
    values->push_back(std::move(v));
  }
  // A usable command has at least three values, the first a string. On false the vector still
  // holds whatever was read before the loop ended.
  return values->size() >= 3 && (*values)[0].kind == LegacyAmfValue::Kind::String;
}

double commandTransactionId(const LegacyAmfValue& value) {
  // An id that is not a number counts as 0.
  return value.kind == LegacyAmfValue::Kind::Number ? value.number : 0;
}

std::unique_ptr<media::RtmpMessage> buildCallAnswer(LegacyAmfCodec& codec, LegacyAmfHost& host, double transactionId,
                                                    bool called, const LegacyAmfValue& returned,
                                                    bool amf3Connection, uint32_t timestamp) {
  // The message is copied from the start of the codec's buffer up to its position, so anything
  // written there before this call would go out ahead of the answer.
  TaggedBlockBuffer& out = codec.buffer();
  // This zero byte belongs to message type 17, chosen below under the same condition;
  // commandValueBytes expects it on the receiving side.
  if (amf3Connection) out.writeByte(0);
  LegacyAmfValue name = LegacyAmfValue::ofString(called ? "_result" : "_error");
  LegacyAmfValue id = LegacyAmfValue::ofNumber(transactionId);
  LegacyAmfValue none = LegacyAmfValue::null();
  codec.transferMessageValue(name, false);
  codec.transferMessageValue(id, false);
  codec.transferMessageValue(none, false);
  if (called) {
    // The codec reads and writes through the same call and so takes a modifiable value; the
    // caller's const one is copied for it.
    LegacyAmfValue value = returned;
    codec.transferMessageValue(value, false);
  } else {
    LegacyAmfObject* info = host.newObject();
    if (info) {
      info->put("code", LegacyAmfValue::ofString("NetConnection.Call.Failed"));
      info->put("level", LegacyAmfValue::ofString("error"));
    }
    // Without an info object the fourth value is still sent, as null, so the answer keeps its four
    // values.
    LegacyAmfValue value = info ? LegacyAmfValue::ofObject(info) : LegacyAmfValue::null();
    codec.transferMessageValue(value, false);
  }
  codec.clearReferences();
  const uint32_t size = uint32_t(out.position());
  std::unique_ptr<media::RtmpMessage> message =
      media::RtmpMessage::create(amf3Connection ? 17 : 20, size, timestamp, 0);
  if (!message) return nullptr;
  if (size) std::memcpy(message->payload(), out.data(), size);
  return message;
}

}  // namespace qz::net
