#pragma once
// Test support: the python debugger client as a child process whose
// standard output the test reads line by line.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qz::test {

// A generous deadline: a loaded machine is slow, never this slow.
constexpr uint32_t kDebuggerDeadlineMs = 60000;

class DebuggerClientProcess {
 public:
  /// Runs `python3 script args...` with its standard output piped to us.
  DebuggerClientProcess(const char* script, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    // Spawned, not forked by hand: a child forked from this many-threaded
    // process may find the allocator's lock held by a thread that is not
    // there, and hang before it runs python.
    std::vector<const char*> argv = {"python3", script};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    ::posix_spawn_file_actions_addclose(&actions, out[0]);
    ::posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv.data()), environ) != 0) {
      pid = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    pid_ = pid;
    ::close(out[1]);
    out_ = ::fdopen(out[0], "r");
  }
  ~DebuggerClientProcess() { (void)wait(); }
  DebuggerClientProcess(const DebuggerClientProcess&) = delete;
  DebuggerClientProcess& operator=(const DebuggerClientProcess&) = delete;

  /// The next line without its newline; empty at the end.
  std::string line() {
    char buf[8192];
    if (!out_ || !std::fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  /// Every line up to the end of the output.
  std::vector<std::string> lines() {
    std::vector<std::string> all;
    for (;;) {
      if (!out_) break;
      char buf[8192];
      if (!std::fgets(buf, sizeof buf, out_)) break;
      std::string s(buf);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      all.push_back(s);
    }
    return all;
  }
  /// Waits for the process; its wait status.
  int wait() {
    if (out_) std::fclose(out_);
    out_ = nullptr;
    if (pid_ > 0) ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  /// Without waiting: whether the process has ended (its status is kept
  /// for wait; its output stays readable).
  bool finished() {
    if (pid_ <= 0) return true;
    if (::waitpid(pid_, &status_, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace qz::test
