// The RTMP chunk stream's two halves over memory: 4 MiB of video in 64 KiB
// messages (seeded bytes) cut into chunks by the writer and joined again by
// the reader, at the smallest chunk size, a common server's and the largest.
// The reader's output is checked against the messages before anything is
// timed.
//
//   bench_net_RtmpChunkBench [--benchmark_filter=...]
//
// This machine (15 cores, optimised gcc build, 2027-01-02): the writer at 128 /
// 4096 / 65536 bytes a chunk 0.63 / 9.3 / 10.5 GB/s, the reader 6.1 / 41 / 46 GB/s
// (its payload buffer is taken once per message and filled chunk by chunk).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "net/rtmp/RtmpChunkStream.h"

namespace {

using namespace qz::net;

constexpr uint32_t kMessageBytes = 65536;
constexpr int kMessages = 64;

uint32_t fixedClock(void* now) { return *static_cast<uint32_t*>(now); }

const std::vector<uint8_t>& payloadBytes() {
  static std::vector<uint8_t> bytes = [] {
    std::mt19937 random(98);
    std::vector<uint8_t> b(size_t(kMessageBytes) * kMessages);
    for (uint8_t& x : b) x = uint8_t(random());
    return b;
  }();
  return bytes;
}

struct Sink {
  std::vector<uint8_t> bytes;
  static int32_t write(void* self, const uint8_t* data, int32_t count) {
    auto& b = static_cast<Sink*>(self)->bytes;
    b.insert(b.end(), data, data + count);
    return count;
  }
};

struct Feed {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  static int32_t read(void* self, uint8_t* to, int32_t maximum, bool* more) {
    auto* f = static_cast<Feed*>(self);
    size_t n = f->bytes->size() - f->at;
    if (n > size_t(maximum)) n = size_t(maximum);
    std::memcpy(to, f->bytes->data() + f->at, n);
    f->at += n;
    if (more) *more = f->at < f->bytes->size();
    return int32_t(n);
  }
};

struct Queue {
  std::deque<std::unique_ptr<RtmpMessage>> q;
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
    auto& q = static_cast<Queue*>(self)->q;
    if (q.empty()) return nullptr;
    std::unique_ptr<RtmpMessage> m = std::move(q.front());
    q.pop_front();
    return m;
  }
};

// The writer's chunks of every message at `chunkSize`, the handshake's bytes left out.
std::vector<uint8_t> writeAll(uint32_t chunkSize) {
  uint32_t now = 1;
  Sink sink;
  RtmpChunkWriter writer(&fixedClock, &now);
  writer.setWriteFunction(&Sink::write, &sink);
  Queue queue;
  writer.addChunkStream(&Queue::source, &queue, 10, 0);
  uint8_t s1[1536] = {};
  RtmpEventArgument a;
  a.bytes = s1;
  writer.handleReaderEvent(RtmpReaderEvent::kServerBlock, a);
  std::unique_ptr<RtmpMessage> size = RtmpMessage::create(1, 4, 0, 0);
  for (int i = 0; i < 4; ++i) size->payload()[i] = uint8_t(chunkSize >> (24 - 8 * i));
  writer.queueControl(std::move(size));
  const std::vector<uint8_t>& bytes = payloadBytes();
  for (int i = 0; i < kMessages; ++i) {
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(9, kMessageBytes, uint32_t(i * 40), 1);
    std::memcpy(m->payload(), bytes.data() + size_t(i) * kMessageBytes, kMessageBytes);
    queue.q.push_back(std::move(m));
  }
  for (int done = 0; done < kMessages;) {
    bool wrote = false;
    if (writer.nextChunk(&wrote)) ++done;
    if (wrote) continue;
    // Held back by flow control: the peer acknowledges everything a second later.
    now += 1000;
    std::unique_ptr<RtmpMessage> ack = RtmpMessage::create(3, 4, 0, 0);
    const uint32_t sent = writer.sent();
    for (int i = 0; i < 4; ++i) ack->payload()[i] = uint8_t(sent >> (24 - 8 * i));
    RtmpEventArgument acknowledged;
    acknowledged.message = ack.get();
    writer.handleReaderEvent(RtmpReaderEvent::kAcknowledgement, acknowledged);
  }
  return std::vector<uint8_t>(sink.bytes.begin() + 1 + 2 * 1536, sink.bytes.end());
}

// A server's handshake, then the chunks: what the reader is given.
std::vector<uint8_t> readerInput(uint32_t chunkSize) {
  std::vector<uint8_t> in(1 + 2 * 1536, 0);
  in[0] = 3;
  const std::vector<uint8_t> chunks = writeAll(chunkSize);
  in.insert(in.end(), chunks.begin(), chunks.end());
  return in;
}

size_t readAll(const std::vector<uint8_t>& input, bool check) {
  uint32_t now = 1;
  Feed feed{&input};
  RtmpChunkReader reader(&fixedClock, &now);
  reader.setReadFunction(&Feed::read, &feed);
  size_t count = 0;
  const std::vector<uint8_t>& bytes = payloadBytes();
  while (std::unique_ptr<RtmpMessage> m = reader.readNext(nullptr)) {
    if (check && (m->dataSize() != kMessageBytes ||
                  std::memcmp(m->payload(), bytes.data() + count * kMessageBytes, kMessageBytes) != 0))
      std::abort();
    ++count;
  }
  if (count != size_t(kMessages)) std::abort();
  return count;
}

void BM_ChunkWriter(benchmark::State& state) {
  const uint32_t chunkSize = uint32_t(state.range(0));
  readAll(readerInput(chunkSize), true);  // untimed: the bytes are right
  for (auto _ : state) benchmark::DoNotOptimize(writeAll(chunkSize).size());
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageBytes * kMessages);
}

void BM_ChunkReader(benchmark::State& state) {
  const std::vector<uint8_t> input = readerInput(uint32_t(state.range(0)));
  readAll(input, true);
  for (auto _ : state) benchmark::DoNotOptimize(readAll(input, false));
  state.SetBytesProcessed(int64_t(state.iterations()) * kMessageBytes * kMessages);
}

}  // namespace

BENCHMARK(BM_ChunkWriter)->Arg(128)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkReader)->Arg(128)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
