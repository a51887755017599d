#pragma once
// The RTMFP side of one NetConnection whose URL begins "rtmfp:". The
// controller owns the library objects of that connection (session manager,
// crypto adapter, metadata codec) and its UDP sockets, and runs them on its
// own "NetConnection" thread: one loop that waits in `select` on the sockets
// and four wake pipes for at most the manager's poll timeout. The player's
// thread never touches a library object: it queues tasks, makes synchronous
// calls that block it for one loop turn, and hears back through notification
// records posted to a sink (the NetConnection core's event queue).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/SessionManager.h"
#include "net/rtmfp/SocketFactory.h"
#include "net/rtmp/NetConnectionCore.h"

struct addrinfo;

namespace qz::net {

namespace rtmfp {
class CryptoAdapter;
class EndpointDiscriminator;
class FlowMetadataCodec;
class GroupManager;
class NetAddress;
class RecvFlow;
class SendFlow;
class Timer;
class TurnClient;
}  // namespace rtmfp

class RtmfpExtraSockets;
class TurnRelaySocket;

/// What the network thread reports to the player's thread; kind 10 is a
/// connection status with its code and level.
using RtmfpNotification = QueuedNetEvent;

class RtmfpController final : public rtmfp::RtmfpHost, public rtmfp::FlowEventSink {
 public:
  enum State : int32_t { kIdle = 0, kRunning = 1, kClosing = 2, kStopped = 3 };
  /// Takes the records (any thread may call it: the network thread does).
  using NotificationSink = std::function<void(std::unique_ptr<RtmfpNotification>)>;

  explicit RtmfpController(NotificationSink sink);
  /// Stops and joins the thread, then tears the library down.
  ~RtmfpController() override;
  RtmfpController(const RtmfpController&) = delete;
  RtmfpController& operator=(const RtmfpController&) = delete;

  /// Starts the "NetConnection" thread, which connects to `url` (the
  /// server at `hostName` and `port` unless serverless) and then runs the
  /// loop. False when a thread was started before.
  bool start(const std::string& url, const std::string& hostName = "", int32_t port = -1);
  /// On the network thread: opens the sockets and the manager, then a
  /// serverless URL (exactly "rtmfp:", any case) is connected at once and
  /// any other opens the server flow. False when that flow cannot open.
  bool connect(const std::string& url) { return connect("", -1, url); }
  bool connect(const std::string& hostName, int32_t port, const std::string& url);
  /// The loop until Stopped; 0, or -1 when the wait failed.
  int32_t runNetworkLoop();

  /// Queues `callback` for the network thread (one task per wake-up).
  bool postTask(std::function<void()> callback);
  /// Runs `fn` on the network thread and waits for it; only while Running
  /// (otherwise returns false at once without running it).
  bool runOnNetworkThread(const std::function<void()>& fn);
  /// Signals the loop to close and waits for the thread to end.
  void requestStop();

  State state() const { return state_.load(std::memory_order_acquire); }
  bool serverless() const { return serverless_; }
  /// This end's peer ID in hexadecimal (empty after a stop).
  std::string nearIdText();
  /// Counts of what the loop ran, read by tests on the network thread.
  uint32_t tasksRun() const { return tasksRun_; }
  /// The session manager: network thread only (null before connect).
  rtmfp::SessionManager* instance() const { return instance_; }
  /// The local port of the IPv4 (1) or IPv6 (2) socket; 0 without one.
  uint16_t localPort(uint32_t interfaceKind) const;

  // --- Groups (RtmfpGroups.cpp) ---
  /// The connection's group manager: network thread only (null before
  /// connect and after teardown).
  rtmfp::GroupManager* groupManager() const { return groupManager_; }

  // --- The connection to a server (RtmfpServerFlow.cpp) ---
  /// The NetConnection whose queued messages the controller sends and whose
  /// message input hears the far end; before start.
  void attach(NetConnectionCore* netConnection) { netConnection_ = netConnection; }
  /// The server flow (no stream), or the flow a message of `messageClass`
  /// for `stream` goes on (network thread); 0 with the flow in `out`, else 1.
  int32_t openStreamFlow(uint32_t streamId, int32_t messageClass, NetConnectionStream* stream, const std::string& url,
                         rtmfp::SendFlow** out);
  /// Sends one NetConnection message as one flow message; 1 when written.
  int32_t sendMessage(const RtmpMessage& message, NetConnectionStream* stream);
  /// Signals the output pass when connected. Any thread.
  void requestFlush();
  /// The NetConnection heard its connect succeed (player's thread).
  void announceConnected();
  bool connected() const { return connected_.load(std::memory_order_acquire); }
  bool connectAnnounced() const { return connectAnnounced_.load(std::memory_order_acquire); }
  /// The server's identity and the server session's nonces as hexadecimal
  /// text (synchronous calls; empty without a server flow).
  std::string farIdText();
  std::string nearNonceText();
  std::string farNonceText();
  /// The keep-alive period server flows get (network thread).
  uint32_t serverKeepalive() const { return serverKeepalive_; }
  /// The server's candidate addresses of a resolver's answer: at most six
  /// of each family, in its order (each the caller's to release).
  static std::vector<rtmfp::NetAddress*> serverCandidates(const addrinfo* resolved);
  /// Every controller's clock from now on (null: the steady clock); for
  /// tests that move time themselves and wake the loop to see it.
  static void setClockForTest(uint32_t (*clock)());
  /// The multicast interface of every controller made from now on (0: the
  /// system's choice), for tests whose groups meet on the loopback.
  static void setMulticastInterfaceForTest(uint32_t ipv4Address);

  // --- Streams over peer flows (RtmfpStreamFlows.cpp) ---
  /// A stream's flows: one send-flow slot per message class, the flows
  /// that answer them, the incoming flow of a peer that plays it.
  struct PeerStream;
  /// What the main thread reads of a stream's flows (synchronous).
  struct PeerStreamInfo {
    uint32_t streamId = 0;
    int32_t openFlows = 0;
    /// Open flows that take data now (bound to an open session).
    int32_t writableFlows = 0;
    int32_t receiveFlows = 0;
    bool hasIncomingPeerFlow = false;
    bool peerClosed = false;
    /// The last flow-sync message heard on the stream's flows.
    uint32_t lastSyncId = 0;
    uint32_t lastSyncCount = 0;
    /// The count of each sync point heard, in order.
    std::vector<uint32_t> syncCounts;
    std::string farId, nearNonce, farNonce;
  };
  /// A flow a peer opened that answers none of ours, with the stream id its
  /// signature names, until the connection takes or refuses it.
  struct PendingPeerFlow {
    uint64_t streamId = 0;
    rtmfp::RecvFlow* flow = nullptr;  ///< Retained while not taken.
    bool taken = false;
  };
  /// Makes `stream` known with its id (synchronous): it plays from the peer
  /// of `farPeerIdHex` (64 hexadecimal digits), or, empty, publishes or
  /// talks to the server. False when not Running or the ID does not read.
  /// A stream known here or taken by acceptPeerStream is let go with
  /// releaseStreamFlows before it goes.
  bool attachPeerStream(NetConnectionStream* stream, uint32_t streamId, const std::string& farPeerIdHex);
  /// The stream's reliability settings (synchronous): the reliable-audio
  /// integer and its second switch, reliable video, reliable data.
  void setStreamReliability(NetConnectionStream* stream, int32_t reliableAudio, bool audioSwitch, bool reliableVideo,
                            bool reliableData);
  /// Binds a pending flow to `stream`, which takes the flow's stream id
  /// (into `streamId`) and answers on its session; a null stream refuses
  /// it. Synchronous; false when the flow is not pending or did not accept.
  bool acceptPeerStream(NetConnectionStream* stream, rtmfp::RecvFlow* pendingFlow, uint32_t* streamId = nullptr);
  /// Opens or finds the stream's data flow with the stream's id: directly
  /// on the network thread, else as a synchronous call. Whether there is one.
  bool prepareStreamFlow(NetConnectionStream* stream);
  /// Closes and releases the stream's flows (synchronous; only Running).
  void releaseStreamFlows(NetConnectionStream* stream);
  /// Closes and releases the send flow of one message class.
  void releaseStreamFlow(NetConnectionStream* stream, int32_t messageClass);
  /// The pending peer flows not taken yet. Any thread.
  std::vector<PendingPeerFlow> pendingPeerFlows();
  bool peerStreamInfo(NetConnectionStream* stream, PeerStreamInfo* out);
  /// Whether a stream's message of `type` whose payload starts with
  /// `firstByte` goes partially reliable, by the stream's settings: speech
  /// audio by the reliable-audio integer and its switch, video of codecs 2
  /// and 7 unless video is reliable, data unless data is reliable.
  static bool streamMessageIsPartial(uint8_t type, uint8_t firstByte, int32_t reliableAudio, bool audioSwitch,
                                     bool reliableVideo, bool reliableData);
  int32_t peerStreamCount() const { return peerStreamCount_.load(std::memory_order_acquire); }
  /// Moves the stream's waiting messages onto its flows, each taken only
  /// once the flow of its class takes data, so nothing is written to a flow
  /// that is not open yet (network thread). `requestStreamPump` queues it
  /// from any thread.
  void pumpStream(NetConnectionStream* stream);
  void requestStreamPump(NetConnectionStream* stream);

  // --- Multicast NetStreams (RtmfpMulticast.cpp) ---
  /// A stream whose play or publish name is a group specifier: its group
  /// handle and the listener the handle's stream events reach.
  struct MulticastStreamState;
  /// Gives `stream` (id `streamId`) a group handle on the group `groupspec`
  /// names, instead of flows, when it has none (synchronous). Whether it has one.
  bool attachMulticastStream(NetConnectionStream* stream, uint32_t streamId, const std::string& groupspec);
  /// Closes the stream's handle (synchronous; only Running).
  void releaseMulticastStream(NetConnectionStream* stream);
  /// Queued: publishes `name` (at most 64 bytes of it); 0 queued, 1 no handle.
  int32_t publishMulticastStream(NetConnectionStream* stream, const std::string& name);
  void unpublishMulticastStream(NetConnectionStream* stream);
  /// Synchronous: plays `name` (at most 64 bytes; null stops); 0 done, 1 failed.
  int32_t playMulticastStream(NetConnectionStream* stream, const char* name);
  /// Queued. Selector 0 the push-neighbour count; 1 window, 2 relay margin,
  /// 3 availability update period, 4 fetch period, each in seconds; 5
  /// availability sent to all (nonzero). Others are ignored.
  void setMulticastParameter(NetConnectionStream* stream, int32_t selector, double value);
  /// Synchronous: the count, the seconds, or 1/0; 0 without a handle.
  double getMulticastParameter(NetConnectionStream* stream, int32_t selector);
  /// Synchronous: the nineteen statistics values; whether the stream has a
  /// multicast state.
  bool multicastInfo(NetConnectionStream* stream, double* values);
  /// The stored value of a parameter given in script units (the clamps).
  static uint32_t multicastParameterValue(int32_t selector, double value);
  /// Stream-event interface (network thread): a message the group delivered
  /// and the library's reset of the stream.
  void multicastStreamMessage(MulticastStreamState* state, const uint8_t* bytes, uint32_t length);
  void multicastReset(MulticastStreamState* state);

  // --- FlowEventSink ---
  void onFlowOpened(rtmfp::RecvFlow* flow, void* userContext) override;
  void onFlowMessage(rtmfp::RecvFlow* flow, void* userContext, const uint8_t* data, uint32_t length,
                     uint64_t sequence, uint32_t fragments) override;
  void onFlowClosed(rtmfp::RecvFlow* flow, void* userContext, bool sessionEnded) override;
  bool onFlowWritable(rtmfp::SendFlow* flow, void* userContext) override;
  void onFlowFailed(rtmfp::SendFlow* flow, void* userContext, uint64_t reason) override;

  // --- Relay, extra sockets, network change, peer info (RtmfpRelay.cpp, RtmfpSockets.cpp, RtmfpPeerInfo.cpp) ---
  /// The administrator's relay host ("RTMFPTURNProxy": a host, with ":port"
  /// when not 3478; empty for none) and the player's version text for the
  /// relay's software field. Before `start`.
  void setRelaySettings(const std::string& turnProxy, const std::string& playerVersion);
  /// Whether the relay granted an allocation.
  bool relayReady() const { return relayReady_.load(std::memory_order_acquire); }
  /// Network thread: the relay client (null without a relay) and its socket.
  rtmfp::TurnClient* turnClient() const { return turnClient_; }
  TurnRelaySocket* relaySocket() const { return relaySocket_; }
  int32_t relayHandle() const { return relayHandle_; }
  /// The device's network changed: the relay allocates anew, the open
  /// sessions are probed at once and, 5000 ms on, the addresses are to be
  /// announced again (`takePeerInfoRequest`). Any thread.
  void onNetworkChange();
  /// The network-change procedure alone (also run when the relay allocates).
  void beginNetworkChange();
  /// Synchronous: probes every open session at once (the server reported
  /// "NetConnection.AddressChange.Notify").
  void pingSessions();
  /// Whether the addresses are to be announced again; clears the request.
  bool takePeerInfoRequest() { return peerInfoWanted_.exchange(false, std::memory_order_acq_rel); }
  /// The extra sockets, for the group manager (and tests on the network thread).
  rtmfp::SocketFactory* socketFactory();
  /// What arrives on an extra socket: (bytes, length, source, socket id,
  /// tag). Stands in for the group manager's LAN input. Before `start`.
  using LanDatagramHook = std::function<void(const uint8_t*, uint32_t, const sockaddr*, uint32_t, int32_t)>;
  void setLanDatagramHook(LanDatagramHook hook) { lanHook_ = std::move(hook); }
  /// The multicast interface of extra sockets (IPv4, network order; 0 the
  /// system's choice). Before `start`.
  void setMulticastInterface(uint32_t ipv4Address) { multicastInterface_ = ipv4Address; }
  /// The "setPeerInfo" address texts: this end's IPv4 then IPv6 interface
  /// addresses but loopback and link-local ones, with the sockets' ports,
  /// then the relayed address when there is one. Synchronous.
  std::vector<std::string> peerInfoAddresses();
  /// Player's thread: the "setPeerInfo" command with those addresses goes
  /// to the server as one of the connection's commands (nothing without a
  /// server's connection).
  void sendPeerInfo();

  // --- RtmfpHost ---
  uint32_t now() override { return now_; }
  void postSend(int32_t type, rtmfp::RefObject* item, int64_t extra) override;
  void wantWritable(uint32_t interfaceKind) override;
  bool sendDatagram(const uint8_t* data, uint32_t length, const sockaddr* address, uint32_t addressLength,
                    uint32_t interfaceKind) override;
  void stop() override;

 private:
  struct Task {
    int32_t kind = 0;
    rtmfp::RefObject* item = nullptr;  ///< Retained until run or dropped.
    std::function<void()> callback;
    bool isCallback = false;
  };
  /// A pipe whose read end the loop waits on; one byte per signal.
  struct WakePipe {
    int fds[2] = {-1, -1};
    bool open();
    bool signal();
    bool consume();
    void close();
  };

  void beginClosing();
  void teardown();
  /// Lets go of every flow the controller holds (before the manager goes).
  void releaseFlows();
  /// The output pass: every writable flow hears onFlowWritable.
  void outputPass();
  /// The transport's output pump: the NetConnection's queued messages while
  /// the server flow takes them.
  void outputPump();
  /// A nonce of the server flow's session as text (network thread).
  std::string serverNonceText(bool nearNonce);
  // Streams' flows (RtmfpStreamFlows.cpp), network thread.
  int32_t openPeerStreamFlow(uint32_t streamId, int32_t messageClass, PeerStream* peer, rtmfp::SendFlow** out);
  int32_t sendStreamMessage(const RtmpMessage& message, PeerStream* peer);
  void writeFlowSync(PeerStream* peer);
  PeerStream* peerStreamOf(const NetConnectionStream* stream) const;
  PeerStream* peerStreamById(uint32_t streamId) const;
  PeerStream* peerStreamOfFlow(const rtmfp::Flow* flow) const;
  static uint32_t streamIdOf(const PeerStream* peer);
  /// The flow-listener shares of streams: true when the flow was a stream's.
  bool streamFlowOpened(rtmfp::RecvFlow* flow);
  bool streamFlowSync(rtmfp::RecvFlow* flow, uint32_t id, uint32_t count);
  void streamFlowWritable(rtmfp::SendFlow* flow);
  void streamFlowClosed(rtmfp::RecvFlow* flow);
  void streamFlowFailed(rtmfp::SendFlow* flow);
  void closeSlot(PeerStream* peer, int32_t messageClass);
  void markPeerGone(PeerStream* peer);
  void releasePeerStreams();
  // Multicast streams (RtmfpMulticast.cpp): the records are made and freed
  // on the network thread under their lock, which the main thread takes to
  // see whether a stream has a handle.
  MulticastStreamState* multicastOf(const NetConnectionStream* stream, uint32_t streamId = 0) const;
  int32_t sendMulticastMessage(const RtmpMessage& message, MulticastStreamState* state);
  /// Every message the stream's send channels hold, into its group (network thread).
  void pumpMulticastStream(NetConnectionStream* stream, MulticastStreamState* state);
  void releaseMulticastStreams();
  bool hasMulticastHandle(const NetConnectionStream* stream);
  /// `fn` at once on the network thread, else as a synchronous call.
  bool onNetworkThread(const std::function<void()>& fn);
  mutable std::mutex multicastLock_;
  std::vector<MulticastStreamState*> multicastStreams_;
  void receiveFrom(int fd, int32_t interfaceId);
  void post(const char* code, const char* level);
  static uint32_t monotonicMillis();

  NotificationSink sink_;
  std::atomic<State> state_{kIdle};
  bool serverless_ = false;
  std::atomic<bool> connected_{false};
  std::atomic<bool> connectAnnounced_{false};
  // The connection to a server: the flows opened (each held once), the
  // server's flow among them, the first flow that answers it, and the
  // receive flows accepted (each held once).
  NetConnectionCore* netConnection_ = nullptr;
  std::string hostName_;
  int32_t port_ = -1;
  std::string url_;
  rtmfp::SendFlow* serverFlow_ = nullptr;
  rtmfp::EndpointDiscriminator* farIdentity_ = nullptr;
  rtmfp::RecvFlow* defaultPeerFlow_ = nullptr;
  std::vector<rtmfp::SendFlow*> flows_;
  std::vector<rtmfp::RecvFlow*> recvFlows_;
  uint32_t serverKeepalive_ = 90000;
  // Streams' flows: the records (network thread; owned), the pending
  // peer flows (under their lock), the flow-sync counter.
  std::vector<PeerStream*> peerStreams_;
  std::mutex pendingLock_;
  std::vector<PendingPeerFlow> pendingPeerFlows_;
  uint32_t flowSyncId_ = 0;
  std::atomic<int32_t> peerStreamCount_{0};
  uint8_t lastMessageClass_ = 2;
  uint32_t now_ = 0;
  int ipv4Socket_ = -1;
  int ipv6Socket_ = -1;
  int32_t ipv4Handle_ = -1;
  int32_t ipv6Handle_ = -1;
  bool ipv4Wanted_ = false;
  bool ipv6Wanted_ = false;
  rtmfp::SessionManager* instance_ = nullptr;
  // Groups (RtmfpGroups.cpp): made with the session manager, shut before it.
  rtmfp::GroupManager* groupManager_ = nullptr;
  void makeGroupManager();
  void shutGroupManager();
  /// On the network thread: the flow that answered the server flow becomes
  /// the groups' way to the server.
  void handServerFlowToGroups();
  rtmfp::CryptoAdapter* cryptoAdapter_ = nullptr;
  rtmfp::FlowMetadataCodec* metadataCodec_ = nullptr;
  std::mutex idLock_;
  std::string nearIdText_;
  std::mutex taskLock_;
  std::deque<Task> tasks_;
  uint32_t tasksRun_ = 0;
  // The synchronous-call slot and its completion.
  std::mutex callLock_;
  std::condition_variable callDone_;
  const std::function<void()>* call_ = nullptr;
  bool callFinished_ = false;
  WakePipe stopPipe_, taskPipe_, flushPipe_, callPipe_;
  std::thread thread_;
  bool torn_ = false;

  // Relay, extra sockets, network change.
  friend class TurnRelaySocket;
  friend class RtmfpExtraSockets;
  void startRelay();
  void stopRelay();
  void receiveRelay();
  void receiveExtra(int fd);
  friend class RtmfpNetworkChangeTimer;
  void onNetworkChangeTimer();
  void runNetworkChange();
  std::string turnProxy_;
  std::string playerVersion_;
  TurnRelaySocket* relaySocket_ = nullptr;
  rtmfp::TurnClient* turnClient_ = nullptr;
  int32_t relayHandle_ = -1;
  bool relayWanted_ = false;
  std::atomic<bool> relayReady_{false};
  std::atomic<bool> peerInfoWanted_{false};
  rtmfp::Timer* networkChangeTimer_ = nullptr;  ///< Retained while it waits.
  std::atomic<bool> networkChangePending_{false};
  std::unique_ptr<RtmfpExtraSockets> extraSockets_;
  LanDatagramHook lanHook_;
  uint32_t multicastInterface_ = 0;
};

}  // namespace qz::net
