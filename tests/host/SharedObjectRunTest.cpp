// A child's progress through whole headless runs: content that writes its
// progress through SharedObject every frame is killed with SIGKILL at
// random moments, or ended with SIGTERM, and started again; each start
// finds the last progress it was told was flushed, or the one after it,
// whole.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "apilib_classes.h"
#include "blocks/HostWorkerBlock.h"
#include "display/events/ApiPlayerTest.h"
#include "host/ios/HostMain.h"
#include "hostworker_block.h"
#include "player/workers/WorkerWorld.h"
#include "swf/SwfWriter.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz {
namespace {

using test::WorkerScript;

// The host tests' block as the root SWF: its document class runs the test's script.
std::vector<uint8_t> progressSwf() {
  swf::TagStream t;
  t.fileAttributes(swf::kAttrActionScript3);
  t.doAbc(std::vector<uint8_t>(qz_aot_hostworker_stub, qz_aot_hostworker_stub + kAotStubLength));
  t.symbolClass({{0, "hostworker.Doc"}});
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  file.frame = swf::Rect{0, 64 * 20, 0, 48 * 20};
  file.frameRate = uint16_t(60 << 8);
  file.frameCount = 1;
  return file.write(t, swf::Compression::None);
}

// The progress of step n: its counter, a check text and a list of level
// scores whose length varies, so that images differ in size.
std::string checkText(int32_t n) { return "stars-" + std::to_string(n * 7 + 3); }

int gReport = -1;  // the child's end of the pipe

void report(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(gReport, text.data(), text.size()) != ssize_t(text.size())) ::_exit(5);
}

enum class Writes { FlushEveryFrame, SetOnly };

// The content of the child: on construction it opens "gameProgress",
// checks what it found and reports it; on every frame it moves the
// progress one step and, with FlushEveryFrame, flushes and reports.
void installProgressScript(Writes writes) {
  test::hostWorkerEntry() = [](PlayerVmCore*) {};
  test::hostWorkerDocument() = [writes](ScriptObject* self) {
    WorkerScript w;
    w.core = static_cast<PlayerVmCore*>(self->core());
    w.top = static_cast<PlayerToplevel*>(self->toplevel());
    test::ApiCalls a;
    a.core = w.core;
    a.top = w.top;
    ScriptValue me = objectToValue(self);
    ScriptValue so = w.call(objectToValue(w.api(abc_apilib::kClass_SharedObject)), "getLocal", {w.s("gameProgress")});
    ScriptValue data = w.get(so, "data");
    ScriptValue counter = w.get(data, "counter");
    const int32_t n = isUndefinedValue(counter) ? 0 : int32_t(valueToNumber(counter));
    const bool whole = n == 0 ? isUndefinedValue(w.get(data, "check"))
                              : w.text(w.get(data, "check")) == checkText(n) &&
                                    int32_t(valueToNumber(w.get(w.get(data, "levels"), "length"))) == n % 40;
    report("start " + std::to_string(n) + (whole ? " whole" : " damaged"));
    // Listeners keep no script value: the shared object hangs on a child of the document.
    ScriptValue kept = w.make(w.api(abc_apilib::kClass_MovieClip));
    w.set(kept, "name", w.s("kept"));
    w.set(kept, "so", so);
    w.call(me, "addChild", {kept});
    w.call(me, "addEventListener", {w.s("enterFrame"), a.listener([writes](ScriptValue e) {
             WorkerScript w;
             w.core = static_cast<PlayerVmCore*>(valueObject(e)->core());
             w.top = static_cast<PlayerToplevel*>(valueObject(e)->toplevel());
             ScriptValue kept = w.call(w.get(e, "currentTarget"), "getChildByName", {w.s("kept")});
             ScriptValue so = w.get(kept, "so");
             ScriptValue data = w.get(so, "data");
             ScriptValue counter = w.get(data, "counter");
             const int32_t n = (isUndefinedValue(counter) ? 0 : int32_t(valueToNumber(counter))) + 1;
             w.set(data, "counter", intToValue(n));
             w.set(data, "check", w.s(checkText(n).c_str()));
             ScriptValue levels = w.make(w.builtin(BuiltinClass::Array));
             for (int32_t i = 0; i < n % 40; ++i) w.call(levels, "push", {intToValue(i * 3 % 4)});
             w.set(data, "levels", levels);
             if (writes == Writes::SetOnly) {
               report("set " + std::to_string(n));
               return;
             }
             if (w.text(w.call(so, "flush")) != "flushed") ::_exit(6);
             report("flushed " + std::to_string(n));
           })});
  };
}

/// One headless run in a child process; its reports come through `fd`.
pid_t startRun(const std::string& swf, const std::string& data, Writes writes, int* fd) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    gReport = fds[1];
    installProgressScript(writes);
    HostMainHooks hooks;
    hooks.log = [](const std::string&) {};
    const int code = hostMain({"--headless", "--frames", "100000000", "--data-dir", data, swf}, hooks);
    ::_exit(code == kExitOk ? 0 : 7);
  }
  ::close(fds[1]);
  *fd = fds[0];
  return child;
}

/// The next line the child reported; empty at its end or after 60 s.
std::string nextLine(int fd, std::string& pending) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (size_t nl = pending.find('\n'); nl != std::string::npos) {
      std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return line;
    }
    const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) return {};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) return {};
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return {};
    pending.append(buf, size_t(n));
  }
}

int32_t numberAfter(const std::string& line, const char* word) {
  if (line.rfind(word, 0) != 0) return -1;
  return std::atoi(line.c_str() + std::strlen(word));
}

class SharedObjectRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAotStubRecord(&qz_aot_hostworker_record);
    char pattern[] = "/tmp/qzprogress-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    swf_ = dir_ + "/root.swf";
    const std::vector<uint8_t> bytes = progressSwf();
    FILE* f = std::fopen(swf_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    data_ = dir_ + "/data";
  }
  void TearDown() override {
    unregisterAotStubRecord(&qz_aot_hostworker_record);
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  /// Starts a run and reads its start line: the progress it found, whole or not.
  pid_t start(Writes writes, int* fd, std::string& pending, int32_t* found, bool* whole) {
    pid_t child = startRun(swf_, data_, writes, fd);
    const std::string line = nextLine(*fd, pending);
    *found = numberAfter(line, "start ");
    *whole = line.find(" whole") != std::string::npos;
    return child;
  }

  std::string dir_, swf_, data_;
};

TEST_F(SharedObjectRunTest, RunsKilledAtRandomMomentsOfTheirFlushesRestartWithTheLastOrTheNextProgress) {
  std::mt19937 random(52);
  int32_t flushed = 0;  // the last progress a run reported as flushed
  int landedUnreported = 0;
  for (int kill = 0; kill < 30; ++kill) {
    int fd = -1;
    std::string pending;
    int32_t found = -1;
    bool whole = false;
    pid_t child = start(Writes::FlushEveryFrame, &fd, pending, &found, &whole);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(whole) << "kill " << kill << ": the progress found is damaged";
    ASSERT_TRUE(found == flushed || found == flushed + 1)
        << "kill " << kill << ": found " << found << " after " << flushed << " was flushed";
    if (found == flushed + 1) ++landedUnreported;
    flushed = found;
    // A few flushes, then a random moment inside the next one.
    const int flushes = 1 + int(random() % 4);
    for (int i = 0; i < flushes; ++i) {
      const int32_t n = numberAfter(nextLine(fd, pending), "flushed ");
      ASSERT_GT(n, 0) << "kill " << kill;
      flushed = n;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 3000);
    while (std::chrono::steady_clock::now() < until) {
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run ended by itself: " << status;
    for (std::string line; !(line = nextLine(fd, pending)).empty();) {
      if (int32_t n = numberAfter(line, "flushed "); n > 0) flushed = n;
    }
    ::close(fd);
  }
  RecordProperty("kills_after_an_unreported_flush", landedUnreported);
  // The last state reads with the reader written from the published layouts.
  const std::string file = data_ + "/Local Store/#SharedObjects/root.swf/gameProgress.sol";
  std::string json;
  if (FILE* p = ::popen(("python3 " QZ_SOL_TOOL " dump '" + file + "'").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) json.append(buf, n);
    ::pclose(p);
  }
  EXPECT_NE(json.find("\"name\": \"gameProgress\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"check\": [\"stars-"), std::string::npos) << json;
}

TEST_F(SharedObjectRunTest, ARunEndedWithSigtermWritesWhatItNeverFlushed) {
  int fd = -1;
  std::string pending;
  int32_t found = -1;
  bool whole = false;
  pid_t child = start(Writes::SetOnly, &fd, pending, &found, &whole);
  ASSERT_GT(child, 0);
  ASSERT_EQ(found, 0);
  int32_t set = 0;
  for (int i = 0; i < 5; ++i) {
    set = numberAfter(nextLine(fd, pending), "set ");
    ASSERT_GT(set, 0);
  }
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "the run ends through its exit sequence: " << status;
  for (std::string line; !(line = nextLine(fd, pending)).empty();) {
    if (int32_t n = numberAfter(line, "set "); n > 0) set = n;
  }
  ::close(fd);
  child = start(Writes::SetOnly, &fd, pending, &found, &whole);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(whole);
  EXPECT_EQ(found, set) << "the last values set were written at the exit";
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  ::close(fd);
}

}  // namespace
}  // namespace qz
