#pragma once
// The native part of a script WebSocket: the state of one WebSocket
// connection over a script Socket, which the class keeps in a declared
// field (so the collector sees it). Player's thread only.
//
// The handshake and the frames are read inside the socket's "socketData"
// listener and written through the socket's writer, so every read and
// write runs on the player's tick; nothing here blocks or waits.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/events/EventDispatcherObject.h"
#include "net/socket/WebSocketProtocol.h"
#include "vm/object/ClassClosure.h"

namespace qz::net {

class WebSocketClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit WebSocketClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

class WebSocketObject : public events::EventDispatcherObject {
 public:
  WebSocketObject(DispatchTable* table, ScriptObject* delegate);
  ~WebSocketObject() override;

  bool isServer = false;        ///< Set up on an accepted socket: sends its frames unmasked.
  bool handshakeDone = false;   ///< The opening handshake succeeded.
  bool handshakeFailed = false; ///< Reported once; later bytes are dropped.
  bool failed = false;          ///< A protocol fault ended the connection.
  int32_t closeReason = -1;     ///< The code of the last close frame received.
  int32_t sentCloseCode = -1;   ///< The code of the last close frame sent by close().
  bool hasProtocol = false;
  std::string protocol;                ///< UTF-8; meaningful when hasProtocol.
  std::vector<std::string> protocols;  ///< Requested by connect.
  std::string url;                     ///< As given to connect, for error texts.
  std::string host;
  std::string path;
  int32_t port = 0;
  std::string portText;                ///< ":port" when not the scheme's default.
  std::string expectedAccept;
  std::string handshakeBuffer;         ///< The head read so far.
  std::unique_ptr<ws::FrameReader> frames;  ///< Made once the handshake is done.
};

}  // namespace qz::net
