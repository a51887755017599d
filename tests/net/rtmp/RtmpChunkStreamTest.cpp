// The chunk stream's reader and writer against a peer's half of the wire
// written from the message layouts (RtmpWire.h): the handshake's events and
// blocks, every header form both ways, extended timestamps, chunk sizes,
// acknowledgements on a slow link, the peer's bandwidth, the writer's flow
// control and its sharing of the link, and the errors hostile input ends in.
// No socket here: bytes move through memory, time is a virtual clock.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "net/rtmp/RtmpChunkStream.h"
#include "net/rtmp/RtmpWire.h"

namespace qz::net {
namespace {

using test::rtmp::ByteFeed;
using test::rtmp::ByteSink;
using test::rtmp::WireDecoder;
using test::rtmp::WireEncoder;
using test::rtmp::WireMessage;

// The payload follows a fixed pattern, so a lost, doubled or shifted byte shows up when messages
// are compared. With seed 1 the bytes run 1, 32, 63 and so on modulo 256, and byte 128 is 129, so
// the first two 128-byte chunks of a message differ throughout.
std::unique_ptr<RtmpMessage> makeMessage(uint8_t type, uint32_t length, uint32_t timestamp, uint32_t streamId,
                                         uint8_t seed = 1) {
  std::unique_ptr<RtmpMessage> m = RtmpMessage::create(type, length, timestamp, streamId);
  for (uint32_t i = 0; i < length; ++i) m->payload()[i] = uint8_t(seed + i * 31);
  return m;
}

// A message does not carry its chunk stream, so the caller names it. The default 3 is the id the
// Writer fixture's own stream gets.
WireMessage wireOf(const RtmpMessage& m, uint32_t chunkStream = 3) {
  WireMessage w{chunkStream, m.type(), m.timestamp(), m.streamId(), {}};
  w.payload.assign(m.payload(), m.payload() + m.dataSize());
  return w;
}

/// A writer's source: a queue of messages the test fills.
struct Outbox {
  // Ownership passes from the queue to the writer through source(), and comes back to the test
  // from nextChunk() once the message has gone out.
  std::deque<std::unique_ptr<RtmpMessage>> queue;
  // Counts every call, also those that find the queue empty, so a test can tell a skipped stream
  // from one that was asked in vain.
  int asked = 0;
  static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
    auto* o = static_cast<Outbox*>(self);
    ++o->asked;
    if (o->queue.empty()) return nullptr;
    std::unique_ptr<RtmpMessage> m = std::move(o->queue.front());
    o->queue.pop_front();
    return m;
  }
};

/// Events in the order the reader reported them, handed on to a writer.
struct EventLog {
  std::vector<RtmpReaderEvent> events;
  std::vector<uint32_t> values;
  // When null, every event is accepted and only recorded. When set, the writer's answer becomes
  // the callback's answer to the reader.
  RtmpChunkWriter* writer = nullptr;
  static bool record(void* self, RtmpReaderEvent event, RtmpEventArgument& a) {
    auto* log = static_cast<EventLog*>(self);
    log->events.push_back(event);
    // An acknowledgement event brings its byte count inside the owned message's payload, the
    // others in the value field. The count is copied here, before the event goes on to the writer,
    // which receives the argument by mutable reference.
    log->values.push_back(event == RtmpReaderEvent::kSendAcknowledgement && a.owned
                              ? test::rtmp::getU32(a.owned->payload())
                              : a.value);
    return log->writer ? log->writer->handleReaderEvent(event, a) : true;
  }
};

/// A reader past the handshake over the bytes a test appends.
struct Reader {
  // The clock reads this field through its address, and the reader holds pointers to the feed and
  // the log as well, so a Reader must stay where it was built. Declaring these three ahead of the
  // reader has them ready when it is constructed.
  uint32_t now = 1000;
  ByteFeed feed;
  EventLog log;
  RtmpChunkReader reader{&test::rtmp::virtualClock, &now};
  // The step caps how many bytes one read hands over; the default sets no practical cap.
  explicit Reader(size_t step = SIZE_MAX) {
    feed.step = step;
    reader.setReadFunction(&ByteFeed::read, &feed);
    reader.setEventCallback(&EventLog::record, &log);
    // The client block being echoed does not matter here, so zeros do. The 3073 handshake bytes
    // stand at the front of the feed, and whatever a test appends after them is read as chunks.
    uint8_t c1[1536] = {};
    feed.bytes = test::rtmp::serverHandshake(c1);
  }
  // A null message does not end the loop by itself, because control messages and half-read
  // messages give null too. It ends when the reader has failed, or when it gives nothing and the
  // feed is used up; the guard stops a reader that makes no progress.
  std::vector<std::unique_ptr<RtmpMessage>> readAll() {
    std::vector<std::unique_ptr<RtmpMessage>> out;
    for (int guard = 0; guard < 1000000 && !reader.failed(); ++guard) {
      bool more = false;
      std::unique_ptr<RtmpMessage> m = reader.readNext(&more);
      if (m) out.push_back(std::move(m));
      else if (feed.at >= feed.bytes.size()) break;
    }
    return out;
  }
};

/// A writer past the handshake into a sink, with one registered stream.
struct Writer {
  uint32_t now = 5000;
  ByteSink sink;
  Outbox outbox;
  RtmpChunkWriter writer{&test::rtmp::virtualClock, &now};
  RtmpChunkStream* stream = nullptr;
  Writer() {
    writer.setWriteFunction(&ByteSink::write, &sink);
    // This takes id 3, the lowest one for data, with weight 10. Tests that add streams count on
    // it: theirs start at 4.
    stream = writer.addChunkStream(&Outbox::source, &outbox, 10, 2);
    uint8_t s1[1536] = {};
    RtmpEventArgument a;
    a.bytes = s1;
    // The server's block is handed over before the first write, so the single nextChunk() call
    // below can take the writer through its whole handshake. Clearing the sink then leaves chunks
    // alone in it, which the exact byte counts in the tests depend on.
    writer.handleReaderEvent(RtmpReaderEvent::kServerBlock, a);
    bool wrote = false;
    writer.nextChunk(&wrote);
    sink.bytes.clear();
  }
  /// Chunks until nothing more goes out; the messages handed back.
  std::vector<std::unique_ptr<RtmpMessage>> drain() {
    std::vector<std::unique_ptr<RtmpMessage>> sent;
    // The guard leaves ample room: the longest run, in the flow control test, writes about 21,500
    // chunks of 128 bytes before it stalls.
    for (int guard = 0; guard < 100000; ++guard) {
      bool wrote = false;
      // A message comes back only with the call that writes its last chunk, so a 300-byte message
      // takes three calls. The loop goes by the wrote flag and not by the message.
      std::unique_ptr<RtmpMessage> m = writer.nextChunk(&wrote);
      if (m) sent.push_back(std::move(m));
      if (!wrote) break;
    }
    return sent;
  }
  std::vector<WireMessage> decoded() {
    // Each call starts a new decoder that knows no earlier header and no earlier chunk size. The
    // sink must therefore hold the bytes from a point where full headers begin, or the shortened
    // ones in it have nothing to refer to.
    WireDecoder d;
    std::vector<WireMessage> out;
    EXPECT_TRUE(d.feed(sink.bytes.data(), sink.bytes.size(), out));
    return out;
  }
};

// ---- Handshake -------------------------------------------------------------

TEST(RtmpHandshakeTest, C0C1ThenS0S1S2InOneSegmentThenC2EchoesS1WithTheElapsedTime) {
  // Four different bytes make a wrong byte order in the time field visible, and the lowest one,
  // 0x44, starts the filler sequence checked below.
  uint32_t now = 0x11223344;
  ByteSink sink;
  ByteFeed feed;
  RtmpChunkWriter writer(&test::rtmp::virtualClock, &now);
  RtmpChunkReader reader(&test::rtmp::virtualClock, &now);
  EventLog log;
  // The writer learns of the server's block only through this link; without it the C2 checked at
  // the end would never be sent.
  log.writer = &writer;
  writer.setWriteFunction(&ByteSink::write, &sink);
  reader.setReadFunction(&ByteFeed::read, &feed);
  reader.setEventCallback(&EventLog::record, &log);

  bool wrote = false;
  EXPECT_EQ(writer.nextChunk(&wrote), nullptr);
  ASSERT_TRUE(wrote);
  // One version byte and the 1536 bytes of C1.
  ASSERT_EQ(sink.bytes.size(), 1537u);
  EXPECT_EQ(sink.bytes[0], 3);
  EXPECT_EQ(test::rtmp::getU32(&sink.bytes[1]), now);
  EXPECT_EQ(test::rtmp::getU32(&sink.bytes[5]), 0u);
  // The filler restarts from the low byte of the time: 0x44 is 68, 68 * 117 + 1 = 7957, which is
  // 21 modulo 256, so offset 8 of C1 holds 21 and offset 10 holds 154. Only the even offsets are
  // checked, and the extra 1 in the index steps over C0.
  uint8_t x = uint8_t(now);
  for (int at = 8; at < 1536; at += 2) {
    x = uint8_t(x * 117 + 1);
    ASSERT_EQ(sink.bytes[1 + at], x) << at;
  }
  // State 2 means C0 and C1 are out and S1 is awaited; sending C2 moves it to 3.
  EXPECT_EQ(writer.handshakeState(), 2);
  // No C2 before S1.
  writer.nextChunk(&wrote);
  EXPECT_FALSE(wrote);

  // S0, S1, S2 and a first chunk in one segment.
  feed.bytes = test::rtmp::serverHandshake(&sink.bytes[1]);
  std::vector<uint8_t> chunk;
  WireEncoder enc;
  enc.encode(chunk, {WireMessage{3, 20, 0, 0, {1, 2, 3}}});
  feed.bytes.insert(feed.bytes.end(), chunk.begin(), chunk.end());
  now += 0;  // S1 is read in the same pass: 0 ms spent
  std::unique_ptr<RtmpMessage> m = reader.readNext(nullptr);
  ASSERT_NE(m, nullptr) << rtmpChunkErrorText(reader.error());
  EXPECT_EQ(m->dataSize(), 3u);
  EXPECT_EQ(log.events, (std::vector<RtmpReaderEvent>{RtmpReaderEvent::kVersion, RtmpReaderEvent::kServerBlock,
                                                      RtmpReaderEvent::kServerEcho}));
  // The count includes the handshake's 1 + 1536 + 1536 bytes, so they weigh in when
  // acknowledgements fall due.
  EXPECT_EQ(reader.received(), 3073u + chunk.size());

  sink.bytes.clear();
  writer.nextChunk(&wrote);
  ASSERT_EQ(sink.bytes.size(), 1536u);
  EXPECT_EQ(writer.handshakeState(), 3);
  // S1 starts after the single S0 byte. C2 must repeat it apart from bytes 4 to 7, which is why
  // the comparison comes in two pieces around that field.
  std::vector<uint8_t> s1(feed.bytes.begin() + 1, feed.bytes.begin() + 1537);
  EXPECT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.begin() + 4, s1.begin()));
  EXPECT_EQ(test::rtmp::getU32(&sink.bytes[4]), 0u) << "elapsed ms replaces bytes 4-7";
  EXPECT_TRUE(std::equal(sink.bytes.begin() + 8, sink.bytes.end(), s1.begin() + 8));
}

TEST(RtmpHandshakeTest, ShortWritesResumeWhereTheyStopped) {
  uint32_t now = 77;
  ByteSink sink;
  // The sink accepts at most 100 bytes a write, so the 1537 bytes need sixteen writes, fifteen
  // full ones and a last one of 37. A writer that started over or skipped after a short write
  // would end on another total.
  sink.room = 100;
  RtmpChunkWriter writer(&test::rtmp::virtualClock, &now);
  writer.setWriteFunction(&ByteSink::write, &sink);
  bool wrote = true;
  for (int i = 0; i < 100 && wrote; ++i) writer.nextChunk(&wrote);
  EXPECT_EQ(sink.bytes.size(), 1537u);
  EXPECT_EQ(writer.handshakeState(), 2);
}

TEST(RtmpHandshakeTest, AVersionOtherThanThreeEndsTheConnectionWithAClearError) {
  // One version below 3 and two above, since the two sides get different errors.
  for (uint8_t version : {uint8_t(2), uint8_t(4), uint8_t(200)}) {
    uint32_t now = 0;
    ByteFeed feed;
    // A full-length handshake is on offer, so stopping after one byte is the reader's decision and
    // not a lack of input.
    feed.bytes.assign(3073, 0);
    feed.bytes[0] = version;
    EventLog log;
    RtmpChunkReader reader(&test::rtmp::virtualClock, &now);
    reader.setReadFunction(&ByteFeed::read, &feed);
    reader.setEventCallback(&EventLog::record, &log);
    EXPECT_EQ(reader.readNext(nullptr), nullptr);
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error(), version > 3 ? RtmpChunkError::kVersionTooHigh : RtmpChunkError::kBadVersion);
    EXPECT_EQ(log.events, (std::vector<RtmpReaderEvent>{RtmpReaderEvent::kVersion, RtmpReaderEvent::kBadVersion}));
    EXPECT_EQ(log.values[0], version);
    EXPECT_EQ(feed.at, 1u) << "no handshake block is read";
    RtmpChunkWriter writer(&test::rtmp::virtualClock, &now);
    RtmpEventArgument a;
    a.value = version;
    // The writer itself refuses only versions below 3. For 4 and 200 it answers true, and it is
    // the reader's own check that ends the connection.
    EXPECT_EQ(writer.handleReaderEvent(RtmpReaderEvent::kVersion, a), version > 2);
  }
}

TEST(RtmpHandshakeTest, ATruncatedHandshakeWaitsAndNeverDeliversAChunk) {
  Reader r;
  // 2000 bytes hold S0, all of S1 and 463 of the 1536 bytes of S2, so the server's block is
  // reported but its echo is not.
  r.feed.bytes.resize(2000);
  EXPECT_TRUE(r.readAll().empty());
  EXPECT_TRUE(r.reader.inHandshake());
  EXPECT_FALSE(r.reader.failed());
  EXPECT_EQ(r.log.events, (std::vector<RtmpReaderEvent>{RtmpReaderEvent::kVersion, RtmpReaderEvent::kServerBlock}));
}

// ---- Header forms ------------------------------------------------------------

TEST(RtmpChunkWriterTest, BasicHeaderFormsAtTheIdBoundaries) {
  // Ids up to 63 fit in the first byte. From 64 to 319 that byte's id bits are 0 and id - 64
  // follows; above that they are 1 and id - 64 follows in two bytes, low one first. For 400 that
  // is 336 = 80 + 1 * 256, hence 1, 80, 1.
  struct Row {
    uint32_t id;
    std::vector<uint8_t> basic;
  };
  for (const Row& row : std::vector<Row>{{63, {63}}, {64, {0, 0}}, {319, {0, 255}}, {320, {1, 0, 1}},
                                        {400, {1, 80, 1}}}) {
    Writer w;
    // Fill the ids below the one wanted: ids are given lowest first.
    for (uint32_t id = 4; id <= row.id; ++id) w.writer.addChunkStream(&Outbox::source, &w.outbox, 1, 0);
    RtmpChunkStream* s = w.writer.findStream(row.id);
    ASSERT_NE(s, nullptr);
    // The other streams share the fixture's outbox, so a message put there could leave on any of
    // them. A box of its own ties it to the id under test.
    Outbox box;
    // Closing alone does not free the id. The drain lets the writer remove the stream, and the
    // next one added then gets this same id, the only gap below the highest.
    w.writer.closeChunkStream(s);
    w.drain();
    s = w.writer.addChunkStream(&Outbox::source, &box, 1, 0);
    ASSERT_EQ(s->id(), row.id);
    box.queue.push_back(makeMessage(20, 5, 0, 0));
    w.sink.bytes.clear();
    w.drain();
    ASSERT_GE(w.sink.bytes.size(), row.basic.size());
    EXPECT_EQ(std::vector<uint8_t>(w.sink.bytes.begin(), w.sink.bytes.begin() + long(row.basic.size())), row.basic)
        << row.id;
    std::vector<WireMessage> got = w.decoded();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].chunkStream, row.id);
  }
}

TEST(RtmpChunkWriterTest, ThreeHundredBytesGoAsChunksOf128And128And44WithFormat3Continuations) {
  Writer w;
  w.outbox.queue.push_back(makeMessage(9, 300, 40, 1));
  auto sent = w.drain();
  ASSERT_EQ(sent.size(), 1u);
  // 1 + 11 + 128, 1 + 128, 1 + 44.
  ASSERT_EQ(w.sink.bytes.size(), 140u + 129 + 45);
  // The top two bits are the format and the low six the chunk stream: 0x03 is format 0 on stream
  // 3, 0xC3 is format 3 on the same stream.
  EXPECT_EQ(w.sink.bytes[0], 0x03);
  EXPECT_EQ(w.sink.bytes[140], 0xC3);
  EXPECT_EQ(w.sink.bytes[269], 0xC3);
  std::vector<WireMessage> got = w.decoded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], wireOf(*sent[0]));

  // And the reader cuts the same bytes back into the message.
  Reader r;
  // The bytes go straight behind the handshake. They decode there because the fixture emptied its
  // sink before the first chunk, so they begin with a full header.
  r.feed.bytes.insert(r.feed.bytes.end(), w.sink.bytes.begin(), w.sink.bytes.end());
  auto read = r.readAll();
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(wireOf(*read[0]), wireOf(*sent[0]));
}

TEST(RtmpChunkWriterTest, EachNewMessageTakesTheSmallestHeaderThatCarriesWhatChanged) {
  struct Row {
    const char* what;
    uint8_t type;
    uint32_t length, timestamp, streamId;
    uint8_t format;
  };
  // After a first message (type 9, 10 bytes, time 100, stream 1) and a second
  // at 130 (format 1: delta 30 first sent).
  const std::vector<Row> rows = {
      {"same delta", 9, 10, 160, 1, 3},        {"another delta", 9, 10, 170, 1, 2},
      {"another length", 9, 11, 190, 1, 1},    {"another type", 8, 10, 190, 1, 1},
      {"another stream id", 9, 10, 190, 2, 0}, {"time going back", 9, 10, 120, 1, 0},
  };
  // The second message set the delta to 30. Time 160 repeats it, so one byte is enough; 170 makes
  // it 40, so only the delta is written; a new length or type adds those fields; a new stream id,
  // or a time before 130, which no unsigned delta can express, needs the full header.
  for (const Row& row : rows) {
    Writer w;
    w.outbox.queue.push_back(makeMessage(9, 10, 100, 1));
    w.outbox.queue.push_back(makeMessage(9, 10, 130, 1));
    w.drain();
    // Dropping the first two messages leaves the third one's basic header at index 0.
    w.sink.bytes.clear();
    w.outbox.queue.push_back(makeMessage(row.type, row.length, row.timestamp, row.streamId));
    w.drain();
    ASSERT_FALSE(w.sink.bytes.empty());
    EXPECT_EQ(w.sink.bytes[0] >> 6, row.format) << row.what;
  }
}

TEST(RtmpChunkWriterTest, AfterFormat0ANewMessageWritesItsDeltaOutBeforeFormat3Repeats) {
  // A delta equal to the format 0 time: some servers read a format 3 there as
  // delta 0, so format 2 carries it; the next equal delta may go as format 3.
  Writer w;
  w.outbox.queue.push_back(makeMessage(8, 10, 186, 1));
  w.drain();
  // 372 - 186 = 186 equals the time sent in format 0, yet goes out as format 2. 558 - 372 = 186
  // now repeats a delta that was really written, so format 3 is allowed.
  const std::vector<std::pair<uint32_t, uint8_t>> rows = {{372, 2}, {558, 3}};
  for (const auto& [time, format] : rows) {
    w.sink.bytes.clear();
    w.outbox.queue.push_back(makeMessage(8, 10, time, 1));
    w.drain();
    ASSERT_FALSE(w.sink.bytes.empty());
    EXPECT_EQ(w.sink.bytes[0] >> 6, format) << time;
  }
}

TEST(RtmpChunkWriterTest, TheLargerChunkSizeWaitsUntilNoOtherMessageIsPartlySent) {
  // Video of three chunks and sound on two streams of one weight, their
  // chunks taking turns: the request for larger chunks goes only once the
  // video is whole (a server that re-cut its buffers lost bytes of it).
  Writer w;
  Outbox sound;
  // The weight equals that of the fixture's stream, so neither message can run to its end before
  // the other has begun.
  w.writer.addChunkStream(&Outbox::source, &sound, 10, 3);
  w.outbox.queue.push_back(makeMessage(9, 300, 10, 1));
  sound.queue.push_back(makeMessage(8, 2000, 10, 1));
  const auto sent = w.drain();
  ASSERT_EQ(sent.size(), 2u);
  const std::vector<WireMessage> got = w.decoded();
  // The decoder lists messages as they complete. The size request between the video and the sound
  // shows that it waited for the video's third chunk but not for the sound, whose own size caused
  // it.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].type, 9);
  EXPECT_EQ(got[0].payload.size(), 300u);
  EXPECT_EQ(got[1].type, 1);
  EXPECT_EQ(got[2].type, 8);
  EXPECT_EQ(got[2].payload.size(), 2000u);
  EXPECT_EQ(w.writer.chunkSize(), 1024u);
}

TEST(RtmpChunkWriterTest, AFirstMessageAtTimeZeroIsFollowedByFormat0Again) {
  Writer w;
  w.outbox.queue.push_back(makeMessage(20, 4, 0, 0));
  w.outbox.queue.push_back(makeMessage(20, 4, 0, 0));
  w.drain();
  // Two full messages of 1 + 11 + 4 bytes. Had the second one used format 3 for its zero delta,
  // the total would be 21.
  ASSERT_EQ(w.sink.bytes.size(), 32u);
  EXPECT_EQ(w.sink.bytes[0] >> 6, 0);
  EXPECT_EQ(w.sink.bytes[16] >> 6, 0);
}

TEST(RtmpChunkWriterTest, ATimestampPast24BitsGoesExtendedInEveryChunkOfItsMessage) {
  Writer w;
  // 0x1000000 is one more than 24 bits can hold, so the header field is filled with 0xFFFFFF and
  // the real time follows in four bytes.
  w.outbox.queue.push_back(makeMessage(9, 300, 0x1000000, 1));
  auto sent = w.drain();
  // 1 + 11 + 4 + 128, then twice 1 + 4 + payload.
  ASSERT_EQ(w.sink.bytes.size(), 144u + 133 + 49);
  EXPECT_EQ(std::vector<uint8_t>(w.sink.bytes.begin() + 1, w.sink.bytes.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(test::rtmp::getU32(&w.sink.bytes[12]), 0x1000000u);
  // The second chunk starts at 144 and the third at 144 + 133 = 277, so their extended times stand
  // one byte further on, behind the one-byte format 3 header.
  EXPECT_EQ(test::rtmp::getU32(&w.sink.bytes[145]), 0x1000000u);
  EXPECT_EQ(test::rtmp::getU32(&w.sink.bytes[278]), 0x1000000u);
  std::vector<WireMessage> got = w.decoded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].timestamp, 0x1000000u);
}

TEST(RtmpChunkWriterTest, AudioCutSmallAsksForLargerChunksOnceAndSwitchesAfterTheRequestWentOut) {
  Writer w;
  w.outbox.queue.push_back(makeMessage(8, 2000, 10, 1));
  auto sent = w.drain();
  // The size request is the writer's own message: it appears on the wire but is not handed back,
  // so one message returns while two are decoded.
  ASSERT_EQ(sent.size(), 1u);
  std::vector<WireMessage> got = w.decoded();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].chunkStream, 2u);
  EXPECT_EQ(got[0].type, 1);
  EXPECT_EQ(test::rtmp::getU32(got[0].payload.data()), 1024u);
  EXPECT_EQ(got[1], wireOf(*sent[0]));
  EXPECT_EQ(w.writer.chunkSize(), 1024u);
  // 128 bytes went before the request, the rest in 1024-byte chunks: 1 + 11 + 128,
  // the request (1 + 11 + 4), then 1 + 1024 and 1 + 848.
  EXPECT_EQ(w.sink.bytes.size(), 140u + 16 + 1025 + 849);
}

// ---- Reader limits and hostile input --------------------------------------

std::vector<uint8_t> header0(uint32_t cs, uint32_t timestamp, uint32_t length, uint8_t type, uint32_t streamId) {
  // The id goes out as a single byte with format 0, so this builder serves ids from 2 to 63, and
  // times below 0xFFFFFF, as it writes no extended field.
  std::vector<uint8_t> out{uint8_t(cs)};
  test::rtmp::putU24(out, timestamp);
  test::rtmp::putU24(out, length);
  out.push_back(type);
  // The message stream id is the one header field sent low byte first; time and length go high
  // byte first.
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(streamId >> (8 * i)));
  return out;
}

TEST(RtmpChunkReaderTest, APayloadOf10MiBIsTakenAndOneByteMoreEndsTheConnection) {
  // 10 * 1024 * 1024 bytes exactly, then one more.
  for (uint32_t length : {10485760u, 10485761u}) {
    Reader r;
    std::vector<uint8_t> h = header0(3, 0, length, 9, 1);
    r.feed.bytes.insert(r.feed.bytes.end(), h.begin(), h.end());
    // A single chunk at the default size of 128. The permitted message stays unfinished, so
    // nothing is delivered in either case and only the failed state tells them apart.
    r.feed.bytes.resize(r.feed.bytes.size() + 128);  // the first chunk's payload
    EXPECT_TRUE(r.readAll().empty());
    EXPECT_EQ(r.reader.failed(), length > 10485760u) << length;
    if (r.reader.failed()) {
      EXPECT_EQ(r.reader.error(), RtmpChunkError::kPayloadTooLong);
    }
  }
}

TEST(RtmpChunkReaderTest, HostileControlAndHeadersEndTheConnectionWithTheirError) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    RtmpChunkError error;
  };
  // The payloads used are far shorter than 128 bytes, so each control message is one chunk and
  // needs no continuation header.
  auto control = [](uint8_t type, std::vector<uint8_t> payload) {
    std::vector<uint8_t> out = header0(2, 0, uint32_t(payload.size()), type, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  std::vector<uint8_t> manyStreams;
  // Five streams announce 50 MiB together while just 640 payload bytes arrive, so the limit has to
  // go by the announced lengths, not by what was received.
  for (uint32_t cs = 3; cs < 8; ++cs) {
    std::vector<uint8_t> h = header0(cs, 0, 10485760, 9, 1);
    manyStreams.insert(manyStreams.end(), h.begin(), h.end());
    manyStreams.resize(manyStreams.size() + 128);  // one chunk each: all five stay unfinished
  }
  const std::vector<Row> rows = {
      {"a command on chunk stream 2", control(20, {2, 0, 1, 'x'}), RtmpChunkError::kUnknownControl},
      {"type 0 on chunk stream 2", control(0, {}), RtmpChunkError::kUnknownControl},
      {"chunk size 0", control(1, {0, 0, 0, 0}), RtmpChunkError::kBadChunkSize},
      {"a negative chunk size", control(1, {0x80, 0, 0, 0}), RtmpChunkError::kBadChunkSize},
      {"five unfinished 10 MiB messages", manyStreams, RtmpChunkError::kTooMuchPending},
  };
  for (const Row& row : rows) {
    Reader r;
    r.feed.bytes.insert(r.feed.bytes.end(), row.bytes.begin(), row.bytes.end());
    // Bytes after the fault are never read as chunks.
    std::vector<uint8_t> more = header0(3, 0, 1, 20, 0);
    more.push_back(1);
    r.feed.bytes.insert(r.feed.bytes.end(), more.begin(), more.end());
    EXPECT_TRUE(r.readAll().empty()) << row.what;
    EXPECT_EQ(r.reader.error(), row.error) << row.what << ": " << rtmpChunkErrorText(r.reader.error());
    // The failure lasts: another call gives nothing, though bytes may still be waiting.
    EXPECT_EQ(r.reader.readNext(nullptr), nullptr);
  }
}

TEST(RtmpChunkReaderTest, AReadFunctionAnsweringMoreThanAskedEndsTheConnection) {
  uint32_t now = 0;
  RtmpChunkReader reader(&test::rtmp::virtualClock, &now);
  // The answer claims one byte more than the buffer has room for. Believing it would have the
  // reader use bytes beyond those it asked for.
  reader.setReadFunction([](void*, uint8_t*, int32_t maximum, bool*) { return maximum + 1; }, nullptr);
  EXPECT_EQ(reader.readNext(nullptr), nullptr);
  EXPECT_EQ(reader.error(), RtmpChunkError::kReadOverrun);
}

TEST(RtmpChunkReaderTest, AnAbortDropsTheHalfReceivedMessageAndTheStreamStartsAfresh) {
  Reader r;
  std::vector<uint8_t>& b = r.feed.bytes;
  std::vector<uint8_t> h = header0(5, 10, 300, 9, 1);
  b.insert(b.end(), h.begin(), h.end());
  // 128 of the 300 announced bytes, filled with a value the second message does not contain.
  b.resize(b.size() + 128, 0xAA);
  std::vector<uint8_t> abort = header0(2, 0, 4, 2, 0);
  // An abort names the chunk stream to drop in its payload and travels on stream 2 itself. Here it
  // discards the 128 bytes held for stream 5, so the header after it opens a new 3-byte message
  // instead of colliding with the old one.
  test::rtmp::putU32(abort, 5);
  b.insert(b.end(), abort.begin(), abort.end());
  h = header0(5, 20, 3, 9, 1);
  b.insert(b.end(), h.begin(), h.end());
  b.insert(b.end(), {7, 8, 9});
  auto got = r.readAll();
  ASSERT_EQ(got.size(), 1u) << rtmpChunkErrorText(r.reader.error());
  EXPECT_EQ(got[0]->dataSize(), 3u);
  EXPECT_EQ(got[0]->timestamp(), 20u);
}

// ---- Acknowledgements and flow control ------------------------------------

TEST(RtmpFlowTest, OnASlowLinkAnAcknowledgementGoesOutPastHalfTheWindowAndCarriesTheCount) {
  // 300 KB of video in messages of 4000 bytes, handed over 7 bytes at a time.
  Reader r(7);
  // The fixture's writer is already past its handshake, so acknowledgements passed to it through
  // the log can go out at once.
  Writer w;
  r.log.writer = &w.writer;
  WireEncoder enc;
  std::vector<WireMessage> messages;
  for (uint32_t i = 0; i < 75; ++i) messages.push_back(WireMessage{6, 9, i * 40, 1, std::vector<uint8_t>(4000, 1)});
  enc.encode(r.feed.bytes, messages);
  std::vector<uint32_t> acknowledged;
  std::vector<uint32_t> receivedAt;
  size_t got = 0;
  // Nothing has arrived at first; each pass below releases 7 more bytes, as a slow link would.
  r.feed.available = 0;
  for (int guard = 0; guard < 10000000 && r.feed.at < r.feed.bytes.size(); ++guard) {
    r.feed.available += 7;  // what arrived since the last pass
    if (r.reader.readNext(nullptr)) ++got;
    // The connection asks after every receive pass.
    const size_t before = r.log.events.size();
    r.reader.maybeAcknowledge(1);
    if (r.log.events.size() > before) {
      acknowledged.push_back(r.log.values.back());
      receivedAt.push_back(r.reader.received());
    }
  }
  EXPECT_EQ(got, 75u);
  // With handshake and headers the total stays well below 375000, where a third acknowledgement
  // would fall due.
  ASSERT_EQ(acknowledged.size(), 2u) << "300 KB at a window of 250000: past 125000 and 250000";
  // Half of 250000 must be exceeded, not just reached. As a read brings at most 7 bytes, the count
  // can be no higher than 125007.
  EXPECT_GT(acknowledged[0], 125000u);
  EXPECT_LE(acknowledged[0], 125007u) << "no later than the read that passed half the window";
  EXPECT_EQ(acknowledged[0], receivedAt[0]);
  EXPECT_GT(acknowledged[1] - acknowledged[0], 125000u);
  // The writer sends them as type-3 messages on chunk stream 2 ahead of data.
  EXPECT_TRUE(w.writer.acknowledgementPending());
  w.drain();
  EXPECT_FALSE(w.writer.acknowledgementPending());
  std::vector<WireMessage> out = w.decoded();
  // The second acknowledgement does not replace the first while both wait: each goes out with its
  // own count, in the order they were raised.
  ASSERT_EQ(out.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out[i].chunkStream, 2u);
    EXPECT_EQ(out[i].type, 3);
    EXPECT_EQ(test::rtmp::getU32(out[i].payload.data()), acknowledged[i]);
  }
}

TEST(RtmpFlowTest, AWindowSizeMessageChangesWhenAcknowledgementsGo) {
  Reader r;
  std::vector<uint8_t> m = header0(2, 0, 4, 5, 0);
  test::rtmp::putU32(m, 4000);
  r.feed.bytes.insert(r.feed.bytes.end(), m.begin(), m.end());
  r.readAll();
  // The window message itself passed 2000 bytes since the start: an acknowledgement at once.
  ASSERT_GE(r.log.events.size(), 5u);
  EXPECT_EQ(r.log.events[3], RtmpReaderEvent::kWindowSize);
  EXPECT_EQ(r.log.values[3], 4000u);
  EXPECT_EQ(r.log.events[4], RtmpReaderEvent::kSendAcknowledgement);
  EXPECT_EQ(r.log.values[4], r.reader.received());
  EXPECT_EQ(r.reader.windowSize(), 4000u);
}

TEST(RtmpFlowTest, PastTheWrapTheAcknowledgementCarriesOnlyTheBytesSinceTheLastOne) {
  Reader r;
  r.readAll();
  // The received count and the last acknowledged one are set 200010 bytes apart, beyond half the
  // default window, with the first just over 0xF0000000. The acknowledgement sends the difference,
  // and the received count starts again from it.
  r.reader.setByteCounts(0xF0000000u + 10, 0xF0000000u - 200000);
  r.reader.maybeAcknowledge(1);
  ASSERT_EQ(r.log.events.back(), RtmpReaderEvent::kSendAcknowledgement);
  EXPECT_EQ(r.log.values.back(), 200010u);
  EXPECT_EQ(r.reader.received(), 200010u);
}

TEST(RtmpFlowTest, PeerBandwidthMessagesApplyByTheirLimitType) {
  Writer w;
  // The payload is the window in four bytes, high one first, then the limit type: 0 hard, 1 soft,
  // 2 dynamic. The event only borrows the message, which lives until the handler has returned.
  auto bandwidth = [&](uint32_t window, uint8_t type) {
    std::unique_ptr<RtmpMessage> m = RtmpMessage::create(6, 5, 0, 0);
    m->payload()[0] = uint8_t(window >> 24);
    m->payload()[1] = uint8_t(window >> 16);
    m->payload()[2] = uint8_t(window >> 8);
    m->payload()[3] = uint8_t(window);
    m->payload()[4] = type;
    RtmpEventArgument a;
    a.message = m.get();
    w.writer.handleReaderEvent(RtmpReaderEvent::kPeerBandwidth, a);
  };
  auto windowMessages = [&]() {
    // Clearing first makes each call report only the window messages queued since the last one.
    w.sink.bytes.clear();
    w.drain();
    std::vector<uint32_t> sizes;
    for (const WireMessage& m : w.decoded())
      if (m.type == 5) sizes.push_back(test::rtmp::getU32(m.payload.data()));
    return sizes;
  };
  const uint32_t limit = w.writer.sendLimit();
  // 500 is raised to the smallest window accepted, 1000, and that raised value is what the send
  // limit grows by and what is announced back.
  bandwidth(500, 0);
  EXPECT_EQ(w.writer.peerBandwidth(), 1000u);
  EXPECT_EQ(w.writer.sendLimit(), limit + 1000);
  EXPECT_EQ(windowMessages(), std::vector<uint32_t>{1000});
  bandwidth(2000, 2);
  EXPECT_EQ(w.writer.peerBandwidth(), 2000u) << "dynamic after a hard limit applies";
  bandwidth(5000, 1);
  EXPECT_EQ(w.writer.peerBandwidth(), 2000u) << "a soft limit above W is ignored";
  // The soft limit changed no window, yet its type is remembered, and that is what makes this
  // dynamic limit be ignored.
  bandwidth(7000, 2);
  EXPECT_EQ(w.writer.peerBandwidth(), 2000u) << "dynamic after a soft limit is ignored";
  EXPECT_EQ(windowMessages(), std::vector<uint32_t>{2000});
  bandwidth(2000, 0);
  EXPECT_TRUE(windowMessages().empty()) << "the same W queues nothing";
}

TEST(RtmpFlowTest, TheWriterHoldsBackPastTheLimitUntilThePeerAcknowledges) {
  Writer w;
  // 4,000,000 bytes of payload, more than the 2,750,000 that may go out, so the writer stops at
  // the limit and not for want of messages.
  for (int i = 0; i < 400; ++i) w.outbox.queue.push_back(makeMessage(9, 10000, uint32_t(i * 40), 1));
  w.drain();
  const uint32_t stalled = w.writer.sent();
  // Nothing passes send limit + 10 W (250000 + 2500000) by more than a chunk.
  EXPECT_GT(stalled, 2750000u);
  // A full header with extended time and 128 bytes of payload come to 144, so the margin of 200
  // covers one chunk but not two.
  EXPECT_LE(stalled, 2750000u + 200);
  EXPECT_FALSE(w.outbox.queue.empty());
  bool wrote = true;
  w.writer.nextChunk(&wrote);
  EXPECT_FALSE(wrote);
  // The peer acknowledges everything one second later: the limit moves on.
  w.now += 1000;
  std::unique_ptr<RtmpMessage> ack = RtmpMessage::create(3, 4, 0, 0);
  // The count goes into the payload high byte first, as a peer would send it.
  for (int i = 0; i < 4; ++i) ack->payload()[i] = uint8_t(stalled >> (24 - 8 * i));
  RtmpEventArgument a;
  a.message = ack.get();
  w.writer.handleReaderEvent(RtmpReaderEvent::kAcknowledgement, a);
  EXPECT_GT(w.writer.sendLimit(), stalled);
  w.writer.nextChunk(&wrote);
  EXPECT_TRUE(wrote);
}

// ---- Scheduling --------------------------------------------------------------

TEST(RtmpSchedulingTest, StreamsShareTheLinkByWeightAndTiesGoToTheLowerId) {
  // Built by hand because the fixture's own stream would hold id 3, which this test needs free.
  uint32_t now = 1;
  ByteSink sink;
  RtmpChunkWriter writer(&test::rtmp::virtualClock, &now);
  writer.setWriteFunction(&ByteSink::write, &sink);
  uint8_t s1[1536] = {};
  RtmpEventArgument a;
  a.bytes = s1;
  writer.handleReaderEvent(RtmpReaderEvent::kServerBlock, a);
  bool wrote;
  writer.nextChunk(&wrote);
  // A source that never runs dry, so the shares depend on weight alone.
  struct Endless {
    uint32_t t = 0;
    static std::unique_ptr<RtmpMessage> source(void* self, RtmpChunkStream*, int32_t) {
      return RtmpMessage::create(9, 1000, ++static_cast<Endless*>(self)->t, 1);
    }
  } light, heavy, tieA, tieB;
  RtmpChunkStream* l = writer.addChunkStream(&Endless::source, &light, 10, 0);
  RtmpChunkStream* h = writer.addChunkStream(&Endless::source, &heavy, 1000, 0);
  ASSERT_EQ(l->id(), 3u);
  ASSERT_EQ(h->id(), 4u);
  // 1000 chunks of some 130 bytes stay far below the send limit, so flow control plays no part in
  // the result.
  for (int i = 0; i < 1000; ++i) writer.nextChunk(&wrote);
  // The control stream has nothing: 100 chunks share 10 : 1000.
  EXPECT_EQ(l->count() + h->count(), 100);
  EXPECT_LE(l->count(), 2);
  EXPECT_GE(l->count(), 1);

  writer.closeChunkStream(l);
  writer.closeChunkStream(h);
  sink.bytes.clear();
  writer.nextChunk(&wrote);  // the closed streams go, each with an abort: they were mid-message
  RtmpChunkStream* first = writer.addChunkStream(&Endless::source, &tieA, 5, 0);
  RtmpChunkStream* second = writer.addChunkStream(&Endless::source, &tieB, 5, 0);
  std::vector<WireMessage> out;
  WireDecoder d;
  // The call above wrote one abort. These three carry the other abort and then one chunk for each
  // new stream, so both counts end at 1.
  for (int i = 0; i < 3; ++i) writer.nextChunk(&wrote);
  d.feed(sink.bytes.data(), sink.bytes.size(), out);
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[0].type, 2);
  EXPECT_EQ(out[1].type, 2);
  // The aborts name streams 3 and 4; the sum leaves their order open.
  EXPECT_EQ(test::rtmp::getU32(out[0].payload.data()) + test::rtmp::getU32(out[1].payload.data()), 7u);
  EXPECT_EQ(first->id(), 3u);
  EXPECT_EQ(second->id(), 4u);
  EXPECT_EQ(first->count(), 1) << "equal scores: the lower id first";
  EXPECT_EQ(second->count(), 1);
}

TEST(RtmpSchedulingTest, AnIdleSourceIsSkippedForThePassAndAskedAgainAtTheNext) {
  Writer w;
  Outbox other;
  RtmpChunkStream* s = w.writer.addChunkStream(&Outbox::source, &other, 10, 0);
  other.queue.push_back(makeMessage(9, 10, 5, 1));
  const int before = w.outbox.asked;
  w.drain();
  EXPECT_GT(w.outbox.asked, before);
  // The source returned nothing, and the mark keeps it from being asked over and over while the
  // other stream still has chunks to send.
  EXPECT_TRUE(w.stream->isDrained());
  EXPECT_EQ(other.asked, 2) << "asked, sent, asked again and found empty";
  w.outbox.queue.push_back(makeMessage(9, 10, 5, 1));
  // With the mark removed, the next drain asks the source again and finds the new message.
  w.stream->clearDrained();
  auto sent = w.drain();
  EXPECT_EQ(sent.size(), 1u);
  (void)s;
}

TEST(RtmpSchedulingTest, ANewStreamTakesTheLowestFreeId) {
  Writer w;  // 3 is taken
  RtmpChunkStream* four = w.writer.addChunkStream(&Outbox::source, &w.outbox, 1, 0);
  RtmpChunkStream* five = w.writer.addChunkStream(&Outbox::source, &w.outbox, 1, 0);
  RtmpChunkStream* six = w.writer.addChunkStream(&Outbox::source, &w.outbox, 1, 0);
  EXPECT_EQ(six->id(), 6u);
  w.writer.closeChunkStream(five);
  // The closed stream leaves the writer during this call, which frees 5; the next stream takes
  // that gap rather than 7.
  w.drain();
  EXPECT_EQ(w.writer.addChunkStream(&Outbox::source, &w.outbox, 1, 0)->id(), 5u);
  (void)four;
}

// ---- Both directions against the peer, in a table ---------------------------

struct WireRow {
  uint32_t chunkSize;
  uint32_t firstTimestamp;
  uint32_t step;
  uint32_t streams;
};

// Holds no state: each row builds its own Reader and Writer in the test body.
class RtmpWireTableTest : public ::testing::TestWithParam<WireRow> {};

TEST_P(RtmpWireTableTest, ThePeersMessagesReadBackAndOursDecodeTheSame) {
  const WireRow row = GetParam();
  // Sizes around the chunk size, empty and large ones, on interleaved chunk streams.
  std::vector<WireMessage> messages;
  // 70000 exceeds the largest chunk size in the table, 65536, so every row has messages that must
  // be cut. The 24 messages go through the eight sizes three times.
  const uint32_t sizes[] = {0, 1, row.chunkSize - 1, row.chunkSize, row.chunkSize + 1, 3 * row.chunkSize + 5,
                            70000, 17};
  uint32_t t = row.firstTimestamp;
  for (uint32_t i = 0; i < 24; ++i) {
    WireMessage m;
    m.chunkStream = 3 + (i % row.streams) * 61;  // 3, 64, 125, ...: every basic header form
    m.type = uint8_t(i % 3 == 0 ? 8 : i % 3 == 1 ? 9 : 18);
    m.timestamp = t;
    // The stream id alternates, so full headers keep occurring between the shortened ones.
    m.streamId = 1 + (i % 2);
    m.payload.resize(sizes[i % 8]);
    for (size_t k = 0; k < m.payload.size(); ++k) m.payload[k] = uint8_t(i * 13 + k);
    messages.push_back(m);
    if (i % 4 != 3) t += row.step;  // some repeat their time: a zero delta
  }

  Reader r;
  WireEncoder enc;
  // The size message goes into the feed before the others, since the reader has to switch before
  // it meets the first chunk cut to the new size.
  enc.setChunkSize(r.feed.bytes, row.chunkSize);
  enc.encode(r.feed.bytes, messages);
  auto got = r.readAll();
  ASSERT_FALSE(r.reader.failed()) << rtmpChunkErrorText(r.reader.error());
  EXPECT_EQ(r.reader.chunkSize(), row.chunkSize);
  // The peer interleaves: compare per message stream and type order-free of the others.
  ASSERT_EQ(got.size(), messages.size());
  std::vector<WireMessage> read;
  for (auto& m : got) read.push_back(wireOf(*m));
  // Message i always travels on stream i modulo the number of streams, and order is certain only
  // within one stream, so the comparison is made stream by stream.
  const auto byStream = [&](size_t i) { return int(i % row.streams); };
  EXPECT_EQ(test::rtmp::sameMessagesInStreamOrder(messages, read, byStream), "");

  // Back the other way through our writer, on as many chunk streams.
  Writer w;
  // Sized once and never grown, because the writer keeps the address of each box. Box 0 stays
  // empty: the fixture's outbox feeds the first stream.
  std::vector<Outbox> boxes(row.streams);
  std::vector<RtmpChunkStream*> streams{w.stream};
  for (uint32_t s = 1; s < row.streams; ++s)
    streams.push_back(w.writer.addChunkStream(&Outbox::source, &boxes[s], 10, 0));
  std::unique_ptr<RtmpMessage> size = RtmpMessage::create(1, 4, 0, 0);
  for (int i = 0; i < 4; ++i) size->payload()[i] = uint8_t(row.chunkSize >> (24 - 8 * i));
  // Queued before any data, so our chunks are cut to the row's size as well.
  w.writer.queueControl(std::move(size));
  for (uint32_t i = 0; i < messages.size(); ++i) {
    const WireMessage& m = messages[i];
    std::unique_ptr<RtmpMessage> out = RtmpMessage::create(m.type, uint32_t(m.payload.size()), m.timestamp, m.streamId);
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (!m.payload.empty()) std::memcpy(out->payload(), m.payload.data(), m.payload.size());
    (i % row.streams == 0 ? w.outbox : boxes[i % row.streams]).queue.push_back(std::move(out));
  }
  auto sent = w.drain();
  EXPECT_EQ(sent.size(), messages.size());
  std::vector<WireMessage> decoded;
  // Chunk stream 2 carries the size message queued above, which is not among the messages to
  // compare.
  for (WireMessage& m : w.decoded())
    if (m.chunkStream != 2) decoded.push_back(std::move(m));
  ASSERT_EQ(decoded.size(), messages.size());
  EXPECT_EQ(test::rtmp::sameMessagesInStreamOrder(messages, decoded, byStream), "");
}

// Starting at 0xFFFFF0 with step 7, the fourth message has time 0x1000005, the first beyond 24
// bits. In the 60000 row the second message reaches 0x80FFFFF0, so times must be handled as
// unsigned, and each step is itself too large for a 24-bit delta.
INSTANTIATE_TEST_SUITE_P(
    ChunkSizes, RtmpWireTableTest,
    ::testing::Values(WireRow{128, 0, 33, 1}, WireRow{128, 1000, 20, 3}, WireRow{129, 5, 1, 2},
                      WireRow{4096, 0xFFFFF0, 7, 3},          // crosses into extended timestamps
                      WireRow{60000, 0x7FFFFFF0, 0x1000000, 2},  // extended deltas too
                      WireRow{65536, 42, 40, 4}));

}  // namespace
}  // namespace qz::net
