// A worker started by script gets a telemetry session of its own: its player
// opens a second stream to its root's receiver, whose header names the root's
// instance, and the stream ends when the worker does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "diagnostics/telemetry/PlayerTelemetry.h"
#include "player/workers/WorkerWorld.h"
#include "support/PythonServer.h"

namespace qz::tlm {
namespace {

namespace fs = std::filesystem;
using test::WorkerScript;

// Runs a root player and one worker against a single receiver process, then reads the receiver's
// record file and compares the two streams. The instance numbers seen inside the players are kept
// in locals, and the streams must report the same ones. The fixture supplies a folder for each
// test, which holds both the configuration and the records. The file is read only after the root's
// telemetry and the receiver are gone.
class WorkerTelemetryTest : public test::WorkerWorld {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("tlmworker-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    test::WorkerWorld::SetUp();
  }
  void TearDown() override {
    test::WorkerWorld::TearDown();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// One stream as the receiver tagged it.
struct WorkerStream {
  std::vector<std::string> lines;
  std::map<std::string, std::string> values;  ///< first value of each ".value" name
  bool closed = false;
};

std::map<int, WorkerStream> streamsOf(const fs::path& p) {
  std::map<int, WorkerStream> streams;
  std::ifstream in(p);
  const std::regex conn(R"("__conn__": (\d+))");
  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the "re" delimiter. A string value is captured with its quotes, a number bare,
  // so instance numbers compare directly with std::to_string.
  const std::regex value(R"re("__class__": "\.value", "name": "([^"]+)", "value": ("[^"]*"|[^,}]+))re");
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (!std::regex_search(l, m, conn)) continue;
    WorkerStream& s = streams[std::stoi(m[1])];
    s.lines.push_back(l);
    if (l.find("\"__closed__\": true") != std::string::npos) s.closed = true;
    // emplace leaves an existing entry alone, so a value sent again later does not replace the
    // first.
    if (std::regex_search(l, m, value)) s.values.emplace(m[1], m[2]);
  }
  return streams;
}

TEST_F(WorkerTelemetryTest, AWorkersPlayerStreamsASessionOfItsOwnNamingItsRoot) {
  const fs::path out = dir_ / "records.jsonl";
  int32_t rootInstance = -1;
  // Both atomics are written by the worker's body while the test waits in pumpUntil.
  std::atomic<int32_t> workerInstance{-1};
  std::atomic<bool> workerSessionOn{false};
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, {out.string(), "[]", "--connections", "2"});
    ASSERT_GT(receiver.port(), 0);
    // The file must exist before startFromFolder reads the folder, and the port is known only once
    // the receiver runs.
    std::ofstream(dir_ / "telemetry.cfg") << "TelemetryAddress = 127.0.0.1:" << receiver.port() << "\n";
    auto telemetry = PlayerTelemetry::startFromFolder(world->player(), dir_);
    ASSERT_NE(telemetry, nullptr);
    rootInstance = telemetry->instance();
    host.body = [&](WorkerScript& w) {
      Player* worker = w.core->player();
      PlayerTelemetry* own = PlayerTelemetry::of(*worker);
      // Without telemetry the locals keep -1 and false, and the checks after the run fail.
      if (!own) return;
      workerInstance = own->instance();
      workerSessionOn = own->session().enabled() && worker->telemetry() == &own->session();
    };
    run([&](WorkerScript& s) {
      ScriptValue worker = createWorker();
      ScriptValue events = s.recorder();
      s.listen(worker, "workerState", events);
      s.call(worker, "start");
      ASSERT_TRUE(pumpUntil([&] { return host.bodiesDone.load() == 1; }));
      EXPECT_TRUE(valueToBoolean(s.call(worker, "terminate")));
      ASSERT_TRUE(pumpUntil([&] { return state(worker) == "terminated"; }));
    });
    // The worker's end ended its session, before its player went.
    EXPECT_EQ(PlayerTelemetry::of(world->player()), telemetry.get());
    // Ends the root's stream while the receiver is still there to record its close.
    telemetry.reset();
  }
  EXPECT_TRUE(workerSessionOn);
  ASSERT_GE(workerInstance.load(), 0);
  EXPECT_NE(workerInstance.load(), rootInstance);
  std::map<int, WorkerStream> streams = streamsOf(out);
  ASSERT_EQ(streams.size(), 2u);
  const WorkerStream* root = nullptr;
  const WorkerStream* worker = nullptr;
  // Only a worker's header has ".player.root", so its presence tells the streams apart whatever
  // order they connected in. If both or neither had it, one pointer would stay null and the
  // asserts below would stop the test.
  for (const auto& [index, stream] : streams) (stream.values.count(".player.root") ? worker : root) = &stream;
  ASSERT_NE(root, nullptr);
  ASSERT_NE(worker, nullptr);
  for (const WorkerStream* s : {root, worker}) {
    ASSERT_FALSE(s->lines.empty());
    EXPECT_NE(s->lines.front().find(R"("name": ".tlm.version", "value": "3,2")"), std::string::npos) << s->lines.front();
    EXPECT_TRUE(s->closed);
    EXPECT_EQ(s->values.count(".player.version"), 1u);
  }
  EXPECT_EQ(worker->values.at(".player.root"), std::to_string(rootInstance));
  EXPECT_EQ(worker->values.at(".player.instance"), std::to_string(workerInstance.load()));
  EXPECT_EQ(root->values.at(".player.instance"), std::to_string(rootInstance));
  EXPECT_EQ(root->values.count(".player.root"), 0u);
}

}  // namespace
}  // namespace qz::tlm
