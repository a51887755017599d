// Group overlays in processes of their own (group_peer.cpp), on the hosts'
// clocks over UDP on 127.0.0.1: five members that each know only the first
// connect to it; a post reaches every member once, a routed
// message its target, wanted objects every member that wants them, and the
// others go on posting when one is killed with SIGKILL. Every wait is for a
// line the peers print, with a generous deadline.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class PeerProcess {
 public:
  explicit PeerProcess(const std::string& name) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(QZ_GROUP_PEER, QZ_GROUP_PEER, name.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~PeerProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (stdout_ >= 0) close(stdout_);
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  void send(const std::string& line) {
    if (pid_ > 0) (void)!write(stdin_, (line + "\n").data(), line.size() + 1);
  }
  void kill9() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
      ended = true;
    }
  }
  int fd() const { return stdout_; }
  /// Reads what is there; false at the end of the output.
  bool readSome() {
    char buffer[65536];
    ssize_t n = read(stdout_, buffer, sizeof buffer);
    if (n <= 0) return false;
    pending_.append(buffer, size_t(n));
    size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      lines.push_back(pending_.substr(0, end));
      pending_.erase(0, end + 1);
    }
    return true;
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
  }
  /// The last "neighbors N" line's N.
  int neighbors() const {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->rfind("neighbors ", 0) == 0) return std::stoi(it->substr(10));
    return 0;
  }

  std::vector<std::string> lines;
  std::string peerId, port, ring;
  bool ended = false;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string pending_;
};

std::string hexOf(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

class GroupProcesses : public ::testing::Test {
 protected:
  /// Reads the peers' output until `done` holds; false after 120 s without it.
  bool waitFor(const std::function<bool()>& done) {
    for (int rounds = 0; rounds < 100000; ++rounds) {
      if (done()) return true;
      std::vector<pollfd> fds;
      std::vector<PeerProcess*> open;
      for (auto& p : peers) {
        if (p->ended) continue;
        fds.push_back({p->fd(), POLLIN, 0});
        open.push_back(p.get());
      }
      if (fds.empty() || ::poll(fds.data(), fds.size(), 120000) <= 0) return false;
      for (size_t i = 0; i < open.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) && !open[i]->readSome()) open[i]->ended = true;
      }
    }
    return false;
  }

  std::vector<std::unique_ptr<PeerProcess>> peers;
};

TEST_F(GroupProcesses, FiveMembersPostRouteAndReplicate) {
  const size_t n = 5;
  // The holder of the objects starts last, so that its overlay manager's
  // first pass (1 s after it starts) finds the others connected and wanting.
  auto readyAll = [&] {
    return waitFor([&] {
      for (auto& p : peers)
        if (p->lines.empty()) return false;
      return true;
    });
  };
  for (size_t i = 1; i < n; ++i) peers.push_back(std::make_unique<PeerProcess>("member" + std::to_string(i) + ".test"));
  ASSERT_TRUE(readyAll());
  for (size_t i = 1; i < n; ++i) peers[i - 1]->send("want 0 7");
  peers.insert(peers.begin(), std::make_unique<PeerProcess>("member0.test"));
  ASSERT_TRUE(readyAll());
  for (auto& p : peers) {
    std::istringstream ready(p->lines[0]);
    std::string word;
    ready >> word >> p->peerId >> p->port >> p->ring;
    ASSERT_EQ(word, "ready");
  }
  peers[0]->send("have 0 7");
  for (size_t i = 1; i < n; ++i) peers[i]->send("member " + peers[0]->peerId + " " + peers[0]->port);
  // Connected to the first at least (the others they meet at the first
  // topology pass, 15 s on).
  ASSERT_TRUE(waitFor([&] {
    for (auto& p : peers)
      if (p->neighbors() < 1) return false;
    return peers[0]->neighbors() == int(n - 1);
  }));
  std::string post = hexOf("a post from member 2");
  std::string longPost = hexOf(std::string(200, 'L'));
  auto postedAt = std::chrono::steady_clock::now();
  peers[2]->send("post " + post);
  peers[4]->send("post " + longPost);
  std::string routed = hexOf("to member 3");
  peers[0]->send("route " + peers[3]->ring + " " + routed);
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = 0; i < n; ++i) {
      if (i != 2 && peers[i]->count("post " + post) < 1) return false;
      if (i != 4 && peers[i]->count("post " + longPost) < 1) return false;
    }
    return true;
  }));
  auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - postedAt);
  std::printf("[ figure   ] a short and a long post reached the four other members of five processes in %lld ms\n",
              static_cast<long long>(latency.count()));
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = 1; i < n; ++i) {
      for (int k = 0; k < 8; ++k)
        if (peers[i]->count("object " + std::to_string(k) + " " + hexOf("object-" + std::to_string(k))) < 1)
          return false;
    }
    return peers[3]->count("routed " + routed) == 1;
  }));
  // A last post that everyone hears after the others: nothing came twice.
  std::string last = hexOf("the last post");
  peers[0]->send("post " + last);
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = 1; i < n; ++i)
      if (peers[i]->count("post " + last) < 1) return false;
    return true;
  }));
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(peers[i]->count("post " + post), i == 2 ? 0 : 1) << i;
    EXPECT_EQ(peers[i]->count("post " + longPost), i == 4 ? 0 : 1) << i;
    int objects = 0;
    for (const std::string& l : peers[i]->lines) objects += l.rfind("object ", 0) == 0;
    EXPECT_EQ(objects, i == 0 ? 0 : 8) << i;
  }
  // One killed without a word goes; the others carry on posting.
  peers[4]->kill9();
  std::string after = hexOf("after the kill");
  peers[1]->send("post " + after);
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = 0; i + 1 < n; ++i)
      if (i != 1 && peers[i]->count("post " + after) < 1) return false;
    return true;
  }));
  for (auto& p : peers) p->send("quit");
}

}  // namespace
