#pragma once
// Test support for what only a fresh process shows, the libraries it has
// mapped: the test program started again as a child with one test selected,
// and a process's own account of its mappings.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qz::test {

inline std::string readWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

/// This process's mappings, one a line.
inline std::string processMaps() { return readWholeFile("/proc/self/maps"); }

/// The path of the first mapping whose file name holds `part`; empty when none does.
inline std::string mappedPath(const std::string& part) {
  std::istringstream lines(processMaps());
  for (std::string line; std::getline(lines, line);) {
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find(part, slash) != std::string::npos) return line.substr(slash);
  }
  return {};
}

/// The folder of `path`, with its last slash.
inline std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

/// The running program's file.
inline std::string ownProgram() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

/// Runs `command` by the shell with its output and errors in the file `out`; that output.
inline std::string runCommand(const std::string& command, const std::string& out, int* rc) {
  *rc = std::system((command + " >'" + out + "' 2>&1").c_str());
  return readWholeFile(out);
}

/// The child's one test ran in full and passed.
inline void expectChildPassed(int rc, const std::string& output) {
  EXPECT_EQ(rc, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

/// For a program linked into `runFolder` away from `module` (the module the loader looks for beside itself):
/// where the loader is in the shared runtime library beside the module, links that library into `runFolder` too
/// and sets `*prefix` to the dynamic loader told to take it from there; otherwise leaves `*prefix` empty.
inline void moveRuntimeLibrary(const std::string& module, const std::string& program, const std::string& runFolder,
                               std::string* prefix) {
  prefix->clear();
  if (folderOf(module) == folderOf(program)) return;
  const std::string library = folderOf(module) + "libqz_runtime.so";
  ASSERT_EQ(mappedPath("libqz_runtime.so"), library);
  ASSERT_EQ(link(library.c_str(), (runFolder + "/libqz_runtime.so").c_str()), 0);
  const std::string loader = mappedPath("/ld-linux");
  ASSERT_FALSE(loader.empty());
  *prefix = "'" + loader + "' --library-path '" + runFolder + "' ";
}

/// A path that holds no module of ours, and what it is.
struct NoModulePath {
  const char* what;
  std::string path;
};

/// The paths a module's loader must refuse: none, a relative one (`moduleFile`), a missing file and a file that is
/// no library (written now) in `folder`, and a library without our entry points (this process's C library).
inline void noModulePaths(const std::string& folder, const char* moduleFile, std::vector<NoModulePath>* paths) {
  std::ofstream(folder + "/text.so") << "not a library\n";
  const std::string libc = mappedPath("/libc.so");
  ASSERT_FALSE(libc.empty());
  *paths = {{"empty", ""},
            {"relative", moduleFile},
            {"missing", folder + "/none.so"},
            {"not a library", folder + "/text.so"},
            {"a library without the entry points", libc}};
}

}  // namespace qz::test
