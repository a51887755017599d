// The plain HTTP transport against the python server of this folder: a
// streamed multipart upload read back by python's email package, the
// synchronous post and read road, and a read that gives up after 10 s
// without data (on a test clock).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "net/http/HttpFixture.h"
#include "net/http/HttpTransport.h"
#include "net/http/MultipartUpload.h"

namespace qz::net {
namespace {

std::vector<std::string> transportReference(const std::string& args) {
  std::vector<std::string> lines;
  if (FILE* p = popen((std::string("python3 ") + QZ_MULTIPART_REFERENCE + " " + args).c_str(), "r")) {
    std::string line;
    for (int c; (c = fgetc(p)) != EOF;) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += char(c);
      }
    }
    pclose(p);
  }
  return lines;
}

std::string transportHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out.empty() ? "-" : out;
}

bool waitForStatus(HttpTransport& t) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (t.status() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(HttpTransportTest, AStreamedUploadArrivesAsTheMultipartBodyPythonReads) {
  test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  MultipartUpload upload;
  upload.boundary = makeMultipartBoundary(4242);
  upload.fileName = "star.png";
  upload.variables = "level=3&name=Mia";
  std::string file(30000, '\0');
  for (size_t i = 0; i < file.size(); ++i) file[i] = char(i * 13);
  std::string prefix = multipartPrefix(upload), suffix = multipartSuffix(upload);
  HttpTransport t;
  ASSERT_TRUE(t.setServer("127.0.0.1", server.port(), false));
  std::string headerText = multipartHeaderText(upload, "\r\nX-Upload: 1");
  ASSERT_TRUE(t.prepareRequest("/echo", headerText, prefix.size() + file.size() + suffix.size(), "POST"));
  t.appendBody(reinterpret_cast<const uint8_t*>(prefix.data()), prefix.size());
  t.appendBody(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  t.appendBody(reinterpret_cast<const uint8_t*>(suffix.data()), suffix.size());
  ASSERT_EQ(t.startStreamed(), 0);
  ASSERT_TRUE(waitForStatus(t));
  EXPECT_EQ(t.status(), 200);
  EXPECT_EQ(t.bytesWritten(), int64_t(prefix.size() + file.size() + suffix.size()));
  // The echo: request line, the headers as the server parsed them, a blank line, the body.
  const std::string& echo = t.responseBody();
  size_t split = echo.find("\n\n");
  ASSERT_NE(split, std::string::npos);
  std::string head = echo.substr(0, split), body = echo.substr(split + 2);
  for (const char* line : {"POST /echo HTTP/1.1", "Connection: Close", "Accept-Types: text/*", "x-pryle-version: 51,1,3,6",
                           "X-Upload: 1"})
    EXPECT_NE(head.find(line), std::string::npos) << line << "\n" << head;
  EXPECT_NE(head.find("Content-Length: " + std::to_string(body.size())), std::string::npos);
  std::string path = ::testing::TempDir() + "/transport_upload.bin";
  std::ofstream(path, std::ios::binary) << body;
  auto parts = transportReference("multipart 'multipart/form-data; boundary=" + upload.boundary + "' " + path);
  EXPECT_EQ(parts, (std::vector<std::string>{"Filename - " + transportHex("star.png"), "level - " + transportHex("3"),
                                             "name - " + transportHex("Mia"),
                                             "Filedata star.png " + transportHex(file),
                                             "Upload - " + transportHex("Submit Query")}));
  // An error status is the answer, not a transport failure.
  ASSERT_TRUE(t.prepareRequest("/status/500", "text/plain", 0, "POST"));
  ASSERT_EQ(t.startStreamed(), 0);
  ASSERT_TRUE(waitForStatus(t));
  EXPECT_EQ(t.status(), 500);
}

int64_t gTransportClock = 0;
int64_t transportTestClock() { return gTransportClock += 6000; }

TEST(HttpTransportTest, PostThenReadToTheEndAndGiveUpOnSilence) {
  test::FixtureServer server;
  ASSERT_GT(server.port(), 0);
  HttpTransport t;
  const uint8_t body[] = "ping";
  ASSERT_TRUE(t.post("127.0.0.1", "/bytes?n=200000", server.port(), body, 4, false, "application/x-fcs"));
  std::string got;
  uint8_t buf[4096];
  for (int32_t n; (n = t.read(buf, sizeof buf)) > 0;) got.append(reinterpret_cast<char*>(buf), size_t(n));
  ASSERT_EQ(got.size(), 200000u);
  EXPECT_EQ(uint8_t(got[1000]), 1000 % 251);
  EXPECT_EQ(t.read(buf, sizeof buf), -1);
  // A response that stops sending: after 10 s of the clock the read gives up and drops the exchange.
  ASSERT_TRUE(t.post("127.0.0.1", "/stall", server.port(), body, 4, false, nullptr));
  t.clock = &transportTestClock;
  EXPECT_EQ(t.read(buf, sizeof buf), -1);
  EXPECT_EQ(t.read(buf, sizeof buf), -1);
  // A refused connection fails the post.
  HttpTransport refused;
  EXPECT_FALSE(refused.post("127.0.0.1", "/", 1, body, 4, false, nullptr));
}

// A server that takes the connection and never answers: once the idle limit
// has passed on the transport's clock the post fails and a streamed
// exchange reports -1, where both waited for ever.
TEST(HttpTransportTest, ASilentServerFailsTheExchangeOnceNothingMovedForTheIdleLimit) {
  test::SilentServer silent;
  ASSERT_GT(silent.port(), 0);
  const uint8_t body[] = "ping";
  HttpTransport post;
  post.clock = &transportTestClock;
  EXPECT_FALSE(post.post("127.0.0.1", "/idle", silent.port(), body, 4, false, nullptr));
  HttpTransport streamed;
  streamed.clock = &transportTestClock;
  ASSERT_TRUE(streamed.setServer("127.0.0.1", silent.port(), false));
  ASSERT_TRUE(streamed.prepareRequest("/idle", "text/plain", 4, "POST"));
  ASSERT_TRUE(streamed.appendBody(body, 4));
  ASSERT_EQ(streamed.startStreamed(), 0);
  int polls = 0;
  while (streamed.status() == 0 && polls < 1000) ++polls;
  EXPECT_EQ(streamed.status(), -1);
  EXPECT_LE(polls, 11) << "steps of 6 s of the clock, the limit a minute";
}

}  // namespace
}  // namespace qz::net
