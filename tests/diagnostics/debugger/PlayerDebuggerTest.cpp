// A headless player in debugger mode runs a SWF whose document class's byte
// code carries debugfile and debugline records; the python client, written
// from the wire format, is its debugger: it sets a breakpoint by file and
// line, halts there, reads frames, locals and members, sets a watchpoint,
// steps in, out and over, continues and detaches while the player plays on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "abcgen/AbcWriter.h"
#include "diagnostics/debugger/PlayerDebugger.h"
#include "host/ios/AppController.h"
#include "host/ios/HostOptions.h"
#include "platform/security/Crypto.h"
#include "player/Player.h"
#include "player/PlayerVmCore.h"
#include "player/legacy/LegacyClips.h"
#include "player/legacy/LegacyRuntime.h"
#include "support/diagnostics/DebuggerClientProcess.h"
#include "support/swf/SwfBuilder.h"
#include "support/vm/ByteCodeAssembler.h"
#include "support/vm/StubbedAbcBlock.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz {
namespace {

using namespace qz::abcgen;

// Ticks a test runs at most while its client works: far more than a loaded
// machine needs (a tick while the debugger holds the player is a few
// microseconds; a halt is one tick).
constexpr int64_t kTickBound = 50'000'000;

// The document class, lines of "Main.as":
//   20 count = count + 1           (onFrame, every frame)
//   21 var r = work(count)
//   22 trace("count " + count + " " + r)
//   23 if (count == 5) throw new Error("boom at 5")
//   30 var x = n * 2               (work)
//   31 x = inner(x)
//   32 return x
//   40 return v + 1                (inner)
// and an accessor `spin` whose getter and setter never return.
std::vector<uint8_t> debugDocBlock() {
  AbcWriter w{AbcWriter::kVersion46_16};
  test::Symbols s;
  const uint32_t pub = w.ns(NsKind::Package, "");
  auto name = [&](const char* text) { return s[text] = w.qname(pub, w.string(text)); };
  auto api = [&](const char* package, const char* text) {
    return s[text] = w.qname(w.ns(NsKind::Package, package), w.string(text));
  };
  auto str = [&](const std::string& key, const std::string& text) { s[key] = w.string(text); };
  const std::pair<const char*, const char*> chain[] = {
      {"", "Object"}, {"pryle.events", "EventDispatcher"}, {"pryle.display", "DisplayObject"},
      {"pryle.display", "InteractiveObject"}, {"pryle.display", "DisplayObjectContainer"},
      {"pryle.display", "Sprite"}, {"pryle.display", "MovieClip"}};
  std::string classScope;
  for (const auto& [package, text] : chain) {
    api(package, text);
    classScope += std::string("getlex ") + text + "\npushscope\n";
  }
  for (const char* n : {"DebugDoc", "trace", "addEventListener", "onFrame", "work", "inner", "count", "label", "int",
                        "String", "Error", "spin"})
    name(n);
  str("s_file", "Main.as");
  str("s_enterFrame", "enterFrame");
  str("s_doc", "doc");
  str("s_count", "count ");
  str("s_space", " ");
  str("s_e", "e");
  str("s_r", "r");
  str("s_n", "n");
  str("s_x", "x");
  str("s_v", "v");
  str("s_boom", "boom at 5");
  auto body = [&](uint32_t method, uint32_t params, const std::string& code) {
    const test::Assembly a = test::assemble(code, s);
    w.body({.method = method, .maxStack = 8, .localCount = params + 5, .initScopeDepth = 0, .maxScopeDepth = 10,
            .code = a.code});
  };
  const uint32_t iinit = w.method({.name = w.string("DebugDoc")});
  body(iinit, 0, R"(
      getlocal0
      pushscope
      getlocal0
      constructsuper 0
      getlocal0
      pushstring s_doc
      setproperty label
      getlocal0
      pushstring s_enterFrame
      getlocal0
      getproperty onFrame
      callpropvoid addEventListener 2
      returnvoid)");
  const uint32_t onFrame = w.method({.paramTypes = {0}, .name = w.string("onFrame")});
  body(onFrame, 1, R"(
      getlocal0
      pushscope
      debugfile s_file
      debug 1 s_e 1 0
      debug 1 s_r 2 0
      debugline 20
      getlocal0
      getlocal0
      getproperty count
      increment_i
      setproperty count
      debugline 21
      getlocal0
      getlocal0
      getproperty count
      callproperty work 1
      setlocal2
      debugline 22
      findpropstrict trace
      pushstring s_count
      getlocal0
      getproperty count
      add
      pushstring s_space
      add
      getlocal2
      add
      callpropvoid trace 1
      debugline 23
      getlocal0
      getproperty count
      pushbyte 5
      ifne done
      findpropstrict Error
      pushstring s_boom
      constructprop Error 1
      throw
    done:
      returnvoid)");
  const uint32_t work = w.method({.paramTypes = {0}, .name = w.string("work")});
  body(work, 1, R"(
      getlocal0
      pushscope
      debugfile s_file
      debug 1 s_n 1 0
      debug 1 s_x 2 0
      debugline 30
      getlocal1
      pushbyte 2
      multiply
      setlocal2
      debugline 31
      getlocal0
      getlocal2
      callproperty inner 1
      setlocal2
      debugline 32
      getlocal2
      returnvalue)");
  const uint32_t inner = w.method({.paramTypes = {0}, .name = w.string("inner")});
  body(inner, 1, R"(
      getlocal0
      pushscope
      debugfile s_file
      debug 1 s_v 1 0
      debugline 40
      getlocal1
      pushbyte 1
      add
      returnvalue)");
  const char* forever = R"(
      getlocal0
      pushscope
    again:
      label
      jump again)";
  const uint32_t getSpin = w.method({.name = w.string("spin")});
  body(getSpin, 0, forever);
  const uint32_t setSpin = w.method({.paramTypes = {0}, .name = w.string("spin")});
  body(setSpin, 1, forever);
  const uint32_t cinit = w.method({.name = w.string("")});
  body(cinit, 0, "getlocal0\npushscope\nreturnvoid");
  const uint32_t doc = w.addClass({.name = s["DebugDoc"],
                                   .base = s["MovieClip"],
                                   .flags = kSealed,
                                   .init = iinit,
                                   .traits = {Trait::slot(s["count"], 0, s["int"]), Trait::slot(s["label"], 0, s["String"]),
                                              Trait::method(s["onFrame"], onFrame), Trait::method(s["work"], work),
                                              Trait::method(s["inner"], inner), Trait::getter(s["spin"], getSpin),
                                              Trait::setter(s["spin"], setSpin)}},
                                  {.init = cinit});
  s["doc"] = doc;
  const uint32_t sinit = w.method({.name = w.string("")});
  std::string popScopes;
  for (size_t i = 0; i < std::size(chain); ++i) popScopes += "popscope\n";
  body(sinit, 0,
       "getlocal0\npushscope\ngetscopeobject 0\n" + classScope + "getlex MovieClip\nnewclass doc\n" + popScopes +
           "initproperty DebugDoc\nreturnvoid");
  w.script({.init = sinit, .traits = {Trait::classSlot(s["DebugDoc"], 1, doc)}});
  return w.finish();
}

struct ContentBlock : test::StubbedAbcBlock {
  ContentBlock() : StubbedAbcBlock(debugDocBlock(), 6) {}
};

std::vector<uint8_t> debugSwf(const ContentBlock& block, int frames = 1) {
  test::SwfBuilder swf(10, true);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.file.frameRate = uint16_t(30 << 8);
  // EnableDebugger2: two reserved bytes and the password text.
  std::vector<uint8_t> debugTag = {0, 0};
  for (char c : std::string("secret")) debugTag.push_back(uint8_t(c));
  debugTag.push_back(0);
  swf.tags.tag(64, debugTag);
  swf.tags.doAbc(block.stub());
  swf.tags.symbolClass({{0, "DebugDoc"}});
  for (int i = 0; i < frames; ++i) swf.tags.showFrame();
  return swf.bytes();
}

class PlayerDebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qzdebugger-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::vector<uint8_t> bytes = debugSwf(block_);
    mkdir((dir_ + "/bundle").c_str(), 0755);
    writeBundleSwf(bytes);
    DebuggerEndpoints& ep = debuggerEndpoints();
    ep.listenOnAnyPort = true;
    ep.listenTimeoutMs = test::kDebuggerDeadlineMs;
  }
  void TearDown() override {
    debuggerEndpoints() = DebuggerEndpoints{};
    (void)std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  void writeBundleSwf(const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ + "/bundle/main.swf", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  /// The player connects out to a port of this machine where nothing
  /// listens (bound, then closed).
  void connectToNothing() {
    DebuggerListener closed;
    ASSERT_TRUE(closed.openOnAnyPort());
    debuggerEndpoints().connectPort = closed.port();
    closed.close();
  }
  /// A headless debugger-mode run of the bundle that connects out to `host`.
  HostOptions connectingOptions(const std::string& host = "127.0.0.1") {
    HostOptions o;
    o.bundle = dir_ + "/bundle";
    o.headless = true;
    o.dataDir = dir_ + "/data";
    o.debugHost = host;
    o.debugger = true;
    return o;
  }
  // The client printed exactly `expected` and ended well.
  void expectClientSaw(const std::vector<std::string>& expected) {
    EXPECT_EQ(client_->lines(), expected);
    EXPECT_EQ(client_->wait(), 0);
  }

  // Plays the bundle in debugger mode, listening; the client starts once
  // the player listens. Ticks until the client has ended, then `after` more.
  void run(const std::vector<std::string>& clientArgs, int after) {
    debuggerEndpoints().onListening = [&](int port) {
      std::vector<std::string> args = clientArgs;
      args.insert(args.begin() + 1, std::to_string(port));
      client_ = std::make_unique<test::DebuggerClientProcess>(QZ_DEBUGGER_CLIENT, args);
    };
    HostOptions o;
    o.bundle = dir_ + "/bundle";
    o.headless = true;
    o.dataDir = dir_ + "/data";
    o.debugPort = 0;
    o.debugger = true;
    AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
    ASSERT_TRUE(app.launch());
    ASSERT_TRUE(client_) << "the player did not listen";
    if (launched_) launched_(app);
    // Until the client ends (each of its waits has its own deadline); the
    // bound only stops a player that never lets it.
    for (int64_t i = 0; i < kTickBound && !client_->finished(); ++i) {
      app.tick();
      if (ticked_) ticked_(app);
    }
    ASSERT_TRUE(client_->finished());
    for (int i = 0; i < after; ++i) app.tick();
    if (closing_) closing_(app);
    if (app.player() && app.player()->vmCore()) aotForgetCore(&block_.record, app.player()->vmCore());
  }

  // Run after the launch, after each tick while the client works, and
  // before the player closes.
  std::function<void(AppController&)> launched_, ticked_, closing_;
  ContentBlock block_;
  std::string dir_;
  std::unique_ptr<test::DebuggerClientProcess> client_;
  std::vector<std::string> log_;
};

TEST_F(PlayerDebuggerTest, TheClientHaltsStepsReadsAndWatchesARunningPlayer) {
  run({"halting", "Main.as", "31"}, 10);
  const std::vector<std::string> expected = {
      "26 width 8",
      "12 movie",
      "12 password=secret",
      "held break_on_fault=false traces 0",
      "breakpoint 1 31",
      "halt main:31 in DebugDoc/work < DebugDoc/onFrame",
      "stack DebugDoc/work()",
      "reason 1",
      "frame 0 0 frame this x 3 (unnamed local variable) 4 (unnamed local variable) 5 (unnamed local variable) $arguments n "
      "$scopechain 0 1 2 3 4 5 6 7 8",
      "scopes 9 classes 8",
      "locals x=2n True",
      "members DebugDoc label=doc count=n True",
      "stored x=1000 label=changed",
      "watch found 1 old 0/0 new 2/1 count",
      "deep frame ffffffff",
      "unknown object 0 records",
      "watch found 0 old 0/0 new 2/3 count",
      "step into 40 in DebugDoc/inner",
      "inner v=1000",
      "step out 32 in DebugDoc/work",
      "step over 22 in DebugDoc/onFrame",
      "watch halt 21 reason 2 count+1 True",
      "watch found 1 old 2/1 new 0/0 count",
      "running",
      "closed",
  };
  expectClientSaw(expected);
}

// A thrown Error reaches the debugger with its message and trace, and with
// break_on_fault the player halts where it was thrown.
TEST_F(PlayerDebuggerTest, AnExceptionIsReportedAndHaltsWithBreakOnFault) {
  run({"faults"}, 10);
  const std::vector<std::string> expected = {
      "56 1",
      "36 boom at 5 details 0",
      "trace at DebugDoc/onFrame[Main.as:23]",
      "halt 23 in DebugDoc/onFrame reason 3",
      "closed",
  };
  expectClientSaw(expected);
}

// The astrace option makes the VM write its method and line traces, which
// reach the debugger as trace messages; the option reads as undefined.
TEST_F(PlayerDebuggerTest, TheTraceLevelWritesMethodAndLineTraces) {
  run({"astrace"}, 5);
  const std::vector<std::string> expected = {
      "32 astrace=undefined", "LINE 31 Main.as", "LINE 40 Main.as", "MTHD DebugDoc/work ()", "closed",
  };
  expectClientSaw(expected);
}

// Halted at a breakpoint, the client's calls run on the halted frame's
// receiver or through its scopes (a construction too), its operators
// answer, and a member read with getters runs the getter; what throws
// comes back as its text, flagged 0x40000.
TEST_F(PlayerDebuggerTest, TheClientCallsFunctionsAndEvaluatesOperatorsWhileHalted) {
  run({"evaluate", "Main.as", "31"}, 5);
  const std::vector<std::string> expected = {
      "halt 31 in DebugDoc/work",
      "54 this.inner code 0 flags 0x0 6",
      "54 this.inner code 0 flags 0x0 2",
      "54 Error code 3 flags 0x0 object Error",
      "54 nowhere code 2 flags 0x40000 ReferenceError: Error #1065: Variable nowhere is not defined.",
      // A count of -1 calls with none (the argument after it is not read);
      // one below -1 is refused.
      "54 this.inner code 2 flags 0x40000 ArgumentError: Error #1063: Argument count mismatch on DebugDoc/inner. "
      "Expected 1, got 0.",
      "54 this.inner code 2 flags 0x40000 Error: Error #1000: The system is out of memory.",
      "57 7  code 1 flags 0x0 true",
      "57 8  code 1 flags 0x0 false",
      "57 9  code 2 flags 0x40000 TypeError: Error #1041: The right-hand side of operator must be a class.",
      "30 this.currentFrame code 0 flags 0x0 1",
      "closed",
  };
  expectClientSaw(expected);
}

// The script timer of a halted player on a clock the watchdog's own passes
// move: each pass before its check records how long the running timer has
// left when it first sees it, and moves the clock 100 ms on only while that
// timer is one of the debugger's (5000 ms or less), so frame scripts never
// time out here. The lock keeps the core from going while a pass reads it.
struct EvaluationClock {
  std::mutex lock;
  PlayerVmCore* core = nullptr;
  std::atomic<int32_t> now{1000};
  int32_t deadline = 0;
  int32_t firstLeft = 0;
  std::vector<int32_t> limits;  // time left when each debugger timer was first seen

  static int32_t read(void* context) { return static_cast<EvaluationClock*>(context)->now.load(); }
  static void pass(void* context, int phase) {
    auto* c = static_cast<EvaluationClock*>(context);
    std::lock_guard<std::mutex> guard(c->lock);
    if (phase != 0 || !c->core) return;
    const PlayerVmCore::ScriptTimerState state = c->core->scriptTimerState();
    if (!state.running || state.paused) return;
    if (state.deadline != c->deadline) {
      c->deadline = state.deadline;
      c->firstLeft = state.deadline - c->now.load();
      if (c->firstLeft <= VmDebuggerAgent::kSetterTimeLimitMs) c->limits.push_back(c->firstLeft);
    }
    if (c->firstLeft <= VmDebuggerAgent::kSetterTimeLimitMs) c->now += 100;
  }
};

// A setter and a getter the debugger runs on a halted player that never
// return end at their own limits (5000 and 1500 ms of the script timer, the
// halted script's time left as it was): the store is dropped, the read
// answers the timeout's text, flagged, and the player runs on.
TEST_F(PlayerDebuggerTest, AGetterAndASetterThatNeverReturnEndAtTheirTimeLimits) {
  // Static: a watchdog that outlives its wait may still read it.
  static EvaluationClock clock;
  {
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.limits.clear();
    clock.deadline = clock.firstLeft = 0;
  }
  PlayerVmCore::setWatchdogProbe(&EvaluationClock::pass, &clock);
  PlayerVmCore::setWatchdogPeriod(1);
  launched_ = [&](AppController& app) {
    PlayerVmCore* core = app.player()->vmCore();
    core->setTimerClock(&EvaluationClock::read, &clock);
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.core = core;
  };
  closing_ = [&](AppController&) {
    std::lock_guard<std::mutex> guard(clock.lock);
    clock.core = nullptr;
  };
  run({"limits", "Main.as", "31"}, 5);
  PlayerVmCore::setWatchdogProbe(nullptr, nullptr);
  PlayerVmCore::setWatchdogPeriod(0);
  const std::vector<std::string> expected = {
      "halt 31 in DebugDoc/work",
      "30 spin code 2 flags 0x40000 Error: Error #1502: A script has executed for longer than the default timeout "
      "period of 15 seconds.",
      "running",
      "closed",
  };
  expectClientSaw(expected);
  // The timers seen, a timeout's re-armed one in the same range as its own.
  std::vector<int32_t> ranges;
  std::lock_guard<std::mutex> guard(clock.lock);
  for (int32_t left : clock.limits) {
    const int32_t limit = left > VmDebuggerAgent::kGetterTimeLimitMs ? VmDebuggerAgent::kSetterTimeLimitMs
                                                                     : VmDebuggerAgent::kGetterTimeLimitMs;
    EXPECT_GT(left, limit - 100);
    EXPECT_LE(left, limit);
    if (ranges.empty() || ranges.back() != limit) ranges.push_back(limit);
  }
  EXPECT_EQ(ranges, (std::vector<int32_t>{VmDebuggerAgent::kSetterTimeLimitMs, VmDebuggerAgent::kGetterTimeLimitMs}));
}

// An older movie (no ActionScript 3) names its scripts through the debug
// file beside it, which an independent writer made from the format.
TEST_F(PlayerDebuggerTest, AnOlderMoviesDebugFileGivesItsScriptsAndBreakpoints) {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.tags.tag(64, {0, 0, 'p', 'w', 0});
  swf.tags.showFrame();
  swf.tags.showFrame();
  const std::vector<uint8_t> bytes = swf.bytes();
  writeBundleSwf(bytes);
  ASSERT_EQ(std::system((std::string("python3 '") + QZ_SWD_WRITER + "' '" + dir_ + "/bundle/main.swd'").c_str()), 0);
  struct stat written{};
  ASSERT_EQ(stat((dir_ + "/bundle/main.swd").c_str(), &written), 0);
  run({"legacy", "Main.as", "3"}, 5);
  const std::vector<std::string> lines = client_->lines();
  const std::vector<std::string> expected = {
      "12 movie main.swf",
      "12 password pw",
      "20 scripts 2 movie 0",
      "14 script 1 flags 1 Main.as 'var a = 1;\\ntrace(a);\\n' movie 0",
      "14 script 2 flags 0 Other.as '' movie 0",
      "19 1:5",
      "19 1:3",
      // The debugger gets the file back as it was written.
      "35 " + std::to_string(written.st_size) + " bytes 46574407",
      "closed",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(client_->wait(), 0);
}

// An older movie's level root and "_global" are announced with the first
// burst, the clips its first frame places as they appear, each with its
// slash path and its members (the root's "$version", the global's classes
// and numbers); the debugger selects a clip, hears its properties, sets its
// x and hears the change.
TEST_F(PlayerDebuggerTest, AnOlderMoviesClipsAreAnnouncedAndTheSelectedOneReportsItsProperties) {
  constexpr uint16_t kClip = 1, kInner = 2;
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.tags.tag(64, {0, 0, 'p', 'w', 0});
  swf.tags.defineSprite(kInner, 1, swf::TagStream().showFrame().end());
  swf.tags.defineSprite(kClip, 3,
                        swf::TagStream()
                            .placeObject2({.depth = 1, .characterId = kInner, .name = "inner"})
                            .showFrame()
                            .showFrame()
                            .showFrame()
                            .end());
  swf.tags.placeObject2({.depth = 1, .characterId = kClip, .matrix = swf::Matrix::translate(200, 100), .name = "clip"});
  swf.tags.showFrame();
  swf.tags.showFrame();
  writeBundleSwf(swf.bytes());
  run({"clips"}, 5);
  const std::vector<std::string> expected = {
      "13 /",
      "13 _global -2",
      "13 /clip",
      "13 /clip/inner",
      "members / $version=2",
      "members _global Array=3 Infinity=0 NaN=0 Object=3",
      "1 0=10 1=5 5=3 6=100 11=/clip 13=clip",
      "1 0=25",
      "closed",
  };
  EXPECT_EQ(client_->lines(), expected);
  EXPECT_EQ(client_->wait(), 0);
}

// Once the debugger asks for object notices (24 with 0), an older movie's
// runtime tells it of an object made (3), of a member deleted from it (11)
// and of the object's end (4), as a native of the movie would make them
// between two ticks; before that nothing is told.
TEST_F(PlayerDebuggerTest, AnOlderMoviesObjectsAreToldWhenTheDebuggerAsks) {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.tags.tag(64, {0, 0, 'p', 'w', 0});
  swf.tags.showFrame();
  swf.tags.showFrame();
  writeBundleSwf(swf.bytes());
  int made = 0;
  auto make = [&](legacy::LegacyRuntime* rt, const char* member) {
    legacy::LegacyObject* o = legacy::LegacyObject::create(*rt);
    (void)o->setMemberByCString(member, legacy::legacyIntegerWord(1));
    (void)o->deleteMemberByCString(member);
    // Nothing holds it: the next collection ends it.
    rt->collect();
    ++made;
  };
  // Once the debugger listens to the runtime (its first burst), with the
  // notices off as by default: one object, then a trace the client waits
  // for before it asks for them; once they are on, the second.
  ticked_ = [&](AppController& app) {
    auto* debugger = dynamic_cast<PlayerDebugger*>(app.player()->debuggerLink());
    legacy::LegacyRuntime* rt = app.player()->legacyRuntime();
    if (!debugger || !rt || !rt->objectNotices) return;
    const bool off = debugger->session().suppressObjectNotices;
    if (made == 0 && off) {
      make(rt, "unheard");
      debugger->trace("made");
    } else if (made == 1 && !off) {
      make(rt, "gone");
    }
  };
  launched_ = ticked_;
  run({"objects"}, 5);
  EXPECT_EQ(made, 2);
  expectClientSaw({"29 0", "3 then 11 gone", "4 the same", "closed"});
}

// With object notices on, a clip the second frame places is announced
// with the member its getter answers (a native getter, as the older
// layer's classes define them); with them off (the other tests) no getter
// runs for an announcement.
TEST_F(PlayerDebuggerTest, AnOlderMoviesClipIsAnnouncedWithWhatItsGettersAnswer) {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.tags.tag(64, {0, 0, 'p', 'w', 0});
  swf.tags.defineSprite(1, 1, swf::TagStream().showFrame().end());
  swf.tags.showFrame();
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .name = "clip"});
  swf.tags.showFrame();
  writeBundleSwf(swf.bytes());
  bool installed = false;
  ticked_ = [&](AppController& app) {
    auto* debugger = dynamic_cast<PlayerDebugger*>(app.player()->debuggerLink());
    legacy::LegacyRuntime* rt = app.player()->legacyRuntime();
    if (installed || !debugger || !rt || debugger->session().suppressObjectNotices) return;
    // The clip as the frame placed it, before the next tick announces it.
    legacy::LegacyClipHost* host = rt->clipHost();
    SwfContent* root = host ? host->levelClip(0) : nullptr;
    std::vector<SwfContent*> children;
    if (root) host->childClips(root, &children);
    if (children.empty()) return;
    legacy::LegacyObject* clip = rt->movieObject(children.front());
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(clip->addNativeProperty(
        "probe", [](legacy::LegacyNativeCall* call) { call->result = legacy::legacyIntegerWord(42); }, 0, 0xFFFFFFFFu));
    installed = true;
  };
  run({"getters"}, 5);
  EXPECT_TRUE(installed);
  expectClientSaw({"29 0", "28 /clip probe=42 flags 0xa00", "closed"});
}

// The host's SETFOCUS names an older movie's clip by its full id and
// SETPROPERTY sets that clip's property, with no debugger attached.
TEST_F(PlayerDebuggerTest, HostCommandsSelectAnOlderMoviesClipAndSetItsProperty) {
  test::SwfBuilder swf(8, false);
  swf.file.frame = {0, 100 * 20, 0, 80 * 20};
  swf.tags.tag(64, {0, 0, 'p', 'w', 0});
  swf.tags.defineSprite(1, 1, swf::TagStream().showFrame().end());
  swf.tags.placeObject2({.depth = 1, .characterId = 1, .matrix = swf::Matrix::translate(200, 100), .name = "clip"});
  swf.tags.showFrame();
  writeBundleSwf(swf.bytes());
  ASSERT_NO_FATAL_FAILURE(connectToNothing());
  const HostOptions o = connectingOptions();
  AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_NE(app.player(), nullptr);
  auto* debugger = dynamic_cast<PlayerDebugger*>(app.player()->debuggerLink());
  legacy::LegacyRuntime* rt = app.player()->legacyRuntime();
  ASSERT_TRUE(debugger && rt);
  SwfContent* clip = rt->clipFromTargetPath(nullptr, "clip");
  ASSERT_NE(clip, nullptr);
  const uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(rt->movieObject(clip)));
  auto x = [&] {
    legacy::LegacyValue v = legacy::kLegacyUndefined;
    return rt->getClipProperty(clip, 0, &v) ? rt->toNumber(v) : -1.0;
  };
  EXPECT_EQ(x(), 10);
  debugger->hostCommand("<SETFOCUS OBJECT=\"" + std::to_string(id) + "\"/>");
  EXPECT_EQ(debugger->selectedTarget(), id);
  debugger->hostCommand("<SETPROPERTY ID=\"0\" VALUE=\"30\"/>");  // no type: nothing
  EXPECT_EQ(x(), 10);
  debugger->hostCommand("<setproperty id=\"0\" value=\"30\" type=\"number\"/>");
  EXPECT_EQ(x(), 30);
}

// The lines of `log` from the first one containing `mark` on.
std::vector<std::string> linesFrom(const std::vector<std::string>& log, const std::string& mark) {
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].find(mark) != std::string::npos) return {log.begin() + std::ptrdiff_t(i), log.end()};
  }
  return {};
}

size_t countTraces(const std::vector<std::string>& lines) {
  size_t n = 0;
  for (const std::string& l : lines) n += l.rfind("count ", 0) == 0;
  return n;
}

// The bundle's SWF as the debugger should receive it in message 34: its
// size and its SHA-1 as sha1sum gives it.
std::string swfAnswer(const std::string& bundle) {
  struct stat st{};
  if (stat((bundle + "/main.swf").c_str(), &st) != 0) return "no file";
  std::string digest;
  if (FILE* p = ::popen(("sha1sum '" + bundle + "/main.swf'").c_str(), "r")) {
    char buf[128] = {};
    if (std::fgets(buf, sizeof buf, p)) digest = std::string(buf).substr(0, 40);
    ::pclose(p);
  }
  return "34 " + std::to_string(st.st_size) + " bytes " + digest;
}

TEST_F(PlayerDebuggerTest, HostileRequestsEndTheConnectionAndThePlayerPlaysOn) {
  run({"hostile"}, 30);
  const std::vector<std::string> expected = {
      "frame ffffffff",
      "members 0",
      swfAnswer(dir_ + "/bundle"),
      "41 030000000000000000000000",
      "42 movie 7 none",
      "43 000000000000",
      "32 wide_line_debugger=false",
      "closed",
  };
  expectClientSaw(expected);
  // The waiting dialog is a log line; the frames after the hang-up trace on.
  const std::vector<std::string> waiting = linesFrom(log_, "Tavox ZUL: Waiting for Connection: The ZUL application is waiting");
  ASSERT_FALSE(waiting.empty());
  // Two display ticks a frame at this frame rate.
  EXPECT_GE(countTraces(log_), 10u);
}

// Debugger messages 0 to 9 stop and play the root movie, move its frame,
// flip its loop, set the quality and zoom, and the player state words tell
// each change; the movie records describe the bundle's SWF.
TEST_F(PlayerDebuggerTest, ViewAndFrameCommandsShowInThePlayerStateWords) {
  const std::vector<uint8_t> bytes = debugSwf(block_, 3);
  writeBundleSwf(bytes);
  run({"view"}, 5);
  struct stat file{};
  ASSERT_EQ(stat((dir_ + "/bundle/main.swf").c_str(), &file), 0);
  const std::string swf = std::to_string(file.st_size);
  const std::vector<std::string> expected = {
      "playing 15fd 1a8",
      "stopped 15fd 128",
      "rewound 15fd 128",
      "forward 1ffd 128",
      "back 15fd 128",
      "no loop 15fd 028",
      "low 15fd 018",
      "zoomed 15ff 010",
      "home 15fd 018",
      "playing 15fd 098",
      // The record's SWF length is the file's; an application file has no port.
      "movie 0 no-swd 1 as3 1 swf " + swf + " swd 0 scripts 1 lines 8 offsets 0 port 4294967295 path main.swf url app:/main.swf host  chars 0 owned True",
      "movie 4 none",
      "closed",
  };
  expectClientSaw(expected);
}

// Connecting out: the client serves, the player is told its host.
TEST_F(PlayerDebuggerTest, APlayerConnectsToItsDebuggerHost) {
  test::DebuggerClientProcess client(QZ_DEBUGGER_CLIENT, {"serve-hostile"});
  const int port = std::stoi("0" + client.line());
  ASSERT_GT(port, 0);
  debuggerEndpoints().connectPort = port;
  const HostOptions o = connectingOptions();
  {
    AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
    ASSERT_TRUE(app.launch());
    for (int64_t i = 0; i < kTickBound && !client.finished(); ++i) app.tick();
    ASSERT_TRUE(client.finished());
    for (int i = 0; i < 5; ++i) app.tick();
    if (app.player() && app.player()->vmCore()) aotForgetCore(&block_.record, app.player()->vmCore());
  }
  EXPECT_EQ(client.lines(), (std::vector<std::string>{"frame ffffffff", "members 0", swfAnswer(dir_ + "/bundle"),
                                                       "41 030000000000000000000000", "42 movie 7 none",
                                                       "43 000000000000", "32 wide_line_debugger=false", "closed"}));
  EXPECT_EQ(client.wait(), 0);
}

// Without a debugger at the port the player plays on, undebugged.
TEST_F(PlayerDebuggerTest, NoDebuggerAtTheHostLeavesThePlayerPlaying) {
  ASSERT_NO_FATAL_FAILURE(connectToNothing());
  const HostOptions o = connectingOptions();
  AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 20; ++i) app.tick();
  ASSERT_NE(app.player(), nullptr);
  ASSERT_NE(app.player()->debuggerLink(), nullptr);
  EXPECT_FALSE(app.player()->debuggerLink()->isAttached());
  EXPECT_GE(countTraces(log_), 7u);
  if (app.player()->vmCore()) aotForgetCore(&block_.record, app.player()->vmCore());
}

// The debugger machine gets four attempts, a 10 ms pause before each but
// the first (on the test's clock: no sleep), and none after the one that
// connects; without a machine the player makes one attempt to "localhost".
TEST_F(PlayerDebuggerTest, TheDebuggerMachineGetsFourAttemptsAndLocalhostOne) {
  struct Row {
    const char* host;
    bool listenAtFirstPause;
    std::vector<std::string> attempts;
    uint32_t pausedMs;
  };
  const Row rows[] = {
      {"127.0.0.1", false, {"127.0.0.1 1", "127.0.0.1 2", "127.0.0.1 3", "127.0.0.1 4"}, 30},
      {"127.0.0.1", true, {"127.0.0.1 1", "127.0.0.1 2"}, 10},
      {"", false, {"localhost 1"}, 0},
  };
  for (const Row& row : rows) {
    // A port bound and not listening refuses every connect, and no other
    // program can take it meanwhile.
    const int debugger = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(debugger, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(debugger, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(debugger, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<std::string> attempts;
    uint32_t paused = 0;
    DebuggerEndpoints& ep = debuggerEndpoints();
    ep.connectPort = ntohs(address.sin_port);
    ep.onConnectAttempt = [&](const std::string& host, int n) { attempts.push_back(host + " " + std::to_string(n)); };
    // The pause is the handshake: the debugger starts listening in it.
    ep.pauseBetweenAttempts = [&](uint32_t ms) {
      if (row.listenAtFirstPause && paused == 0) {
        ASSERT_EQ(::listen(debugger, 1), 0);
      }
      paused += ms;
    };
    const HostOptions o = connectingOptions(row.host);
    {
      AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
      ASSERT_TRUE(app.launch());
      for (int i = 0; i < 3; ++i) app.tick();
      ASSERT_NE(app.player(), nullptr);
      ASSERT_NE(app.player()->debuggerLink(), nullptr);
      EXPECT_EQ(app.player()->debuggerLink()->isAttached(), row.listenAtFirstPause) << row.host;
      if (app.player()->vmCore()) aotForgetCore(&block_.record, app.player()->vmCore());
    }
    ::close(debugger);
    EXPECT_EQ(attempts, row.attempts) << row.host;
    EXPECT_EQ(paused, row.pausedMs) << row.host;
  }
}

// The host's text commands act as debugger messages 0 to 9 do, whether a
// debugger is attached or not: each row is a command (any letter case) and
// the player state words after it.
TEST_F(PlayerDebuggerTest, HostCommandsMoveFramesToggleAndZoomTheRootMovie) {
  const std::vector<uint8_t> bytes = debugSwf(block_, 3);
  writeBundleSwf(bytes);
  ASSERT_NO_FATAL_FAILURE(connectToNothing());
  const HostOptions o = connectingOptions();
  AppController app(o, true, [&](const std::string& line) { log_.push_back(line); });
  ASSERT_TRUE(app.launch());
  for (int i = 0; i < 4; ++i) app.tick();
  ASSERT_NE(app.player(), nullptr);
  auto* debugger = dynamic_cast<PlayerDebugger*>(app.player()->debuggerLink());
  ASSERT_NE(debugger, nullptr);
  struct Row {
    const char* command;
    uint32_t enabled, state;
  };
  const Row rows[] = {
      {"<TOGGLE ID=\"PLAY\"/>", 0, 0x128},  // stopped (frame bits vary: not checked)
      {"<REWIND/>", 0x15FD, 0x128},
      {"<forward/>", 0x1FFD, 0x128},
      {"<Forward/>", 0x1FFD, 0x128},
      {"<FORWARD/>", 0x1FFD, 0x128},  // the last frame: no further
      {"<BACK/>", 0x1FFD, 0x128},
      {"<back/>", 0x15FD, 0x128},
      {"<BACK/>", 0x15FD, 0x128},  // the first frame: no further
      {"<TOGGLE/>", 0x15FD, 0x128},
      {"<TOGGLE ID=\"nothing\"/>", 0x15FD, 0x128},
      {"<toggle id=\"loop\"/>", 0x15FD, 0x028},
      {"<SETQUALITY VALUE=\"HIGH\"/>", 0x15FD, 0x048},
      {"<TOGGLE ID=\"HIGHQUALITY\"/>", 0x15FD, 0x018},
      {"<ZoomIn/>", 0x15FF, 0x010},
      {"<ZOOMIN/>", 0x15FF, 0x010},
      {"<ZOOMOUT/>", 0x15FF, 0x010},
      {"<HOME/>", 0x15FD, 0x018},
      {"<PRINT/>", 0x15FD, 0x018},
      {"<SETPROPERTY ID=\"0\" VALUE=\"3\"/>", 0x15FD, 0x018},
      {"no tag", 0x15FD, 0x018},
      {"<TOGGLE ID=\"LOOP\"/>", 0x15FD, 0x118},
      {"<TOGGLE ID=\"PLAY\"/>", 0, 0x198},
  };
  for (const Row& r : rows) {
    debugger->hostCommand(r.command);
    uint32_t enabled = 0, state = 0;
    debugger->playerStateWords(enabled, state);
    if (r.enabled) {
      EXPECT_EQ(enabled, r.enabled) << r.command;
    }
    EXPECT_EQ(state, r.state) << r.command;
  }
  debugger->hostCommand("<SETFOCUS OBJECT=\"77\"/>");
  EXPECT_EQ(debugger->selectedTarget(), 77u);
  for (int i = 0; i < 4; ++i) app.tick();
  if (app.player()->vmCore()) aotForgetCore(&block_.record, app.player()->vmCore());
}

}  // namespace
}  // namespace qz
