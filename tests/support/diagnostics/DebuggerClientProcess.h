#pragma once
// Test support: the python debugger client as a child process whose
// standard output the test reads line by line.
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
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<const char*> argv = {"python3", script};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      ::execvp("python3", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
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
