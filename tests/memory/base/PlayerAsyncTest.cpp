/*
 * Checks the registry of asynchronous objects and the socket base built on it, using fake hosts,
 * jobs and scripted sockets. Constructing an object is enough to link it into the process-wide
 * registry, and walks then visit it newest first. An object is freed by destroyDone once it is
 * both idle and cancelled, so the tests drive those two conditions and watch a destruction
 * counter. The socket tests go through the host's service pass, setState and flushSendQueue, and
 * read back what the fake recorded. Since the registry outlives a test, the fixture drains it
 * after each one.
 */
#include "memory/base/PlayerAsync.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "memory/base/SocketBase.h"

namespace qz {
namespace {

// Answers false or 0 to the state queries, so nothing in the host holds back the service pass and
// sockets get polled.
struct AsyncFakePlayer : PlayerAsyncHost {
  bool closing = false;
  bool isClosing() const override { return closing; }
  bool isContentAborted() const override { return false; }
  int32_t modalPauseDepth() const override { return 0; }
  int32_t frameHoldCount() const override { return 0; }
  int32_t effectiveSwfVersion() const override { return 10; }
};

// Counts destructor runs, because an object freed by the registry can no longer be asked anything.
// SetUp zeroes it, since the previous TearDown also destroys objects and raises it.
int gDestroyed = 0;

// A non-socket asynchronous object.
struct Job : PlayerAsyncObject {
  explicit Job(PlayerAsyncHost* player) : PlayerAsyncObject(player) {}
  ~Job() override { ++gDestroyed; }
  int cancelHooks = 0;
  void onCancel() override { ++cancelHooks; }
};

// A socket whose poll runs a test action and whose sends are scripted.
struct PolledSocket : SocketBase {
  explicit PolledSocket(PlayerAsyncHost* player) : SocketBase(player) {}
  ~PolledSocket() override { ++gDestroyed; }
  std::function<void()> onPoll;
  int polls = 0;
  int closes = 0;
  // Holds two entries per call, so one failed connect with flag 0 reads {1, 0}.
  std::vector<int32_t> connectResults;  // failed, flag
  std::vector<int32_t> closedFlags;
  std::vector<int> sendAnswers;         // taken per send; -1 once exhausted
  std::vector<uint32_t> offered;
  std::vector<std::pair<uint32_t, uint64_t>> progress;
  void onConnectResult(int32_t failed, int32_t flag) override {
    connectResults.push_back(failed);
    connectResults.push_back(flag);
  }
  void onClosed(int32_t flag) override { closedFlags.push_back(flag); }
  void onSendProgress(uint32_t queued, uint64_t total) override { progress.push_back({queued, total}); }
  int send(const void*, uint32_t length) override {
    offered.push_back(length);
    // The length is recorded first, so the nth send reads entry n - 1. With answers {4, 3}, the
    // third send finds 3 > 2 and reports failure.
    if (offered.size() > sendAnswers.size()) return -1;
    return sendAnswers[offered.size() - 1];
  }
  void close() override { ++closes; }
  void poll() override {
    ++polls;
    if (onPoll) onPoll();
  }
};

// Copies the walk into a vector before returning, so the caller may cancel or destroy objects
// without a walk in progress. A null player selects the objects of every player, including those
// made without one.
std::vector<PlayerAsyncObject*> walkOf(PlayerAsyncHost* player) {
  std::vector<PlayerAsyncObject*> seen;
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  PlayerAsyncRegistry::Walk walk = registry.iterate(player);
  while (PlayerAsyncObject* o = registry.next(walk)) seen.push_back(o);
  return seen;
}

class PlayerAsyncTest : public testing::Test {
 protected:
  void SetUp() override { gDestroyed = 0; }
  void TearDown() override {
    // Both conditions are forced on whatever the test left behind, because destroyDone skips an
    // object that is busy or not cancelled. A survivor would show up in the next test's walks and
    // keep a host that dies with this fixture.
    for (PlayerAsyncObject* o : walkOf(nullptr)) {
      o->setIdle(true);
      o->cancel();
    }
    PlayerAsyncRegistry::instance().destroyDone();
    EXPECT_EQ(PlayerAsyncRegistry::instance().count(), 0);
  }
  AsyncFakePlayer a_, b_;
};

TEST_F(PlayerAsyncTest, WalkIsNewestFirstAndLimitedToThePlayer) {
  auto* a1 = new Job(&a_);
  auto* b1 = new Job(&b_);
  auto* a2 = new Job(&a_);
  EXPECT_LT(a1->sequence(), b1->sequence());
  EXPECT_LT(b1->sequence(), a2->sequence());
  // With creation order a1, b1, a2, the walk for a_ passes over b1 and yields a2 before a1.
  EXPECT_EQ(walkOf(&a_), (std::vector<PlayerAsyncObject*>{a2, a1}));
  EXPECT_EQ(walkOf(&b_), (std::vector<PlayerAsyncObject*>{b1}));
  EXPECT_EQ(walkOf(nullptr), (std::vector<PlayerAsyncObject*>{a2, b1, a1}));
}

struct DoneCase {
  bool idle;
  bool cancelled;
  bool done;
};

class DoneFlags : public PlayerAsyncTest, public testing::WithParamInterface<DoneCase> {};

// Runs one job through a combination of the two flags and expects destroyDone's return value and
// the destructor count to agree.
TEST_P(DoneFlags, RegistryDestroysOnlyIdleAndCancelledObjects) {
  const DoneCase c = GetParam();
  auto* job = new Job(&a_);
  EXPECT_TRUE(job->isIdle());  // idle from construction
  job->setIdle(c.idle);
  if (c.cancelled) job->cancel();
  EXPECT_EQ(job->isDone(), c.done);
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), c.done ? 1 : 0);
  EXPECT_EQ(gDestroyed, c.done ? 1 : 0);
}

// The full truth table: of the four combinations, just idle together with cancelled makes the
// object done.
INSTANTIATE_TEST_SUITE_P(Flags, DoneFlags,
                         testing::Values(DoneCase{false, false, false}, DoneCase{true, false, false},
                                         DoneCase{false, true, false}, DoneCase{true, true, true}));

TEST_F(PlayerAsyncTest, CountedWorkersKeepTheObjectBusyUntilTheLastEnds) {
  auto* job = new Job(&a_);
  // Cancelled up front, so that idleness is the one condition left to decide whether destroyDone
  // may free the job.
  job->cancel();
  job->beginWork();
  job->beginWork();
  // Two workers began and one ended, which leaves one running. A plain busy flag would already
  // read idle here and let the object be freed under the second worker.
  job->endWork();
  EXPECT_FALSE(job->isIdle());
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 0);
  job->endWork();
  EXPECT_TRUE(job->isIdle());
  EXPECT_EQ(PlayerAsyncRegistry::instance().destroyDone(), 1);
}

// An object with a URL stream of some owner, or an auxiliary object.
struct OwnedJob : Job {
  // Made without a player: cancelByOwner selects by owner number, and TearDown still finds these
  // objects through the null walk.
  OwnedJob(bool stream, uint64_t streamOwner) : Job(nullptr), stream_(stream), streamOwner_(streamOwner) {}
  bool hasUrlStream() const override { return stream_; }
  uint64_t urlStreamOwner() const override { return streamOwner_; }
  void cancelPlatformRequest() override { ++requestsCancelled; }
  void closeAuxiliary() override { ++auxiliaryClosed; }
  int requestsCancelled = 0, auxiliaryClosed = 0;
  bool stream_;
  uint64_t streamOwner_;
};

// Cancelling by owner reaches the URL streams that report the owner and,
// when keys count, the objects made for it: a stream's request is
// cancelled, another object's auxiliary closed; no other object is touched.
TEST_F(PlayerAsyncTest, CancelByOwnerReachesTheOwnersStreamsAndKeyedObjects) {
  auto* ownStream = new OwnedJob(true, 7);
  auto* otherStream = new OwnedJob(true, 8);
  auto* keyedStream = new OwnedJob(true, 0);
  keyedStream->setOwnerKey(7);
  auto* keyedOther = new OwnedJob(false, 0);
  keyedOther->setOwnerKey(7);
  auto* plain = new OwnedJob(false, 0);
  EXPECT_EQ(plain->ownerKey(), 0u);
  EXPECT_EQ(keyedOther->ownerKey(), 7u);
  PlayerAsyncRegistry& registry = PlayerAsyncRegistry::instance();
  // With keys not counted, ownStream matches through the owner its stream reports; keyedStream
  // reports 0 and is passed over although its key is 7.
  registry.cancelByOwner(7, false);
  EXPECT_EQ(ownStream->requestsCancelled, 1);
  EXPECT_EQ(keyedStream->requestsCancelled + keyedOther->auxiliaryClosed, 0);
  registry.cancelByOwner(7, true);
  // The second call reaches ownStream again, so its count goes from 1 to 2: an earlier cancel does
  // not exclude a stream.
  EXPECT_EQ(ownStream->requestsCancelled, 2);
  EXPECT_EQ(keyedStream->requestsCancelled, 1);
  EXPECT_EQ(keyedStream->auxiliaryClosed, 0);
  EXPECT_EQ(keyedOther->auxiliaryClosed, 1);
  EXPECT_EQ(otherStream->requestsCancelled + plain->requestsCancelled + plain->auxiliaryClosed, 0);
  // Owner 0 is no owner: nothing is reached.
  registry.cancelByOwner(0, true);
  // The 1 is left from the call with keys. The plain object has owner 0 and key 0, so a bare
  // comparison with 0 would have closed it and made the sum larger.
  EXPECT_EQ(plain->auxiliaryClosed + keyedStream->requestsCancelled, 1);
}

TEST_F(PlayerAsyncTest, CancelSetsTheFlagAndRunsTheHook) {
  auto* job = new Job(&a_);
  EXPECT_FALSE(job->isCancelled());
  job->cancel();
  EXPECT_TRUE(job->isCancelled());
  EXPECT_EQ(job->cancelHooks, 1);
  EXPECT_EQ(job->asSocket(), nullptr);
}

TEST_F(PlayerAsyncTest, ServicePassPollsSocketsAndSkipsOtherObjects) {
  new Job(&a_);
  auto* s = new PolledSocket(&a_);
  new Job(&a_);
  EXPECT_EQ(s->asSocket(), s);
  EXPECT_EQ(s->pollTarget(), s);
  // The pass meets a job on either side of the socket, so it has to step over non-sockets both
  // before and after polling.
  a_.serviceAsyncObjects();
  EXPECT_EQ(s->polls, 1);
}

TEST_F(PlayerAsyncTest, EventHandlersMayRegisterAndDestroyObjectsDuringThePass) {
  auto* older = new PolledSocket(&a_);
  auto* victim = new PolledSocket(&a_);
  auto* newer = new PolledSocket(&a_);
  PolledSocket* added = nullptr;
  // The newest socket's handler registers a new object (recursive lock)
  // and destroys the socket the walk would visit next.
  newer->onPoll = [&] {
    // The handler runs again in the second pass, when victim is already gone; without this guard
    // it would be deleted twice.
    if (added) return;
    added = new PolledSocket(&a_);
    delete victim;
  };
  a_.serviceAsyncObjects();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(newer->polls, 1);
  // Reaching the oldest socket shows that the walk carried on past the gap left by the destroyed
  // one.
  EXPECT_EQ(older->polls, 1);
  EXPECT_EQ(added->polls, 0);  // linked at the head, behind the walk
  a_.serviceAsyncObjects();
  EXPECT_EQ(added->polls, 1);
}

TEST_F(PlayerAsyncTest, SetStateToClosedClosesAndCancels) {
  auto* s = new PolledSocket(&a_);
  s->setState(SocketBase::kConnectingByName, 0);
  s->setState(SocketBase::kClosed, 0);
  EXPECT_EQ(s->closes, 1);
  EXPECT_TRUE(s->isCancelled());
  a_.serviceAsyncObjects();
  // A cancelled socket stays registered until it is destroyed, but the pass no longer polls it.
  EXPECT_EQ(s->polls, 0);
}

// One transition with the events it must raise. connectResults uses the flattened failed, flag
// pairs of the fake socket.
struct StateCase {
  int32_t from;
  int32_t to;
  int32_t flag;
  std::vector<int32_t> connectResults;
  std::vector<int32_t> closedFlags;
  bool closedAndCancelled;
};

class StateChange : public PlayerAsyncTest, public testing::WithParamInterface<StateCase> {};

TEST_P(StateChange, RaisesTheEventsOfTheTransition) {
  const StateCase c = GetParam();
  auto* s = new PolledSocket(&a_);
  // A connected start is reached by way of a connecting state, as in the flush test below.
  if (c.from == SocketBase::kConnected) s->setState(SocketBase::kConnectingToAddress, 0);
  s->setState(c.from, 0);
  // Getting to the start state may itself report a connect result, which must not be counted for
  // the transition under test.
  s->connectResults.clear();
  s->setState(c.to, c.flag);
  EXPECT_EQ(s->state(), c.to);
  EXPECT_EQ(s->connectResults, c.connectResults);
  EXPECT_EQ(s->closedFlags, c.closedFlags);
  EXPECT_EQ(s->closes, c.closedAndCancelled ? 1 : 0);
  EXPECT_EQ(s->isCancelled(), c.closedAndCancelled);
}

// Closing while connecting reports a failed connect with the flag passed on, so 2 to 0 with flag 1
// gives {1, 1}. Closing from state 3 reports onClosed for flag 0 and stays silent for flag 1, yet
// closes and cancels either way. Repeating state 3 raises nothing.
INSTANTIATE_TEST_SUITE_P(
    Transitions, StateChange,
    testing::Values(StateCase{0, 1, 0, {}, {}, false}, StateCase{1, 2, 0, {}, {}, false},
                    StateCase{2, 3, 0, {0, 0}, {}, false}, StateCase{3, 3, 0, {}, {}, false},
                    StateCase{1, 0, 0, {1, 0}, {}, true}, StateCase{2, 0, 1, {1, 1}, {}, true},
                    StateCase{3, 0, 0, {}, {0}, true}, StateCase{3, 0, 1, {}, {}, true}));

TEST_F(PlayerAsyncTest, FlushSendsOnlyWhenConnectedAndStopsAtAShortSend) {
  auto* s = new PolledSocket(&a_);
  s->queueOutput("0123456789", 10);
  s->flushSendQueue();
  EXPECT_TRUE(s->offered.empty());  // not connected
  s->setState(SocketBase::kConnectingToAddress, 0);
  s->setState(SocketBase::kConnected, 0);
  // Two answers for three connected flushes: 4 bytes, then 3, then the exhausted script's -1.
  s->sendAnswers = {4, 3};
  s->flushSendQueue();
  // 10 offered, 4 taken: a short send ends the flush.
  EXPECT_EQ(s->offered, std::vector<uint32_t>{10});
  EXPECT_EQ(s->queuedBytes(), 6u);
  s->flushSendQueue();
  EXPECT_EQ(s->offered, (std::vector<uint32_t>{10, 6}));
  // Only the unsent rest is offered again: 10 - 4 = 6 bytes, of which 3 are taken.
  EXPECT_EQ(s->queuedBytes(), 3u);
  s->flushSendQueue();  // a failed send leaves the bytes queued
  EXPECT_EQ(s->queuedBytes(), 3u);
  ASSERT_EQ(s->progress.size(), 3u);
  // The last report gives 3 bytes still queued and 4 + 3 = 7 sent in total.
  EXPECT_EQ(s->progress.back(), (std::pair<uint32_t, uint64_t>{3, 7}));
}

}  // namespace
}  // namespace qz
