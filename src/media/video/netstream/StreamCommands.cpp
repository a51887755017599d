// The command messages a media server (or a peer) sends a stream: answers
// to the stream's calls, status reports, and calls of the client's methods.
#include <cstring>
#include <string>

#include "media/video/containers/PlaybackMessageQueue.h"
#include "media/video/containers/RtmpMessage.h"
#include "media/video/netstream/NetStreamConnection.h"
#include "media/video/netstream/NetStreamCore.h"
#include "media/video/netstream/LegacyNetStream.h"
#include "media/video/netstream/NetStreamDispatch.h"
#include "media/video/netstream/NetStreamObject.h"
#include "media/video/netstream/PeerStreams.h"
#include "media/video/netstream/RtmpStreamSource.h"
#include "net/connection/Responder.h"
#include "player/PlayerAmf0.h"
#include "vm/builtins/bytearray/ByteSpanStreams.h"
#include "vm/builtins/bytearray/DataIO.h"
#include "vm/builtins/object/ObjectClass.h"
#include "vm/core/String.h"
#include "vm/core/ValueConversions.h"
#include "vm/core/VmCore.h"
#include "vm/runtime/Toplevel.h"
#include "vm/runtime/TryFrame.h"

namespace qz::media {

namespace {

constexpr uint32_t kMaxCommandValues = 64;

std::string textOf(VmCore* vm, ScriptValue v) { return isStringValue(v) ? utf8String(valueToString(vm, v)) : ""; }

/// A name without its leading "/" for the peer notices; "NULL" when empty.
std::string noticeName(const PryleString& name) {
  const char* t = name.text();
  if (!t || !*t) return "NULL";
  return std::string(t + 1);
}

}  // namespace

void NetStreamCore::handleCommandMessage(const RtmpMessage& message) {
  auto* owner = dynamic_cast<NetStreamObject*>(scriptOwner());
  // A plain core's AS1/AS2 stream hears its server through its own class.
  if (!owner && connection && !scriptOwner()) {
    (void)handleLegacyStreamCommand(*this, message);
    return;
  }
  if (!owner || !connection) return;
  Toplevel* top = owner->toplevel();
  VmCore* vm = owner->core();
  const uint8_t* body = message.payload();
  uint32_t length = message.dataSize();
  // 1. An AMF3 command carries AMF0 values behind one 0 byte.
  if (message.type() == 17) {
    if (owner->connectionState().objectEncoding < 3 || length == 0 || body[0] != 0) return;
    ++body;
    --length;
  } else if (message.type() != 20) {
    return;
  }
  ScriptValue values[kMaxCommandValues];
  uint32_t count = 0;
  SpanDataReader source(top, body, length);
  source.setObjectEncoding(0);
  guardScript(
      vm, kTryFrameNative,
      [&] {
        Amf0ValueReader amf(top, source);
        while (count < kMaxCommandValues && source.available() > 0) {
          values[count] = amf.read();
          ++count;
        }
      },
      [&](ThrownValue*) {});
  // A body cut short keeps what was read before the fault; fewer than three
  // values, or no name, is dropped.
  if (count < 3 || !isStringValue(values[0])) return;
  const std::string name = textOf(vm, values[0]);
  // A transaction id no 32-bit id can hold names no call of ours: none.
  const double id = isNumberValue(values[1]) ? valueToNumber(values[1]) : 0;
  const uint32_t transaction = id >= 0 && id <= 4294967295.0 ? uint32_t(id) : 0;
  const ScriptValue argument = count > 3 ? values[3] : kUndefinedValue;

  // 2. An answer to one of the stream's calls.
  if (name == "_result" || name == "_error") {
    ScriptObject* found = transaction ? connection->findResponder(transaction) : nullptr;
    if (!found) return;
    const bool isResult = name == "_result";
    bool taken = false;
    if (auto* responder = dynamic_cast<net::ResponderObject*>(found)) {
      ScriptObject* fn = isResult ? responder->resultFunction() : responder->statusFunction();
      taken = fn && net::callResponderFunction(responder, fn, argument);
    }
    if (!isResult && !taken) (void)owner->dispatchNetStatusInfo(argument);
    connection->removeResponder(transaction);
    return;
  }

  // 3. A status report.
  if (name == "onStatus") {
    if (!isObjectValue(argument) || isNullValue(argument)) return;
    const std::string code = textOf(vm, top->getPublicProperty(argument, vm->internLatin1Chars("code")));
    // The details name the resource of a start or a transition.
    ScriptValue details = kUndefinedValue;
    if (code == "NetStream.Play.Start" || code == "NetStream.Play.Transition")
      details = top->getPublicProperty(argument, vm->internLatin1Chars("details"));
    const std::string detailsText = textOf(vm, details);
    const bool suppressed = noteServerStatus(code, isStringValue(details) ? detailsText.c_str() : nullptr);
    if (!suppressed) {
      inStatusCallback = true;
      (void)owner->dispatchNetStatusInfo(argument);
      inStatusCallback = false;
    }
    if (code == "NetStream.Publish.BadName") closeNetStream(*this);
    return;
  }

  // 4. to 8. What a subscribing peer asks of a publisher.
  if (name == "receiveAudio" || name == "receiveVideo") {
    if (!isBooleanValue(argument)) return;
    const bool on = valueToBoolean(argument);
    if (name == "receiveVideo") {
      receiveVideo = on;
      return;
    }
    const bool stopped = receiveAudio && !on;
    receiveAudio = on;
    if (stopped && !connection->isNullConnection()) {
      // An empty audio message lets the peer's sound stop cleanly.
      std::unique_ptr<RtmpMessage> m = RtmpMessage::create(8, 0, connection->clockMillis(), streamId);
      if (m) sendChannels[0].push(std::move(m));
      connection->wakeConnection();
    }
    return;
  }
  if (name == "pause" || name == "pauseRaw") {
    if (isBooleanValue(argument)) peerPaused = valueToBoolean(argument);
    else if (isUndefinedValue(argument)) peerPaused = !peerPaused;
    const std::string n = noticeName(peerPlayName);
    if (peerPaused) {
      sendRemoteStatus("status", "NetStream.Pause.Notify", ("Pausing " + n).c_str());
    } else {
      sendRemoteStatus("status", "NetStream.Unpause.Notify", ("Unpausing " + n).c_str());
      sendRemoteStatus("status", "NetStream.Play.Start", ("Started playing " + n).c_str());
    }
    return;
  }
  if (name == "closeStream") {
    removeSubscriber(*this);
    return;
  }
  if (name == "play") {
    handlePeerPlay(*this, values, count);
    return;
  }

  // 9. A call of the client's method; a transaction asks for the answer.
  ScriptValue returned = kUndefinedValue;
  bool threw = false;
  const bool called = owner->callClient(name.c_str(), values + 3, count - 3, &returned, &threw);
  if (transaction == 0) return;
  const bool ok = called && !threw;
  StreamCommandWriter reply(*this, owner, ok ? "_result" : "_error", transaction);
  if (ok) {
    reply.addValue(returned);
  } else {
    static const char* const kNames[] = {"code", "level"};
    static const char* const kValues[] = {"NetConnection.Call.Failed", "error"};
    reply.addTextObject(kNames, kValues, 2);
  }
  (void)reply.send();
}

bool NetStreamCore::noteServerStatus(const std::string& code, const char* details) {
  bool suppressed = false;
  PlaybackMessageQueue& q = playQueue();
  const bool buffered = !downloadSource && q.bufferTime() != 0;
  {
    ScopedCriticalSection hold(q.lock);
    if (buffered && q.serverStream) {
      if (code == "NetStream.Pause.Notify" && q.pauseNoticesToSwallow > 0) {
        // The queue reports the pause the source asked for itself.
        --q.pauseNoticesToSwallow;
        suppressed = true;
      } else if (code == "NetStream.Unpause.Notify") {
        suppressed = true;
      } else if (code == "NetStream.Play.Start") {
        q.serverStopped = 0;
      } else if (code == "NetStream.Play.Stop") {
        q.serverStopped = 1;
      }
    }
    if (buffered && code == "NetStream.Play.Transition") {
      q.switchInProgress = 0;
      feedLimitMs = -1;
    }
  }
  if (code == "NetStream.Play.Start") {
    playStarted = true;
    playStopped = false;
  } else if (code == "NetStream.Play.Stop" && playStarted) {
    playStopped = true;
  }
  if ((code == "NetStream.Play.Start" || code == "NetStream.Play.Transition") && details)
    resourceName = PryleString(details);
  return suppressed;
}

void NetStreamCore::sendRemoteStatus(const char* level, const char* code, const char* description) {
  auto* owner = dynamic_cast<NetStreamObject*>(scriptOwner());
  StreamCommandWriter w(*this, owner, "onStatus", 0);
  static const char* const kNames[] = {"level", "code", "description"};
  const char* const values[] = {level, code, description};
  w.addTextObject(kNames, values, 3);
  if (!directConnections) {
    (void)w.send();
    return;
  }
  // A publisher to peers tells each of its subscribers.
  if (!connection || connection->isNullConnection()) return;
  const std::vector<uint8_t>& body = w.body();
  std::unique_ptr<RtmpMessage> m =
      RtmpMessage::create(w.messageType(), uint32_t(body.size()), connection->clockMillis(), streamId);
  if (!m || !m->setLength(uint32_t(body.size()))) return;
  if (!body.empty()) std::memcpy(m->payload(), body.data(), body.size());
  sendStreamMessage(std::move(m), 2, false);
}

void NetStreamCore::truncateForServer(uint32_t ms, bool endSequence) {
  if (downloadSource || playQueue().bufferTime() == 0) return;
  playQueue().truncateAt(ms, endSequence);
  feedLimitMs = -1;
}

}  // namespace qz::media
