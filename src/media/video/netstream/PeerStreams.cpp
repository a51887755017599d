// Direct-connection publishing: subscribers, their plays and the copies.
#include "media/video/netstream/PeerStreams.h"

#include <string>
#include <vector>

#include "apilib_classes.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreamLink.h"
#include "net/connection/NetConnectionClasses.h"
#include "net/p2p/RtmfpController.h"
#include "player/PlayerToplevel.h"
#include "vm/abc/ClassTable.h"
#include "vm/builtins/array/ArrayClass.h"
#include "vm/builtins/array/ArrayObject.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

namespace {

// Null when the core's script owner is not a NetStreamObject; callers then treat the stream as
// having no peer side.
NetStreamObject* peerOwnerOf(NetStreamCore& core) { return dynamic_cast<NetStreamObject*>(core.scriptOwner()); }

net::NetConnectionObject* peerConnectionOf(NetStreamObject* owner) {
  return owner ? dynamic_cast<net::NetConnectionObject*>(owner->connection()) : nullptr;
}

/// A name without its leading "/"; "NULL" when empty.
std::string peerNoticeName(const PryleString& name) {
  const char* t = name.text();
  // Only a null or empty name becomes "NULL". "/cam" gives "cam", and "/" alone gives an empty
  // string.
  if (!t || !*t) return "NULL";
  return std::string(t + 1);
}

ArrayObject* newPeerList(Toplevel* top) {
  ClassClosure* arrayClass = top->builtinClass(builtinClassIndex(BuiltinClass::Array));
  return ArrayClass::createArrayFromValues(arrayClass, nullptr, 0);
}

/// The connection's unconnected peer streams, made on first use.
ArrayObject* unconnectedPeerList(net::NetConnectionObject* nc) {
  if (!nc) return nullptr;
  if (!nc->unconnectedPeerStreams()) nc->setUnconnectedPeerStreams(newPeerList(nc->toplevel()));
  return static_cast<ArrayObject*>(nc->unconnectedPeerStreams());
}

// Compares object identity and answers the first match, or -1. Holes left by earlier removals read
// as undefined and are passed over.
int32_t peerIndexIn(ArrayObject* list, ScriptObject* object) {
  if (!list || !object) return -1;
  const uint32_t n = list->getLength();
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    if (isObjectValue(v) && !isNullValue(v) && valueObject(v) == object) return int32_t(i);
  }
  return -1;
}

void peerAppend(ArrayObject* list, ScriptObject* object) {
  if (!list || !object) return;
  ScriptValue v = objectToValue(object);
  list->push(&v, 1);
}

/// Leaves a hole: the list keeps its length.
bool peerRemoveFrom(ArrayObject* list, ScriptObject* object) {
  const int32_t at = peerIndexIn(list, object);
  if (at < 0) return false;
  // Deleting by index moves no other entry: [A, B, C] without B is [A, hole, C], still of length
  // 3. Loops that fetched the length beforehand stay valid, but each reader has to skip holes.
  list->deleteByIndex(uint32_t(at));
  return true;
}

// Callers hold the publisher's peerLock while they use the list. The owner makes it on first
// request, so null means there is no owner.
ArrayObject* peerListOf(NetStreamCore& publisher) {
  NetStreamObject* owner = peerOwnerOf(publisher);
  return owner ? static_cast<ArrayObject*>(owner->peerList()) : nullptr;
}

/// The cores of the other streams on the subscriber's connection.
std::vector<NetStreamCore*> streamsOfConnection(NetStreamObject* owner) {
  // A snapshot of raw core pointers, matched by the identity of the connection object. The owner's
  // own core is not filtered out, so callers that must not meet it test for it themselves.
  std::vector<NetStreamCore*> out;
  if (!owner || !owner->streamCore()) return out;
  for (NetStreamCore* core : NetStreamService::streamsOf(owner->streamCore()->player())) {
    NetStreamObject* other = peerOwnerOf(*core);
    if (other && other->connection() == owner->connection()) out.push_back(core);
  }
  return out;
}

// Script-side peer times are kept in seconds: a clock of 2500 gives 2.5.
double peerClockSeconds(NetStreamCore& core) { return double(core.peerClockTime()) / 1000.0; }

/// The publisher's reliability settings go to the subscriber's flows.
void handPeerReliabilityOn(NetStreamCore& publisher, NetStreamCore& subscriber) {
  // Does nothing for a stream that is not on peer flows or whose controller has gone.
  auto* link = dynamic_cast<PeerStreamLink*>(subscriber.connection);
  if (!link || !link->controller()) return;
  link->controller()->setStreamReliability(link, publisher.audioReliable, publisher.audioReliableSet,
                                           publisher.videoReliable, publisher.dataReliable);
}

}  // namespace

// Sets up a new core according to its peer id. A direct publisher only gets the flag by which the
// searches below find it. A subscriber gets nothing here, since takeIncomingPeer binds the id of
// its flow. Other ids are stored as peerSpec, and the stream gets a provisional id if it has both
// a peer link and a connection core.
void preparePeerCore(NetStreamCore& core, const std::string& peerId) {
  if (peerId == "directConnections") {
    core.directConnections = true;
    return;
  }
  if (peerId == "LocalPublisher") return;
  core.peerSpec = PryleString(peerId.c_str());
  // A player of a peer's stream, or a group's stream, is named by an id of
  // the connection's own.
  NetStreamObject* owner = peerOwnerOf(core);
  auto* link = owner ? dynamic_cast<PeerStreamLink*>(owner->link()) : nullptr;
  net::NetConnectionObject* nc = peerConnectionOf(owner);
  net::NetConnectionCore* ncCore = nc ? nc->connectionCore() : nullptr;
  if (link && ncCore) bindServerStreamId(core, ncCore->takeProvisionalStreamId());
}

// Asks the publisher's client through onPeerConnect whether the subscriber may play. If no handler
// was called the peer is let in; a handler that threw refuses it. Otherwise only a Boolean false
// refuses: undefined, 0 or a string count as consent.
bool askPeerConnect(NetStreamCore& publisher, NetStreamCore& subscriber) {
  NetStreamObject* owner = peerOwnerOf(publisher);
  NetStreamObject* asking = peerOwnerOf(subscriber);
  if (!owner || !asking) return false;
  ScriptValue argument = objectToValue(asking);
  ScriptValue returned = kUndefinedValue;
  bool threw = false;
  const bool called = owner->callClient("onPeerConnect", &argument, 1, &returned, &threw);
  if (!called) return true;
  // A handler that failed has not let the peer in.
  if (threw) return false;
  return isBooleanValue(returned) ? valueToBoolean(returned) : true;
}

// Takes the subscriber off the list of the publisher it plays from and puts it among the
// connection's unconnected streams. The search stops at the first list that has it, which is
// enough because handlePeerPlay calls this before adding it to another.
void removeSubscriber(NetStreamCore& subscriber) {
  NetStreamObject* me = peerOwnerOf(subscriber);
  if (!me) return;
  for (NetStreamCore* p : streamsOfConnection(me)) {
    if (!p->directConnections) continue;
    ScopedCriticalSection hold(p->peerLock);
    ArrayObject* list = peerListOf(*p);
    if (peerIndexIn(list, me) < 0) continue;
    subscriber.peerPlayName.clear();
    // Records the publisher's clock at the moment of leaving, while the publisher is still at
    // hand.
    subscriber.peerTimeSeconds = peerClockSeconds(*p);
    // Appended to the one list before it leaves the other, so the stream is referenced by a list
    // throughout.
    peerAppend(unconnectedPeerList(peerConnectionOf(me)), me);
    peerRemoveFrom(list, me);
    return;
  }
}

// Handles a peer's play command: values[3] is the name, values[4] the start and values[5] the
// length. False or an empty string stops the current play; any other string looks for a direct
// publisher of that name on the same connection, asks its client, then moves this stream to its
// list. If no publisher has the name, the call ends without a status.
void handlePeerPlay(NetStreamCore& c, const ScriptValue* values, uint32_t count) {
  NetStreamObject* me = peerOwnerOf(c);
  if (!me) return;
  VmCore* vm = me->core();
  // 1. The arguments a peer's play may have.
  auto integerIs = [](ScriptValue v, double a, double b) {
    if (!isNumberValue(v)) return false;
    const double d = valueToNumber(v);
    return d == a || d == b;
  };
  // Both arguments are optional but strict: start may be -2 or -1, length only -1. A play with
  // start 0, or with a length of 10, is answered with BadValue, and so is one whose value is not a
  // number.
  const bool badStart = count > 4 && !integerIs(values[4], -2, -1);
  const bool badLength = count > 5 && !integerIs(values[5], -1, -1);
  if (count < 4 || count > 7 || badStart || badLength) {
    c.sendRemoteStatus("error", "NetConnection.Call.BadValue", nullptr);
    return;
  }
  const ScriptValue name = values[3];
  // Tested before the string check below, because a Boolean false is a valid stop. A Boolean true
  // is neither and is dropped there.
  const bool stop = (isBooleanValue(name) && !valueToBoolean(name)) ||
                    (isStringValue(name) && valueToString(vm, name)->length() == 0);
  if (stop) {
    // 5. Stop playing.
    for (NetStreamCore* p : streamsOfConnection(me)) {
      std::string n;
      {
        ScopedCriticalSection hold(p->peerLock);
        ArrayObject* list = peerListOf(*p);
        if (peerIndexIn(list, me) < 0) continue;
        // Copied while the lock is held, because the text is built after it is released.
        n = peerNoticeName(p->publishName);
        c.peerPlayName.clear();
        peerAppend(unconnectedPeerList(peerConnectionOf(me)), me);
        peerRemoveFrom(list, me);
      }
      // With the publisher gone, the stream's flows return to its own reliability settings.
      handPeerReliabilityOn(c, c);
      const std::string text = "Stopped playing " + n;
      (void)c.raiseStatus("NetStream.Play.Stop", "status", text.c_str());
      (void)p->raiseStatus("NetStream.Play.Stop", "status", text.c_str());
      return;
    }
    return;
  }
  // 3.
  if (!isStringValue(name)) return;
  std::string wanted = utf8String(valueToString(vm, name));
  // Names are matched with a leading slash, so "cam" and "/cam" both look for "/cam". The string
  // has a first character, since the empty name was taken as a stop.
  if (wanted[0] != '/') wanted.insert(wanted.begin(), '/');
  c.peerPlayName = PryleString(wanted.c_str());
  // 4. The publisher of that name, when its client agrees.
  for (NetStreamCore* p : streamsOfConnection(me)) {
    if (!p->directConnections || p == &c) continue;
    c.timeBaseSeconds = c.peerTimeSeconds = peerClockSeconds(*p);
    if (!(p->publishName == wanted.c_str())) continue;
    // Script runs here, so no peerLock is held. After a refusal the loop goes on, and another
    // publisher with the same name may still accept.
    if (!askPeerConnect(*p, c)) {
      c.sendRemoteStatus("error", "NetStream.Play.Failed", nullptr);
      continue;
    }
    // Ends an earlier play first, before p's lock is taken, so two peerLocks are not held at once.
    // Playing the same publisher again therefore leaves no duplicate entry: the old one becomes a
    // hole and a new one is appended.
    removeSubscriber(c);
    {
      ScopedCriticalSection hold(p->peerLock);
      peerAppend(peerListOf(*p), me);
      // The stream may be waiting among the unconnected ones, put there by takeIncomingPeer or by
      // the removal just above; a stream that is not found changes nothing.
      peerRemoveFrom(unconnectedPeerList(peerConnectionOf(me)), me);
    }
    handPeerReliabilityOn(*p, c);
    // Each accepted play starts its video at the publisher's next keyframe.
    if (auto* link = dynamic_cast<PeerStreamLink*>(c.connection)) link->setAwaitingKeyframe(true);
    // The peer gets the stream begin before the two statuses, and the reset before the start. The
    // publisher's own object is told of each status as well.
    c.sendStreamBegin();
    const std::string n = peerNoticeName(c.peerPlayName);
    const std::string reset = "Playing and resetting " + n;
    const std::string start = "Started playing " + n;
    c.sendRemoteStatus("status", "NetStream.Play.Reset", reset.c_str());
    (void)p->raiseStatus("NetStream.Play.Reset", "status", reset.c_str());
    c.sendRemoteStatus("status", "NetStream.Play.Start", start.c_str());
    (void)p->raiseStatus("NetStream.Play.Start", "status", start.c_str());
    return;
  }
}

namespace {

/// Frame type 1 in the high nibble of a video message's first byte.
bool isVideoKeyframe(const RtmpMessage& message) {
  const uint8_t* p = message.payload();
  // 0x17 has high nibble 1 and is a keyframe; 0x27 has 2 and is not. An empty message is refused
  // before its first byte is read.
  return p && message.dataSize() > 0 && (p[0] >> 4) == 1;
}

/// A subscriber that waits for a keyframe takes only one, which ends the
/// wait. The keyframe is queued even while the video flow still opens: the
/// channel holds it until the flow takes data, so nothing it needs is lost.
bool passesKeyframeWait(NetStreamCore& subscriber, const RtmpMessage& message) {
  auto* link = dynamic_cast<PeerStreamLink*>(subscriber.connection);
  if (!link || !link->awaitingKeyframe()) return true;
  if (!isVideoKeyframe(message)) return false;
  link->setAwaitingKeyframe(false);
  return true;
}

}  // namespace

void sendToSubscribers(NetStreamCore& publisher, const RtmpMessage& message, int32_t channel) {
  // Held over the whole loop, so subscribers cannot join or leave while the list is walked by
  // index.
  ScopedCriticalSection hold(publisher.peerLock);
  ArrayObject* list = peerListOf(publisher);
  const uint32_t n = list ? list->getLength() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    auto* s = isObjectValue(v) && !isNullValue(v) ? dynamic_cast<NetStreamObject*>(valueObject(v)) : nullptr;
    NetStreamCore* core = s ? s->streamCore() : nullptr;
    if (!core || core == &publisher) continue;
    if (core->peerPaused) continue;
    if (channel == 1 && !core->receiveVideo) continue;
    if (channel == 0 && !core->receiveAudio) continue;
    // Has to be the last test because it changes state: a keyframe ends the wait. Were it asked
    // before the pause and receiveVideo tests, a keyframe that is then skipped would end the wait,
    // and inter frames would follow without their picture.
    if (channel == 1 && !passesKeyframeWait(*core, message)) continue;
    // Each subscriber's channel takes ownership of its message, so everyone gets a clone and the
    // publisher's message stays untouched. A failed clone skips that subscriber only.
    std::unique_ptr<RtmpMessage> copy = message.clone();
    if (copy) core->sendStreamMessage(std::move(copy), channel, true);
  }
}

// Moves the publisher's subscribers to the unconnected list, each with the publisher's clock as
// its peer time. They are not closed and can play another publisher afterwards.
void releaseSubscribers(NetStreamCore& publisher) {
  NetStreamObject* owner = peerOwnerOf(publisher);
  if (!owner) return;
  ScopedCriticalSection hold(publisher.peerLock);
  ArrayObject* list = peerListOf(publisher);
  const uint32_t n = list ? list->getLength() : 0;
  for (uint32_t i = 0; i < n; ++i) {
    ScriptValue v = list->getByIndex(i);
    auto* s = isObjectValue(v) && !isNullValue(v) ? dynamic_cast<NetStreamObject*>(valueObject(v)) : nullptr;
    if (!s || !s->streamCore()) continue;
    s->streamCore()->peerTimeSeconds = peerClockSeconds(publisher);
    peerAppend(unconnectedPeerList(peerConnectionOf(s)), s);
    // Leaves a hole instead of shifting the rest, so the next index is still the next subscriber
    // and n remains right.
    list->deleteByIndex(i);
  }
}

int32_t subscriberCount(NetStreamCore& publisher) {
  if (!publisher.directConnections) return 0;
  ScopedCriticalSection hold(publisher.peerLock);
  ArrayObject* list = peerListOf(publisher);
  const uint32_t n = list ? list->getLength() : 0;
  int32_t count = 0;
  // Holes read as undefined and do not count: [A, hole, C] gives 2 although its length is 3.
  for (uint32_t i = 0; i < n; ++i) count += !isUndefinedValue(list->getByIndex(i));
  return count;
}

// Answers the far id for 0, the near nonce for 1 and the far nonce for any other value. Text that
// is not known yet comes back empty.
std::string peerStreamText(NetStreamCore& core, int32_t which) {
  auto* link = dynamic_cast<PeerStreamLink*>(core.connection);
  net::RtmfpController::PeerStreamInfo info;
  // What the stream's flows learnt of their session, once they have one.
  if (link && link->controller() && link->controller()->peerStreamInfo(link, &info)) {
    // The first nonces seen are copied into the core and not replaced, so they can still be read
    // when the controller no longer answers.
    if (core.nearNonce.length() == 0 && !info.nearNonce.empty()) core.nearNonce = PryleString(info.nearNonce.c_str());
    if (core.farNonce.length() == 0 && !info.farNonce.empty()) core.farNonce = PryleString(info.farNonce.c_str());
    // A stream without a peerSpec, such as a subscriber's, takes the far id from its session. This
    // one is not stored, so it is known only while the controller has the stream.
    if (which == 0 && core.peerSpec.length() == 0) return info.farId;
  }
  const PryleString& text = which == 0 ? core.peerSpec : which == 1 ? core.nearNonce : core.farNonce;
  return text.text() ? std::string(text.text()) : std::string();
}

// Makes a NetStream for a peer that wants to play from us and gives it the pending flow. False
// means that no stream with a peer link came into being; once there is one the answer is true,
// even if the controller did not accept the flow. In that case the stream is neither marked
// accepted nor listed.
bool takeIncomingPeer(net::NetConnectionObject* nc, void* pendingFlow, uint32_t streamId) {
  net::ScriptNetConnectionCore* ncCore = nc ? nc->connectionCore() : nullptr;
  net::RtmfpController* rc = ncCore ? ncCore->rtmfpController() : nullptr;
  auto* top = nc ? static_cast<PlayerToplevel*>(nc->toplevel()) : nullptr;
  if (!rc || !top) return false;
  NetStreamObject* made = nullptr;
  guardScript(
      nc->core(), kTryFrameNative,
      [&] {
        ClassClosure* streamClass = top->apiClasses()->get(uint32_t(abc_apilib::kClass_NetStream));
        // The first value is the receiver and is not counted, so construct(2, argv) runs the
        // constructor with the connection and "LocalPublisher". That id gives the link its
        // subscriber role.
        ScriptValue argv[3] = {objectToValue(streamClass), objectToValue(nc),
                               stringToValue(nc->core()->newStringFromCString("LocalPublisher"))};
        made = dynamic_cast<NetStreamObject*>(valueObject(streamClass->construct(2, argv)));
      },
      [&](ThrownValue*) { made = nullptr; });
  auto* link = made ? dynamic_cast<PeerStreamLink*>(made->link()) : nullptr;
  if (!link || !made->streamCore()) return false;
  // The stream has the flow's id before the flow's held messages (the
  // peer's "play") are let through to it.
  bindServerStreamId(*made->streamCore(), streamId);
  uint32_t id = 0;
  if (!rc->acceptPeerStream(link, static_cast<net::rtmfp::RecvFlow*>(pendingFlow), &id)) return true;
  // Without this mark leavePeerFlows would return early, and messages queued by a close would not
  // be pumped before the flows end.
  link->markAccepted();
  // The controller may answer with another id than the one announced; the stream is then bound
  // again to the id in use.
  if (id != streamId) bindServerStreamId(*made->streamCore(), id);
  peerAppend(unconnectedPeerList(nc), made);
  return true;
}

// ---- NetStreamObject's peer parts ----------------------------------------------------------------

ScriptObject* NetStreamObject::peerList() {
  // Created once and kept, so every caller works on the same list object.
  if (!peerList_.get()) peerList_.set(gc(), this, newPeerList(toplevel()));
  return peerList_.get();
}

std::unique_ptr<NetStreamConnection> NetStreamObject::peerLinkFor(ScriptObject* connection,
                                                                  const std::string& peerId) {
  auto* nc = dynamic_cast<net::NetConnectionObject*>(connection);
  net::ScriptNetConnectionCore* core = nc ? nc->connectionCore() : nullptr;
  if (!core) return nullptr;
  const PeerStreamLink::Role role = PeerStreamLink::roleFor(peerId);
  const bool named = role == PeerStreamLink::Role::kPlayer || role == PeerStreamLink::Role::kGroup;
  // Only a player or a group has a far id to keep. "directConnections" and "LocalPublisher" merely
  // select a role, so their links get an empty id, while "G:abc" is passed on whole.
  return std::make_unique<PeerStreamLink>(core, this, role, named ? peerId : "");
}

}  // namespace qz::media
