// The controller's connection to a server: the server flow opened towards
// the URL's host, the flow listener's share of it (connected at the first
// writable turn, the server's keep-alive control message, the answering
// flow that becomes the default peer flow, the failure that ends the
// connection), the NetConnection's messages written as flow messages and the
// far end's read back into its message input, and the identity accessors.
// Everything here runs on the network thread except the accessors, which
// are synchronous calls, and requestFlush and announceConnected.

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "net/p2p/RtmfpController.h"
#include "net/p2p/RtmfpFlowMessage.h"
#include "net/rtmfp/EndpointDiscriminator.h"
#include "net/rtmfp/FlowMetadata.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RecvFlow.h"
#include "net/rtmfp/SendFlow.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmp/RtmpConnection.h"

namespace qz::net {

namespace {

constexpr int32_t kMaxCandidatesPerFamily = 6;
constexpr uint32_t kRecvFlowBuffer = 0xfffc00;
// The NetConnection's own flow takes whatever is queued.
constexpr int32_t kUnlimitedBuffer = INT32_MAX;
constexpr uint32_t kServerSilenceMs = 120000;
constexpr uint32_t kKeepaliveFloorMs = 5000;
constexpr uint32_t kKeepaliveCeilingMs = 300000;
constexpr uint8_t kUserControl = 4;

// 1000 becomes 5000, 60000 stays as it is and 400000 becomes 300000.
uint32_t clampKeepalive(uint32_t ms) { return std::clamp(ms, kKeepaliveFloorMs, kKeepaliveCeilingMs); }

/// Types 8 and 40 audio, 9 and 41 video, 23 its own class, the rest data.
int32_t messageClassOf(uint8_t type) {
  if (type == 8 || type == 40) return 0;
  if (type == 9 || type == 41) return 1;
  if (type == 23) return 3;
  return 2;
}

// Two digits per byte, high half first: 0x3f gives "3f". A length of 0 reads nothing, so `bytes`
// may then be null.
std::string hexText(const uint8_t* bytes, uint32_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (uint32_t i = 0; i < length; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 15]);
  }
  return out;
}

/// A flow's stream signature, or null for any other flow.
const rtmfp::FlowMetadata* streamMetadataOf(const rtmfp::RecvFlow* flow) {
  const rtmfp::FlowMetadata* metadata = flow ? flow->metadata() : nullptr;
  return metadata && metadata->kind() == rtmfp::FlowMetadata::kStream ? metadata : nullptr;
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------------------------------

std::vector<rtmfp::NetAddress*> RtmfpController::serverCandidates(const addrinfo* resolved) {
  // At most six addresses of each family, in the resolver's order.
  std::vector<rtmfp::NetAddress*> candidates;
  // Separate counts keep many addresses of one family from crowding out the other: eight IPv4 and
  // two IPv6 addresses give six and two.
  int32_t ipv4 = 0, ipv6 = 0;
  for (const addrinfo* a = resolved; a; a = a->ai_next) {
    if (!a->ai_addr) continue;
    if (a->ai_family == AF_INET ? ipv4 >= kMaxCandidatesPerFamily
                                : a->ai_family != AF_INET6 || ipv6 >= kMaxCandidatesPerFamily)
      continue;
    // The caller receives one reference per address and has to release it.
    auto* address = new rtmfp::NetAddress();
    if (!address->setFromSockaddr(a->ai_addr)) {
      address->release();
      // An address that cannot be converted does not use up one of its family's places.
      continue;
    }
    (a->ai_family == AF_INET ? ipv4 : ipv6) += 1;
    candidates.push_back(address);
  }
  return candidates;
}

// Returns 0 with the flow in `out`, or 1 with `out` null when the server flow cannot be opened. An
// existing server flow is shared: `streamId` and `url` matter for the call that opens it and are
// ignored afterwards.
int32_t RtmfpController::openStreamFlow(uint32_t streamId, int32_t messageClass, NetConnectionStream* stream,
                                        const std::string& url, rtmfp::SendFlow** out) {
  (void)messageClass;
  if (out) *out = nullptr;
  if (state() == kClosing || !instance_) return 1;
  // Streams travel on flows of their own (RtmfpStreamFlows.cpp).
  if (stream) return openPeerStreamFlow(streamId, messageClass, peerStreamOf(stream), out);
  if (serverFlow_) {
    if (out) *out = serverFlow_;
    return 0;
  }
  // The URL names the server as ancillary data: any server that takes it answers.
  rtmfp::EndpointDiscriminator wanted;
  rtmfp::ByteBuffer discriminator;
  if (!wanted.setAncillary(reinterpret_cast<const uint8_t*>(url.data()), uint32_t(url.size())) ||
      !wanted.encode(&discriminator))
    return 1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  addrinfo* found = nullptr;
  // A port outside 1 to 65535 falls back to 1935, so both 0 and 70000 give 1935.
  const std::string service = std::to_string(port_ > 0 && port_ <= 65535 ? port_ : 1935);
  if (hostName_.empty() || ::getaddrinfo(hostName_.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    return 1;
  std::vector<rtmfp::NetAddress*> candidates = serverCandidates(found);
  ::freeaddrinfo(found);
  rtmfp::SendFlow* flow = nullptr;
  if (!candidates.empty()) {
    const rtmfp::FlowMetadata metadata(rtmfp::kReceiveInOrder, streamId);
    flow = instance_->openFlowToDiscriminator(candidates.data(), uint32_t(candidates.size()), 0, discriminator.data(),
                                              discriminator.length(), &metadata, kUnlimitedBuffer, 7, nullptr);
  }
  // These references come from serverCandidates() and are given back whether or not the flow was
  // opened.
  for (rtmfp::NetAddress* address : candidates) address->release();
  if (!flow) return 1;
  // The list holds the manager's answer; its failure is heard from now on.
  flow->markHandedOut();
  // Asks for the first writable turn, in which onFlowWritable() marks the controller connected and
  // starts emptying the queue.
  flow->requestWritable();
  serverFlow_ = flow;
  // The list holds the reference that onFlowFailed() or releaseFlows() gives back. serverFlow_ is
  // a second pointer to the same flow, without a reference of its own.
  flows_.push_back(flow);
  if (out) *out = flow;
  return 0;
}

// ---- Output -------------------------------------------------------------------------------------------------------

int32_t RtmfpController::sendMessage(const RtmpMessage& message, NetConnectionStream* stream) {
  // Multicast streams are tried first, then peer streams, and the server flow takes what is left.
  // When a stream object is given, it decides and the message's stream id is not used for the
  // lookup.
  if (MulticastStreamState* multicast = multicastOf(stream, stream ? 0 : message.streamId()))
    return sendMulticastMessage(message, multicast);
  if (PeerStream* peer = stream ? peerStreamOf(stream) : peerStreamById(message.streamId()))
    return sendStreamMessage(message, peer);
  // A stream object that matched neither case must not fall through, or its message would go to
  // the server.
  if (stream) return 0;
  const uint8_t type = message.type();
  const int32_t messageClass = messageClassOf(type);
  // This is not the class number itself: data messages store 1 and all others 2.
  lastMessageClass_ = messageClass == 2 ? 1 : 2;
  rtmfp::SendFlow* flow = nullptr;
  // The first message opens the server flow if it does not exist yet; later ones get the same flow
  // back.
  if (openStreamFlow(message.streamId(), messageClass, stream, url_, &flow) != 0 || !flow) return 0;
  const uint32_t size = message.dataSize();
  const std::vector<uint8_t> bytes = writeRtmfpFlowMessage(type, message.timestamp(), message.payload(), size);
  // Without a stream only the speech codecs' audio may be given up late.
  bool partial = false;
  if (messageClass == 0 && size) {
    // The upper four bits of the first audio byte hold the format. 0xb2 gives 11 and gets a
    // deadline; 0xaf gives 10 and is written without one.
    const uint8_t format = message.payload()[0] >> 4;
    partial = format == 4 || format == 5 || format == 6 || format == 7 || format == 8 || format == 11;
  }
  // At least one second, or longer on a slow session: a timeout of 250 gives 1000, one of 3000
  // stays 3000.
  const int32_t limit = int32_t(std::max<uint32_t>(1000, flow->sessionRto()));
  const int32_t deadline[2] = {limit, limit};
  flow->write(bytes.data(), uint32_t(bytes.size()), partial ? deadline : nullptr);
  return 1;
}

void RtmfpController::requestFlush() {
  // Before the connection is up there is nothing to wake for, because the first writable turn
  // empties the queue itself.
  if (connected()) flushPipe_.signal();
}

void RtmfpController::outputPass() {
  // A flow may fail while it writes: the pass walks a copy.
  std::vector<rtmfp::SendFlow*> open = flows_;
  bool anyRoom = false;
  for (rtmfp::SendFlow* flow : open) {
    // onFlowFailed() may release the list's reference during the call below, so the pass holds one
    // of its own.
    flow->retain();
    if (flow->isWritable()) {
      anyRoom = true;
      onFlowWritable(flow, flow->userContext());
    }
    flow->release();
  }
  if (!anyRoom && serverless_) outputPump();
}

void RtmfpController::outputPump() {
  RtmpMessageQueue* queue = netConnection_ ? netConnection_->queue() : nullptr;
  if (!queue) return;
  // Room is tested before a message is taken, so one that does not fit yet stays in the queue. The
  // pointer is tested again every time because a write may fail the flow and clear it.
  while (serverFlow_ && serverFlow_->isWritable()) {
    std::unique_ptr<RtmpMessage> message = queue->takeOutgoing();
    if (!message) break;
    sendMessage(*message, nullptr);
  }
}

// ---- Flow events --------------------------------------------------------------------------------------------------

bool RtmfpController::onFlowWritable(rtmfp::SendFlow* flow, void* userContext) {
  // Any flow that becomes writable sets this. requestFlush() and announceConnected() depend on it.
  connected_ = true;
  // The server's identity is read from its certificate on the first writable turn that offers a
  // usable one, and kept until the server flow fails or the flows are released.
  if (flow == serverFlow_ && !farIdentity_) {
    if (rtmfp::RefObject* identity = flow->peerIdentity()) {
      auto* discriminator = new rtmfp::EndpointDiscriminator();
      if (discriminator->fromCertificate(static_cast<rtmfp::PeerCertificate*>(identity))) {
        farIdentity_ = discriminator;
      } else {
        discriminator->release();
      }
      // peerIdentity() hands out a reference, which is given back here; farIdentity_ keeps the
      // discriminator made from it.
      identity->release();
    }
  }
  if (!userContext) {
    // Set again on every writable turn, so an interval the server changed in onFlowMessage()
    // reaches the sending flow here.
    flow->setKeepaliveInterval(serverKeepalive_);
    flow->setPeerSilenceTimeout(kServerSilenceMs);
  } else {
    streamFlowWritable(flow);
  }
  outputPump();
  return true;
}

void RtmfpController::onFlowOpened(rtmfp::RecvFlow* flow, void* userContext) {
  (void)userContext;
  const rtmfp::FlowMetadata* metadata = streamMetadataOf(flow);
  if (!metadata) return;
  // Flows that do not answer the server flow are offered to the streams first. If none takes the
  // flow, the next test leaves it unaccepted.
  if (flow->associatedSendFlow() != serverFlow_ && streamFlowOpened(flow)) return;
  rtmfp::SendFlow* answered = flow->associatedSendFlow();
  if (!answered || answered != serverFlow_) return;
  uint64_t streamId = 0;
  // The first answering flow with stream id 0, or with no id, becomes the default. The choice is
  // undone below if accepting fails.
  if (!defaultPeerFlow_ && (!metadata->id(&streamId) || streamId == 0)) defaultPeerFlow_ = flow;
  if (!flow->accept(kRecvFlowBuffer, this, metadata->receiveMode())) {
    if (defaultPeerFlow_ == flow) defaultPeerFlow_ = nullptr;
    return;
  }
  // The list's own reference, given back in onFlowClosed() or releaseFlows().
  flow->retain();
  recvFlows_.push_back(flow);
}

void RtmfpController::onFlowMessage(rtmfp::RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length,
                                    uint64_t, uint32_t) {
  (void)userContext;
  const rtmfp::FlowMetadata* metadata = streamMetadataOf(flow);
  RtmfpFlowMessage read;
  // Messages from flows without a stream signature, and those that cannot be parsed, are dropped.
  if (!metadata || !readRtmfpFlowMessage(data, length, &read)) return;
  uint64_t streamId = 0;
  metadata->id(&streamId);
  const RtmfpControl control = readRtmfpControl(read);
  if (control.kind == RtmfpControlKind::kKeepalive) {
    // The first interval is clamped for the sending side but passed unclamped to the receiving
    // flow: 1000 stores 5000 and sets 1000 on `flow`. The second one applies to the whole
    // instance.
    serverKeepalive_ = clampKeepalive(control.first);
    flow->setKeepaliveInterval(control.first);
    instance_->setKeepaliveInterval(clampKeepalive(control.second));
    return;
  }
  // Flow synchronisation concerns streams' flows only.
  if (control.kind == RtmfpControlKind::kFlowSync) {
    streamFlowSync(flow, control.first, control.second);
    return;
  }
  // A stream's flows carry its id; a pending flow's signature names one.
  if (PeerStream* peer = peerStreamOfFlow(flow)) streamId = streamIdOf(peer);
  // Messages with stream id 0 are taken from the default flow or from one that answers the server
  // flow, and dropped from others.
  if (streamId == 0 && flow != defaultPeerFlow_ && flow->associatedSendFlow() != serverFlow_) return;
  RtmpConnection* connection = netConnection_ ? netConnection_->connection() : nullptr;
  if (!connection) return;
  std::unique_ptr<RtmpMessage> message = RtmpMessage::create(read.type, read.size, read.timestamp, uint32_t(streamId));
  if (!message) return;
  if (read.size) std::memcpy(message->payload(), read.payload, read.size);
  if (read.type == kUserControl) {
    // User control messages are handled by reference and freed on return; for the other types
    // route() takes ownership.
    connection->userControl(*message);
    return;
  }
  connection->route(std::move(message));
}

void RtmfpController::onFlowClosed(rtmfp::RecvFlow* flow, void* userContext, bool sessionEnded) {
  (void)userContext;
  (void)sessionEnded;
  // Cleared before the release below, so the pointer does not outlive the flow.
  if (flow == defaultPeerFlow_) defaultPeerFlow_ = nullptr;
  streamFlowClosed(flow);
  auto held = std::find(recvFlows_.begin(), recvFlows_.end(), flow);
  // A flow that was not accepted in onFlowOpened() is not in the list, so this method has no
  // reference to give back.
  if (held == recvFlows_.end()) return;
  recvFlows_.erase(held);
  flow->release();
}

void RtmfpController::onFlowFailed(rtmfp::SendFlow* flow, void* userContext, uint64_t reason) {
  (void)userContext;
  (void)reason;
  auto held = std::find(flows_.begin(), flows_.end(), flow);
  // A flow that releaseFlows() has already taken out of the list ends here, which prevents a
  // second release.
  if (held == flows_.end()) return;
  flows_.erase(held);
  streamFlowFailed(flow);
  if (flow == serverFlow_) {
    serverFlow_ = nullptr;
    // The identity belongs to the server flow that failed. Clearing it lets onFlowWritable() read
    // the identity again for a new one.
    if (farIdentity_) farIdentity_->release();
    farIdentity_ = nullptr;
    if (netConnection_) netConnection_->setRtmfpServerFlowClosed();
  }
  // Released last, because the steps above still use the flow.
  flow->release();
}

void RtmfpController::releaseFlows() {
  releasePeerStreams();
  serverFlow_ = nullptr;
  defaultPeerFlow_ = nullptr;
  std::vector<rtmfp::SendFlow*> sending;
  // The list is emptied before the flows are closed, so a callback made while closing finds
  // nothing to erase or release. The receiving flows below are handled the same way.
  sending.swap(flows_);
  for (rtmfp::SendFlow* flow : sending) {
    flow->close();
    flow->release();
  }
  std::vector<rtmfp::RecvFlow*> receiving;
  receiving.swap(recvFlows_);
  for (rtmfp::RecvFlow* flow : receiving) {
    flow->close();
    flow->release();
  }
  if (farIdentity_) farIdentity_->release();
  farIdentity_ = nullptr;
}

// ---- The NetConnection's side -------------------------------------------------------------------------------------

void RtmfpController::announceConnected() {
  // exchange() comes last, so a call made too early leaves the flag clear and a later one can
  // still announce. Once set, it also stops the relay's retries unless an allocation has succeeded
  // before.
  if (state() != kRunning || !connected() || connectAnnounced_.exchange(true)) return;
  postTask([this] { handServerFlowToGroups(); });
  // The groups get the server flow even when nobody listens for the notification.
  if (!sink_) return;
  auto record = std::make_unique<RtmfpNotification>();
  record->kind = 11;
  sink_(std::move(record));
}

// Reads serverFlow_ directly, so it has to run on the network thread, as the two nonce accessors
// below arrange. Without a server flow the text is empty.
std::string RtmfpController::serverNonceText(bool nearNonce) {
  if (!serverFlow_) return "";
  auto copy = [&](uint8_t* to, uint32_t room) {
    return nearNonce ? serverFlow_->copyNearNonce(to, room) : serverFlow_->copyFarNonce(to, room);
  };
  // The first call, with no buffer, returns the size and the second fills the buffer. The smaller
  // of the buffer's size and the second result limits what is turned into text.
  std::vector<uint8_t> nonce(copy(nullptr, 0));
  const uint32_t n = nonce.empty() ? 0 : copy(nonce.data(), uint32_t(nonce.size()));
  return hexText(nonce.data(), std::min<uint32_t>(n, uint32_t(nonce.size())));
}

std::string RtmfpController::farIdText() {
  std::string text;
  // farIdentity_ changes on the network thread, so its text is copied there. It stays empty until
  // the server's identity is known.
  runOnNetworkThread([&] {
    if (farIdentity_)
      if (const char* hex = farIdentity_->peerIdHex()) text = hex;
  });
  return text;
}

std::string RtmfpController::nearNonceText() {
  std::string text;
  runOnNetworkThread([&] { text = serverNonceText(true); });
  return text;
}

std::string RtmfpController::farNonceText() {
  std::string text;
  runOnNetworkThread([&] { text = serverNonceText(false); });
  return text;
}

}  // namespace qz::net
