/*
 * Joins a subscriber's stream to the server's data flow. The first message on a relay flow goes to
 * the overlay as an announcement; later ones go through the link created then, which feeds the
 * stream and answers on a control flow opened when first needed. The group finds a link by its
 * stream, the key in streamLinks_, or by searching for one of its flows. A link retains its stream
 * and data flow but only borrows the group. When the control flow or a request fails, the source
 * fetch margin drops to 0 and the stream stops turning to the server.
 */
#include "net/rtmfp/group/MulticastServerLink.h"

#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/base/Vlu.h"
#include "net/rtmfp/group/GroupManager.h"
#include "net/rtmfp/group/JoinedGroup.h"
#include "net/rtmfp/group/MulticastMessages.h"
#include "net/rtmfp/group/MulticastPublisher.h"

namespace qz::net::rtmfp {

MulticastServerLink::MulticastServerLink(JoinedGroup* group, MulticastSubscriber* stream, RecvFlow* dataFlow)
    : group_(group), stream_(retained(stream)), dataFlow_(retained(dataFlow)) {
  if (dataFlow_) dataFlow_->setUserContext(this);
}

MulticastServerLink::~MulticastServerLink() {
  // Flows left open would report to the group's sink after the group went.
  if (!closed_) {
    if (dataFlow_) dataFlow_->close();
    if (controlFlow_) controlFlow_->close();
  }
  // A context is cleared only while it still points here, as it may have been set to something
  // else since. The flows can outlive this link through other references and must not keep a
  // pointer to it.
  if (dataFlow_ && dataFlow_->userContext() == this) dataFlow_->setUserContext(nullptr);
  if (controlFlow_ && controlFlow_->userContext() == this) controlFlow_->setUserContext(nullptr);
  releaseAndClear(controlFlow_);
  releaseAndClear(dataFlow_);
  releaseAndClear(stream_);
}

void MulticastServerLink::noteDelivered(uint64_t highest, uint64_t fragments, uint64_t bytes) {
  if (highest > highestFragment) highestFragment = highest;
  deliveredFragments += fragments;
  deliveredBytes += bytes;
}

void MulticastServerLink::onDataMessage(const uint8_t* bytes, uint32_t length) {
  if (closed_ || !bytes || !stream_) return;
  uint64_t type = 0;
  const size_t typeBytes = readVlu(bytes, &type, bytes + length);
  if (typeBytes == 0) return;
  const uint8_t* body = bytes + typeBytes;
  const auto bodyLength = uint32_t(length - typeBytes);
  if (type == kServerLinkFragment) {
    DataMessageView view;
    const bool readable = readDataMessage(body, bodyLength, &view);
    // Delivery from inside the stream may lead to this link being removed from its group, so it
    // holds itself until the skip has been sent.
    retain();
    const int32_t result = stream_->onDataMessage(body, bodyLength);
    // Every fragment the stream accepts counts, duplicates included, so these two measure the
    // server's traffic and not distinct contents. The bytes of the message type are left out.
    if (result >= 0) {
      receivedFragments += 1;
      receivedBytes += bodyLength;
    }
    // Held already: the server may skip sending it again.
    if (result == 1 && readable) sendSkip(view.number);
    release();
  } else if (type == kServerLinkAvailable) {
    uint64_t number = 0;
    if (readNumberBody(body, bodyLength, &number)) stream_->noteAvailable(number);
  } else if (type == kServerLinkReport) {
    sendReport();
  }
}

bool MulticastServerLink::ensureControlFlow() {
  // Once opened, the control flow is kept even after it has closed: no second one is opened, and
  // callers get false from then on.
  if (controlFlow_) return controlFlow_->isOpen();
  if (closed_ || !dataFlow_ || !group_ || !group_->manager()) return false;
  FlowMetadata metadata;
  if (!metadata.setKind(FlowMetadata::kMulticastControl)) return false;
  SessionManager* sessions = group_->manager()->sessionManager();
  SendFlow* flow = sessions->openFlowOnSession(dataFlow_, &metadata, int32_t(kServerLinkControlCapacity),
                                               kServerLinkControlPriority, this);
  if (!flow) return false;
  flow->setKind(kJoinedFlowRelayControl);
  if (FlowEventSink* sink = dataFlow_->eventSink()) flow->setEventSink(sink);
  flow->setUserContext(this);
  controlFlow_ = flow;
  return controlFlow_->isOpen();
}

bool MulticastServerLink::buildReport(ByteBuffer* out) const {
  if (!out || !stream_) return false;
  // Starts from an empty buffer. After a false result it may hold part of a report, so callers
  // must not send it.
  out->setLength(0);
  if (!out->append(&kServerLinkReport, 1)) return false;
  auto option = [out](uint64_t type, uint64_t value) {
    uint8_t vlu[kVluMaxBytes];
    const int n = encodeVlu(value, vlu);
    return appendVluOption(type, vlu, uint32_t(n), out);
  };
  if (group_) {
    if (StreamTrafficCounter* counter = group_->trafficCounter(stream_)) {
      // Only a stream that IP multicast fed reports that traffic.
      if (counter->fragments > 0 &&
          (!option(kServerLinkLanFragments, counter->fragments) || !option(kServerLinkLanBytes, counter->bytes))) {
        return false;
      }
    }
  }
  // The position is the option type: receivedFragments goes out as option 3, and the eight totals
  // below follow on as 5 to 12. Moving a value in either array changes what the server reads it
  // as.
  const uint64_t own[] = {highestFragment, deliveredFragments, deliveredBytes, receivedFragments, receivedBytes};
  for (uint64_t i = 0; i < 5; ++i) {
    if (!option(i, own[i])) return false;
  }
  // The neighbour totals, fragments before bytes of each pair.
  const uint64_t totals[] = {stream_->pushedToPeersFragments(),    stream_->pushedToPeersBytes(),
                             stream_->requestedByPeersFragments(), stream_->requestedByPeersBytes(),
                             stream_->pushedFromPeersFragments(),  stream_->pushedFromPeersBytes(),
                             stream_->requestedFromPeersFragments(), stream_->requestedFromPeersBytes()};
  for (uint64_t i = 0; i < 8; ++i) {
    if (!option(5 + i, totals[i])) return false;
  }
  return true;
}

bool MulticastServerLink::sendReport() {
  if (!ensureControlFlow()) return false;
  ByteBuffer report;
  return buildReport(&report) && controlFlow_->write(report.data(), report.length(), nullptr);
}

bool MulticastServerLink::sendNumber(uint8_t type, uint64_t number, const int32_t* deadline) {
  if (!ensureControlFlow()) return false;
  ByteBuffer message;
  return message.append(&type, 1) && appendVlu(number, &message) &&
         controlFlow_->write(message.data(), message.length(), deadline);
}

bool MulticastServerLink::requestFragment(uint64_t number) {
  // A request is of use only while the fragment is still wanted, so it alone carries a deadline;
  // skips and reports pass none.
  static const int32_t kDeadline[2] = {kServerLinkRequestDeadlineMs, kServerLinkRequestDeadlineMs};
  return sendNumber(kServerLinkRequest, number, kDeadline);
}

bool MulticastServerLink::sendSkip(uint64_t number) { return sendNumber(kServerLinkSkip, number, nullptr); }

void MulticastServerLink::close() {
  if (closed_) return;
  retain();
  if (dataFlow_) dataFlow_->close();
  if (controlFlow_) {
    // The last report must be written before the flow is closed. It goes only over a control flow
    // that exists already, so closing does not open one.
    sendReport();
    controlFlow_->close();
  }
  closed_ = true;
  release();
}

// --- The joined group's side ---

void JoinedGroup::onRelayDataMessage(RecvFlow* flow, const uint8_t* bytes, uint32_t length) {
  if (!flow) return;
  if (MulticastServerLink* link = serverLinkOfFlow(flow)) {
    // While the group is closing, messages for a known link are swallowed here and not taken for
    // an announcement.
    if (!isClosing()) link->onDataMessage(bytes, length);
    return;
  }
  // The first message: the stream's announcement.
  if (!dataFlows_.contains(flow)) return;
  // Removing the flow from dataFlows_ may drop the reference that kept it alive.
  flow->retain();
  dataFlows_.removeKey(flow);
  MulticastSubscriber* stream = nullptr;
  if (!isClosing() && overlay_ && bytes) {
    stream = static_cast<MulticastSubscriber*>(overlay_->subscribeStream(bytes, length));
  }
  // A stream that already has a link keeps it, and the second flow is closed. isClosing() is asked
  // again because subscribing may have led to the group being closed.
  if (!stream || isClosing() || streamLinks_.get(stream)) {
    flow->close();
    flow->release();
    return;
  }
  auto* link = new MulticastServerLink(this, stream, flow);
  flow->setReceiveMode(1);
  if (!streamLinks_.set(link, stream)) {
    // A link the map cannot take is closed, which closes the data flow too, and the release below
    // drops the creator's reference.
    link->close();
  } else {
    stream->setHasSource(true);
    stream->setSourceFetchMargin(kServerLinkFetchMarginMs);
  }
  link->release();
  flow->release();
}

void JoinedGroup::onRelayDataClosed(RecvFlow* flow) {
  if (!flow) return;
  dataFlows_.removeKey(flow);
  MulticastServerLink* link = serverLinkOfFlow(flow);
  if (!link || link->dataFlow() != flow) return;
  link->retain();
  link->close();
  // Removed only if the stream still maps to this link, so that another link set for the same
  // stream survives.
  if (streamLinks_.get(link->stream()) == link) streamLinks_.remove(link->stream());
  link->release();
}

void JoinedGroup::onRelayControlFailed(SendFlow* flow) {
  MulticastServerLink* link = serverLinkOfFlow(flow);
  // Without a control flow no fragment can be requested from the server, so a margin of 0 stops
  // the asking and leaves the whole window to the neighbours.
  if (link && link->controlFlow() == flow && link->stream()) link->stream()->setSourceFetchMargin(0);
}

bool JoinedGroup::onFragmentRequestedFromServer(MulticastStream* stream, uint64_t number) {
  auto* link = stream ? static_cast<MulticastServerLink*>(streamLinks_.get(stream)) : nullptr;
  if (!link) return false;
  if (link->requestFragment(number)) return true;
  stream->setSourceFetchMargin(0);
  return false;
}

MulticastServerLink* JoinedGroup::serverLinkOfFlow(const Flow* flow) const {
  // Looked up among the group's own links: a flow's user context may be
  // anyone's.
  struct Search {
    const Flow* flow;
    MulticastServerLink* found;
  } search{flow, nullptr};
  if (!flow) return nullptr;
  streamLinks_.forEach(
      [](RefObject*, RefObject* value, void* user) {
        auto* s = static_cast<Search*>(user);
        auto* link = static_cast<MulticastServerLink*>(value);
        if (static_cast<const Flow*>(link->dataFlow()) == s->flow ||
            static_cast<const Flow*>(link->controlFlow()) == s->flow) {
          s->found = link;
          return false;
        }
        return true;
      },
      &search);
  return search.found;
}

MulticastServerLink* JoinedGroup::serverLink(const MulticastStream* stream) const {
  return stream ? static_cast<MulticastServerLink*>(streamLinks_.get(stream)) : nullptr;
}

}  // namespace qz::net::rtmfp
