#pragma once
// What a stream's link to its NetConnection's core (ServerStreamLink and
// the peer link over it) needs of the stream's object: the ActionScript 3
// NetStream's script object, or an AS1/AS2 stream object. The link owns
// its owner part; the part refers to the object and never keeps it alive.
//
// Player thread.

#include <cstdint>

#include "player/legacy/LegacyValue.h"

namespace qz {
class ScriptObject;
}

namespace qz::legacy {
class LegacyObject;
}

namespace qz::net {
class NetConnectionPins;
}

namespace qz::media {

class NetStreamCore;
struct StatusEvent;

class StreamLinkOwner {
 public:
  virtual ~StreamLinkOwner() = default;

  /// The ActionScript 3 stream object, null for an AS1/AS2 stream.
  virtual ScriptObject* scriptObject() const { return nullptr; }
  /// The AS1/AS2 stream object, null for an ActionScript 3 stream.
  virtual legacy::LegacyObject* legacyObject() const { return nullptr; }

  /// The responders of the stream's calls (none for an AS1/AS2 stream, whose
  /// responders wait in its connection's list).
  virtual bool keepResponder(uint32_t transaction, ScriptObject* responder) {
    (void)transaction;
    (void)responder;
    return false;
  }
  virtual ScriptObject* responderFor(uint32_t transaction) {
    (void)transaction;
    return nullptr;
  }
  virtual void dropResponder(uint32_t transaction) { (void)transaction; }

  /// An error status no handler of the stream took (`stream` the link's core).
  virtual bool onStreamStatus(NetStreamCore& stream, const StatusEvent& event) {
    (void)stream;
    (void)event;
    return false;
  }
  /// A status the connection queued for the stream; `stream` null before
  /// the link has its core. Runs script.
  virtual void queuedStatus(NetStreamCore* stream, const char* code, const char* level, const char* extraName,
                            double extraValue) = 0;
  /// A handler of the stream's client (or of the AS1/AS2 object). Runs script.
  virtual bool callScript(const char* name, const legacy::LegacyValue* args, int32_t count,
                          legacy::LegacyValue* result) = 0;
  /// Holds the stream's object for the connection's service pass.
  virtual void pin(net::NetConnectionPins& pins) = 0;
};

}  // namespace qz::media
