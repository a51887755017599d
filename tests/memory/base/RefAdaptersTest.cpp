/*
 * Checks adapters that hold counted references to other objects and pass calls on to them. The
 * tests attach targets, replace them or delete the adapter, and read the targets' reference counts
 * after each step. For the forwarder, Host supplies the script context and the trust switch, while
 * Callee records what it sees during the call, so the switch can be checked inside the call, after
 * it, and after an exception.
 */
#include "memory/base/RefAdapters.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/memory/TestGC.h"

namespace qz {
namespace {

class RefAdaptersTest : public test::TestGCFixture {};

struct Callee final : PeerCallbackTarget {
  // Not owned, and read without a null check in peerCallback(), so a test must set it before the
  // first forwarded call.
  struct Host* host = nullptr;
  int calls = 0;
  bool trustedDuringCall = false;
  int32_t lastFlag = -1;
  bool throwInCall = false;
  intptr_t peerCallback(int32_t flag, void* argument) override;
};

struct Host final : PeerCallHost {
  bool context = true;
  bool trusted = false;
  bool hasScriptContext() const override { return context; }
  bool isLocalAccessTrusted() const override { return trusted; }
  void setLocalAccessTrusted(bool t) override { trusted = t; }
};

// Defined after Host because it needs the complete type. The trust switch is sampled during the
// call, since the forwarder puts it back before the test can look. Adding 1 to the argument gives
// a result that differs from the 0 of a call that was not forwarded.
intptr_t Callee::peerCallback(int32_t flag, void* argument) {
  ++calls;
  lastFlag = flag;
  trustedDuringCall = host->trusted;
  if (throwInCall) throw std::runtime_error("script error");
  return reinterpret_cast<intptr_t>(argument) + 1;
}

TEST_F(RefAdaptersTest, LinkHoldsACountOnItsTargetAndReleasesItWhenDestroyed) {
  int owner = 0;
  PeerLink* link = PeerLink::create(gc(), &owner);
  EXPECT_EQ(link->owner(), &owner);
  EXPECT_EQ(link->target(), nullptr);
  // No one holds a count on a new link, so the test ends its life with deleteObject() instead of
  // dropping a reference.
  EXPECT_EQ(link->refCount(), 0u);
  EXPECT_EQ(link->linkObject(), link);
  EXPECT_EQ(link->linkOperation(1, nullptr), 0);

  test::TestCounted* target = test::TestCounted::make(gc(), 1);
  link->setTarget(target);
  EXPECT_EQ(link->target(), target);
  EXPECT_EQ(target->refCount(), 1u);

  link->deleteObject();
  EXPECT_EQ(target->refCount(), 0u);
}

TEST_F(RefAdaptersTest, ReplacingTheTargetMovesTheCount) {
  PeerLink* link = PeerLink::create(gc(), nullptr);
  test::TestCounted* a = test::TestCounted::make(gc(), 1);
  test::TestCounted* b = test::TestCounted::make(gc(), 2);
  link->setTarget(a);
  link->setTarget(b);
  // The count is read after it has dropped to zero, so this relies on such an object not being
  // reclaimed at once.
  EXPECT_EQ(a->refCount(), 0u);
  EXPECT_EQ(b->refCount(), 1u);
  link->setTarget(nullptr);
  EXPECT_EQ(b->refCount(), 0u);
  link->deleteObject();
}

TEST_F(RefAdaptersTest, ForwarderCallsTheTargetOnlyWithAScriptContext) {
  Host host;
  auto* callee = new (gc()) Callee;
  callee->host = &host;
  auto* forwarder = new (gc()) PeerCallForwarder(&host);
  int data = 0;
  EXPECT_EQ(forwarder->invoke(1, &data), 0);  // No target yet.
  forwarder->setTarget(callee);
  EXPECT_EQ(callee->refCount(), 1u);

  host.context = false;
  EXPECT_EQ(forwarder->invoke(1, &data), 0);
  EXPECT_EQ(callee->calls, 0);

  host.context = true;
  // Flag 0 runs the callee untrusted; the nonzero flag 7 turns trust on for the length of the call
  // only.
  EXPECT_EQ(forwarder->invoke(0, &data), reinterpret_cast<intptr_t>(&data) + 1);
  EXPECT_FALSE(callee->trustedDuringCall);
  EXPECT_EQ(forwarder->invoke(7, &data), reinterpret_cast<intptr_t>(&data) + 1);
  EXPECT_TRUE(callee->trustedDuringCall);
  EXPECT_EQ(callee->lastFlag, 7);
  EXPECT_FALSE(host.trusted);

  // A call made while the player already runs trusted leaves it trusted.
  host.trusted = true;
  EXPECT_EQ(forwarder->invoke(2, &data), reinterpret_cast<intptr_t>(&data) + 1);
  EXPECT_TRUE(callee->trustedDuringCall);
  EXPECT_TRUE(host.trusted);
  host.trusted = false;

  // An exception leaving the call still restores the switch.
  callee->throwInCall = true;
  EXPECT_THROW(forwarder->invoke(1, &data), std::runtime_error);
  EXPECT_FALSE(host.trusted);

  forwarder->deleteObject();
  EXPECT_EQ(callee->refCount(), 0u);
}

TEST_F(RefAdaptersTest, StreamBaseReleasesBothReferences) {
  // Deriving gives access to the protected references. attach() fills both, so the deletion below
  // has two counts to give back.
  struct Stream final : PeerStreamBase {
    explicit Stream(void* host) : PeerStreamBase(host) {}
    void attach(RefCountedObject* a, RefCountedObject* b) {
      first_.setAt(a);
      second_.setAt(b);
      state_ = 3;
    }
  };
  auto* stream = new (gc()) Stream(nullptr);
  test::TestCounted* a = test::TestCounted::make(gc(), 1);
  test::TestCounted* b = test::TestCounted::make(gc(), 2);
  stream->attach(a, b);
  EXPECT_EQ(a->refCount(), 1u);
  EXPECT_EQ(b->refCount(), 1u);
  stream->deleteObject();
  EXPECT_EQ(a->refCount(), 0u);
  EXPECT_EQ(b->refCount(), 0u);
}

}  // namespace
}  // namespace qz
