// Two runtime processes on one machine: this test program started a second
// time as a peer (its disabled test, driven by lines on its standard input
// and answering on descriptor 3), each with a player of its own, calling
// each other's LocalConnection objects through the shared block.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "display/events/ApiPlayerTest.h"
#include "net/local/LocalConnectionWorld.h"

namespace qz::test {
namespace {

class LocalConnectionProcessTest : public ApiMessagesTest {
 protected:
  void SetUp() override {
    const char* given = std::getenv("QZ_LC_SUFFIX");
    suffix_ = given ? given : uniqueLocalSuffix();
    isolateLocalArea(suffix_);
    heardCalls().clear();
    handlerAnswers().clear();
    ApiMessagesTest::SetUp();
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    if (!std::getenv("QZ_LC_SUFFIX")) unlinkLocalArea();
  }
  /// The second process, started on this test's names.
  std::unique_ptr<LineProcess> startPeer() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return nullptr;
    self[n] = 0;
    return std::make_unique<LineProcess>(
        std::vector<std::string>{self, "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=LocalConnectionProcessTest.DISABLED_Peer"},
        std::vector<std::string>{"QZ_LC_SUFFIX=" + suffix_}, 3);
  }
  static std::string heard() {
    std::string line;
    for (const std::string& h : heardCalls()) line += (line.empty() ? "" : " ") + h;
    heardCalls().clear();
    return line.empty() ? "-" : line;
  }
  std::string suffix_;
};

// The peer's side: one command a line, one answer a line.
//   connect NAME URL SWF ALLOW   a receiver of that content; ALLOW yes, no or none for its allowDomain
//   send TARGET METHOD ARG URL SWF
//   tick                          one frame's step; answers what the handlers heard
TEST_F(LocalConnectionProcessTest, DISABLED_Peer) {
  if (!std::getenv("QZ_LC_SUFFIX")) GTEST_SKIP() << "started by the two-process tests only";
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    auto answer = [](const std::string& line) {
      const std::string l = line + "\n";
      (void)!::write(3, l.data(), l.size());
    };
    answer("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
      std::istringstream words(line);
      std::string command, a, b, c, url;
      int32_t swf = 0;
      words >> command;
      if (command == "connect") {
        words >> a >> url >> swf >> b;
        lg::LegacyObject* o = lc.make(lc.context(url, swf));
        lc.handler(o, "m");
        if (b != "none") {
          lc.handler(o, "allowDomain");
          handlerAnswers()["allowDomain"] = b == "yes";
        }
        answer(lc.connect(o, a.c_str()) ? "connected" : "refused");
      } else if (command == "send") {
        words >> a >> b >> c >> url >> swf;
        lg::LegacyObject* o = lc.make(lc.context(url, swf));
        lc.handler(o, "onStatus");
        answer(lc.send(o, a.c_str(), b.c_str(), {lc.runtime().string(c)}) ? "queued" : "refused");
      } else if (command == "tick") {
        lc.tick();
        answer(heard());
      } else {
        break;
      }
    }
    lc.release();
  });
}

TEST_F(LocalConnectionProcessTest, TwoProcessesCallEachOther) {
  std::unique_ptr<LineProcess> peer = startPeer();
  ASSERT_TRUE(peer);
  ASSERT_EQ(peer->readLine(), "ready");
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    lg::LegacyRuntime& rt = lc.runtime();
    // This process sends; the peer's listener asks its allowDomain.
    EXPECT_EQ(peer->ask("connect chat http://www.example.com/r.swf 10 yes"), "connected");
    lg::LegacyObject* sender = lc.make(lc.context("http://games.example.com/s.swf", 10));
    lc.handler(sender, "onStatus");
    ASSERT_TRUE(lc.send(sender, "chat", "m", {rt.number(1), rt.string("two")}));
    lc.tick();
    EXPECT_EQ(heard(), "onStatus({level:status})");
    EXPECT_EQ(peer->ask("tick"), "allowDomain(games.example.com) m(1,two)");
    // A listener without allowDomain takes calls of its own exact domain only.
    EXPECT_EQ(peer->ask("connect _strict http://www.example.com/r.swf 10 none"), "connected");
    ASSERT_TRUE(lc.send(sender, "_strict", "m", {rt.string("x")}));
    lc.tick();
    EXPECT_EQ(peer->ask("tick"), "-");
    lg::LegacyObject* same = lc.make(lc.context("http://www.example.com/other.swf", 10));
    ASSERT_TRUE(lc.send(same, "_strict", "m", {rt.string("y")}));
    lc.tick();
    EXPECT_EQ(peer->ask("tick"), "m(y)");
    // The peer sends; this process listens.
    lg::LegacyObject* receiver = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lc.handler(receiver, "m");
    ASSERT_TRUE(lc.connect(receiver, "_back"));
    EXPECT_EQ(peer->ask("send _back m z http://www.example.com/s.swf 10"), "queued");
    EXPECT_EQ(peer->ask("tick"), "onStatus({level:status})");
    heardCalls().clear();
    lc.tick();
    EXPECT_EQ(heard(), "m(z)");
    // Names the peer holds are taken in this process too.
    lg::LegacyObject* late = lc.make(lc.context("http://www.example.com/r.swf", 10));
    EXPECT_FALSE(lc.connect(late, "chat"));
    lc.release();
  });
  (void)peer->ask("quit");
}

}  // namespace
}  // namespace qz::test
