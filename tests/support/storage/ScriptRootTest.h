#pragma once
// Storage script tests: the output of a shell command (python, sqlite3 and
// the like read and write the test's files), and a test player whose
// application folders live in a fresh temporary root named after the test.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "display/events/ApiPlayerTest.h"
#include "player/Player.h"

namespace qz::test {

/// Everything `command` wrote to its standard output.
inline std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

/// The output of `command`, without its last line breaks.
inline std::string shellText(const std::string& command) {
  std::string out = shell(command);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

/// An ApiMessagesTest whose data root is "<root>/data" and whose application folders are "<root>/bundle" and
/// "<root>/data", under a root made empty for each test and removed after it.
class ScriptRootTest : public ApiMessagesTest {
 protected:
  explicit ScriptRootTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    root_ = ::testing::TempDir() + prefix_ + "_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + root_ + "' && mkdir -p '" + root_ + "'").c_str());
    world.globals.dataRoot = root_ + "/data";
    ApiMessagesTest::SetUp();
    world.player().setApplicationFolders(root_ + "/bundle", root_ + "/data");
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    world.globals.dataRoot.clear();
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  std::string root_;

 private:
  std::string prefix_;
};

}  // namespace qz::test
