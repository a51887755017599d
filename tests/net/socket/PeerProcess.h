#pragma once
// Test support: an outside peer (socat, ncat, python) run as a child on a
// loopback port. The constructor returns once the peer says on its error
// output that it listens (a handshake, no waiting on the clock); the
// destructor ends it by its process id and reaps it.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackPort.h"

namespace qz::test {

class PeerProcess {
 public:
  /// Runs `argv` (argv[0] found on PATH) and waits, at most `patienceMs`
  /// of polling its error output, for a line containing `readyMark`.
  /// Standard input is a pipe the peer may read (closed by `closeInput`).
  /// With `mergeOutput` the peer's standard output goes there too.
  PeerProcess(const std::vector<std::string>& argv, const char* readyMark, int patienceMs = 10000,
              bool mergeOutput = false) {
    int err[2], in[2];
    if (::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(err[1], 2);
      if (mergeOutput) ::dup2(err[1], 1);
      std::vector<const char*> args;
      for (const std::string& a : argv) args.push_back(a.c_str());
      args.push_back(nullptr);
      ::execvp(args[0], const_cast<char* const*>(args.data()));
      ::_exit(127);
    }
    ::close(err[1]);
    ::close(in[0]);
    input_ = in[1];
    stderr_ = err[0];
    std::string seen;
    for (;;) {
      pollfd p{stderr_, POLLIN, 0};
      if (::poll(&p, 1, patienceMs) != 1) break;
      char buffer[512];
      const ssize_t n = ::read(stderr_, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, size_t(n));
      if (seen.find(readyMark) != std::string::npos) {
        ready_ = true;
        break;
      }
    }
    log_ = seen;
  }
  ~PeerProcess() {
    closeInput();
    if (pid_ > 0) {
      // A peer that takes its SIGTERM and goes on (socat busy after a refused TLS handshake did) must not hold the
      // test for ever: after two seconds it is killed.
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::yield();
      }
    }
    if (stderr_ >= 0) ::close(stderr_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool ready() const { return ready_; }
  const std::string& log() const { return log_; }
  /// Reads on in the error output, at most `patienceMs` between pieces, until
  /// a line holds `mark` (counted from the start of the log); false when the
  /// output ends or stays silent first.
  bool waitForLine(const char* mark, int patienceMs = 10000) {
    while (log_.find(mark) == std::string::npos) {
      pollfd p{stderr_, POLLIN, 0};
      if (stderr_ < 0 || ::poll(&p, 1, patienceMs) != 1) return false;
      char buffer[512];
      const ssize_t n = ::read(stderr_, buffer, sizeof buffer);
      if (n <= 0) return false;
      log_.append(buffer, size_t(n));
    }
    return true;
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  /// Waits for the peer to end by itself, at most `seconds` (a peer left waiting by a failed test would hold the
  /// test for ever); its exit status, -1 when it did not end (it is killed then).
  int waitExit(int seconds = 60) {
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t got = 0;
    for (int waited = 0; (got = ::waitpid(pid_, &status, WNOHANG)) == 0 && waited < seconds * 100; ++waited) {
      pollfd none{-1, 0, 0};
      ::poll(&none, 0, 10);
    }
    if (got != pid_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int stderr_ = -1;
  bool ready_ = false;
  std::string log_;
};

/// socat listening on 127.0.0.1:`port` with `address2` as the other side
/// (EXEC:cat echoes, ...), one child per connection.
inline std::vector<std::string> socatListener(uint16_t port, const std::string& address2, bool fork = true) {
  return {"socat", "-d", "-d",
          "TCP4-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr" + (fork ? ",fork" : ""), address2};
}

}  // namespace qz::test
