// A session over TCP to the python receiver (its AMF3 decoder written from
// the format, tables kept across values): records, nested spans, the
// category filter and requests answered, also when the requests arrive one
// byte at a time.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryConnection.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"
#include "support/PythonServer.h"

namespace qz::tlm {
namespace {

namespace fs = std::filesystem;

// Marks the end of the receiver's requests.
class DoneHandler final : public TelemetryCommandHandler {
 public:
  bool handleCommand(const TelemetryRequestContext&) override {
    done = true;
    return true;
  }
  bool done = false;
};

std::vector<std::string> readLines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

bool has(const std::string& line, const std::string& part) { return line.find(part) != std::string::npos; }

// The index of the first line with every part, or -1.
int find(const std::vector<std::string>& lines, std::initializer_list<std::string> parts) {
  for (size_t i = 0; i < lines.size(); ++i) {
    bool all = true;
    for (const auto& p : parts) all = all && has(lines[i], p);
    if (all) return int(i);
  }
  return -1;
}

class TelemetryReceiverTest : public ::testing::TestWithParam<bool> {};

TEST_P(TelemetryReceiverTest, SessionReachesTheReceiverAndAnswersItsRequests) {
  fs::path out = fs::temp_directory_path() / ("tlmrecv-" + std::to_string(getpid()) + (GetParam() ? "-split" : ""));
  const std::string requests =
      R"([{"method": ".metric.disable", "params": ".test.filtered", "id": 7},)"
      R"({"method": ".metric.isEnabled", "params": [".test.filtered.x"], "id": 1},)"
      R"({"method": ".bufferLength.set", "params": 100, "id": 2},)"
      R"({"method": ".bufferLength.get", "id": 8},)"
      R"({"method": ".bufferLength.set", "params": 100.5, "id": 3},)"
      R"({"method": ".bufferLength.set", "params": 4000000, "id": 10},)"
      R"({"method": ".bufferLength.get", "id": 11},)"
      R"({"method": ".nothing", "id": 6},)"
      R"({"method": ".nothing"},)"
      // An array and a vector that hold themselves (written as references to themselves).
      R"({"method": ".metric.isEnabled", "params": [".test.filtered.x", "__self__"], "id": 12},)"
      R"({"method": ".metric.isEnabled", "params": {"__vector__": ["__self__", 1]}, "id": 13},)"
      R"({"method": "test.done"}])";
  std::vector<std::string> args = {out.string(), requests};
  if (GetParam()) args.push_back("--split");
  std::vector<std::string> lines;
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, args);
    ASSERT_GT(receiver.port(), 0);
    TelemetryConnection connection("127.0.0.1", uint32_t(receiver.port()));
    TelemetrySession session(connection);
    DoneHandler done;
    ASSERT_TRUE(session.registerCommand("test.done", &done));
    EXPECT_FALSE(session.registerCommand("test.done", &done));
    session.setEnabled(true);
    ASSERT_TRUE(session.enabled());
    {
      qz::TelemetrySpan outer(".test.outer", &session, true);
      qz::TelemetrySpan inner(".test.inner", &session, true);
      session.sendUInt(".test.count", 3);
      session.sendString(".test.text", "h\xC3\xA9llo");
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done.done && session.enabled() && std::chrono::steady_clock::now() < deadline) {
      session.flush();
      pollfd p{connection.descriptor(), POLLIN, 0};
      if (p.fd >= 0) ::poll(&p, 1, 100);
      connection.service();
      session.tick();
    }
    ASSERT_TRUE(done.done);
    session.sendSpan(".test.filtered.x", uint64_t(0), true, false);
    session.sendSpan(".test.filteredness", uint64_t(0), true, false);
    session.setEnabled(false);
  }
  lines = readLines(out);
  fs::remove(out);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_TRUE(has(lines[0], R"("__class__": ".value", "name": ".tlm.version", "value": "3,2")")) << lines[0];
  EXPECT_TRUE(has(lines[1], R"("name": ".tlm.meta", "value": 0.0)")) << lines[1];
  EXPECT_TRUE(has(lines[2], R"("name": ".tlm.date")")) << lines[2];
  int inner = find(lines, {R"("__class__": ".span")", R"(".test.inner")"});
  int outer = find(lines, {R"("__class__": ".span")", R"(".test.outer")"});
  ASSERT_GE(inner, 0);
  ASSERT_GT(outer, inner);  // the inner span closes first
  EXPECT_GE(find(lines, {R"(".test.count", "value": 3)"}), 0);
  EXPECT_GE(find(lines, {R"(".test.text", "value": "h\u00e9llo")"}), 0);
  struct Row {
    const char* id;
    const char* result;
    const char* error;
  };
  for (Row r : {Row{"7", "true", "null"}, Row{"1", "false", "null"}, Row{"2", "true", "null"},
                Row{"8", "256", "null"}, Row{"10", "true", "null"}, Row{"11", "1048576", "null"},
                Row{"12", "false", "null"}}) {
    EXPECT_GE(find(lines, {R"("__class__": ".response", "result": )" + std::string(r.result) + ", \"error\": " +
                               r.error + ", \"id\": " + r.id + "}"}),
              0)
        << r.id;
  }
  EXPECT_GE(find(lines, {R"("result": null, "error": {"__class__": ".error", "code": -3, "message": "Invalid parameters", "data": null}, "id": 3})"}), 0);
  EXPECT_GE(find(lines, {R"("code": -2, "message": "Invalid method", "data": null}, "id": 6})"}), 0);
  // The vector is one parameter, not a name.
  EXPECT_GE(find(lines, {R"("code": -3, "message": "Invalid parameters", "data": null}, "id": 13})"}), 0);
  int responses = 0;
  for (const auto& l : lines) responses += has(l, R"("__class__": ".response")");
  EXPECT_EQ(responses, 10);
  EXPECT_EQ(find(lines, {R"(".test.filtered.x")"}), -1);
  EXPECT_GE(find(lines, {R"(".test.filteredness")"}), 0);
  EXPECT_TRUE(has(lines.back(), "__closed__")) << lines.back();
  EXPECT_EQ(find(lines, {"__error__"}), -1);
}

TEST(TelemetryReceiverCloseTest, SessionClosedBeforeItsConnectCompletedStillArrives) {
  fs::path out = fs::temp_directory_path() / ("tlmrecv-early-" + std::to_string(getpid()));
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, {out.string(), "[]"});
    ASSERT_GT(receiver.port(), 0);
    TelemetryConnection connection("127.0.0.1", uint32_t(receiver.port()));
    TelemetrySession session(connection);
    session.setEnabled(true);
    ASSERT_TRUE(connection.isConnecting());  // never serviced: the connect is still going on
    session.sendString(".test.last", "x");
    session.setEnabled(false);
  }
  std::vector<std::string> lines = readLines(out);
  fs::remove(out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(has(lines[0], R"(".tlm.version")"));
  EXPECT_TRUE(has(lines[3], R"(".test.last", "value": "x")"));
  EXPECT_TRUE(has(lines[4], "__closed__"));
}

INSTANTIATE_TEST_SUITE_P(Pieces, TelemetryReceiverTest, ::testing::Values(false, true));

}  // namespace
}  // namespace qz::tlm
