// A session with the python client as its debugger: the initial
// announcements, options, isolates and the detach, over a player that
// listens and one that connects out; hostile requests leave it serving.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/diagnostics/DebuggerClientProcess.h"
#include "diagnostics/debugger/DebuggerSession.h"
#include "support/memory/TestHeap.h"

namespace qz {
namespace {

// Fixed answers, so each one can be looked for in the client's output: 33 returns in the "26
// version 33" line, and the URL and password in the two "12" lines. Changing a value here means
// changing every expected list that repeats it.
struct Host : DebuggerSessionHost {
  uint32_t effectiveSwfVersion() override { return 33; }
  std::string rootMovieUrl() override { return "file:///sample/main.swf"; }
  std::string debugPassword() override { return "hunter"; }
};


// The player thread's pump: handles messages until the debugger detaches.
void pumpUntilDetached(DebuggerSession& s) {
  // The loop ends on detach or on a wait that brings nothing within the deadline. The count only
  // bounds a session that keeps receiving messages without ever detaching.
  for (int i = 0; s.attached() && i < 1000000; ++i) {
    // A timeout leaves the session attached and returns without a failure of its own, so the
    // caller's checks on the client's lines have to reveal it.
    if (!s.queue().waitForMessage(test::kDebuggerDeadlineMs)) break;
    s.processMessages();
  }
}

// Shared by the listening and the connecting test, which is what holds both directions to the same
// exchange. The number that opens a line is the message type, and the order is the order in which
// the client saw the messages.
const std::vector<std::string> kExpected = {
    "62 isolate 1",
    "26 version 33 width 8",
    "12 movie=file:///sample/main.swf",
    "12 password=hunter",
    "15 ",
    "25 ",
    "32 CAN_CALL_FUNCTIONS=true",
    "32 wide_line_debugger=true",
    "32 no_such_option=undefined",
    "60 1",
    "61 7 current 0",
    "29 1",
    "32 =undefined",
    "closed 0",
};

class DebuggerSessionTest : public test::TestHeapFixture {};

TEST_F(DebuggerSessionTest, ListeningPlayerAnnouncesAndAnswersUntilDetached) {
  // The listener has to be open before the client starts, because its port is passed on the
  // client's command line.
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"session-attach", std::to_string(listener.port())});
  const int fd = listener.accept(test::kDebuggerDeadlineMs);
  ASSERT_GE(fd, 0);
  // Host and shared state are declared before the session, so they are destroyed after it.
  Host host;
  DebuggerSharedState shared;
  DebuggerSession s(shared, host, true);
  EXPECT_EQ(s.isolateId(), 1u);
  ASSERT_TRUE(s.attachDescriptor(fd));
  pumpUntilDetached(s);
  EXPECT_FALSE(s.attached());
  EXPECT_FALSE(s.terminateRequested);
  EXPECT_TRUE(s.wideLineDebugger);
  EXPECT_TRUE(s.suppressObjectNotices);
  EXPECT_FALSE(s.ready);
  EXPECT_EQ(client.lines(), kExpected);
  // This is the raw wait status: WEXITSTATUS means something only when WIFEXITED holds, so both
  // are tested, and a client killed by a signal fails too.
  const int status = client.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DebuggerSessionTest, PlayerConnectsOutAndTheSameExchangeHolds) {
  // The roles are reversed: the client listens and prints its port as its first output line.
  // Reading that line here takes it out of the output, so it is not part of kExpected.
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"session-serve"});
  // The leading "0" keeps std::stoi from throwing when the client printed nothing: an empty line
  // parses as 0 and fails the next assertion, while "05123" still parses as decimal 5123.
  const int port = std::stoi("0" + client.line());
  ASSERT_GT(port, 0);
  Host host;
  DebuggerSharedState shared;
  DebuggerSession s(shared, host, true);
  ASSERT_TRUE(s.attemptConnect("127.0.0.1", port, test::kDebuggerDeadlineMs));
  pumpUntilDetached(s);
  EXPECT_EQ(client.lines(), kExpected);
  EXPECT_EQ(client.wait(), 0);
}

TEST_F(DebuggerSessionTest, WorkersGetIsolateIdsAndTheStoredOptions) {
  Host host;
  DebuggerSharedState shared;
  // Built first, so it takes isolate 1 and the worker below gets 2.
  DebuggerSession main(shared, host, true);
  // The options must be stored before the worker exists: nothing is applied to the worker
  // directly, so its breakOnFault can only come from the shared store.
  shared.storeOption("Break_On_Fault", "1");
  shared.storeOption("concurrent_debugger", "on");
  shared.storeOption("break_on_fault", "true");  // replaces, keeps its place
  main.applyOption("concurrent_debugger", "on");
  // No socket is used here; the flag stands for a live connection, which lets a worker without a
  // descriptor of its own count as attached.
  shared.connected = true;
  DebuggerSession worker(shared, host, false);
  EXPECT_EQ(worker.isolateId(), 2u);
  EXPECT_TRUE(worker.attached());
  EXPECT_TRUE(worker.breakOnFault);
  EXPECT_EQ(shared.isolates(), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(shared.selectSession(2));
  EXPECT_EQ(shared.currentIsolate(), 2u);
  // Selecting an isolate that has no session fails and leaves the previous choice, 2, in place.
  EXPECT_FALSE(shared.selectSession(9));
  EXPECT_EQ(shared.currentIsolate(), 2u);
  // Cleared while both sessions still exist, since they are destroyed only when the test returns.
  shared.connected = false;
}

// A type 54 message routes it and what follows to the worker's queue before
// the player thread sees them; the worker's messages name its isolate.
TEST_F(DebuggerSessionTest, SelectingAWorkerRoutesItsMessagesOnReceipt) {
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"route", std::to_string(listener.port())});
  const int fd = listener.accept(test::kDebuggerDeadlineMs);
  ASSERT_GE(fd, 0);
  Host host;
  DebuggerSharedState shared;
  DebuggerSession main(shared, host, true);
  ASSERT_TRUE(main.attachDescriptor(fd));
  // The worker may be built only after the client's concurrent_debugger request has been handled
  // by the main session. A detach also ends the loop, and a timeout ends the test.
  while (!shared.concurrentDebugging && main.attached()) {
    ASSERT_TRUE(main.queue().waitForMessage(test::kDebuggerDeadlineMs));
    main.processMessages();
  }
  DebuggerSession worker(shared, host, false);
  ASSERT_TRUE(worker.attached());
  // Produces the block from "62 isolate 2" up to the second "25 " in the expected list.
  worker.announceAll();
  // The 54 and the request after it reach the worker's queue.
  ASSERT_TRUE(worker.queue().waitForMessages(2, test::kDebuggerDeadlineMs));
  // Only the 23 sent before the 54 went to the main session; the client
  // sends nothing more until the worker answers.
  EXPECT_EQ(main.queue().size(), 1u);
  // The worker has to answer before the main session is pumped: the client is waiting for that
  // answer, and pumping first would only run into the deadline.
  worker.processMessages();
  pumpUntilDetached(main);
  // A 62 line appears where the speaking isolate changes: 1, then 2 for the worker's announcements
  // and answers, then 1 again.
  const std::vector<std::string> expected = {
      "62 isolate 1", "26 version 33 width 8", "12 movie=file:///sample/main.swf",
      "12 password=hunter", "15 ", "25 ",
      "32 concurrent_debugger=true",
      "62 isolate 2", "26 version 33 width 8", "58 isolate 2", "12 movie=file:///sample/main.swf",
      "12 password=hunter", "15 ", "25 ",
      "61 2 current 1", "32 concurrent_debugger=true",
      "62 isolate 1", "61 1 current 1",
      "closed",
  };
  EXPECT_EQ(client.lines(), expected);
  EXPECT_EQ(client.wait(), 0);
}

// Two announced objects' members as a player would hold their watch pairs.
struct WatchHost : Host {
  // Both pairs start as 0/0, which is also what a removed watch goes back to.
  uint16_t score[2] = {0, 0};
  uint16_t lives[2] = {0, 0};
  // Returns a pointer into the host, so the session edits these arrays in place and the test can
  // later hand the same arrays to checkWatch. Null means no such member and gives the "found 0"
  // line.
  uint16_t* watchPair(uint64_t id, const std::string& name) override {
    // 1 << 33 is the 8589934592 in the expected lines. It does not fit in 32 bits, so an id cut
    // short on the way would become 0 and match nothing.
    if (id == (1ull << 33) && name == "score") return score;
    if (id == 4 && name == "lives") return lives;
    return nullptr;
  }
};

TEST_F(DebuggerSessionTest, WatchpointsAreSetReplacedAndRemoved) {
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"watch", std::to_string(listener.port())});
  const int fd = listener.accept(test::kDebuggerDeadlineMs);
  ASSERT_GE(fd, 0);
  WatchHost host;
  DebuggerSharedState shared;
  DebuggerSession s(shared, host, true);
  ASSERT_TRUE(s.attachDescriptor(fd));
  pumpUntilDetached(s);
  // The "score" watch goes from 0/0 to 2/7, is replaced by 3/8 and then removed. Removing it again
  // still reports found 1, because the member exists even without a watch.
  EXPECT_EQ(client.lines(), (std::vector<std::string>{
                                "55 found 1 old 0/0 new 2/7 id 8589934592 score",
                                "55 found 1 old 2/7 new 3/8 id 8589934592 score",
                                "33 found 1 old 0/0 new 2/1 id 4 lives",
                                "33 found 0 old 0/0 new 2/1 id 4 nothing",
                                "55 found 1 old 3/8 new 0/0 id 8589934592 score",
                                "55 found 1 old 0/0 new 0/0 id 8589934592 score",
                                "closed",
                            }));
  EXPECT_EQ(client.wait(), 0);
  // Only names with a watch still set count, and the comparison respects case.
  EXPECT_FALSE(s.isWatchedName("score"));
  EXPECT_TRUE(s.isWatchedName("lives"));
  EXPECT_FALSE(s.isWatchedName("LIVES"));
  // A write to the watched member requests the halt with reason 2; a read of
  // a write-only watch does not.
  EXPECT_FALSE(s.checkWatch(host.lives, 1));
  // Tested between the two calls, because the write that follows does request a halt.
  EXPECT_FALSE(s.haltRequested());
  EXPECT_TRUE(s.checkWatch(host.lives, 2));
  EXPECT_EQ(s.haltReason(), 2);
  EXPECT_TRUE(s.haltRequested());
  // The halt from "lives" is still pending, but the result concerns the given pair alone, and the
  // watch on "score" was removed.
  EXPECT_FALSE(s.checkWatch(host.score, 2));
}

// Has the python writer make a debug file in a fresh directory, reads it whole and deletes the
// directory. The result is empty if the directory can't be made.
std::vector<uint8_t> debugFileFromWriter() {
  std::string dir = ::testing::TempDir() + "dbgsessXXXXXX";
  if (!::mkdtemp(dir.data())) return {};
  const std::string path = dir + "/movie.swd";
  // EXPECT rather than ASSERT, since a fatal assertion returns without a value and would not
  // compile in a function that returns a vector.
  EXPECT_EQ(std::system((std::string("python3 '") + QZ_SWD_WRITER + "' '" + path + "'").c_str()), 0);
  std::ifstream f(path, std::ios::binary);
  // The extra parentheses keep the line from being parsed as a function declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  return bytes;
}

// A debugger sets a breakpoint by script and line from the debug tables
// it was announced, and fetches the debug file.
TEST_F(DebuggerSessionTest, BreakpointsByScriptAndLineFromTheDebugTables) {
  const std::vector<uint8_t> file = debugFileFromWriter();
  DebugScriptCounter counter;
  MovieDebugTables movie(counter);
  ASSERT_EQ(movie.readDebugFile(file.data(), file.size()), MovieDebugTables::ReadResult::kRead);
  DebuggerListener listener;
  ASSERT_TRUE(listener.openOnAnyPort());
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"breakpoints", std::to_string(listener.port())});
  const int fd = listener.accept(test::kDebuggerDeadlineMs);
  ASSERT_GE(fd, 0);
  Host host;
  DebuggerSharedState shared;
  DebuggerSession s(shared, host, true);
  // Added before attaching, so the scripts and stored breakpoints are part of the initial
  // announcements. The returned 0 is the "movie 0" of those lines.
  EXPECT_EQ(s.addMovie(&movie), 0u);
  ASSERT_TRUE(s.attachDescriptor(fd));
  pumpUntilDetached(s);
  EXPECT_TRUE(s.terminateRequested);
  EXPECT_TRUE(movie.isBreakpointOffset(10));
  EXPECT_TRUE(movie.isBreakpointOffset(40));
  EXPECT_FALSE(movie.isBreakpointOffset(60));
  EXPECT_EQ(movie.stepDepth(), 1);
  EXPECT_TRUE(s.haltRequested());
  const std::vector<std::string> expected = {
      "62 isolate 1",
      "26 version 33 width 8",
      "12 movie=file:///sample/main.swf",
      "12 password=hunter",
      "20 scripts 2 movie 0",
      "14 script 1 flags 1 Main.as 'var a = 1;\\ntrace(a);\\n' movie 0",
      "14 script 2 flags 0 Other.as '' movie 0",
      "19 1:5",
      "15 ",
      "25 ",
      "19 1:3",
      "32 notify_on_failure=true",
      "19 ",
      "35 " + std::to_string(file.size()) + " bytes 46574407",
      "35 0 bytes ",
      "closed",
  };
  EXPECT_EQ(client.lines(), expected);
  EXPECT_EQ(client.wait(), 0);
}

}  // namespace
}  // namespace qz
