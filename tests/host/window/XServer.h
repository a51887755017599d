#pragma once
// An X server of a window test's own, for runs without a display.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace qz::test {

// An Xvfb of the test's own. The server takes a free display number
// itself and writes it to a pipe once it accepts clients (-displayfd), so
// parallel tests never race for one and nobody waits on a clock.
struct XServer {
  XServer() = default;
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  pid_t pid = -1;
  std::string display;  ///< ":N" once started.
  /// Starts the server; false with `error` set when it cannot start.
  bool start(std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
      error = "no pipe for Xvfb";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), ::environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      pid = -1;
      error = "Xvfb is missing: scripts/setup.sh installs it (package xvfb)";
      return false;
    }
    // The number and a line break; nothing when the server ended instead.
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      error = "Xvfb did not start";
      return false;
    }
    display = ":" + number;
    return true;
  }
  ~XServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

/// True in the child process a window test runs in again (QZ_WINDOW_CHILD
/// set); in the parent, runs this test there, under an X server of its own
/// when no display is named, with `childEnv` (assignments, each followed by
/// a space) and the child's output in `dir`/child.log, records the child's
/// result and gives false.
inline bool inWindowChild(const std::string& dir, const std::string& childEnv) {
  if (std::getenv("QZ_WINDOW_CHILD")) return true;
  const char* d = std::getenv("DISPLAY");
  bool display = d && *d;
  XServer server;
  if (!display) {
    std::string error;
    if (!server.start(error)) {
      ADD_FAILURE() << error;
      return false;
    }
  }
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string cmd = (display ? std::string() : "DISPLAY=" + server.display + " ") + "QZ_WINDOW_CHILD=1 " + childEnv +
                    "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=" + t->test_suite_name() + "." +
                    t->name() + " >" + dir + "/child.log 2>&1";
  int rc = std::system(cmd.c_str());
  std::ifstream in(dir + "/child.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  const std::string out = s.str();
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << "in the window child:\n" << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  return false;
}

}  // namespace qz::test
