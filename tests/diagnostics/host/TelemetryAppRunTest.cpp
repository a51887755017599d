// The application headless from its built bundle, with the process's
// telemetry settings naming the python receiver (the bundle has no
// telemetry.cfg of its own): the whole session arrives, from the stream
// header and the root movie's facts to the close, with every frame's mark
// and span, the memory figures sent when they change and the CPU load.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryConfig.h"
#include "support/PythonServer.h"
#include "support/app/AppRun.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

int appRunCount(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

TEST(TelemetryAppRunTest, ApplicationSessionArrivesWhole) {
  char pattern[] = "/tmp/qztlmapp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string out = std::string(pattern) + "/records.jsonl";
  constexpr int kFrames = 90;
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, {out, "[]"});
    ASSERT_GT(receiver.port(), 0);
    tlm::TelemetryConfig& config = tlm::sharedTelemetryConfig();
    config = tlm::TelemetryConfig();
    config.address = "127.0.0.1";
    config.port = uint32_t(receiver.port());
    config.cpuCapture = 1;
    {
      AppRun app;
      ASSERT_TRUE(app.launched()) << app.log();
      app.tick(kFrames);
    }
    tlm::releaseSharedTelemetryConfig();
  }
  std::vector<std::string> lines;
  {
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::error_code ec;
  fs::remove_all(pattern, ec);
  ASSERT_GE(lines.size(), size_t(kFrames));
  EXPECT_NE(lines[0].find(R"("name": ".tlm.version", "value": "3,2")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find(R"("name": ".player.version", "value": "51,1,3,6")"), std::string::npos) << lines[3];
  EXPECT_EQ(appRunCount(lines, R"(".tlm.category.start", "value": "cpu")"), 1);
  EXPECT_EQ(appRunCount(lines, R"("name": ".player.scriptplayerversion")"), 1);
  EXPECT_EQ(appRunCount(lines, R"("name": ".platform.capabilities", "value": "A=)"), 1);
  EXPECT_GE(appRunCount(lines, R"({"__class__": ".time", "name": ".enter")"), kFrames);
  EXPECT_GE(appRunCount(lines, R"({"__class__": ".span", "name": ".exit")"), kFrames);
  // Memory: at least once, at most once a frame (each only when it changed).
  for (const char* metric : {".mem.total", ".mem.used", ".mem.managed", ".mem.managed.used", ".mem.bitmap",
                             ".mem.telemetry.overhead"}) {
    const int n = appRunCount(lines, std::string(R"("name": ")") + metric + "\"");
    EXPECT_GE(n, 1) << metric;
    EXPECT_LE(n, kFrames + 1) << metric;
  }
  EXPECT_EQ(appRunCount(lines, "__error__"), 0);
  EXPECT_NE(lines.back().find("__closed__"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace qz
