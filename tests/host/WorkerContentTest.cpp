// Workers under the host: a worker made from SWF bytes gets the worker
// platform factory and the run-loop driver, its root movie plays as a
// stage of its own on the worker's thread that shows nothing, and the
// SWF's scripts run there and answer over a MessageChannel.
// Damaged bytes end the worker with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "blocks/HostWorkerBlock.h"
#include "host/ios/WorkerContent.h"
#include "host/ios/WorkerPlatform.h"
#include "hostworker_block.h"
#include "display/events/ApiPlayerTest.h"
#include "display/list/DisplayNode.h"
#include "host/ios/HostMain.h"
#include "display/list/MainStage.h"
#include "render/driver/DisplayContext.h"
#include "player/workers/WorkerWorld.h"
#include "swf/SwfWriter.h"
#include "vm/abc/AotAbcInfo.h"

namespace qz {
namespace {

using test::WorkerScript;

constexpr int32_t kTw = 20;

// A worker SWF: the test block's placeholder, its document class on
// character 0, a shape on the stage.
std::vector<uint8_t> workerSwf(swf::Compression compression) {
  swf::TagStream t;
  t.fileAttributes(swf::kAttrActionScript3);
  t.doAbc(std::vector<uint8_t>(qz_aot_hostworker_stub, qz_aot_hostworker_stub + kAotStubLength));
  t.symbolClass({{0, "hostworker.Doc"}});
  t.defineShape(1, swf::Shape::rectangle(0, 0, 20 * kTw, 10 * kTw, swf::Rgba{200, 40, 40, 255}), 1);
  t.placeObject2({.depth = 1, .characterId = 1});
  t.showFrame();
  t.end();
  swf::SwfFile file;
  file.version = 30;
  file.frame = swf::Rect{0, 64 * kTw, 0, 48 * kTw};
  file.frameRate = uint16_t(30 << 8);
  file.frameCount = 1;
  return file.write(t, compression);
}

class WorkerContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerAotStubRecord(&qz_aot_hostworker_record);
    installWorkerHost(&host);
    world = std::make_unique<test::PlayerWorld>();
    core = test::vmCoreOf(world->player());
  }
  void TearDown() override {
    if (!world->player().isClosed()) test::inPlayer(world->player(), [&] { world->player().close(); });
    world.reset();
    installWorkerHost(nullptr);
    test::hostWorkerEntry() = nullptr;
    test::hostWorkerDocument() = nullptr;
    unregisterAotStubRecord(&qz_aot_hostworker_record);
  }
  template <class Body>
  void run(Body&& body) {
    test::inPlayer(world->player(), [&] {
      WorkerScript s;
      s.core = core;
      s.top = core->makeToplevelForDomain(nullptr);
      body(s);
    });
  }
  template <class Pred>
  bool pumpUntil(Pred&& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      world->player().serviceAsyncMessages(100);
      std::this_thread::yield();
    }
    return true;
  }
  ScriptValue createWorker(WorkerScript& s, const std::vector<uint8_t>& bytes) {
    return s.call(s.domain(), "createWorker", {s.byteArray(bytes)});
  }

  host::HostWorkerHost host{5};
  std::unique_ptr<test::PlayerWorld> world;
  PlayerVmCore* core = nullptr;
};

TEST_F(WorkerContentTest, AWorkersSwfRunsItsScriptsOnItsOwnStageAndAnswersOverAChannel) {
  struct Seen {
    std::atomic<bool> workerFactory{false};
    std::atomic<bool> stageWithRoot{false};
    std::atomic<bool> nothingShown{false};
    std::atomic<bool> otherThread{false};
  } seen;
  const std::thread::id mainThread = std::this_thread::get_id();
  // The worker's entry script answers the message waiting for it; it runs
  // while the root's first frame is read.
  test::hostWorkerEntry() = [&](PlayerVmCore* workerCore) {
    Player* player = workerCore->player();
    seen.otherThread = std::this_thread::get_id() != mainThread;
    seen.workerFactory = dynamic_cast<host::WorkerPlatformFactory*>(&player->platformFactory()) != nullptr;
    MainStage* stage = host.stageOf(player);
    seen.stageWithRoot = stage && stage->rootNode();
    seen.nothingShown = stage && !stage->displayContext().surface();
    WorkerScript w;
    w.core = workerCore;
    w.top = workerCore->makeToplevelForDomain(nullptr);
    ScriptValue me = w.current();
    ScriptValue in = w.call(me, "getSharedProperty", {w.s("in")});
    ScriptValue out = w.call(me, "getSharedProperty", {w.s("out")});
    ScriptValue question = w.call(in, "receive", {booleanToValue(true)});
    w.call(out, "send", {stringToValue(w.str(("pong:" + w.text(question)).c_str()))});
  };
  std::atomic<int> documents{0};
  test::hostWorkerDocument() = [&](ScriptObject*) { ++documents; };
  std::string first;
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker(s, workerSwf(swf::Compression::Zlib));
    ScriptValue toWorker = s.call(s.current(), "createMessageChannel", {worker});
    ScriptValue fromWorker = s.call(worker, "createMessageChannel", {s.current()});
    s.call(worker, "setSharedProperty", {s.s("in"), toWorker});
    s.call(worker, "setSharedProperty", {s.s("out"), fromWorker});
    ScriptValue messages = s.recorder();
    s.listen(fromWorker, "channelMessage", messages);
    s.call(toWorker, "send", {s.s("ping")});
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return s.length(messages) == 1; }));
    first = s.text(s.call(fromWorker, "receive"));
    EXPECT_EQ(s.text(s.get(worker, "state")), "running");
    // The root's object is made at the worker's next frame.
    EXPECT_TRUE(pumpUntil([&] { return documents.load() == 1; }));

    s.call(worker, "terminate");
    ASSERT_TRUE(pumpUntil([&] { return s.text(s.get(worker, "state")) == "terminated"; }));
  });
  EXPECT_EQ(first, "pong:ping");
  EXPECT_TRUE(seen.otherThread);
  EXPECT_TRUE(seen.workerFactory);
  EXPECT_TRUE(seen.stageWithRoot);
  EXPECT_TRUE(seen.nothingShown);
  EXPECT_EQ(host.lastError(), "");
  EXPECT_EQ(documents.load(), 1) << "the document class is constructed for the worker's root";
}

TEST_F(WorkerContentTest, BytesThatAreNoPlayableSwfEndTheWorkerWithTheReason) {
  std::vector<uint8_t> good = workerSwf(swf::Compression::None);
  // A zlib stream cut before it holds the whole header (one cut later plays
  // as far as it goes, as a root does).
  std::vector<uint8_t> cut = workerSwf(swf::Compression::Zlib);
  cut.resize(16);
  std::vector<uint8_t> lzma = good;
  lzma[0] = 'Z';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "is not a SWF file"},
      {"not LZMA", lzma, "damaged compressed data"},
      {"cut compressed data", cut, "damaged SWF header"},
  };
  std::atomic<bool> entered{false};
  test::hostWorkerEntry() = [&](PlayerVmCore*) { entered = true; };
  for (const Case& c : cases) {
    run([&](WorkerScript& s) {
      ScriptValue worker = createWorker(s, c.bytes);
      s.call(worker, "start");
      ASSERT_TRUE(pumpUntil([&] { return s.text(s.get(worker, "state")) == "terminated"; })) << c.what;
    });
    EXPECT_NE(host.lastError().find(c.reason), std::string::npos) << c.what << ": " << host.lastError();
  }
  EXPECT_FALSE(entered.load());
}

// A worker SWF whose compiled block this program does not link fails in
// its own player: the worker ends with its VerifyError, and the content that
// made it plays on.
TEST_F(WorkerContentTest, AWorkerWhoseBlockThisProgramLacksFailsAlone) {
  unregisterAotStubRecord(&qz_aot_hostworker_record);
  std::atomic<bool> entered{false};
  test::hostWorkerEntry() = [&](PlayerVmCore*) { entered = true; };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker(s, workerSwf(swf::Compression::Zlib));
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return s.text(s.get(worker, "state")) == "terminated"; }));
  });
  EXPECT_FALSE(entered.load());
  EXPECT_NE(host.lastError().find("scripts could not be loaded"), std::string::npos) << host.lastError();
  EXPECT_FALSE(world->player().isContentAborted());
  // The maker still runs script and makes workers that work.
  registerAotStubRecord(&qz_aot_hostworker_record);
  test::hostWorkerEntry() = [&](PlayerVmCore*) { entered = true; };
  run([&](WorkerScript& s) {
    ScriptValue worker = createWorker(s, workerSwf(swf::Compression::None));
    s.call(worker, "start");
    ASSERT_TRUE(pumpUntil([&] { return entered.load(); }));
    s.call(worker, "terminate");
    ASSERT_TRUE(pumpUntil([&] { return s.text(s.get(worker, "state")) == "terminated"; }));
  });
}

// ---- A whole headless run, twice -------------------------------------------------------------

// What one run saw, and where.
struct RunRecord {
  std::vector<std::string> frames;    ///< every frame's PNG bytes
  std::vector<std::string> messages;  ///< the worker's messages, as the root received them
  std::vector<double> draws;          ///< the root's random numbers and dates
  int exit = -1;
  std::string log;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The content: the root draws a square whose place and colour come from
// Math.random, the date and the worker's latest message; the worker, on each
// of its own frames (a quarter second of the run's clock), sends its own
// random number and date. The same SWF is both: the primordial one is the root.
RunRecord runTwoIsolates(const std::string& dir, const std::string& seed, int frames) {
  RunRecord record;
  std::mutex lock;  // the worker's records come from its thread
  const std::vector<uint8_t> swf = workerSwf(swf::Compression::None);
  test::hostWorkerEntry() = [](PlayerVmCore*) {};
  // Listeners hold no script value of their own (the collector does not see
  // into them): what they need hangs on a MovieClip child of the document
  // object, and each call finds it from its event.
  struct Script : WorkerScript {
    explicit Script(ScriptObject* o) {
      core = static_cast<PlayerVmCore*>(o->core());
      top = static_cast<PlayerToplevel*>(o->toplevel());
    }
    /// The script of an event's listener, and the things it keeps.
    static std::pair<Script, ScriptValue> of(ScriptValue event) {
      const Script e(valueObject(event));
      ScriptValue target = e.get(event, "currentTarget");
      Script w(valueObject(target));
      return {w, w.call(target, "getChildByName", {w.s("kept")})};
    }
    double draw() const { return valueToNumber(call(objectToValue(builtin(BuiltinClass::Math)), "random")); }
    double now() const { return valueToNumber(get(make(builtin(BuiltinClass::Date)), "time")); }
  };
  test::hostWorkerDocument() = [&](ScriptObject* self) {
    const Script w(self);
    test::ApiCalls a;
    a.core = w.core;
    a.top = w.top;
    ScriptValue me = objectToValue(self);
    ScriptValue kept = w.make(w.api(abc_apilib::kClass_MovieClip));
    w.set(kept, "name", w.s("kept"));
    w.call(me, "addChild", {kept});
    w.set(kept, "current", w.current());
    w.set(kept, "domain", w.domain());
    if (w.get(w.current(), "isPrimordial") != kTrueValue) {
      // The channel's object lives on the MovieClip: the listener's look-up finds it.
      w.set(kept, "out", w.call(w.current(), "getSharedProperty", {w.s("out")}));
      // Its stage hears no frames: a timer of a fifth of a second stands in.
      ScriptValue timer = w.make(w.api(abc_apilib::kClass_Timer), {intToValue(200)});
      w.set(kept, "timer", timer);
      w.call(timer, "addEventListener", {w.s("timer"), a.listener([](ScriptValue e) {
               const Script w(valueObject(e));
               std::string text = std::to_string(w.draw()) + "@" + std::to_string(int64_t(w.now()));
               w.call(w.call(w.current(), "getSharedProperty", {w.s("out")}), "send",
                      {stringToValue(w.str(text.c_str()))});
             })});
      w.call(timer, "start");
      return;
    }
    ScriptValue worker = w.call(w.domain(), "createWorker", {w.byteArray(swf)});
    ScriptValue fromWorker = w.call(worker, "createMessageChannel", {w.current()});
    w.call(worker, "setSharedProperty", {w.s("out"), fromWorker});
    w.set(kept, "worker", worker);
    w.set(kept, "fromWorker", fromWorker);
    w.call(worker, "start");
    auto latest = std::make_shared<std::string>();
    w.call(me, "addEventListener", {w.s("enterFrame"), a.listener([=, &record, &lock](ScriptValue e) {
             const auto [w, kept] = Script::of(e);
             ScriptValue fromWorker = w.get(kept, "fromWorker");
             while (w.get(fromWorker, "messageAvailable") == kTrueValue) {
               *latest = w.text(w.call(fromWorker, "receive"));
               std::lock_guard<std::mutex> g(lock);
               record.messages.push_back(*latest);
             }
             const double r = w.draw(), d = w.now();
             {
               std::lock_guard<std::mutex> g(lock);
               record.draws.insert(record.draws.end(), {r, d});
             }
             const uint32_t heard = uint32_t(std::hash<std::string>{}(*latest));
             ScriptValue g = w.get(w.get(e, "currentTarget"), "graphics");
             w.call(g, "clear");
             w.call(g, "beginFill", {intToValue(int32_t((uint32_t(r * 0xFFFFFF) ^ heard ^ uint32_t(uint64_t(d))) & 0xFFFFFF))});
             w.call(g, "drawRect", {intToValue(int32_t(r * 40)), intToValue(int32_t(heard % 30)), intToValue(20),
                                    intToValue(16)});
           })});
  };
  const std::string file = dir + "/root.swf", data = dir + "/run-" + seed;
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(swf.data()), std::streamsize(swf.size()));
  HostMainHooks hooks;
  hooks.log = [&](const std::string& line) { record.log += line + "\n"; };
  record.exit = hostMain({"--headless", "--frames", std::to_string(frames), "--screenshot-every", "1", "--seed", seed,
                          "--data-dir", data, file},
                         hooks);
  test::hostWorkerDocument() = nullptr;
  test::hostWorkerEntry() = nullptr;
  test::Listener::bodies().clear();
  char name[32];
  for (int f = 1; f <= frames; ++f) {
    std::snprintf(name, sizeof name, "/frame-%06d.png", f);
    record.frames.push_back(readFile(data + "/screenshots" + name));
  }
  return record;
}

TEST(HeadlessRepeatTest, TheSameSeedGivesTheSameFramesWithRandomNumbersDatesAndAWorker) {
  registerAotStubRecord(&qz_aot_hostworker_record);
  char pattern[] = "/tmp/qzrepeat-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  constexpr int kFrames = 120;  // 2 s of the run's clock: eight of the worker's frames
  const RunRecord first = runTwoIsolates(dir, "11", kFrames);
  const RunRecord again = runTwoIsolates(dir, "11", kFrames);
  const RunRecord other = runTwoIsolates(dir, "12", kFrames);
  unregisterAotStubRecord(&qz_aot_hostworker_record);
  std::system(("rm -rf '" + dir + "'").c_str());
  for (const RunRecord* r : {&first, &again, &other}) ASSERT_EQ(r->exit, kExitOk) << r->log;
  // The worker was heard: every one of its frames, in the same order.
  ASSERT_GE(first.messages.size(), 5u) << first.log;
  EXPECT_EQ(first.messages, again.messages);
  EXPECT_EQ(first.draws, again.draws);
  // Dates follow the run's clock: they move on with the frames, from one start.
  ASSERT_GE(first.draws.size(), 4u);
  EXPECT_GT(first.draws.back(), first.draws[1]);
  EXPECT_EQ(first.draws[1], other.draws[1]);
  size_t changes = 0;
  for (int f = 0; f < kFrames; ++f) {
    ASSERT_FALSE(first.frames[size_t(f)].empty()) << "frame " << f + 1;
    EXPECT_TRUE(first.frames[size_t(f)] == again.frames[size_t(f)]) << "frame " << f + 1 << " differs";
    if (f > 0 && first.frames[size_t(f)] != first.frames[size_t(f - 1)]) ++changes;
  }
  // The content plays at 30 frames a second, the display link at 60.
  EXPECT_GE(changes, size_t(kFrames / 2 - 1)) << "the square moves";
  // Another seed, other numbers.
  EXPECT_NE(first.draws[0], other.draws[0]);
  EXPECT_NE(first.messages, other.messages);
}

}  // namespace
}  // namespace qz
