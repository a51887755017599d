#pragma once
// An X server of a window test's own, for runs without a display.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace qz::test
