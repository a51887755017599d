#pragma once
// The native part of a script DatagramSocket: one non-blocking UDP
// descriptor, numeric addresses only (no name is looked up), and a receive
// thread ("Datagram socket") that posts each datagram to the player, where
// it becomes a "data" event. While it has a descriptor the transport keeps
// its object alive.

#include <cstdint>
#include <string>

#include "display/events/EventDispatcherObject.h"
#include "net/socket/SocketThreadObject.h"
#include "vm/object/ClassClosure.h"

struct addrinfo;

namespace qz {
class ByteArrayObject;
class Player;
}  // namespace qz

namespace qz::net {

class DatagramSocketObject;

class DatagramSocketClass : public ClassClosure {
 public:
  static ClassClosure* create(DispatchTable* classTable);
  explicit DatagramSocketClass(DispatchTable* classTable);
  static ScriptObject* createInstance(ClassClosure* cls);
};

/// The descriptor and its receive thread. Invariant: the thread only reads
/// and posts; the descriptor is closed on the player's thread once the
/// thread has stopped.
class DatagramSocketTransport final : public SocketThreadObject<DatagramSocketObject> {
 public:
  static constexpr uint32_t kThreadId = 114;
  /// Outcomes of send.
  enum SendOutcome : int32_t { kSent = 0, kTooLong = 1, kFailed = 2 };

  DatagramSocketTransport(Player* player, DatagramSocketObject* owner);
  ~DatagramSocketTransport() override;

  /// The first address of `list` that binds; false when none does.
  bool bindTo(const addrinfo* list);
  bool connectTo(const addrinfo* list);
  /// send() when `list` is null (connected), else sendto() each address.
  SendOutcome send(const uint8_t* bytes, uint32_t length, const addrinfo* list);
  bool startReceiving();
  bool receiving();
  int family() const noexcept { return family_; }

 protected:
  /// Cancelled by the player rather than by the script's close: the owner
  /// closes with its due "close" event.
  void onCancel() override;

 private:
  static void receiveMain(void* self);

  int family_ = 0;
};

class DatagramSocketObject : public events::EventDispatcherObject {
 public:
  DatagramSocketObject(DispatchTable* table, ScriptObject* delegate);
  ~DatagramSocketObject() override;

  void bind(int32_t port, String* address);
  void connect(String* address, int32_t port);
  void receive();
  void send(ByteArrayObject* bytes, uint32_t offset, uint32_t length, String* address, int32_t port);
  void close();
  bool connected() const { return connected_; }
  bool bound() const { return bound_; }
  String* addressText(bool local);
  int32_t addressPort(bool local);

  /// From the transport's messages (player's thread; run listeners).
  void onDatagram(const uint8_t* bytes, uint32_t length, const std::string& source, int32_t sourcePort,
                  const std::string& destination, int32_t destinationPort);
  void onTooLong();
  void onTransportClosed() { closeTransport(); }

 private:
  Player* player() const;
  void closeTransport();

  DatagramSocketTransport* transport_ = nullptr;  ///< In the player's registry; null when none.
  bool connected_ = false;
  bool bound_ = false;
  bool closed_ = false;
  bool closeEventPending_ = true;
};

}  // namespace qz::net
