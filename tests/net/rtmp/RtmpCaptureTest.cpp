// Our RTMP connection to nginx, captured by a loopback relay into a pcap
// file and decoded by tshark: the handshake blocks as laid out (C0, C1 with
// its clock, zero word and byte series, C2 echoing S1 with the elapsed
// time), every message of both directions read without a malformed or
// error mark at the server's chunk size and ours, our window acknowledgement
// size answering the server's peer bandwidth once, our acknowledgements
// coming at every half window of received bytes and carrying the count, our
// user control message decoded as the buffer length it is, and the media
// tshark reads equal to what our reader handed to the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmp/PcapRelay.h"
#include "net/rtmp/RtmpPlayClient.h"

namespace qz::net {
namespace {

using test_rtmp::NginxRtmp;
using test_rtmp::PcapRelay;
using test_rtmp::RtmpPlay;

std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) out.push_back(part);
  if (!text.empty() && text.back() == by) out.emplace_back();
  return out;
}

std::vector<long> numbers(const std::string& list) {
  std::vector<long> out;
  for (const std::string& s : split(list, ','))
    if (!s.empty()) out.push_back(std::stol(s, nullptr, 0));
  return out;
}

std::vector<uint8_t> hexBytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

/// One captured TCP segment as tshark decoded it.
struct Frame {
  bool fromClient = false;
  long length = 0;
  std::vector<long> types, sizes, acknowledged, windows, chunkSizes, bandwidths, events;
  std::string info;
};

std::vector<Frame> decode(const std::string& pcap, std::string* raw) {
  *raw = run("tshark -o rtmpt.max_packet_size:1048576 -r '" + pcap +
             "' -T fields -E occurrence=a -E aggregator=, -e tcp.srcport -e tcp.len -e rtmpt.header.typeid "
             "-e rtmpt.header.bodysize -e rtmpt.scm.seq -e rtmpt.scm.was -e rtmpt.scm.chunksize -e rtmpt.ucm.eventtype "
             "-e _ws.col.Info 2>/dev/null");
  std::vector<Frame> frames;
  for (const std::string& line : split(*raw, '\n')) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 9) continue;
    Frame frame;
    frame.fromClient = f[0] == "49152";
    frame.length = std::stol(f[1]);
    frame.types = numbers(f[2]);
    frame.sizes = numbers(f[3]);
    frame.acknowledged = numbers(f[4]);
    frame.windows = numbers(f[5]);
    frame.chunkSizes = numbers(f[6]);
    frame.events = numbers(f[7]);
    frame.info = f[8];
    frames.push_back(frame);
  }
  return frames;
}

struct CaptureRow {
  uint32_t serverChunkSize;
  uint32_t window;
};

class RtmpCaptureTest : public ::testing::TestWithParam<CaptureRow> {};

TEST_P(RtmpCaptureTest, TsharkReadsOurConnectionToNginxAsWellFormed) {
  const CaptureRow& row = GetParam();
  NginxRtmp nginx("-f lavfi -i testsrc=size=160x120:rate=15 -f lavfi -i sine=frequency=440:sample_rate=22050 -t 2 "
                  "-c:v flv -c:a adpcm_swf -ar 22050",
                  "chunk_size " + std::to_string(row.serverChunkSize) + "; ack_window " + std::to_string(row.window) +
                      ";");
  ASSERT_TRUE(nginx.ready()) << nginx.log();
  const std::string pcap = nginx.folder() + "/rtmp.pcap";
  PcapRelay relay(nginx.port(), pcap);
  std::vector<uint32_t> mediaSizes;
  {
    RtmpPlay play;
    // A connect longer than our chunk size of 128 travels in several chunks.
    ASSERT_TRUE(play.start("127.0.0.1", relay.port(), "vod", "clip.flv", 2000,
                           {{"swfUrl", "http://127.0.0.1/" + std::string(150, 'a') + ".swf"}}));
    ASSERT_TRUE(play.owner.waitFor([&] { return play.sink.ended; }));
    // The pass that brought the end queues its acknowledgement after the end is seen here. Once a first reply
    // has come, that acknowledgement waits in the writer; a command queued then goes out in the same flush or
    // after it, so once its reply has come, the acknowledgement has passed the relay.
    for (double transaction : {3.0, 4.0}) {
      std::vector<uint8_t> c;
      test_rtmp::play_amf::string(c, "createStream");
      test_rtmp::play_amf::number(c, transaction);
      c.push_back(5);
      play.commands.queueOutgoing(test_rtmp::play_amf::command(c));
      std::vector<test_rtmp::play_amf::Value> v;
      ASSERT_TRUE(play.owner.waitFor([&] { return play.reply(transaction, &v) || !play.connection.isOpen(); }));
      ASSERT_TRUE(play.connection.isOpen());
    }
    std::lock_guard<std::mutex> hold(play.owner.lock);
    for (const auto& m : play.sink.media) mediaSizes.push_back(m->dataSize());
  }
  relay.finish();

  std::string raw;
  const std::vector<Frame> frames = decode(pcap, &raw);
  ASSERT_GT(frames.size(), 10u) << raw;
  EXPECT_EQ(run("tshark -o rtmpt.max_packet_size:1048576 -r '" + pcap + "' -Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null"), "")
      << raw;

  // The handshake blocks.
  const std::string blocks = run("tshark -o rtmpt.max_packet_size:1048576 -r '" + pcap +
                                 "' -T fields -e rtmpt.handshake.c0 -e rtmpt.handshake.c1 -e rtmpt.handshake.s1 "
                                 "-e rtmpt.handshake.c2 2>/dev/null");
  std::vector<uint8_t> c0, c1, s1, c2;
  for (const std::string& line : split(blocks, '\n')) {
    const std::vector<std::string> f = split(line, '\t');
    if (f.size() < 4) continue;
    if (!f[0].empty()) c0 = hexBytes(f[0]);
    if (!f[1].empty()) c1 = hexBytes(f[1]);
    if (!f[2].empty()) s1 = hexBytes(f[2]);
    if (!f[3].empty()) c2 = hexBytes(f[3]);
  }
  ASSERT_EQ(c0, std::vector<uint8_t>{3}) << blocks;
  ASSERT_EQ(c1.size(), 1536u);
  ASSERT_EQ(s1.size(), 1536u);
  ASSERT_EQ(c2.size(), 1536u);
  EXPECT_EQ(std::vector<uint8_t>(c1.begin() + 4, c1.begin() + 8), std::vector<uint8_t>(4, 0));
  uint8_t x = c1[3];
  for (size_t at = 8; at < 1536; at += 2) {
    x = uint8_t(x * 117 + 1);
    ASSERT_EQ(c1[at], x) << at;
  }
  EXPECT_TRUE(std::equal(c2.begin(), c2.begin() + 4, s1.begin()));
  // Bytes 4-7 of C2: the milliseconds S1 took to arrive, over the loopback a few at most.
  EXPECT_LT(uint32_t(c2[4]) << 24 | uint32_t(c2[5]) << 16 | uint32_t(c2[6]) << 8 | c2[7], 10000u);
  EXPECT_TRUE(std::equal(c2.begin() + 8, c2.end(), s1.begin() + 8));
  // The connect is the first message we send, right after C2.
  for (const Frame& frame : frames) {
    if (!frame.fromClient || frame.types.empty()) continue;
    EXPECT_NE(frame.info.find("connect('vod')"), std::string::npos) << raw;
    break;
  }

  // What each side sent, message by message.
  uint64_t toClient = 0;
  long serverBandwidth = -1, serverChunkSize = 128, lastAcknowledged = 0;
  std::vector<long> clientWindows, clientEvents, acknowledgements;
  std::vector<uint32_t> tsharkMedia;
  bool connectSeen = false;
  for (const Frame& frame : frames) {
    if (!frame.fromClient) {
      toClient += uint64_t(frame.length);
      for (size_t i = 0; i < frame.types.size() && i < frame.sizes.size(); ++i)
        if (frame.types[i] == 8 || frame.types[i] == 9) tsharkMedia.push_back(uint32_t(frame.sizes[i]));
      if (frame.info.find("Set Peer Bandwidth") != std::string::npos && !frame.windows.empty())
        serverBandwidth = frame.windows.back();
      if (!frame.chunkSizes.empty()) serverChunkSize = frame.chunkSizes.back();
      continue;
    }
    for (size_t i = 0; i < frame.types.size(); ++i) {
      const long type = frame.types[i];
      EXPECT_TRUE(type == 3 || type == 4 || type == 5 || type == 20) << frame.info;
      if (type == 20 && i < frame.sizes.size() && frame.info.find("connect(") != std::string::npos) {
        connectSeen = true;
        EXPECT_GT(frame.sizes[i], 128) << "the connect fits one chunk";
      }
      if (type == 5) {
        EXPECT_GE(serverBandwidth, 0) << "a window before the server's peer bandwidth";
      }
    }
    clientWindows.insert(clientWindows.end(), frame.windows.begin(), frame.windows.end());
    clientEvents.insert(clientEvents.end(), frame.events.begin(), frame.events.end());
    for (long a : frame.acknowledged) {
      // Each carries the count received (the handshake's bytes with them), never more than came, and comes
      // once more than half a window arrived since the last, after at most one more 4096-byte read.
      EXPECT_LE(uint64_t(a), toClient) << frame.info;
      EXPECT_GT(a - lastAcknowledged, long(row.window / 2)) << raw;
      EXPECT_LE(a - lastAcknowledged, long(row.window / 2 + 4096)) << raw;
      lastAcknowledged = a;
      acknowledgements.push_back(a);
    }
  }
  EXPECT_TRUE(connectSeen) << raw;
  EXPECT_EQ(serverChunkSize, long(row.serverChunkSize));
  EXPECT_EQ(serverBandwidth, long(row.window));
  EXPECT_EQ(clientWindows, std::vector<long>{long(row.window)}) << raw;
  EXPECT_EQ(clientEvents, std::vector<long>{3}) << raw;
  EXPECT_NE(raw.find("Set Buffer Length 1,2000ms"), std::string::npos) << raw;
  // Two round trips after the end let the last acknowledgement out first (see above); the replies add a few bytes.
  ASSERT_FALSE(acknowledgements.empty()) << raw;
  EXPECT_GE(acknowledgements.back() + long(row.window / 2) + 4096 + 200, long(toClient)) << raw;
  EXPECT_EQ(toClient, relay.toClient());
  EXPECT_GT(tsharkMedia.size(), 40u);
  EXPECT_EQ(tsharkMedia, mediaSizes);
}

INSTANTIATE_TEST_SUITE_P(ChunkSizesAndWindows, RtmpCaptureTest,
                         ::testing::Values(CaptureRow{4096, 20000}, CaptureRow{128, 50000}, CaptureRow{60000, 9000}),
                         [](const ::testing::TestParamInfo<CaptureRow>& info) {
                           return "chunk" + std::to_string(info.param.serverChunkSize) + "window" +
                                  std::to_string(info.param.window);
                         });

}  // namespace
}  // namespace qz::net
