#pragma once
// Test support for workers: a root test player whose script side reaches
// the worker classes of the API block, and a worker host whose "content"
// is a C++ body run on the worker's thread in place of a SWF's scripts.
//
//   WorkerWorld w;                     // installs the host
//   w.host.body = [](WorkerScript& s) { ... s.call(...) ... };
//   w.run([&](WorkerScript& s) { ScriptValue worker = s.createWorker(); ... w.pumpUntil(...); });

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apilib_classes.h"
#include "memory/gc/internal/GCTestHooks.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "player/workers/WorkerHost.h"
#include "support/player/PlayerVm.h"
#include "support/player/TestPlayer.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/BuiltinSupport.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/names/Multiname.h"
#include "vm/object/ClassClosure.h"
#include "vm/runtime/Toplevel.h"

namespace qz::test {

/// Script-like access to one toplevel of the API block.
struct WorkerScript {
  PlayerVmCore* core = nullptr;
  PlayerToplevel* top = nullptr;

  String* str(const char* t) const { return core->internLatin1Chars(t); }
  ScriptValue s(const char* t) const { return stringToValue(str(t)); }
  std::string text(ScriptValue v) const { return textOf(valueToString(core, v)); }
  ClassClosure* api(int32_t index) const { return top->apiClasses()->get(static_cast<uint32_t>(index)); }
  ClassClosure* builtin(BuiltinClass c) const { return top->builtinClass(static_cast<int32_t>(c)); }
  ScriptValue make(ClassClosure* c, std::initializer_list<ScriptValue> args = {}) const {
    ScriptValue argv[8] = {objectToValue(c)};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return c->construct(argc, argv);
  }
  ScriptValue get(ScriptValue o, const char* name) const { return top->getPublicProperty(o, str(name)); }
  void set(ScriptValue o, const char* name, ScriptValue v) const { top->setPublicProperty(o, str(name), v); }
  ScriptValue call(ScriptValue o, const char* name, std::initializer_list<ScriptValue> args = {}) const {
    Multiname m(core->publicNamespaceForCurrentApi(), str(name));
    ScriptValue argv[8] = {o};
    int32_t argc = 0;
    for (ScriptValue a : args) argv[++argc] = a;
    return top->callProperty(o, &m, argc, argv, top->dispatchTableOf(o));
  }
  /// Worker.current, WorkerDomain.current.
  ScriptValue current() const { return get(objectToValue(api(abc_apilib::kClass_Worker)), "current"); }
  ScriptValue domain() const { return get(objectToValue(api(abc_apilib::kClass_WorkerDomain)), "current"); }
  /// A ByteArray holding `bytes`.
  ScriptValue byteArray(const std::vector<uint8_t>& bytes) const {
    ScriptValue b = make(builtin(BuiltinClass::ByteArray));
    for (uint8_t x : bytes) call(b, "writeByte", {intToValue(x)});
    return b;
  }
  /// An Array whose push is a listener: each event lands in the array.
  ScriptValue recorder() const { return make(builtin(BuiltinClass::Array)); }
  /// The array's AS3 push, bound to it.
  ScriptValue pushOf(ScriptValue array) const {
    Multiname m(builtins::as3Namespace(core), str("push"));
    return top->getProperty(array, &m, top->dispatchTableOf(array));
  }
  void listen(ScriptValue target, const char* type, ScriptValue recorderArray) const {
    call(target, "addEventListener", {s(type), pushOf(recorderArray)});
  }
  /// A String from UTF-8 text.
  ScriptValue u8(const char* t) const {
    return stringToValue(core->internUtf8Text(reinterpret_cast<const uint8_t*>(t), static_cast<int32_t>(strlen(t))));
  }
  int32_t length(ScriptValue array) const { return valueToInt32(get(array, "length")); }
};

/// The worker host of the tests: each started worker runs `body` once its
/// player and core exist (a script error there ends it in "exception").
class TestWorkerHost : public WorkerHost {
 public:
  std::function<void(WorkerScript&)> body;
  /// Runs on the worker's thread once its player exists, before its core
  /// (and with it the parse of its pools) is made.
  std::function<void(Player&)> onPlayer;
  std::atomic<bool> failPlayer{false};
  std::atomic<int> bodiesRun{0};
  std::atomic<int> bodiesDone{0};

  Player* createPlayer(PlayerGlobals* globals, Player* root, WorkerEventLoop* loop) override {
    if (failPlayer) return nullptr;
    Player* p = WorkerHost::createPlayer(globals, root, loop);
    if (p && onPlayer) onPlayer(*p);
    return p;
  }
  bool startContent(Player& player, const std::vector<uint8_t>&, int32_t) override {
    ++bodiesRun;
    WorkerScript s;
    s.core = player.vmCore();
    s.top = s.core->makeToplevelForDomain(nullptr);
    struct Done {
      TestWorkerHost* h;
      ~Done() { ++h->bodiesDone; }
    } done{this};
    if (body) body(s);
    return true;
  }
};

class WorkerWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    installWorkerHost(&host);
    world = std::make_unique<PlayerWorld>();
    core = vmCoreOf(world->player());
  }
  void TearDown() override {
    closeRoot();
    world.reset();
    installWorkerHost(nullptr);
  }
  /// The root player's close asks every worker to end (its destruction waits
  /// for them); a platform closes its player before destroying it, so no
  /// worker meets a half-destroyed one.
  void closeRoot() {
    if (!world || world->player().isClosed()) return;
    inPlayer(world->player(), [&] { world->player().close(); });
  }

  /// Runs `body` as the root's script; script errors fail the test.
  template <class Body>
  void run(Body&& body) {
    inPlayer(world->player(), [&] {
      WorkerScript s;
      s.core = core;
      s.top = core->makeToplevelForDomain(nullptr);
      main = s;
      body(s);
    });
  }
  /// What `body` threw in the root's script.
  template <class Body>
  Thrown thrown(Body&& body) {
    Thrown t;
    PlayerVmCore* c = core;
    guardScript(
        c, kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) { t = describeThrown(c, record->value()); });
    return t;
  }
  /// Serves the root player's posted messages until `done` holds (at most
  /// `seconds`; a hundred times that when the collectors work at every
  /// allocation, where a worker's start-up alone takes minutes).
  template <class Pred>
  bool pumpUntil(Pred&& done, int seconds = 20) {
    if (gcNewCollectorWorkForTesting() != GCAllocationWork::Budgeted) seconds *= 100;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      world->player().serviceAsyncMessages(100);
      std::this_thread::yield();
    }
    return true;
  }
  /// createWorker over a small SWF header of version 10.
  ScriptValue createWorker(bool privileges = false) {
    ScriptValue bytes = main.byteArray({'F', 'W', 'S', 10, 0, 0, 0, 0});
    return main.call(main.domain(), "createWorker", {bytes, booleanToValue(privileges)});
  }
  std::string state(ScriptValue worker) { return main.text(main.get(worker, "state")); }

  TestWorkerHost host;
  std::unique_ptr<PlayerWorld> world;
  PlayerVmCore* core = nullptr;
  WorkerScript main;
};

}  // namespace qz::test
