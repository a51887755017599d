// The shared block as another process sees it: a C peer opens the same
// memory object and semaphore by name and reads the layout a manager
// wrote, holds the semaphore against it, and writes names and messages the
// manager then reads.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "display/events/ApiPlayerTest.h"
#include "net/local/LocalConnectionWorld.h"

namespace qz::test {
namespace {

class SharedAreaPeerTest : public ApiMessagesTest {
 protected:
  void SetUp() override {
    isolateLocalArea(uniqueLocalSuffix(), 50);
    heardCalls().clear();
    handlerAnswers().clear();
    ApiMessagesTest::SetUp();
  }
  void TearDown() override {
    ApiMessagesTest::TearDown();
    unlinkLocalArea();
  }
};

TEST_F(SharedAreaPeerTest, ThePeerReadsTheLayoutTheManagerWrites) {
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    lg::LegacyObject* r = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lg::LegacyObject* f = lc.make(lc.context("file:///tmp/f.swf", 10));
    ASSERT_TRUE(lc.connect(r, "chat"));
    ASSERT_TRUE(lc.connect(f, "_files"));
    AreaPeer peer;
    ASSERT_EQ(peer.openGlobal(), "ok");
    EXPECT_EQ(peer.ask("header"), "format=1 format2=1 stamp=0 length=0");
    EXPECT_EQ(peer.ask("names"), "example.com:chat|::3|::1|_files|::3|::2");
    // A message for a name nobody has stays in the region while the receiver's manager does not run.
    lg::LegacyObject* s = lc.make(lc.context("http://www.example.com/s.swf", 10));
    ASSERT_TRUE(lc.send(s, "chat", "hello", {lc.runtime().string("w")}));
    localTicks() = 4242;
    lc.manager()->service();  // receive first (nothing), then write
    EXPECT_EQ(peer.ask("header"), "format=1 format2=1 stamp=4242 length=71");
    EXPECT_EQ(amf0Tool("decode " + peer.ask("message")),
              R"(["example.com:chat", "www.example.com", true, false, 0.0, 10.0, "hello", "w"])");
    lc.release();
  });
}

TEST_F(SharedAreaPeerTest, ThePeersLockKeepsTheManagerOut) {
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    lg::LegacyObject* r = lc.make(lc.context("http://www.example.com/r.swf", 10));
    lc.handler(r, "m");
    net::LocalConnectionManager* manager = lc.manager();
    AreaPeer peer;
    ASSERT_EQ(peer.openGlobal(), "ok");
    ASSERT_EQ(peer.ask("lock"), "locked");
    // Held by the peer: the lock fails after its wait, and connect registers nothing (and says so as success).
    EXPECT_EQ(manager->lock(), 0);
    EXPECT_TRUE(lc.connect(r, "_r"));
    ASSERT_EQ(peer.ask("unlock"), "unlocked");
    EXPECT_EQ(peer.ask("names"), "");
    // Nested locks of one thread wait once and post once: the peer waits while the outer one is held.
    ASSERT_EQ(manager->lock(), 1);
    ASSERT_EQ(manager->lock(), 2);
    manager->unlock();
    ASSERT_TRUE(manager->addName("_r", 0, 0, '3'));
    manager->unlock();
    EXPECT_EQ(peer.ask("lock"), "locked");
    EXPECT_EQ(peer.ask("names"), "_r|::3|::1");
    // The peer writes a message under its lock; the manager takes it once the peer lets go.
    const std::string hex = amf0Tool(R"(encode '["_r", "www.example.com", true, false, 0, 10, 0, "m", "x"]')");
    EXPECT_EQ(peer.ask("write " + std::to_string(localTicks()) + " " + hex), "written");
    EXPECT_EQ(manager->lock(), 0);
    ASSERT_EQ(peer.ask("unlock"), "unlocked");
    lc.release();
  });
  heardCalls().clear();
}

// A listener added by the peer's own hand is seen, and a block the peer damaged is read inside its bounds.
TEST_F(SharedAreaPeerTest, WhatThePeerWritesIsReadWithinTheBlock) {
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    lg::LegacyObject* s = lc.make(lc.context("http://www.example.com/s.swf", 10));
    lc.handler(s, "onStatus");
    net::LocalConnectionManager* manager = lc.manager();
    AreaPeer peer;
    ASSERT_EQ(peer.openGlobal(), "ok");
    // An older peer's listener: the name alone.
    ASSERT_EQ(peer.ask("rawnames " + std::string("5f6f6c640000")), "ok");  // "_old\0\0"
    EXPECT_EQ(manager->listenerVersion("_old", net::LocalKind::kRemote), 1);
    ASSERT_TRUE(lc.send(s, "_old", "m"));
    lc.tick();
    EXPECT_EQ(amf0Tool("decode " + peer.ask("message")), R"(["_old", "example.com", "m"])");
    EXPECT_EQ(heardCalls(), (std::vector<std::string>{"onStatus({level:status})"}));
    // A name list with no terminator and a length word past the region.
    ASSERT_EQ(peer.ask("fill 97"), "ok");
    ASSERT_EQ(peer.ask("length 50000"), "ok");
    EXPECT_EQ(manager->listenerVersion("a", net::LocalKind::kAny), 0);
    EXPECT_TRUE(manager->listNames(nullptr, nullptr).empty());
    lg::LegacyObject* r = lc.make(lc.context("http://www.example.com/r.swf", 10));
    EXPECT_FALSE(lc.connect(r, "_r"));
    lc.tick();
    localTicks() += 301;
    EXPECT_TRUE(manager->expireMessage());
    EXPECT_EQ(peer.ask("header").substr(0, 30), "format=1 format2=1 stamp=0 len");
    lc.release();
  });
}

// Another user's memory object under the per-user scope's name is not this user's block: it is left alone.
TEST_F(SharedAreaPeerTest, APerUserBlockOfAnotherOwnerIsNotUsed) {
  const std::string name = net::localMemoryName(net::localUserHash(uint32_t(::getuid())));
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 65536), 0);
  if (::fchown(fd, ::geteuid() + 4242, ::getegid()) != 0) {
    ::close(fd);
    GTEST_SKIP() << "this user cannot give a file away";
  }
  ::close(fd);
  inPlayer(world.player(), [&] {
    LegacyLocalConnections lc(world.player());
    lg::LegacyRuntime::EntryScope entry(lc.runtime());
    lg::LegacyObject* o = lc.make(lc.context("http://www.example.com/r.swf", 10));
    (void)lc.call(o, net::LocalConnectionIndex::kSetIsPerUser, {lg::kLegacyTrue});
    EXPECT_TRUE(lc.connect(o, "_private"));  // no block: nothing registered, as without a lock
    EXPECT_FALSE(lc.manager(true)->hasBlock());
    EXPECT_EQ(lc.manager(true)->listenerVersion("_private", net::LocalKind::kAny), 0);
    // The global scope's objects are every user's.
    EXPECT_TRUE(lc.manager(false)->hasBlock());
    lc.release();
  });
  // The foreign object is not written.
  const int check = ::shm_open(name.c_str(), O_RDONLY, 0);
  ASSERT_GE(check, 0);
  uint32_t format = 7;
  const void* at = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, check, 0);
  ::close(check);
  ASSERT_NE(at, MAP_FAILED);
  std::memcpy(&format, at, 4);
  ::munmap(const_cast<void*>(at), 4096);
  EXPECT_EQ(format, 0u);
}

}  // namespace
}  // namespace qz::test
