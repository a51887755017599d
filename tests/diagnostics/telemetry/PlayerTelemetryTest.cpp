// A player whose "telemetry.cfg" names the python receiver: the stream opens
// with the session's and the player's header, every tick marks ".enter" and
// measures ".exit", frames report ".swf.frame", and the receiver's requests
// change what arrives. With no address, the player has no telemetry.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "support/PythonServer.h"
#include "support/player/TestPlayer.h"

namespace qz::tlm {
namespace {

namespace fs = std::filesystem;

// Registered under "test.done", the last entry of the request list, so its flag tells the polling
// loop that the scripted requests have got that far.
class PlayerDoneHandler final : public TelemetryCommandHandler {
 public:
  bool handleCommand(const TelemetryRequestContext&) override {
    done = true;
    return true;
  }
  bool done = false;
};

class PlayerTelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and the tests of one run in separate
    // folders. A leftover folder with the same name is removed first, so no old configuration or
    // records are read.
    dir_ = fs::temp_directory_path() / ("tlmplayer-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

std::vector<std::string> linesOf(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Returns the index of the first line at or after from that contains part, or -1 if there is none.
// Callers use -1 to prove absence and compare indices to prove order.
int firstWith(const std::vector<std::string>& lines, const std::string& part, int from = 0) {
  for (size_t i = size_t(from); i < lines.size(); ++i)
    if (lines[i].find(part) != std::string::npos) return int(i);
  return -1;
}

TEST_F(PlayerTelemetryTest, NoAddressNoTelemetry) {
  // The unnamed stream is destroyed at the end of the statement, so the file is flushed and closed
  // before startFromFolder looks at it.
  std::ofstream(dir_ / "telemetry.cfg") << "# nothing\nCPUCapture=1\n";
  test::PlayerWorld world;
  auto telemetry = PlayerTelemetry::startFromFolder(world.player(), dir_);
  EXPECT_EQ(telemetry, nullptr);
  EXPECT_EQ(world.player().telemetry(), nullptr);
}

TEST_F(PlayerTelemetryTest, PlayerSessionReachesTheReceiver) {
  fs::path out = dir_ / "records.jsonl";
  // The adjacent raw literals join into one JSON array. The first three requests carry ids that
  // the checks below look for in the replies; the last has none.
  const std::string requests =
      R"([{"method": ".metric.disable", "params": ".swf.frame", "id": 1},)"
      R"({"method": ".player.gc", "id": 2},)"
      R"({"method": ".snapshot.get", "id": 3},)"
      R"({"method": "test.done"}])";
  // Declared outside the block because the records are read only after the telemetry, the world
  // and the receiver are gone.
  std::vector<std::string> lines;
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, {out.string(), requests});
    ASSERT_GT(receiver.port(), 0);
    // Written after the receiver starts, because its port is part of the address.
    std::ofstream(dir_ / "telemetry.cfg") << "TelemetryAddress = 127.0.0.1:" << receiver.port()
                                          << "\nCPUCapture = on\nStage3DCapture = standby\nTelemetryPassword = secret\n";
    test::PlayerWorld world;
    world.player().clock = 1000;
    auto telemetry = PlayerTelemetry::startFromFolder(world.player(), dir_);
    ASSERT_NE(telemetry, nullptr);
    EXPECT_EQ(world.player().telemetry(), &telemetry->session());
    PlayerDoneHandler done;
    telemetry->session().registerCommand("test.done", &done);
    world.start();
    world.run(3, 50);  // frames before the requests
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Ends on the handler's flag, a disabled session or 60 seconds, so a lost connection cannot
    // hang the test; the assertion after the loop tells success from the other two.
    while (!done.done && telemetry->session().enabled() && std::chrono::steady_clock::now() < deadline) {
      telemetry->session().flush();
      pollfd p{telemetry->connection().descriptor(), POLLIN, 0};
      // Waits at most 100 ms for input. The result is ignored because a frame runs either way, and
      // a negative descriptor skips the wait.
      if (p.fd >= 0) ::poll(&p, 1, 100);
      world.run(1, 50);
    }
    ASSERT_TRUE(done.done);
    world.run(3, 50);  // frames after ".swf.frame" was disabled
    // The content's request for detailed metrics: a digest that is not the
    // configured password's is refused; none at all is accepted.
    const uint8_t wrong[32] = {};
    telemetry->startDetailedMetrics(wrong);
    EXPECT_FALSE(telemetry->customMetricsActive());
    telemetry->startDetailedMetrics(nullptr);
    EXPECT_TRUE(telemetry->customMetricsActive());
    // Ends telemetry while the player still exists, so the test can check that the player's
    // session pointer was cleared.
    telemetry.reset();
    EXPECT_EQ(world.player().telemetry(), nullptr);
  }
  lines = linesOf(out);
  // Fatal, because the header loop indexes the first nine lines directly.
  ASSERT_GE(lines.size(), 20u);
  const char* header[] = {".tlm.version", ".tlm.meta", ".tlm.date", ".player.version", ".player.zulversion",
                          ".player.type", ".player.debugger", ".player.global.date", ".player.instance"};
  for (size_t i = 0; i < std::size(header); ++i)
    EXPECT_NE(lines[i].find(std::string("\"name\": \"") + header[i] + "\""), std::string::npos) << i << lines[i];
  // Index 5 is ".player.type" in the header array.
  EXPECT_NE(lines[5].find(R"("value": "Zul")"), std::string::npos);
  int cpu = firstWith(lines, R"(".tlm.category.start", "value": "cpu")");
  int d3 = firstWith(lines, R"(".tlm.category.enable", "value": "3D")");
  int sampler = firstWith(lines, R"(".tlm.category.disable", "value": "sampler")");
  EXPECT_GE(cpu, 0);
  EXPECT_GT(d3, cpu);
  EXPECT_GT(sampler, d3);
  EXPECT_GE(firstWith(lines, R"(".tlm.category.unavailable", "value": "sampler")"), 0);
  int response = firstWith(lines, R"("__class__": ".response", "result": true, "error": null, "id": 1})");
  ASSERT_GE(response, 0);
  EXPECT_GE(firstWith(lines, R"("code": -2, "message": "Invalid method", "data": null}, "id": 3})"), 0);
  EXPECT_EQ(firstWith(lines, R"("id": 2})"), -1);  // ".player.gc" answers nothing
  // Frames before the filter change report ".swf.frame"; after it, none.
  int frame = firstWith(lines, R"("name": ".swf.frame")");
  ASSERT_GE(frame, 0);
  EXPECT_LT(frame, response);
  // The search starts at the response, since one from the top would find the earlier frame record.
  EXPECT_EQ(firstWith(lines, R"("name": ".swf.frame")", response), -1);
  int lastEnter = -1, lastExit = -1;
  for (int i = 0; i < int(lines.size()); ++i) {
    if (lines[i].find(R"({"__class__": ".time", "name": ".enter")") != std::string::npos) lastEnter = i;
    if (lines[i].find(R"({"__class__": ".span", "name": ".exit")") != std::string::npos) lastExit = i;
  }
  EXPECT_GT(lastEnter, response);
  EXPECT_GT(lastExit, lastEnter);  // the frame's span closes after its mark
  int refused = firstWith(lines, R"(".tlm.detailedMetrics.error", "value": "Wrong password")");
  int custom = firstWith(lines, R"(".tlm.category.start", "value": "customMetrics")");
  int started3d = firstWith(lines, R"(".tlm.category.start", "value": "3D")");
  int detailed = firstWith(lines, R"(".tlm.detailedMetrics.start", "value": true)");
  // Each index must exceed the one before. As response is at least 0, a missing record, being -1,
  // fails here as surely as a misplaced one.
  EXPECT_GT(refused, response);
  EXPECT_GT(custom, refused);
  EXPECT_GT(started3d, custom);
  EXPECT_GT(detailed, started3d);
  EXPECT_NE(lines.back().find("__closed__"), std::string::npos);
}

}  // namespace
}  // namespace qz::tlm
