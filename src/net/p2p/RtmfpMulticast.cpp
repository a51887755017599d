// The controller's share of NetStreams whose name is a group specifier: such
// a stream has a group handle instead of flows. Publishing, unpublishing and
// the six parameters are queued for the network thread; playing, reading a
// parameter and the statistics are synchronous calls. What the group
// delivers for a played stream reaches the connection's message input as
// the stream's own messages, and the library's reset of the stream becomes
// a status for it once the connection has been announced.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpFlowMessage.h"
#include "net/rtmfp/group/GroupHandle.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmp/RtmpConnection.h"
#include "net/rtmp/RtmpMessage.h"

namespace qz::net {

namespace {

constexpr size_t kMulticastNameLimit = 64;
constexpr uint8_t kMulticastUserControl = 4;
constexpr int32_t kMulticastResetKind = 3;

// Counts bytes, not characters: a 70-byte name keeps its first 64 bytes, and a shorter one is
// returned whole.
std::string truncatedName(const std::string& name) {
  return name.size() > kMulticastNameLimit ? name.substr(0, kMulticastNameLimit) : name;
}

}  // namespace

// One record per attached stream, allocated on the heap because its own address is the context
// given to the group handle and comes back in both listener calls. It must therefore stay in place
// until the handle has been closed and released.
struct RtmfpController::MulticastStreamState {
  class Listener final : public rtmfp::GroupHandleListener {
   public:
    explicit Listener(RtmfpController* controller) : controller_(controller) {}
    void onMulticastMessage(rtmfp::GroupHandle*, void* context, const uint8_t* bytes, uint32_t length, uint64_t,
                            uint32_t) override {
      controller_->multicastStreamMessage(static_cast<MulticastStreamState*>(context), bytes, length);
    }
    // The event's bytes are not looked at: whatever arrives here is treated as a reset of the
    // stream.
    void onMulticastStreamEvent(rtmfp::GroupHandle*, void* context, const uint8_t*, uint32_t, uint64_t,
                                uint32_t) override {
      controller_->multicastReset(static_cast<MulticastStreamState*>(context));
    }

   private:
    RtmfpController* controller_;
  };

  explicit MulticastStreamState(RtmfpController* controller) : listener(controller) {}
  NetConnectionStream* stream = nullptr;
  uint32_t streamId = 0;
  rtmfp::GroupHandle* handle = nullptr;  ///< The manager's reference, ours.
  Listener listener;
};

// Finds by stream when one is given and ignores the id then; by id only when the stream is null,
// with 0 matching nothing. The lock covers the search, not the record returned. Records are freed
// on the network thread, so only code running there may read through the pointer; elsewhere it is
// good for a null test alone.
RtmfpController::MulticastStreamState* RtmfpController::multicastOf(const NetConnectionStream* stream,
                                                                    uint32_t streamId) const {
  if (!stream && streamId == 0) return nullptr;
  std::lock_guard<std::mutex> hold(multicastLock_);
  for (MulticastStreamState* state : multicastStreams_)
    if (stream ? state->stream == stream : state->streamId == streamId) return state;
  return nullptr;
}

// A synchronous call made from the network thread would wait for a loop turn that this same thread
// has to run, and so never return; hence the direct call there. From other threads the result is
// false, with `fn` not run, unless the controller is Running.
bool RtmfpController::onNetworkThread(const std::function<void()>& fn) {
  // The group branch of a stream's flow opening runs on the network thread itself.
  if (std::this_thread::get_id() == thread_.get_id()) {
    fn();
    return true;
  }
  return runOnNetworkThread(fn);
}

bool RtmfpController::hasMulticastHandle(const NetConnectionStream* stream) {
  // Only records with a handle enter the list; the network thread may free
  // one meanwhile, so nothing of it is read here.
  return multicastOf(stream) != nullptr;
}

// ---- The handle ----------------------------------------------------------------------------------------------

bool RtmfpController::attachMulticastStream(NetConnectionStream* stream, uint32_t streamId,
                                            const std::string& groupspec) {
  if (!stream) return false;
  bool has = false;
  // Capturing by reference is sound because the caller is blocked until the lambda has run. If it
  // is refused, `has` stays false.
  onNetworkThread([&] {
    if (MulticastStreamState* state = multicastOf(stream)) {
      has = state->handle != nullptr;
      return;
    }
    if (state() == kClosing || !groupManager_) return;
    auto state = std::make_unique<MulticastStreamState>(this);
    // Stream and id are filled in before `connect` receives the record as context, so a listener
    // call finds them set.
    state->stream = stream;
    state->streamId = streamId;
    state->handle = groupManager_->connect(groupspec.c_str(), state.get(), &state->listener);
    // Without a handle the unique_ptr frees the record here, which keeps the rule that a listed
    // record has a handle; the other methods use `handle` without a null test.
    if (!state->handle) return;
    has = true;
    std::lock_guard<std::mutex> hold(multicastLock_);
    multicastStreams_.push_back(state.release());
  });
  return has;
}

// Does nothing outside Running, where no synchronous call would be served; records still listed
// then are left to releaseMulticastStreams. A second release of the same stream finds no record
// and returns.
void RtmfpController::releaseMulticastStream(NetConnectionStream* stream) {
  if (state() != kRunning) return;
  onNetworkThread([&] {
    MulticastStreamState* state = multicastOf(stream);
    if (!state) return;
    {
      // Unlisted under the lock before anything is freed, so a search on the player's thread
      // cannot meet a deleted record.
      std::lock_guard<std::mutex> hold(multicastLock_);
      multicastStreams_.erase(std::find(multicastStreams_.begin(), multicastStreams_.end(), state));
    }
    state->handle->close();
    state->handle->release();
    delete state;
  });
}

void RtmfpController::releaseMulticastStreams() {
  std::vector<MulticastStreamState*> states;
  {
    std::lock_guard<std::mutex> hold(multicastLock_);
    // Emptying the list in one step makes the streams read as having no handle from here on. The
    // handles are then closed without the lock, which is not recursive: a close that led back to
    // multicastOf would otherwise block on it.
    states.swap(multicastStreams_);
  }
  for (MulticastStreamState* state : states) {
    state->handle->close();
    state->handle->release();
    delete state;
  }
}

// ---- Operations ----------------------------------------------------------------------------------------------

int32_t RtmfpController::publishMulticastStream(NetConnectionStream* stream, const std::string& name) {
  if (!hasMulticastHandle(stream)) return 1;
  // The task owns a copy of the name because it runs after this call has returned. It looks the
  // record up again, since the stream may be released in between; the task then does nothing.
  const bool queued = postTask([this, stream, copy = truncatedName(name)] {
    if (MulticastStreamState* state = multicastOf(stream)) state->handle->publishStream(copy.c_str());
  });
  return queued ? 0 : 1;
}

void RtmfpController::unpublishMulticastStream(NetConnectionStream* stream) {
  if (!hasMulticastHandle(stream)) return;
  postTask([this, stream] {
    if (MulticastStreamState* state = multicastOf(stream)) state->handle->unpublishStream();
  });
}

int32_t RtmfpController::playMulticastStream(NetConnectionStream* stream, const char* name) {
  if (!hasMulticastHandle(stream)) return 1;
  const std::string copy = name ? truncatedName(name) : std::string();
  bool played = false;
  onNetworkThread([&] {
    // `copy` is empty for a null name, so the null is passed on explicitly: null stops playing,
    // while an empty string is still a name.
    if (MulticastStreamState* state = multicastOf(stream))
      played = state->handle->playStream(name ? copy.c_str() : nullptr);
  });
  return played ? 0 : 1;
}

// Selectors 1 to 4 turn seconds into milliseconds, the others keep their number: selector 1 with
// 2.5 stores 2500, selector 0 with 2.5 stores 2.
uint32_t RtmfpController::multicastParameterValue(int32_t selector, double value) {
  constexpr double kMost = 4294967295.0;
  double scaled = selector >= 1 && selector <= 4 ? value * 1000 : value;
  // NaN and negatives store 0, like the count below the range.
  if (!(scaled > 0)) return 0;
  // Clamped before the cast, as converting an out-of-range double to uint32_t is undefined:
  // 5000000 seconds become 5000000000, which stores 4294967295.
  if (scaled > kMost) return uint32_t(kMost);
  return uint32_t(scaled);
}

void RtmfpController::setMulticastParameter(NetConnectionStream* stream, int32_t selector, double value) {
  // The range check must come first, because the switch below handles selector 5 as its default
  // and would take 6 or -1 for it.
  if (selector < 0 || selector > 5 || !hasMulticastHandle(stream)) return;
  postTask([this, stream, selector, value] {
    MulticastStreamState* state = multicastOf(stream);
    if (!state) return;
    rtmfp::GroupHandle* handle = state->handle;
    const uint32_t stored = multicastParameterValue(selector, value);
    switch (selector) {
      case 0: handle->setPushNeighborLimit(stored); break;
      case 1: handle->setWindowDuration(stored); break;
      case 2: handle->setRelayMarginDuration(stored); break;
      case 3: handle->setAvailabilityUpdatePeriod(stored); break;
      case 4: handle->setFetchPeriod(stored); break;
      // Tests the raw value, not `stored`: 0.5 would be stored as 0 but still turns the setting
      // on.
      default: handle->setAvailabilitySendToAll(value != 0); break;
    }
  });
}

double RtmfpController::getMulticastParameter(NetConnectionStream* stream, int32_t selector) {
  if (!hasMulticastHandle(stream)) return 0;
  double result = 0;
  onNetworkThread([&] {
    MulticastStreamState* state = multicastOf(stream);
    if (!state) return;
    const rtmfp::GroupHandle* handle = state->handle;
    switch (selector) {
      case 0: result = handle->pushNeighborLimit(); break;
      // Dividing by a double keeps fractions, so 2500 stored reads back as 2.5.
      case 1: result = handle->windowDuration() / 1000.0; break;
      case 2: result = handle->relayMarginDuration() / 1000.0; break;
      case 3: result = handle->availabilityUpdatePeriod() / 1000.0; break;
      case 4: result = handle->fetchPeriod() / 1000.0; break;
      case 5: result = handle->availabilitySendToAll() ? 1 : 0; break;
      default: break;
    }
  });
  return result;
}

bool RtmfpController::multicastInfo(NetConnectionStream* stream, double* values) {
  if (!values) return false;
  // Zeroed before any other exit, so the caller reads zeros, not leftovers, when there is no
  // handle or the call is refused. `values` must have room for kMulticastInfoValues doubles.
  std::fill(values, values + rtmfp::kMulticastInfoValues, 0.0);
  if (!hasMulticastHandle(stream)) return false;
  bool active = false;
  onNetworkThread([&] {
    if (MulticastStreamState* state = multicastOf(stream)) active = state->handle->multicastInfo(values);
  });
  return active;
}

// ---- Sending and the stream-event interface ---------------------------------------------------------------------

int32_t RtmfpController::sendMulticastMessage(const RtmpMessage& message, MulticastStreamState* state) {
  // The bytes carry type, timestamp and payload but no stream id, so a 100-byte payload goes out
  // as 105 bytes. The receiving side stamps the id of its own record in multicastStreamMessage.
  const std::vector<uint8_t> bytes =
      writeRtmfpFlowMessage(message.type(), message.timestamp(), message.payload(), message.dataSize());
  state->handle->sendStreamData(bytes.data(), uint32_t(bytes.size()));
  return 1;
}

void RtmfpController::pumpMulticastStream(NetConnectionStream* stream, MulticastStreamState* state) {
  // The group's window takes whatever is published: nothing waits for room.
  static const int32_t kOrder[] = {2, 3, 0, 1};
  // Each channel is emptied before the next is looked at, so order is kept within a channel but
  // not across channels. A null message ends only the current channel.
  for (const int32_t channel : kOrder) {
    while (stream->hasOutgoing(channel)) {
      std::unique_ptr<RtmpMessage> message = stream->takeOutgoing(channel);
      if (!message) break;
      message->setStreamId(state->streamId);
      sendMulticastMessage(*message, state);
    }
  }
}

void RtmfpController::multicastStreamMessage(MulticastStreamState* state, const uint8_t* bytes, uint32_t length) {
  RtmfpFlowMessage read;
  // A record with id 0 gets nothing, since its messages could not be told apart by stream; input
  // of 4 bytes or less is dropped as unreadable.
  if (!state || state->streamId == 0 || !readRtmfpFlowMessage(bytes, length, &read)) return;
  RtmpConnection* connection = netConnection_ ? netConnection_->connection() : nullptr;
  if (!connection) return;
  std::unique_ptr<RtmpMessage> message = RtmpMessage::create(read.type, read.size, read.timestamp, state->streamId);
  if (!message) return;
  // `read.payload` points into the caller's bytes, so the message gets its own copy before it is
  // passed on.
  if (read.size) std::memcpy(message->payload(), read.payload, read.size);
  // User control is handled by reference and the message ends with this function; other types are
  // handed over whole to `route`. The return keeps a control message from taking both ways.
  if (read.type == kMulticastUserControl) {
    connection->userControl(*message);
    return;
  }
  connection->route(std::move(message));
}

void RtmfpController::multicastReset(MulticastStreamState* state) {
  // Reads `state_` directly because the parameter hides the `state()` method. A reset that comes
  // before the connect is announced, or outside Running, is dropped and not kept for later.
  if (!state || !sink_ || state_.load(std::memory_order_acquire) != kRunning || !connectAnnounced()) return;
  auto record = std::make_unique<RtmfpNotification>();
  record->kind = kMulticastResetKind;
  // The record carries the stream's serial instead of a pointer, so nothing in it dangles if the
  // stream is gone when the player's thread reads it.
  record->streamSerial = state->stream->serial();
  sink_(std::move(record));
}

}  // namespace qz::net
