// Two serverless connections, each with its own network thread and sockets,
// join one group whose specifier names an IP multicast address: they find
// each other only through their announcements on the loopback interface's
// multicast, become neighbours and pass a post.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/GroupspecTestSupport.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/Groupspec.h"

#include "TurnServerTestSupport.h"

namespace qz::net::lancontroller {
namespace {

/// What one connection's group handle heard, on its network thread.
class SharedListener : public rtmfp::GroupHandleListener {
 public:
  void onNeighborConnect(rtmfp::GroupHandle*, void*, const char*, const char* peerId) override {
    std::lock_guard<std::mutex> hold(lock);
    connects.emplace_back(peerId);
    changed.notify_all();
  }
  void onPostingNotify(rtmfp::GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
    std::lock_guard<std::mutex> hold(lock);
    // The explicit length keeps any zero bytes in a post, and the copy lets the test read it after
    // the callback has returned.
    posts.emplace_back(reinterpret_cast<const char*>(bytes), length);
    changed.notify_all();
  }
  // The predicate runs with the lock held, so it may read the vectors directly but must not take
  // the lock itself. The result is false if it still does not hold after 60 seconds.
  template <typename Pred>
  bool waitFor(Pred pred) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), pred);
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> connects;
  std::vector<std::string> posts;
};

// Counts a controller's notifications and drops their content; the test needs only to know that
// one came.
class Records {
 public:
  // The sink keeps a bare pointer to this object, which must therefore outlive the controller
  // given the sink.
  RtmfpController::NotificationSink sink() {
    return [this](std::unique_ptr<RtmfpNotification>) {
      std::lock_guard<std::mutex> hold(lock_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool waitForOne() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return count_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

using rtmfp::test::groupspecOption;

TEST(RtmfpGroupLanTest, TwoConnectionsFindEachOtherOnTheLoopbacksMulticastAndPass) {
  // A group address of this process's own and a free port.
  const uint16_t port = rtmfp::turn_relay_test::freeUdpPort();
  ASSERT_NE(port, 0);
  uint32_t low = static_cast<uint32_t>(::getpid()) & 0xffff;
  // Keeps the last address byte off 0 and 255 by flipping its top bit: 0x1200 becomes 0x1280,
  // 0x12ff becomes 0x127f.
  if ((low & 0xff) == 0 || (low & 0xff) == 0xff) low ^= 0x80;
  const uint32_t group = 0xEFFE0000u | low;
  std::string address;
  // Six bytes in network order, four of address and then two of port: port 0x1F90 is appended as
  // 1F 90.
  for (int shift = 24; shift >= 0; shift -= 8) address += char((group >> shift) & 0xff);
  address += char(port >> 8);
  address += char(port & 0xff);
  const std::string spec = "G:" + groupspecOption(rtmfp::kGroupspecRouting) +
                           groupspecOption(rtmfp::kGroupspecPosting) +
                           groupspecOption(rtmfp::kGroupspecIpMulticastAddress, address) +
                           groupspecOption(rtmfp::kGroupspecMemberUpdates) +
                           groupspecOption(rtmfp::kGroupspecTag, "lan") + "00";

  // Declared before the controllers, since locals are destroyed in reverse: the sinks and
  // listeners that the controllers were given outlive them.
  Records records[2];
  SharedListener heard[2];
  std::unique_ptr<RtmfpController> controllers[2];
  rtmfp::GroupHandle* handles[2] = {};
  for (int i = 0; i < 2; ++i) {
    controllers[i] = std::make_unique<RtmfpController>(records[i].sink());
    controllers[i]->setMulticastInterface(htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(controllers[i]->start("rtmfp:"));
    ASSERT_TRUE(records[i].waitForOne());
    // The first notification alone does not prove the running state, so it is polled, with a bound
    // that lets a stuck start fail at the assertion below.
    for (int n = 0; n < 1000000 && controllers[i]->state() != RtmfpController::kRunning; ++n) std::this_thread::yield();
    ASSERT_EQ(controllers[i]->state(), RtmfpController::kRunning);
  }
  for (int i = 0; i < 2; ++i) {
    RtmfpController& c = *controllers[i];
    // The lambda writes to this frame by reference, and the handle is read right after: both rely
    // on the task having run when the call returns.
    ASSERT_TRUE(c.runOnNetworkThread([&] {
      if (c.groupManager()) handles[i] = c.groupManager()->connect(spec.c_str(), nullptr, &heard[i]);
    }));
    ASSERT_NE(handles[i], nullptr);
  }
  // Both sides must have a neighbour before the post, as each hears of the other on its own
  // thread.
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(heard[i].waitFor([&] { return !heard[i].connects.empty(); })) << i;
  }
  const std::string message = "found on the loopback";
  bool posted = false;
  ASSERT_TRUE(controllers[0]->runOnNetworkThread([&] {
    posted = handles[0]->post(reinterpret_cast<const uint8_t*>(message.data()), uint32_t(message.size()), false);
  }));
  EXPECT_TRUE(posted);
  EXPECT_TRUE(heard[1].waitFor([&] { return !heard[1].posts.empty(); }));
  {
    // The wait released the lock on returning, so it is taken again to read the posts while the
    // network thread may still add to them.
    std::lock_guard<std::mutex> hold(heard[1].lock);
    ASSERT_EQ(heard[1].posts.size(), 1u);
    EXPECT_EQ(heard[1].posts[0], message);
  }
  for (int i = 0; i < 2; ++i) {
    RtmfpController& c = *controllers[i];
    ASSERT_TRUE(c.runOnNetworkThread([&] {
      // The handle is closed and let go on its network thread, before that thread is asked to
      // stop.
      handles[i]->close();
      handles[i]->release();
      handles[i] = nullptr;
    }));
    c.requestStop();
  }
}

}  // namespace
}  // namespace qz::net::lancontroller
