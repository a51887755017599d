// Workers under the host: a worker made from SWF bytes gets the worker
// platform factory and the run-loop driver, its root movie plays as a
// stage of its own on the worker's thread that shows nothing, and the
// SWF's scripts run there and answer over a MessageChannel.
// Damaged bytes end the worker with the reason.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "blocks/HostWorkerBlock.h"
#include "host/ios/WorkerContent.h"
#include "host/ios/WorkerPlatform.h"
#include "hostworker_block.h"
#include "display/list/DisplayNode.h"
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
  test::hostWorkerDocument() = [&] { ++documents; };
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
  std::vector<uint8_t> cut = workerSwf(swf::Compression::Zlib);
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> lzma = good;
  lzma[0] = 'Z';
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "is not a SWF file"},
      {"LZMA", lzma, "LZMA"},
      {"cut compressed data", cut, "damaged compressed data"},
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

}  // namespace
}  // namespace qz
