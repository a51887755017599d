// RTMP chunks as a server sends them, in pieces of any size, after a good
// handshake: the reader hands out whole messages no longer than its limit,
// none after a fault; each message written again through the chunk writer
// (on one of three chunk streams, at the reader's chunk size) reads back the
// same through a second reader; the acknowledgements and the peer's window
// and bandwidth reach the writer as the connection would hand them on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "fuzz/RtmpFuzzFeed.h"
#include "net/rtmp/RtmpChunkStream.h"

namespace {

using namespace qz::net;

using qz::net::fuzz::clockOf;
using qz::net::fuzz::Feed;

struct Sink {
  std::vector<uint8_t> bytes;
  static int32_t write(void* self, const uint8_t* data, int32_t count) {
    auto* s = static_cast<Sink*>(self);
    s->bytes.insert(s->bytes.end(), data, data + count);
    return count;
  }
};

struct Queue {
  std::deque<std::unique_ptr<RtmpMessage>> messages;
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
    auto& q = static_cast<Queue*>(self)->messages;
    if (q.empty()) return nullptr;
    std::unique_ptr<RtmpMessage> m = std::move(q.front());
    q.pop_front();
    return m;
  }
};

// Every event reaches the connection's writer; the echo's writer leaves out
// the peer's acknowledgements and bandwidth, which could hold it back.
struct Writers {
  RtmpChunkWriter* connection;
  RtmpChunkWriter* echo;
};
bool forward(void* self, RtmpReaderEvent event, RtmpEventArgument& argument) {
  auto* w = static_cast<Writers*>(self);
  if (event == RtmpReaderEvent::kSendAcknowledgement && argument.owned) {
    RtmpEventArgument copy;
    copy.owned = argument.owned->clone();
    w->connection->handleReaderEvent(event, copy);
  } else {
    w->connection->handleReaderEvent(event, argument);
  }
  if (event == RtmpReaderEvent::kAcknowledgement || event == RtmpReaderEvent::kPeerBandwidth) return true;
  return w->echo->handleReaderEvent(event, argument);
}

std::vector<uint8_t> handshakeBytes() {
  std::vector<uint8_t> out(1 + 2 * 1536, 0);
  out[0] = 3;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1 << 18)) return -1;
  const size_t piece = (data[0] & 0x7F) + 1;
  ++data, --size;
  std::vector<uint8_t> bytes = handshakeBytes();
  bytes.insert(bytes.end(), data, data + size);

  uint32_t now = 1000;
  Feed feed{bytes.data(), bytes.size()};
  RtmpChunkWriter writer(&clockOf, &now);
  Sink echo;
  writer.setWriteFunction(&Sink::write, &echo);
  RtmpChunkWriter connection(&clockOf, &now);
  Sink discarded;
  connection.setWriteFunction(&Sink::write, &discarded);
  Writers writers{&connection, &writer};
  RtmpChunkReader reader(&clockOf, &now);
  reader.setReadFunction(&Feed::read, &feed);
  reader.setEventCallback(&forward, &writers);
  Queue queues[3];
  for (Queue& q : queues) writer.addChunkStream(&Queue::source, &q, 10, 0);

  std::vector<std::unique_ptr<RtmpMessage>> read;
  bool failed = false;
  while (feed.at < feed.size) {
    feed.available += piece;
    ++now;
    for (;;) {
      std::unique_ptr<RtmpMessage> m = reader.readNext(nullptr);
      if (failed && m) std::abort();
      if (!m) break;
      if (m->dataSize() > RtmpChunkReader::kMaxPayload || m->capacity() < m->dataSize()) std::abort();
      if (read.size() < 500) read.push_back(std::move(m));
    }
    reader.maybeAcknowledge(1);
    // The connection's writer sends what the events queued, flow control and all.
    for (int k = 0; k < 8; ++k) {
      bool wrote = false;
      connection.nextChunk(&wrote);
      if (!wrote) break;
    }
    discarded.bytes.clear();
    if (reader.failed()) {
      if (reader.error() == RtmpChunkError::kNone) std::abort();
      failed = true;
      break;
    }
  }

  // Written again, at the reader's chunk size when that is one a writer takes;
  // no more than the writer sends before it waits for the peer's first
  // acknowledgement (send limit + 10 W: 2750000 bytes), headers included.
  read.resize(std::min<size_t>(read.size(), 500));
  size_t total = 0, kept = 0;
  while (kept < read.size() && total + read[kept]->dataSize() + 64 <= (2u << 20)) {
    total += read[kept]->dataSize() + 64;
    queues[kept % 3].messages.push_back(read[kept]->clone());
    ++kept;
  }
  const size_t count = queues[0].messages.size() + queues[1].messages.size() + queues[2].messages.size();
  const uint32_t chunkSize = reader.chunkSize() <= 65536 ? reader.chunkSize() : 65536;
  std::unique_ptr<RtmpMessage> setSize = RtmpMessage::create(1, 4, 0, 0);
  for (int k = 0; k < 4; ++k) setSize->payload()[k] = uint8_t(chunkSize >> (24 - 8 * k));
  writer.queueControl(std::move(setSize));
  uint8_t s1[1536] = {};
  RtmpEventArgument a;
  a.bytes = s1;
  writer.handleReaderEvent(RtmpReaderEvent::kServerBlock, a);
  std::vector<std::unique_ptr<RtmpMessage>> written;
  for (int guard = 0; guard < 10000000; ++guard) {
    bool wrote = false;
    std::unique_ptr<RtmpMessage> m = writer.nextChunk(&wrote);
    if (m) written.push_back(std::move(m));
    if (!wrote) break;
  }
  if (written.size() != count) std::abort();

  // The echo, past our own C0, C1 and C2, read by a second reader as if a server had sent it.
  std::vector<uint8_t> again = handshakeBytes();
  again.insert(again.end(), echo.bytes.begin() + 1 + 2 * 1536, echo.bytes.end());
  Feed back{again.data(), again.size()};
  back.available = again.size();
  RtmpChunkReader second(&clockOf, &now);
  second.setReadFunction(&Feed::read, &back);
  std::vector<std::unique_ptr<RtmpMessage>> reread;
  while (std::unique_ptr<RtmpMessage> m = second.readNext(nullptr)) reread.push_back(std::move(m));
  if (second.failed() || reread.size() != count) std::abort();
  for (const auto& m : reread) {
    bool found = false;
    for (size_t i = 0; i < count && !found; ++i)
      found = std::memcmp(m->header, read[i]->header, 11) == 0 &&
              std::memcmp(m->payload(), read[i]->payload(), m->dataSize()) == 0;
    if (!found) std::abort();
  }
  return 0;
}
