// Proxy discovery against a proxy of Python's on the loopback whose
// datagrams scapy's BOOTP and DHCP layers build and read (vqad_answerer.py):
// our request as scapy decodes it, answers chosen by affinity, answers that
// bend a rule ignored. The waits are the answers' arrival and the answerer's
// own end once every answer was acknowledged, never a sleep.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtmp/NginxVod.h"
#include "net/rtmp/VqadDiscovery.h"

namespace qz::net {
namespace {

class Answerer {
 public:
  Answerer(const std::string& folder, const std::vector<std::string>& answers) {
    port_ = test::freeLoopbackPort();
    log_ = folder + "/answerer.log";
    std::vector<std::string> argv = {"/usr/bin/python3", QZ_VQAD_ANSWERER, "--port", std::to_string(port_), "--log",
                                     log_};
    for (const std::string& a : answers) argv.insert(argv.end(), {"--answer", a});
    process_ = std::make_unique<test::PeerProcess>(argv, "listening", 30000);
  }
  bool ready() const { return process_->ready(); }
  uint16_t port() const { return port_; }
  /// Waits for the answerer to end by itself (every answer acknowledged).
  int finish() { return process_->waitExit(30); }
  std::vector<std::string> lines() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  uint16_t port_ = 0;
  std::string log_;
  std::unique_ptr<test::PeerProcess> process_;
};

TEST(VqadDiscoveryTest, TheRequestReadsAsADhcpMessageWithItsOptionsInCodeOrder) {
  test_rtmp::TempFolder folder;
  Answerer answerer(folder.path(), {});
  ASSERT_TRUE(answerer.ready());
  VqadDiscovery discovery;
  discovery.setTargets("127.0.0.1", "");
  // A zone of 70000 goes out as its low 16 bits.
  ASSERT_EQ(discovery.send(answerer.port(), "rtmp://media.test/app", 70000, 1234), 1);
  ASSERT_EQ(answerer.finish(), 0);
  EXPECT_FALSE(discovery.best());
  const std::vector<std::string> lines = answerer.lines();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& seen = lines[0];
  EXPECT_NE(seen.find("\"op\": 1,"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"htype\": 0, \"hlen\": 0"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"cookie\": [99, 130, 83, 99]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"order\": [\"vendor_specific\", \"message-type\", \"param_req_list\", \"vendor_class_id\", "
                      "\"end\"]"),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("\"vendor_specific\": \"tag=vqadreq;timestamp=1234;zone=4464;uri=rtmp://media.test/app\""),
            std::string::npos)
      << seen;
  EXPECT_NE(seen.find("\"message-type\": 8"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"param_req_list\": [43]"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"vendor_class_id\": \"Tavox Pryle Proxy Auto-Discovery\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"length\": 345"), std::string::npos) << seen;
}

TEST(VqadDiscoveryTest, TheLowestAffinityWinsAndAnswersThatBendARuleAreIgnored) {
  test_rtmp::TempFolder folder;
  // The bent answers first: datagrams on the loopback keep their order, so
  // once the good ones are in, every other one was seen.
  Answerer answerer(folder.path(), {"op1", "type3", "no43", "cut", "good:tag=vqadresp;proxyinfo=127.0.0.1:1935;affinity=5",
                                    "short60", "good:tag=vqadresp;timestamp=1;proxyinfo=[::1]:1936;affinity=3;wait=2"});
  ASSERT_TRUE(answerer.ready());
  VqadDiscovery discovery;
  discovery.setTargets("127.0.0.1", "");
  ASSERT_EQ(discovery.send(answerer.port(), "rtmp://127.0.0.1/app", 1, 1), 1);
  ASSERT_TRUE(discovery.waitForAnswers(3, 30000));
  // Every datagram was acknowledged with one byte.
  ASSERT_EQ(answerer.finish(), 0);
  EXPECT_EQ(answerer.lines().back(), "acks 7");
  std::optional<VqadProxy> best = discovery.best();
  ASSERT_TRUE(best);
  EXPECT_EQ(best->host, "[::1]");
  EXPECT_EQ(best->port, 1936);
  EXPECT_EQ(best->affinity, 3);
  const std::vector<VqadProxy> all = discovery.answers();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].affinity, 5);
  EXPECT_EQ(all[1].affinity, 9);  // the answer with the cut vendor class
}

TEST(VqadDiscoveryTest, RunWithNoWaitTakesNoAnswer) {
  test_rtmp::TempFolder folder;
  Answerer answerer(folder.path(), {"good:tag=vqadresp;proxyinfo=127.0.0.1:1935"});
  ASSERT_TRUE(answerer.ready());
  VqadDiscovery discovery;
  discovery.setTargets("127.0.0.1", "");
  discovery.run(answerer.port(), "rtmp://127.0.0.1/app", 1, 0, 1);
  EXPECT_FALSE(discovery.best());
}

std::vector<uint8_t> answerWith(const std::string& text, uint8_t op = 2) {
  VqadMessage m;
  std::vector<uint8_t> bytes = m.serialise();
  bytes[0] = op;
  auto add = [&](uint8_t code, const std::string& data) {
    bytes.push_back(code);
    bytes.push_back(uint8_t(data.size()));
    bytes.insert(bytes.end(), data.begin(), data.end());
  };
  add(53, "\x05");
  add(60, VqadMessage::kOtherVendorClass);
  add(43, text);
  bytes.push_back(255);
  return bytes;
}

TEST(VqadDiscoveryTest, AnswerTextsGiveTheirProxyOrNone) {
  struct Row {
    const char* text;
    bool accepted;
    const char* host;
    int32_t port;
    int32_t affinity;
  } rows[] = {
      {"tag=vqadresp;proxyinfo=proxy.test:1935;affinity=-2x", true, "proxy.test", 1935, -2},
      {"tag=vqadresp;proxyinfo=proxy.test/app;affinity=4", true, "proxy.test", -1, 4},
      {"tag=vqadresp;proxyinfo=[fe80::1%eth0]:443", true, "[fe80::1%eth0]", 443, 0},
      {"tag=vqadresp;proxyinfo=proxy.test:0", false, "", 0, 0},
      {"tag=vqadresp;proxyinfo=:1935", false, "", 0, 0},
      {"tag=vqadresp;affinity=1", false, "", 0, 0},
      {"affinity=1;tag=vqadresp;proxyinfo=proxy.test:1935", false, "", 0, 0},
      {"tag=vqadreq;proxyinfo=proxy.test:1935", false, "", 0, 0},
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> bytes = answerWith(row.text);
    std::optional<VqadProxy> p = vqadAnswer(bytes.data(), bytes.size());
    ASSERT_EQ(bool(p), row.accepted) << row.text;
    if (!p) continue;
    EXPECT_EQ(p->host, row.host) << row.text;
    EXPECT_EQ(p->port, row.port) << row.text;
    EXPECT_EQ(p->affinity, row.affinity) << row.text;
  }
  // A request is no answer; neither is a datagram short of its header.
  const std::vector<uint8_t> request = answerWith("tag=vqadresp;proxyinfo=p:1", 1);
  EXPECT_FALSE(vqadAnswer(request.data(), request.size()));
  EXPECT_FALSE(vqadAnswer(request.data(), 239));
}

}  // namespace
}  // namespace qz::net
