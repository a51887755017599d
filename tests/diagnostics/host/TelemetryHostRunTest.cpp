// The host over the sample bundle, headless, with a telemetry.cfg that names
// the python receiver: the whole session arrives, from the stream header to
// the close, with every frame's mark and span and the settings' categories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SampleContent.h"
#include "host/ios/HostMain.h"
#include "support/PythonServer.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

int countWith(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const auto& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

TEST(TelemetryHostRunTest, SampleContentSessionArrivesWhole) {
  char pattern[] = "/tmp/qztlmhost-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern, bundle = dir + "/bundle", out = dir + "/records.jsonl";
  mkdir(bundle.c_str(), 0755);
  std::string error;
  ASSERT_TRUE(content::writeSampleBundle(bundle, error)) << error;
  std::vector<std::string> lines;
  std::string log;
  {
    test::PythonServer receiver(QZ_TELEMETRY_RECEIVER, {out, "[]"});
    ASSERT_GT(receiver.port(), 0);
    std::ofstream(bundle + "/telemetry.cfg") << "TelemetryAddress=127.0.0.1:" << receiver.port()
                                             << "\nCPUCapture=on\n";
    HostMainHooks hooks;
    hooks.log = [&](const std::string& line) { log += line + "\n"; };
    hooks.out = [](const std::string&) {};
    ASSERT_EQ(hostMain({"--headless", "--frames", "12", "--seed", "7", "--data-dir", dir + "/data", bundle}, hooks),
              kExitOk)
        << log;
  }
  {
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_GE(lines.size(), 12u);
  EXPECT_NE(lines[0].find(R"("name": ".tlm.version", "value": "3,2")"), std::string::npos) << lines[0];
  EXPECT_NE(lines[3].find(R"("name": ".player.version", "value": "51,1,3,6")"), std::string::npos) << lines[3];
  EXPECT_EQ(countWith(lines, R"(".tlm.category.start", "value": "cpu")"), 1);
  EXPECT_EQ(countWith(lines, R"(".tlm.category.disable", "value": "3D")"), 1);
  EXPECT_GE(countWith(lines, R"({"__class__": ".time", "name": ".enter")"), 12);
  EXPECT_GE(countWith(lines, R"({"__class__": ".span", "name": ".exit")"), 12);
  // Frames come at the sample's rate, not at every tick.
  EXPECT_GE(countWith(lines, R"("name": ".swf.frame")"), 4);
  // The root movie's facts and the memory figures, each memory metric only when it changed.
  EXPECT_EQ(countWith(lines, R"("name": ".player.scriptplayerversion")"), 1);
  EXPECT_EQ(countWith(lines, R"("name": ".platform.capabilities", "value": "A=)"), 1);
  const int totals = countWith(lines, R"("name": ".mem.total")");
  EXPECT_GE(totals, 1);
  EXPECT_LE(totals, 12 + 1);
  EXPECT_GE(countWith(lines, R"("name": ".mem.managed")"), 1);
  EXPECT_GE(countWith(lines, R"("name": ".mem.telemetry.overhead")"), 1);
  // The renderer finds the player's session: its update passes and painted areas arrive.
  EXPECT_GE(countWith(lines, R"("name": ".rend.calc")"), 1);
  EXPECT_GE(countWith(lines, R"("name": ".rend.update", )"), 1);
  // The CPU figure needs 100 ms between two samples.
  EXPECT_LE(countWith(lines, R"("name": ".player.cpu")"), 12);
  EXPECT_EQ(countWith(lines, "__error__"), 0);
  EXPECT_NE(lines.back().find("__closed__"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace qz
