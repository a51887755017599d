// A script NetGroup's library side over an rtmfp connection: the group
// handle the connection's group manager hands out, each operation a
// synchronous call on the controller's network thread, and the handle's
// events copied into the group's records.
#include "net/p2p/NetGroupLink.h"

#include <cmath>
#include <mutex>

#include "net/p2p/NetGroupCore.h"
#include "net/p2p/RtmfpController.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/GroupOverlay.h"
#include "net/rtmp/NetConnectionCore.h"

namespace qz::net {

namespace {

// Guards sourceSlot(). Both are function statics, built at first use, so a caller running during
// static initialisation still finds them ready.
std::mutex& sourceLock() {
  static std::mutex lock;
  return lock;
}
// The one source shared by the whole process. Hold sourceLock() while reading or replacing it,
// since the reference gives no protection of its own.
RtmfpGroupManagerSource& sourceSlot() {
  static RtmfpGroupManagerSource source = [](RtmfpController* c) { return c->groupManager(); };
  return source;
}

/// An object index as the library keeps it: fractions cut, beyond the
/// range clamped.
uint64_t indexOf(double d) {
  // Written as a negated test so that NaN, which fails every comparison, gives 0 along with zero
  // and the negatives.
  if (!(d > 0)) return 0;
  // The literal rounds to 2^64 as a double, and casting that value or more to uint64_t is
  // undefined, so it is caught first. 7.9 passes both tests and becomes 7; 1e20 becomes
  // UINT64_MAX.
  if (d >= 18446744073709551615.0) return UINT64_MAX;
  return uint64_t(d);
}

// Building a std::string from a null pointer is undefined, so null becomes the empty string here.
std::string textOf(const char* t) { return t ? std::string(t) : std::string(); }

/// The handle's listener: it passes the events to the group's sink until
/// the link lets it go. One whose handle could not be closed on the network
/// thread (the controller was stopping) is kept, deaf, for as long as the
/// library may still call it.
class EventRelay final : public rtmfp::GroupHandleListener {
 public:
  explicit EventRelay(NetGroupEventSink* sink) : sink_(sink) {}
  // Takes the lock that with() holds during delivery, so it waits for an event in progress; once
  // it returns, the sink is not called again. The mutex is not recursive: a sink that led back
  // here from inside an event would block itself.
  void deafen() {
    std::lock_guard<std::mutex> held(lock_);
    sink_ = nullptr;
  }

  void onNeighborConnect(rtmfp::GroupHandle*, void*, const char* address, const char* peerId) override {
    with([&](NetGroupEventSink* s) { s->neighborConnect(textOf(address), textOf(peerId)); });
  }
  void onNeighborDisconnect(rtmfp::GroupHandle*, void*, const char* address, const char* peerId) override {
    with([&](NetGroupEventSink* s) { s->neighborDisconnect(textOf(address), textOf(peerId)); });
  }
  void onLocalCoverageNotify(rtmfp::GroupHandle*, void*) override {
    with([&](NetGroupEventSink* s) { s->localCoverageNotify(); });
  }
  void onStreamPublishNotify(rtmfp::GroupHandle*, void*, const char* name) override {
    with([&](NetGroupEventSink* s) { s->multicastPublishNotify(textOf(name)); });
  }
  void onStreamUnpublishNotify(rtmfp::GroupHandle*, void*, const char* name) override {
    with([&](NetGroupEventSink* s) { s->multicastUnpublishNotify(textOf(name)); });
  }
  void onPostingNotify(rtmfp::GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
    with([&](NetGroupEventSink* s) { s->postingNotify(bytes, length); });
  }
  void onSendToNotify(rtmfp::GroupHandle*, void*, const char* address, bool local, const uint8_t* bytes,
                      uint32_t length) override {
    with([&](NetGroupEventSink* s) { s->sendToNotify(textOf(address), local, bytes, length); });
  }
  void onFetchSendNotify(rtmfp::GroupHandle*, void*, uint64_t index) override {
    // A double holds whole numbers exactly up to 2^53. Beyond that the index is rounded:
    // 9007199254740993 reaches the sink as 9007199254740992.
    with([&](NetGroupEventSink* s) { s->fetchSendNotify(double(index)); });
  }
  void onFetchFailed(rtmfp::GroupHandle*, void*, uint64_t index) override {
    with([&](NetGroupEventSink* s) { s->fetchFailed(double(index)); });
  }
  void onReplicationRequest(rtmfp::GroupHandle*, void*, uint64_t index, int32_t requestId) override {
    with([&](NetGroupEventSink* s) { s->replicationRequest(double(index), requestId); });
  }
  void onFetchResult(rtmfp::GroupHandle*, void*, uint64_t index, const uint8_t* bytes, uint32_t length) override {
    with([&](NetGroupEventSink* s) { s->fetchResult(double(index), bytes, length); });
  }

 private:
  // Every event passes through here. The lock stays held while the sink runs, which is what lets
  // deafen() promise silence afterwards, so sink methods should be brief.
  template <class Fn>
  void with(Fn&& fn) {
    std::lock_guard<std::mutex> held(lock_);
    if (sink_) fn(sink_);
  }

  std::mutex lock_;
  NetGroupEventSink* sink_;
};

// Owns the relay and its reference on the handle, but only borrows the controller, which must
// still be alive when close() runs.
class RtmfpGroupLink final : public NetGroupLibrary {
 public:
  RtmfpGroupLink(RtmfpController* controller, NetGroupEventSink* sink)
      : controller_(controller), relay_(new EventRelay(sink)) {}
  // close() comes first because it decides the relay's fate: it clears relay_ when the library may
  // still call it, and otherwise the relay is freed here. After a failed join there is no handle,
  // so close() returns at once and the relay is still freed.
  ~RtmfpGroupLink() override {
    close();
    if (relay_) {
      relay_->deafen();
      delete relay_;
    }
  }

  /// Network thread: the handle on the group the specifier names.
  bool join(rtmfp::GroupManager* manager, const std::string& spec) {
    // Calls the manager directly rather than through run(), because the controller refuses a
    // synchronous call made from its own network thread.
    handle_ = manager ? manager->connect(spec.c_str(), nullptr, relay_) : nullptr;
    return handle_ != nullptr;
  }

  // --- NetGroupLibrary: each a synchronous call ---
  bool post(const uint8_t* bytes, uint32_t length) override {
    bool r = false;
    run([&] { r = handle_->post(bytes, length, false); });
    return r;
  }
  int32_t sendToNearest(const uint8_t* bytes, uint32_t length, const std::string* address, const std::string* low,
                        const std::string* high) override {
    // The answer when the call does not run; otherwise the library's result replaces it.
    int32_t r = -2;
    run([&] {
      // A missing address is passed as an empty string, but a missing low or high as null. The
      // c_str() pointers need to last only until run() returns.
      r = handle_->sendToNearest(bytes, length, address ? address->c_str() : "", low ? low->c_str() : nullptr,
                                 high ? high->c_str() : nullptr);
    });
    return r;
  }
  int32_t sendToNeighbor(const uint8_t* bytes, uint32_t length, int32_t mode) override {
    int32_t r = -2;
    run([&] { r = handle_->sendToNeighbor(bytes, length, mode); });
    return r;
  }
  int32_t receiveMode() override {
    int32_t r = 0;
    run([&] {
      // A handle may have no overlay; the mode then reads as 0.
      if (rtmfp::GroupOverlay* o = handle_->overlay()) r = int32_t(o->receiveMode());
    });
    return r;
  }
  void setReceiveMode(int32_t mode) override {
    run([&] {
      // Without an overlay the new mode is dropped, not remembered for later.
      if (rtmfp::GroupOverlay* o = handle_->overlay()) o->setReceiveMode(uint32_t(mode));
    });
  }
  double estimatedMemberCount() override {
    double r = 0;
    run([&] {
      if (rtmfp::GroupOverlay* o = handle_->overlay()) r = o->estimatedMemberCount();
    });
    return r;
  }
  uint32_t neighborCount() override {
    uint32_t r = 0;
    run([&] {
      if (rtmfp::GroupOverlay* o = handle_->overlay()) r = o->neighborCount();
    });
    return r;
  }
  std::string coverageFrom() override {
    std::string r;
    // The text is copied while still on the network thread, so the caller never holds a pointer
    // into the library.
    run([&] { r = textOf(handle_->coverageFrom()); });
    return r;
  }
  std::string coverageTo() override {
    std::string r;
    run([&] { r = textOf(handle_->coverageTo()); });
    return r;
  }
  int32_t replicationStrategy() override {
    int32_t r = -1;
    run([&] {
      if (rtmfp::GroupOverlay* o = handle_->overlay()) r = int32_t(o->replicationStrategy());
    });
    return r;
  }
  void setReplicationStrategy(int32_t strategy) override {
    run([&] {
      if (rtmfp::GroupOverlay* o = handle_->overlay()) o->setReplicationStrategy(uint32_t(strategy));
    });
  }
  void updateHaveObjects(double first, double last, bool add) override {
    // Both ends are converted separately: 2.9 to 5.2 becomes 2 to 5, and a negative first starts
    // at 0.
    run([&] { handle_->updateHaveObjects(indexOf(first), indexOf(last), add); });
  }
  void updateWantObjects(double first, double last, bool add) override {
    run([&] { handle_->updateWantObjects(indexOf(first), indexOf(last), add); });
  }
  void writeRequestedObject(int32_t requestId, const uint8_t* bytes, uint32_t length) override {
    run([&] { handle_->writeRequestedObject(requestId, bytes, length); });
  }
  void denyRequestedObject(int32_t requestId) override {
    run([&] { handle_->denyRequestedObject(requestId); });
  }
  bool addMember(const std::string& peerId, int32_t choice) override {
    bool r = false;
    // A member hint is the library's hint kind.
    const int32_t kind = choice == 0 ? rtmfp::GroupOverlay::kMemberPlain : rtmfp::GroupOverlay::kMemberHint;
    run([&] { r = handle_->addMember(peerId.c_str(), kind); });
    return r;
  }
  bool convertPeerIDToGroupAddress(const std::string& peerId, uint8_t out[32]) override {
    bool r = false;
    // If the call does not run, the result is false and out keeps whatever the caller had in it.
    run([&] { r = handle_->convertPeerIDToGroupAddress(peerId.c_str(), out); });
    return r;
  }
  // The order of the eight rates is part of the contract with the caller. Without a handle or an
  // overlay nothing is written, so the caller should fill the array beforehand.
  void statistics(double out[8]) override {
    run([&] {
      rtmfp::GroupOverlay* o = handle_->overlay();
      if (!o) return;
      out[0] = o->postingSendDataRate();
      out[1] = o->postingSendControlRate();
      out[2] = o->postingReceiveDataRate();
      out[3] = o->postingReceiveControlRate();
      out[4] = o->routingSendRate();
      out[5] = o->routingReceiveRate();
      out[6] = o->replicationSendRate();
      out[7] = o->replicationReceiveRate();
    });
  }
  // May be called repeatedly: the first call clears handle_, and later ones, the destructor's
  // included, return at once.
  void close() override {
    if (!handle_) return;
    const bool closed = controller_->runOnNetworkThread([&] {
      // close() must come before release(), which gives up our reference; the handle is not to be
      // touched after that.
      handle_->close();
      handle_->release();
    });
    handle_ = nullptr;
    // A controller that was stopping may still call the listener as its
    // groups close: that one stays, deaf.
    if (!closed) {
      relay_->deafen();
      // Clearing the pointer keeps the destructor from deleting a listener the library still
      // knows.
      relay_ = nullptr;
    }
  }

 private:
  /// The call on the network thread while there is a handle; without one
  /// (or with the controller stopped) nothing runs and the empty answer stays.
  template <class Fn>
  void run(Fn&& fn) {
    // After close() each operation ends here without a trip to the network thread. Below, fn may
    // be captured by reference because the controller's call is synchronous.
    if (!handle_) return;
    controller_->runOnNetworkThread([&] {
      if (handle_) fn();
    });
  }

  RtmfpController* controller_;
  EventRelay* relay_;                     ///< Ours, unless left deaf.
  rtmfp::GroupHandle* handle_ = nullptr;  ///< Ours; network thread.
};

}  // namespace

// The old source is returned so that a caller can put it back later. Links already joined keep
// their handles; only later connects see the change.
RtmfpGroupManagerSource setRtmfpGroupManagerSource(RtmfpGroupManagerSource source) {
  std::lock_guard<std::mutex> held(sourceLock());
  RtmfpGroupManagerSource before = std::move(sourceSlot());
  sourceSlot() = std::move(source);
  return before;
}

// Checks its inputs, copies the source, then asks for the manager and joins in one trip to the
// network thread. The link is handed out only once it has a handle.
std::unique_ptr<NetGroupLibrary> connectRtmfpGroup(NetConnectionCore* connection, const std::string& spec,
                                                   NetGroupEventSink* sink) {
  RtmfpController* controller = connection ? connection->rtmfpController() : nullptr;
  if (!controller || !sink) return nullptr;
  RtmfpGroupManagerSource source;
  {
    std::lock_guard<std::mutex> held(sourceLock());
    // Copied so that the source is called without the lock; it can then take its time, or replace
    // itself, without blocking on sourceLock().
    source = sourceSlot();
  }
  // Calling an empty std::function would throw, so a cleared source counts as having no manager.
  if (!source) return nullptr;
  auto link = std::make_unique<RtmfpGroupLink>(controller, sink);
  bool joined = false;
  // If the controller refuses the call, joined stays false and the caller gets null, the same as
  // when the manager gives no handle.
  controller->runOnNetworkThread([&] { joined = link->join(source(controller), spec); });
  if (!joined) return nullptr;
  return link;
}

}  // namespace qz::net
