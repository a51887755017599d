// A server's answer to the client handshake, in pieces of any size, while
// the client's writer sends C0, C1 and C2 through a link that takes a few
// bytes at a time: the events come in the order S0, S1, S2 (or S0 and the
// refusal of its version, which ends the reader with an error), C2 is S1
// with the time the client spent on it, and no chunk is written before the
// handshake is done; chunks after it are read to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/RtmpFuzzFeed.h"
#include "net/rtmp/RtmpChunkStream.h"

namespace {

using namespace qz::net;

using qz::net::fuzz::clockOf;
using qz::net::fuzz::Feed;

struct Sink {
  std::vector<uint8_t> bytes;
  size_t room = 1;
  static int32_t write(void* self, const uint8_t* data, int32_t count) {
    auto* s = static_cast<Sink*>(self);
    const size_t n = size_t(count) < s->room ? size_t(count) : s->room;
    s->bytes.insert(s->bytes.end(), data, data + n);
    return int32_t(n);
  }
};

struct Log {
  RtmpChunkWriter* writer;
  std::vector<RtmpReaderEvent> events;
  std::vector<uint8_t> s1;
  uint32_t s1Time = 0;
  static bool record(void* self, RtmpReaderEvent event, RtmpEventArgument& a) {
    auto* log = static_cast<Log*>(self);
    log->events.push_back(event);
    if (event == RtmpReaderEvent::kServerBlock) {
      log->s1.assign(a.bytes, a.bytes + 1536);
      log->s1Time = a.extra;
    }
    return log->writer->handleReaderEvent(event, a);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1 << 16)) return -1;
  // Byte 0: the piece size of the server's bytes; byte 1: the link's room per write.
  const size_t piece = data[0] + 1;
  uint32_t now = 7;
  Sink sink;
  sink.room = data[1] + 1;
  data += 2, size -= 2;
  Feed feed{data, size};
  RtmpChunkWriter writer(&clockOf, &now);
  writer.setWriteFunction(&Sink::write, &sink);
  RtmpChunkReader reader(&clockOf, &now);
  Log log{&writer, {}, {}, 0};
  reader.setReadFunction(&Feed::read, &feed);
  reader.setEventCallback(&Log::record, &log);
  // Something to send as soon as chunks may go.
  struct One {
    bool given = false;
    static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
      auto* o = static_cast<One*>(self);
      if (o->given) return nullptr;
      o->given = true;
      return RtmpMessage::create(20, 10, 0, 0);
    }
  } one;
  writer.addChunkStream(&One::source, &one, 10, 2);

  for (size_t round = 0; round < 200000 && (feed.at < feed.size || writer.handshakeState() < 3); ++round) {
    feed.available += piece;
    now += 3;
    for (;;) {
      bool wrote = false;
      writer.nextChunk(&wrote);
      if (!wrote) break;
    }
    while (reader.readNext(nullptr)) {
    }
    if (reader.failed()) break;
    if (feed.at >= feed.size && writer.handshakeState() == 2 && log.s1.empty()) break;
  }
  // Events: S0 first; then S1 and S2, or the refusal.
  if (!log.events.empty()) {
    if (log.events[0] != RtmpReaderEvent::kVersion) std::abort();
    if (reader.version() != 3) {
      if (log.events.size() != 2 || log.events[1] != RtmpReaderEvent::kBadVersion || !reader.failed()) std::abort();
    } else {
      if (log.events.size() >= 2 && log.events[1] != RtmpReaderEvent::kServerBlock) std::abort();
      if (log.events.size() >= 3 && log.events[2] != RtmpReaderEvent::kServerEcho) std::abort();
    }
  }
  if (sink.bytes.size() >= 1537 && (sink.bytes[0] != 3)) std::abort();
  if (writer.handshakeState() == 3) {
    // C2: S1 with bytes 4-7 replaced by the time spent on S1.
    if (log.s1.empty() || sink.bytes.size() < 1537 + 1536) std::abort();
    const uint8_t* c2 = sink.bytes.data() + 1537;
    if (std::memcmp(c2, log.s1.data(), 4) != 0 || std::memcmp(c2 + 8, log.s1.data() + 8, 1528) != 0) std::abort();
    const uint32_t t = uint32_t(c2[4]) << 24 | uint32_t(c2[5]) << 16 | uint32_t(c2[6]) << 8 | c2[7];
    if (t != log.s1Time) std::abort();
  } else if (sink.bytes.size() > 1537) {
    std::abort();  // nothing but C0 and C1 before S1
  }
  return 0;
}
