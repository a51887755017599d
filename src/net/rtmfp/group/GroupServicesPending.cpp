// Stand-ins for the routing, replication, posting and stream services of an
// overlay and its neighbours, so that the topology runs on its own: flows of
// those kinds are refused, their messages ignored. The services' own files
// replace this one.

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/Timer.h"
#include "net/rtmfp/group/GroupNeighbor.h"
#include "net/rtmfp/group/GroupOverlay.h"

namespace qz::net::rtmfp {

// --- Overlay ---

void OverlayDelegate::onObjectRequested(GroupOverlay*, void*, uint64_t, int32_t) {}
// The stream is left open here, as nothing in the default touches it.
void OverlayDelegate::onStreamFound(GroupOverlay*, void*, MulticastStream*) {}

// Even without the services the two lists follow the topology. The search before each append keeps
// a neighbour from being entered twice.
void GroupOverlay::servicesNeighborConnected(GroupNeighbor* neighbor) {
  if (fetchNeighbors_.find(neighbor) < 0) fetchNeighbors_.append(neighbor);
  if (pushNeighbors_.find(neighbor) < 0) pushNeighbors_.append(neighbor);
}

void GroupOverlay::servicesNeighborGone(GroupNeighbor* neighbor) {
  // The lists are searched separately, and a neighbour found in neither is ignored.
  int32_t h = fetchNeighbors_.find(neighbor);
  if (h > 0) fetchNeighbors_.remove(h);
  h = pushNeighbors_.find(neighbor);
  if (h > 0) pushNeighbors_.remove(h);
}

void GroupOverlay::shutdownServices() {
  for (CallbackTimer** timer : {&fetchTimer_, &pushTimer_, &postExpiryTimer_}) {
    if (*timer) {
      (*timer)->cancel();
      *timer = nullptr;
    }
  }
  // Clearing lists that are already empty does nothing, so it does not matter whether a service
  // ever filled them.
  streams_.clear();
  posts_.clear();
  fetchQueue_.clear();
  postOrder_.clear();
  fetchNeighbors_.clear();
  pushNeighbors_.clear();
  objectRequests_.clear();
}

// --- Neighbour ---

bool GroupNeighbor::acceptRoutingFlow(RecvFlow*) { return false; }
// False tells the caller that the flow was not taken, so no message handler below has any state to
// keep.
bool GroupNeighbor::acceptReplicationFlow(RecvFlow*) { return false; }
bool GroupNeighbor::acceptStreamAnnouncementFlow(RecvFlow*) { return false; }
bool GroupNeighbor::acceptPostingControlFlow(RecvFlow*) { return false; }
bool GroupNeighbor::acceptPostingDataFlow(RecvFlow*) { return false; }
void GroupNeighbor::onRoutingMessage(RecvFlow*, const uint8_t*, uint32_t) {}
void GroupNeighbor::onReplicationMessage(const uint8_t*, uint32_t) {}
void GroupNeighbor::onStreamAnnouncement(RecvFlow*, const uint8_t*, uint32_t) {}
void GroupNeighbor::onPostingControlMessage(const uint8_t*, uint32_t) {}
void GroupNeighbor::onPostingDataMessage(const uint8_t*, uint32_t) {}
void GroupNeighbor::forgetRoutingFlow(Flow* flow, bool failedSend) {
  (void)flow;
  // A routing flow that failed while sending ends the whole neighbour; one that merely closed
  // changes nothing.
  if (failedSend) close();
}
void GroupNeighbor::onReplicationFlowClosed(RecvFlow*) {}
void GroupNeighbor::forgetStreamAnnouncementFlow(RecvFlow*) {}
// No request is ever pending here, so the caller is told that there is nothing to send.
bool GroupNeighbor::nextRequest() { return false; }
void GroupNeighbor::closeServices() {}
// Serving is just this flag: setting it twice has the same effect as once, and stopServing clears
// it without touching the other flags.
void GroupNeighbor::startServing() { flags_ |= kWeServe; }
// The complement is computed as an int, so the cast brings it back to the 16 bits of the flag
// mask.
void GroupNeighbor::stopServing() { flags_ &= uint16_t(~kWeServe); }

}  // namespace qz::net::rtmfp
