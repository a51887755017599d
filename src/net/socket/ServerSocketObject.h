#pragma once
// The native part of a script ServerSocket: one listening TCP descriptor
// whose accept thread ("Server socket") posts each accepted descriptor to
// the player; on the player's thread it becomes a connected Socket inside a
// "connect" event. While it listens the listener keeps its object alive.

#include <cstdint>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "net/socket/SocketThreadObject.h"
#include "vm/object/ClassClosure.h"

namespace qz {
class Player;
class SecurityContext;
}  // namespace qz

namespace qz::net {

class ServerSocketObject;

class ServerSocketClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit ServerSocketClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

/// The listening descriptor and its accept thread. Invariant: the accept
/// thread only polls, accepts and posts; the descriptor is closed on the
/// player's thread once that thread has stopped.
class ServerSocketListener final : public SocketThreadObject<ServerSocketObject> {
 public:
  static constexpr uint32_t kThreadId = 113;
  static constexpr int kDefaultBacklog = 128;

  ServerSocketListener(Player* player, ServerSocketObject* owner);
  ~ServerSocketListener() override;

  /// Binds a new descriptor to `address` (length `length`); false on failure.
  bool bindTo(const void* address, uint32_t length, int family);
  /// listen() with `backlog` (128 for 0 or less), then the accept thread.
  bool startListening(int backlog);
  /// An accepted descriptor, on the player's thread.
  void accepted(int fd);

 protected:
  void onCancel() override;

 private:
  static void acceptMain(void* self);
};

class ServerSocketObject : public events::EventDispatcherObject {
 public:
  ServerSocketObject(DispatchTable* table, ScriptObject* delegate);
  ~ServerSocketObject() override;

  /// SecurityError 3205 outside the application and runtime sandboxes.
  void checkCreation();
  void bind(int32_t port, String* address);
  bool listen(int32_t backlog);
  void close();
  bool bound() const { return bound_; }
  bool listening() const { return listening_; }
  String* localAddressText();
  int32_t localPortNumber();

  /// From the listener (player's thread; run listeners).
  void onAccepted(int fd);
  /// The player cancelled the listener (not a script close): the due
  /// "close" event once, then closed.
  void onListenerClosed();

 private:
  Player* player() const;
  void closeListener();

  ServerSocketListener* listener_ = nullptr;  ///< In the player's registry; null when none.
  bool listening_ = false;
  bool bound_ = false;
  bool closed_ = false;
  bool closeEventPending_ = true;
  SecurityContext* creator_ = nullptr;        ///< Current when made; the player keeps contexts.
};

}  // namespace qz::net
