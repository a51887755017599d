// The telemetry configuration: file lines, boolean words, addresses, and
// which source wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "diagnostics/telemetry/TelemetryConfig.h"

namespace qz::tlm {
namespace {

namespace fs = std::filesystem;

class TelemetryConfigFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tlmcfg-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    releaseSharedTelemetryConfig();
  }
  void put(const char* name, const std::string& text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  fs::path dir_;
};

TEST_F(TelemetryConfigFolder, FileLinesSetTheirKeys) {
  put("telemetry.cfg",
      "# comment\n"
      "telemetryaddress = 10.1.2.3\r\n"
      "  SamplerEnabled=on\n"
      "SamplerEnabled = TRUE\n"
      "CPUCapture    yes   \n"
      "Stage3DCapture=standby\n"
      "DisplayObjectCapture=standby\n"
      "TelemetryPassword = a b:c \n"
      "GCAllocationTracesThreshold = 5\n"
      "ScriptObjectAllocationTraces=1");
  TelemetryConfig c;
  readTelemetryFile(c, dir_);
  EXPECT_EQ(c.address, "10.1.2.3");
  EXPECT_EQ(c.port, 7934u);
  EXPECT_EQ(c.sampler, 0);  // TRUE is not a boolean word; the indented "on" line is not read
  EXPECT_EQ(c.cpuCapture, 1);
  EXPECT_EQ(c.stage3DCapture, 1);
  EXPECT_EQ(c.displayObjectCapture, 0);
  EXPECT_EQ(c.password, "a b:c");
  EXPECT_EQ(c.gcAllocationTracesThreshold, 1024u);  // not a file key
  EXPECT_EQ(c.scriptObjectAllocationTraces, 1);
}

TEST(TelemetryConfigTest, AddressValues) {
  struct Row {
    const char* value;
    const char* host;
    uint32_t port;
  };
  const Row rows[] = {
      {"example.test", "example.test", 7000}, {"h:8000", "h", 8000},  {"h:1:2", "old", 7000},
      {":8000", "old", 7000},                 {"h:0", "old", 7000},    {"h:70000", "old", 7000},
      {"h:65535x", "h", 65535},               {"h:99999999999", "old", 7000},
  };
  for (const Row& r : rows) {
    TelemetryConfig c;
    c.address = "old";
    c.port = 7000;
    applySetting(c, "TelemetryAddress", r.value);
    EXPECT_EQ(c.address, r.host) << r.value;
    EXPECT_EQ(c.port, r.port) << r.value;
  }
  TelemetryConfig c;
  applySetting(c, "GCAllocationTracesThreshold", "4096");
  applySetting(c, "SamplerEnabled", "standby");
  applySetting(c, nullptr, "x");
  applySetting(c, "Unknown", "x");
  EXPECT_EQ(c.gcAllocationTracesThreshold, 4096u);
  EXPECT_EQ(c.sampler, 1);
}

TEST_F(TelemetryConfigFolder, AnEmptyHiddenFileHidesTheOthers) {
  sharedTelemetryConfig().address = "from-pasteboard";
  put("telemetry.cfg", "TelemetryAddress=visible\n");
  put(".telemetry.cfg", "");
  TelemetryConfig c;
  readTelemetryFile(c, dir_);
  EXPECT_FALSE(c.hasAddress());
  fs::remove(dir_ / ".telemetry.cfg");
  TelemetryConfig d;
  readTelemetryFile(d, dir_);
  EXPECT_EQ(d.address, "visible");
  fs::remove(dir_ / "telemetry.cfg");
  TelemetryConfig e;
  readTelemetryFile(e, dir_);
  EXPECT_EQ(e.address, "from-pasteboard");
}

}  // namespace
}  // namespace qz::tlm
