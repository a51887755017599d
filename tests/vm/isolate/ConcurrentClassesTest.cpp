// Mutex and Condition as scripts see them: recursion, timeouts, the misuse
// errors, a terminated worker's lock, and objects that travel as items.
#include <gtest/gtest.h>

#include <thread>

#include "support/vm/BuiltinWorld.h"
#include "vm/isolate/ConcurrentClasses.h"
#include "vm/isolate/IsolateFixtures.h"
#include "vm/isolate/MessageItem.h"

namespace qz {
namespace {

class ConcurrentClassesTest : public test::BuiltinWorld {
 protected:
  void SetUp() override {
    BuiltinWorld::SetUp();
    holder.aggregate->attachCore(holder.primordial.get(), core());
  }
  void TearDown() override {
    holder.aggregate->detachCore(holder.primordial.get());
    holder.aggregate->isolateFinished(holder.primordial.get());  // forgets the core
    BuiltinWorld::TearDown();
  }
  ScriptValue mutex() { return construct(BuiltinClass::Mutex); }
  MutexCore* coreOf(ScriptValue m) { return static_cast<MutexObject*>(valueObject(m))->core(); }

  test::AggregateHolder holder;
};

TEST_F(ConcurrentClassesTest, LockIsRecursiveAndUnlockMustMatch) {
  ScriptValue m = mutex();
  EXPECT_EQ(get(classValue(BuiltinClass::Mutex), "isSupported"), kTrueValue);
  call(m, "lock");
  EXPECT_EQ(call(m, "tryLock"), kTrueValue);
  EXPECT_EQ(coreOf(m)->holdCount(), 2);
  call(m, "unlock");
  call(m, "unlock");
  auto t = thrown([&] { call(m, "unlock"); });
  EXPECT_EQ(t.className, "IllegalOperationError");
  EXPECT_EQ(t.id, 1514);
}

TEST_F(ConcurrentClassesTest, ConditionMisuseErrors) {
  ScriptValue m = mutex();
  ScriptValue c = construct(BuiltinClass::Condition, {m});
  struct Row {
    const char* method;
    double timeout;
    const char* cls;
    int32_t id;
  } rows[] = {
      {"wait", -1, "IllegalOperationError", 1518},
      {"notify", 0, "IllegalOperationError", 1516},
      {"notifyAll", 0, "IllegalOperationError", 1517},
  };
  for (const Row& r : rows) {
    auto t = thrown([&] {
      if (std::string(r.method) == "wait") call(c, "wait", {num(r.timeout)});
      else call(c, r.method);
    });
    EXPECT_EQ(t.className, r.cls) << r.method;
    EXPECT_EQ(t.id, r.id) << r.method;
  }
  call(m, "lock");
  auto bad = thrown([&] { call(c, "wait", {num(-2)}); });
  EXPECT_EQ(bad.className, "ArgumentError");
  EXPECT_EQ(bad.id, 1515);
  EXPECT_EQ(thrown([&] { construct(BuiltinClass::Condition, {kNullObjectValue}); }).id, 2007);
  call(m, "unlock");
}

TEST_F(ConcurrentClassesTest, AWaitThatTimesOutHoldsTheMutexAsBefore) {
  ScriptValue m = mutex();
  ScriptValue c = construct(BuiltinClass::Condition, {m});
  EXPECT_EQ(get(c, "mutex"), m);
  call(m, "lock");
  call(m, "lock");
  EXPECT_EQ(call(c, "wait", {num(0)}), kTrueValue);
  EXPECT_EQ(call(c, "wait", {num(1.2)}), kTrueValue);
  EXPECT_EQ(coreOf(m)->holdCount(), 2);
  call(c, "notify");  // nobody waits: nothing happens
  call(m, "unlock");
  call(m, "unlock");
}

TEST_F(ConcurrentClassesTest, ATerminatedWorkersLockThrows1513) {
  ScriptValue m = mutex();
  MutexCore* mc = coreOf(m);
  Counted<Isolate> other = holder.aggregate->newIsolate(holder.primordial.get());
  test::Latch locked, done;
  std::thread holderThread([&] {
    EXPECT_EQ(mc->lock(other.get()), WaitOutcome::Done);
    locked.open();
    done.wait();
    mc->unlock();
  });
  locked.wait();
  holder.primordial->interruptWaits();
  auto t = thrown([&] { call(m, "lock"); });
  EXPECT_EQ(t.id, 1513);
  done.open();
  holderThread.join();
}

TEST_F(ConcurrentClassesTest, AnIsolateGetsOneObjectPerCore) {
  ScriptValue m = mutex();
  ScriptValue c = construct(BuiltinClass::Condition, {m});
  ScriptValue m2 = kUndefinedValue, c2 = kUndefinedValue;
  inScript([&] {
    std::unique_ptr<MessageItem> mi = makeBaseMessageItem(top(), m);
    std::unique_ptr<MessageItem> ci = makeBaseMessageItem(top(), c);
    ASSERT_EQ(mi->kind(), MessageItem::Kind::Mutex);
    ASSERT_EQ(ci->kind(), MessageItem::Kind::Condition);
    m2 = mi->toValue(top());
    c2 = ci->toValue(top());
  });
  // Back in an isolate that has objects for them: the very same objects,
  // also after a collection (the table's cells are traced).
  EXPECT_EQ(m2, m);
  EXPECT_EQ(c2, c);
  gc()->collect();
  inScript([&] { m2 = CoreItem(MessageItem::Kind::Mutex, coreOf(m)).toValue(top()); });
  EXPECT_EQ(m2, m);
  EXPECT_EQ(get(c2, "mutex"), m);
}

// A condition whose core arrives alone: its Mutex is made on first read,
// over the same mutex core, and that object is kept for the next read.
TEST_F(ConcurrentClassesTest, AConditionArrivingAloneMakesItsMutexOnce) {
  Counted<MutexCore> mc(new MutexCore());
  Counted<ConditionCore> cc(new ConditionCore(mc.get()));
  ScriptValue c = kUndefinedValue;
  inScript([&] {
    CoreItem item(MessageItem::Kind::Condition, cc.get());
    c = item.toValue(top());
  });
  ScriptValue m = get(c, "mutex");
  EXPECT_EQ(coreOf(m), mc.get());
  EXPECT_EQ(get(c, "mutex"), m);
  call(m, "lock");
  EXPECT_EQ(call(c, "wait", {num(0)}), kTrueValue);
  call(m, "unlock");
}

}  // namespace
}  // namespace qz

namespace qz {
namespace {

// A worker's core is destroyed before its isolate finishes: once detached, an
// exit request must not reach the core any more (it used to, through the
// isolate's stale core pointer).
TEST_F(ConcurrentClassesTest, AnExitRequestAfterTheCoreLeftDoesNotTouchIt) {
  Counted<Isolate> worker = holder.aggregate->newIsolate(holder.primordial.get());
  holder.aggregate->stateTransition(worker.get(), IsolateState::Starting);
  holder.aggregate->stateTransition(worker.get(), IsolateState::Running);
  holder.aggregate->attachCore(worker.get(), core());
  EXPECT_EQ(worker->core(), core());
  holder.aggregate->detachCore(worker.get());
  EXPECT_EQ(worker->core(), nullptr);
  EXPECT_EQ(Isolate::ofCore(core()), nullptr);
  EXPECT_EQ(holder.aggregate->requestIsolateExit(worker->id(), nullptr), ExitRequest::Started);
  EXPECT_EQ(core()->interruptState(), VmCore::kInterruptNone);
  holder.aggregate->isolateFinished(worker.get());
  holder.aggregate->attachCore(holder.primordial.get(), core());
}

}  // namespace
}  // namespace qz
