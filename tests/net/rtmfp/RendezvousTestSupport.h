#pragma once
// The rendezvous server (rendezvous_server.cpp) run as a child process for a
// test: its port and peer ID read from its first lines, its later lines
// ("connected HEX ADDRESS", "introduced HEX ADDRESS", "closed HEX", ...)
// waited for with a generous deadline. It ends when its standard input
// closes, which this object does when it goes (or on `stop`).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qz::net::rtmfp::test {

class RendezvousServerProcess {
 public:
  /// Runs the server binary with `args`; port() is 0 when it did not start.
  RendezvousServerProcess(const char* binary, const std::vector<std::string>& args = {}) {
    int in[2], out[2];
    // Close-on-exec: another child of this test (a peer process) must not hold the server's input open.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      std::vector<const char*> argv = {binary};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execv(binary, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    std::string line;
    if (waitFor("port ", &line)) port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
    if (waitFor("peer ", &line)) peerId_ = line.substr(5);
  }
  ~RendezvousServerProcess() { stop(); }
  RendezvousServerProcess(const RendezvousServerProcess&) = delete;
  RendezvousServerProcess& operator=(const RendezvousServerProcess&) = delete;

  uint16_t port() const { return port_; }
  /// The server's own peer ID, 64 hexadecimal digits.
  const std::string& peerId() const { return peerId_; }

  /// A command line on the server's standard input ("drop HEX").
  void writeLine(const std::string& line) const {
    const std::string l = line + "\n";
    if (stdin_ >= 0) (void)!write(stdin_, l.data(), l.size());
  }

  /// Waits for the next line beginning with `prefix` that was not taken
  /// before (earlier lines kept count), at most `deadlineMs`.
  bool waitFor(const std::string& prefix, std::string* found = nullptr, int deadlineMs = 30000) {
    const int64_t until = nowMs() + deadlineMs;
    for (;;) {
      for (size_t i = 0; i < lines_.size(); ++i) {
        if (taken_[i] || lines_[i].compare(0, prefix.size(), prefix) != 0) continue;
        taken_[i] = true;
        if (found) *found = lines_[i];
        return true;
      }
      const int64_t left = until - nowMs();
      if (!readMore(left > 0 ? static_cast<int>(left) : 0)) return false;
    }
  }
  /// Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }

  /// Ends the server by SIGTERM (or by closing its input) and waits for it;
  /// its exit status, or -1.
  int stop(bool bySignal = false) {
    if (pid_ <= 0) return -1;
    if (bySignal) kill(pid_, SIGTERM);
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    // What it says while closing ("bye") is read on.
    while (readMore(20000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (stdout_ >= 0) close(stdout_);
    stdout_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static int64_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
  }
  /// Reads what is there within the wait; false at the end of the output or
  /// when nothing came.
  bool readMore(int waitMs) {
    if (stdout_ < 0) return false;
    pollfd in = {stdout_, POLLIN, 0};
    if (poll(&in, 1, waitMs) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) return false;
    partial_.append(buffer, static_cast<size_t>(n));
    for (size_t at; (at = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, at));
      taken_.push_back(false);
      partial_.erase(0, at + 1);
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  uint16_t port_ = 0;
  std::string peerId_;
  std::string partial_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
};

}  // namespace qz::net::rtmfp::test
