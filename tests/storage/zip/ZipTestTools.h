#pragma once
// What the zip tests share: a fresh folder per test, files in and out, and
// the outside references (python's zipfile, the zip and unzip tools) run
// as commands.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qz::storage::zip::testing {

inline std::string runCommand(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  const int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string readFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<uint8_t> readFileBytes(const std::string& path) {
  const std::string text = readFileText(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

inline void writeFileBytes(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void writeFileText(const std::string& path, const std::string& text) {
  writeFileBytes(path, text.data(), text.size());
}

/// Runs a python program (its text written to a file in `folder`) with the arguments; its standard output.
inline std::string runPython(const std::string& folder, const std::string& program, const std::string& args = "",
                             int* status = nullptr) {
  const std::string script = folder + "/program.py";
  writeFileText(script, program);
  return runCommand("cd '" + folder + "' && python3 '" + script + "' " + args + " 2>&1", status);
}

/// A fresh, empty folder named after the running test, removed at the end.
class ZipFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = ::testing::TempDir() + "zip_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str());
    ASSERT_EQ(::mkdir(root_.c_str(), 0755), 0);
  }
  void TearDown() override { (void)std::system(("chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'").c_str()); }
  std::string root_;
};

}  // namespace qz::storage::zip::testing
