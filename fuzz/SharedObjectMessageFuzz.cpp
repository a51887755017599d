// Shared-object messages from a media server: the body's header (with the
// format byte of the AMF3 types), each event's frame, the names and status
// texts inside them and every value of a change or message event. What
// frames is framed again by the writer and must walk back to the same
// header and events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzWorld.h"
#include "storage/sharedobject/SharedObjectMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size < 1 || size > (64u << 10)) return -1;
  // The first byte picks the message type: AMF3 (16) or AMF0 (19).
  const bool amf3 = (data[0] & 1) != 0;
  ++data;
  --size;
  SharedObjectMessageReader reader(data, size, amf3);
  SharedObjectMessageHeader header;
  if (!reader.readHeader(&header)) return 0;
  SharedObjectMessageWriter again(amf3, header.name, header.version, header.flags, header.reserved);
  struct Event {
    uint8_t type;
    std::vector<uint8_t> payload;
  };
  std::vector<Event> events;
  SharedObjectEventView event;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  while (reader.nextEvent(&event)) {
    events.push_back({event.type, std::vector<uint8_t>(event.payload, event.payload + event.length)});
    std::string text;
    uint32_t used = 0;
    const bool named = readSharedObjectText(event.payload, event.length, &text, &used);
    if (named && used > event.length) std::abort();
    const uint32_t skip = event.type == uint8_t(SharedObjectEvent::kChange) && named ? used : 0;
    if (event.type == uint8_t(SharedObjectEvent::kChange) || event.type == uint8_t(SharedObjectEvent::kMessage)) {
      w.caught([&] {
        SharedObjectValueReader values(w.top(), event.payload + skip, event.length - skip);
        for (int i = 0; i < 64 && !values.atEnd(); ++i) (void)values.read();
      });
    }
  }
  for (const Event& e : events) {
    again.beginEvent(SharedObjectEvent(e.type));
    again.bytes().insert(again.bytes().end(), e.payload.begin(), e.payload.end());
    again.endEvent();
  }
  SharedObjectMessageReader back(again.bytes().data(), again.bytes().size(), amf3);
  SharedObjectMessageHeader header2;
  if (!back.readHeader(&header2) || header2.name != header.name || header2.version != header.version ||
      header2.flags != header.flags || header2.reserved != header.reserved) {
    std::abort();
  }
  for (const Event& e : events) {
    if (!back.nextEvent(&event) || event.type != e.type || event.length != e.payload.size() ||
        (event.length && std::memcmp(event.payload, e.payload.data(), event.length) != 0)) {
      std::abort();
    }
  }
  if (back.nextEvent(&event) || back.truncated()) std::abort();
  return 0;
}
