// Channel cores between real threads: order, queue limits, closing, links,
// and waits that end on close or on termination of the waiting isolate.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vm/isolate/IsolateFixtures.h"
#include "vm/isolate/ChannelCore.h"

namespace qz {
namespace {

using test::AggregateHolder;

// Exercises a channel from plain threads that act on behalf of isolates. A send gets a factory for
// its item and a queue limit, and a receive says whether to wait; these tests check what each
// returns and when it unblocks. Before closing, terminating or taking a message, several tests
// spin until the monitor reports a waiter, so that the event meets a thread that is really
// blocked. Received values are read back as integers.
std::function<std::unique_ptr<MessageItem>()> integer(int64_t v) {
  return [v] { return std::make_unique<IntegerItem>(v); };
}

// Gives -1 when there is no item, a value no test sends. Any item present must be an IntegerItem,
// because the cast is unchecked.
int64_t valueOf(const ChannelCore::Received& r) {
  return r.item ? static_cast<IntegerItem*>(r.item.get())->value() : -1;
}

// The holder comes first because both isolates are created from its aggregate, and members are
// destroyed in reverse order.
struct Workers {
  AggregateHolder h;
  Counted<Isolate> sender = h.aggregate->newIsolate(h.primordial.get());
  Counted<Isolate> receiver = h.aggregate->newIsolate(h.primordial.get());
};

class RecordingLink final : public ChannelLink {
 public:
  void stateChanged(int32_t state) override { states.push_back(state); }
  void messageArrived() override { ++arrived; }
  std::vector<int32_t> states;
  // Atomic so that a message may be announced on a sending thread. The states vector has no such
  // protection and suits tests that change the state on the thread that reads it.
  std::atomic<int> arrived{0};
};

TEST(ChannelCoreTest, MessagesArriveInOrderAcrossThreads) {
  Workers w;
  Counted<ChannelCore> c(new ChannelCore(w.sender->id(), w.receiver->id()));
  constexpr int kCount = 2000;
  std::thread producer([&] {
    // A limit of 8 against 2000 messages makes the producer wait whenever it gets that far ahead,
    // so order is checked across waits too.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(c->send(w.sender.get(), integer(i), 8));
  });
  for (int i = 0; i < kCount; ++i) {
    ChannelCore::Received r = c->receive(w.receiver.get(), true);
    ASSERT_TRUE(r.message);
    ASSERT_EQ(valueOf(r), i);
  }
  producer.join();
  EXPECT_TRUE(c->isEmpty());
}

// Blocked senders and a blocked receiver share one condition: a receiver
// woken for a sender's sake must keep waiting, never answer "nothing" on an
// open channel.
TEST(ChannelCoreTest, ABlockingReceiveOnAnOpenChannelAlwaysGetsAMessage) {
  Workers w;
  Counted<ChannelCore> c(new ChannelCore(w.sender->id(), w.receiver->id()));
  constexpr int kPerSender = 300;
  std::atomic<int64_t> sent{0};
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s) {
    senders.emplace_back([&, s] {
      // Limit 0 waits for an empty queue, limit 1 for room: both kinds wait.
      for (int i = 0; i < kPerSender; ++i) {
        // Each message carries the value 1, so the sum of received values equals the number of
        // messages, 900 in all.
        ASSERT_TRUE(c->send(w.sender.get(), integer(1), s == 0 ? 0 : 1) || c->state() != ChannelCore::kOpen);
        sent.fetch_add(1);
      }
    });
  }
  int64_t received = 0;
  for (int i = 0; i < 3 * kPerSender; ++i) {
    ChannelCore::Received r = c->receive(w.receiver.get(), true);
    ASSERT_TRUE(r.message) << "after " << i;
    received += valueOf(r);
  }
  for (auto& t : senders) t.join();
  // Compared only after the joins: a sender adds to the count after send returns, which can be
  // later than the receive of that message.
  EXPECT_EQ(received, sent.load());
}

TEST(ChannelCoreTest, QueueLimitsBlockTheSender) {
  Workers w;
  Counted<ChannelCore> c(new ChannelCore(w.sender->id(), w.receiver->id()));
  // A limit of -1 means no limit, so these two return at once and leave the queue at 2, exactly
  // the limit the third send meets.
  ASSERT_TRUE(c->send(w.sender.get(), integer(1), -1));
  ASSERT_TRUE(c->send(w.sender.get(), integer(2), -1));
  std::atomic<bool> done{false};
  std::thread t([&] {
    EXPECT_TRUE(c->send(w.sender.get(), integer(3), 2));  // waits until one is taken
    EXPECT_TRUE(c->send(w.sender.get(), integer(4), 0));  // waits until the queue is empty
    done = true;
  });
  while (c->monitor().waiterCount() == 0) std::this_thread::yield();
  EXPECT_EQ(c->queueLength(), 2u);  // 3 waits for room
  // Taking 1 makes room for 3, and then 4 is queued at once although its limit is 0. The queue
  // becomes 2, 3, 4, which is the length of 3 awaited next.
  EXPECT_EQ(valueOf(c->receive(w.receiver.get(), true)), 1);
  while (c->queueLength() != 3 || c->monitor().waiterCount() == 0) std::this_thread::yield();
  EXPECT_FALSE(done.load());  // 4 is queued; its sender waits for the queue to empty
  EXPECT_EQ(valueOf(c->receive(w.receiver.get(), true)), 2);
  EXPECT_EQ(valueOf(c->receive(w.receiver.get(), true)), 3);
  EXPECT_EQ(valueOf(c->receive(w.receiver.get(), true)), 4);
  t.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(c->isEmpty());
}

TEST(ChannelCoreTest, CloseDrainsThenClosesAndTellsTheLinksLastFirst) {
  Workers w;
  Counted<ChannelCore> c(new ChannelCore(w.sender->id(), w.receiver->id()));
  RecordingLink first, second;
  c->addLink(&first);
  c->addLink(&second);
  // The factory returns no item, yet a message must arrive: message is true while item is null.
  ASSERT_TRUE(c->send(w.sender.get(), [] { return nullptr; }, -1));  // undefined still counts
  ASSERT_TRUE(c->send(w.sender.get(), integer(7), -1));
  EXPECT_EQ(first.arrived.load(), 2);
  c->close();
  // Two messages are still queued, so the channel only starts closing: new sends fail, but
  // receives go on until the queue is empty.
  EXPECT_EQ(c->state(), ChannelCore::kClosing);
  EXPECT_FALSE(c->send(w.sender.get(), integer(8), -1));
  ChannelCore::Received u = c->receive(w.receiver.get(), false);
  EXPECT_TRUE(u.message);
  EXPECT_EQ(u.item, nullptr);
  EXPECT_EQ(valueOf(c->receive(w.receiver.get(), false)), 7);
  EXPECT_EQ(c->state(), ChannelCore::kClosed);
  // Each link hears of both steps, 1 when the close begins and 2 once the last message has been
  // taken.
  EXPECT_EQ(first.states, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(second.states, (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(c->receive(w.receiver.get(), true).message);  // closed: no wait
  // The channel keeps plain pointers to the links, and these locals are destroyed before it, so
  // they are removed first.
  c->removeLink(&first);
  c->removeLink(&second);
}

TEST(ChannelCoreTest, ABlockedReceiveEndsWhenTheChannelCloses) {
  Workers w;
  Counted<ChannelCore> c(new ChannelCore(w.sender->id(), w.receiver->id()));
  std::thread t([&] { EXPECT_FALSE(c->receive(w.receiver.get(), true).message); });
  while (c->monitor().waiterCount() == 0) std::this_thread::yield();
  c->close();
  t.join();
  // With nothing queued there is nothing to drain, and the channel is closed right away.
  EXPECT_EQ(c->state(), ChannelCore::kClosed);
}

TEST(ChannelCoreTest, TerminatingTheReceiverEndsItsWaitButNotAnotherIsolates) {
  Workers w;
  Counted<Isolate> other = w.h.aggregate->newIsolate(w.h.primordial.get());
  Counted<ChannelCore> a(new ChannelCore(w.sender->id(), w.receiver->id()));
  std::atomic<bool> otherDone{false};
  std::thread victim([&] { EXPECT_FALSE(a->receive(w.receiver.get(), true).message); });
  // Waits on the same channel as the victim but for another isolate, so a wake-up meant for the
  // victim reaches it as well and must send it back to waiting.
  std::thread bystander([&] {
    ChannelCore::Received r = a->receive(other.get(), true);
    EXPECT_TRUE(r.message);
    otherDone = true;
  });
  while (a->monitor().waiterCount() < 2) std::this_thread::yield();
  // The state changes before the wake-up, so that the victim finds its isolate terminated when it
  // looks again.
  w.h.aggregate->stateTransition(w.receiver.get(), IsolateState::Terminated);
  w.receiver->releaseIsolate();  // the interrupt broadcast
  victim.join();
  EXPECT_FALSE(otherDone.load());
  // Interrupted once, the isolate never waits again.
  EXPECT_FALSE(a->receive(w.receiver.get(), true).message);
  // The terminated isolate no longer waits, so this message can only go to the bystander and lets
  // it finish.
  ASSERT_TRUE(a->send(w.sender.get(), integer(5), -1));
  bystander.join();
  EXPECT_TRUE(otherDone.load());
}

}  // namespace
}  // namespace qz
