/*
 * Gives script datagram sockets over a non-blocking UDP descriptor. Script calls reach
 * DatagramSocketObject, which checks the arguments, binds implicitly where needed and hands the
 * system calls to its DatagramSocketTransport. A receive thread polls the descriptor and posts
 * copies of the datagrams as messages; their run methods, on the player's thread, find the object
 * through the transport and dispatch the events. bind creates the transport and must succeed
 * before anything else can use the descriptor; after a close the object cannot be bound again. The
 * natives at the end forward to the object, apart from the static broadcast, which needs no
 * object.
 */
#include "net/socket/DatagramSocketObject.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "apilib/DatagramSocket.h"
#include "apilib_block.h"
#include "display/events/NativeClass.h"
#include "platform/sockets/SocketLayer.h"
#include "platform/sockets/UdpSocket.h"
#include "player/Player.h"
#include "player/PlayerAsyncMessage.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/core/BuiltinClassIndex.h"
#include "vm/core/String.h"
#include "vm/core/VmCore.h"
#include "vm/exec/AotBody.h"
#include "vm/object/MethodEnv.h"

namespace qz::net {

// Declared outside the unnamed namespace because the static broadcast native in qz::abc_apilib
// calls it as well.
std::string datagramText(String* s);

namespace {

// Longest wait in one poll, and so roughly the longest time the receive thread takes to notice a
// stop request or a cancel.
constexpr int kReceivePollMs = 100;
// The 16-bit length field of UDP keeps a datagram's payload below this size, so one recvfrom takes
// a datagram whole.
constexpr uint32_t kReceiveBytes = 65536;
constexpr int32_t kTooLongId = 3224;

String* datagramString(VmCore* core, const std::string& text) {
  return core->makeStringFromUtf8(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Numeric look-up of `host` and `port` for datagrams; null when it fails.
struct AddressList {
  // AI_NUMERICHOST keeps the look-up away from name servers: a host name fails at once instead of
  // blocking the player's thread. Callers test `list` for null before they use it.
  AddressList(const std::string& host, int32_t port) {
    platform::resolveNumericHost(&list, host.c_str(), port, AI_NUMERICHOST, 0, SOCK_DGRAM, IPPROTO_UDP);
  }
  ~AddressList() {
    if (list) ::freeaddrinfo(list);
  }
  // A copy would free the same list a second time in its destructor.
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  addrinfo* list = nullptr;
};

bool isBroadcastTarget(const std::string& address) {
  if (address.find(':') == std::string::npos)
    return address.size() > 4 && address.compare(address.size() - 4, 4, ".255") == 0;
  return address.size() >= 3 && std::tolower(static_cast<unsigned char>(address[0])) == 'f' &&
         std::tolower(static_cast<unsigned char>(address[1])) == 'f';
}

// Made only of '.', '0' and ':': the unspecified address, no peer.
bool isUnspecifiedText(const std::string& address) {
  return address.find_first_not_of(".0:") == std::string::npos;
}

class DatagramReceivedMessage final : public PlayerAsyncMessage {
 public:
  // The bytes are copied because the receive thread reuses its buffer for the next datagram,
  // possibly before the player runs this message.
  DatagramReceivedMessage(const uint8_t* bytes, uint32_t length, std::string source, int32_t sourcePort,
                          std::string destination, int32_t destinationPort)
      : bytes_(bytes, bytes + length), source_(std::move(source)), destination_(std::move(destination)),
        sourcePort_(sourcePort), destinationPort_(destinationPort) {}
  // Runs later than the post, so the transport may have lost its object by then; the datagram is
  // dropped in that case.
  void run(PlayerAsyncObject* target) override {
    auto* transport = static_cast<DatagramSocketTransport*>(target);
    if (DatagramSocketObject* owner = transport->owner())
      owner->onDatagram(bytes_.data(), uint32_t(bytes_.size()), source_, sourcePort_, destination_, destinationPort_);
  }

 private:
  std::vector<uint8_t> bytes_;
  std::string source_, destination_;
  int32_t sourcePort_, destinationPort_;
};

// Carries no data: DatagramSocketObject::send posts it so that the ioError event comes after the
// script's call has returned, not in the middle of it.
class DatagramErrorMessage final : public PlayerAsyncMessage {
 public:
  void run(PlayerAsyncObject* target) override {
    if (DatagramSocketObject* owner = static_cast<DatagramSocketTransport*>(target)->owner()) owner->onTooLong();
  }
};

PlayerToplevel* datagramTop(ScriptObject* o) { return static_cast<PlayerToplevel*>(o->toplevel()); }

}  // namespace

// Null becomes empty text, which the callers treat as "no address given".
std::string datagramText(String* s) {
  if (!s) return {};
  Utf8StringCopy copy(s);
  return std::string(copy.c_str(), size_t(copy.length()));
}

// ---- DatagramSocketTransport --------------------------------------------------------------------

DatagramSocketTransport::DatagramSocketTransport(Player* player, DatagramSocketObject* owner)
    : SocketThreadObject(player, owner, kThreadId) {}

DatagramSocketTransport::~DatagramSocketTransport() { stopAndClose(); }

// Each candidate address gets a descriptor of its own. One that fails to bind is closed before the
// next is tried, and fd_ and family_ change only on success, so a false answer leaves the
// transport without a descriptor.
bool DatagramSocketTransport::bindTo(const addrinfo* list) {
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
    const int fd = platform::openSocketDescriptor(ai->ai_family, SOCK_DGRAM, IPPROTO_UDP);
    if (fd < 0) continue;
    const int one = 1;
    // Limits an IPv6 socket to IPv6 traffic, so that family_ describes everything the descriptor
    // can exchange.
    if (ai->ai_family == AF_INET6) (void)::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking for both threads: a send must not stall the player, and recvfrom must not hang
    // when poll reports a datagram that the system then discards.
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      fd_ = fd;
      family_ = ai->ai_family;
      return true;
    }
    ::close(fd);
  }
  return false;
}

// Connecting a UDP socket sends nothing. It fixes the default peer and makes the system drop
// datagrams from other senders, so true does not mean that anyone listens at the other end.
bool DatagramSocketTransport::connectTo(const addrinfo* list) {
  if (fd_ < 0) return false;
  for (const addrinfo* ai = list; ai; ai = ai->ai_next)
    if (::connect(fd_, ai->ai_addr, ai->ai_addrlen) == 0) return true;
  return false;
}

// Since the descriptor does not block, a full send buffer shows up as a failure instead of a wait.
DatagramSocketTransport::SendOutcome DatagramSocketTransport::send(const uint8_t* bytes, uint32_t length,
                                                                   const addrinfo* list) {
  if (fd_ < 0) return kFailed;
  if (!list) {
    if (::send(fd_, bytes, length, MSG_NOSIGNAL) >= 0) return kSent;
    return errno == EMSGSIZE ? kTooLong : kFailed;
  }
  for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (::sendto(fd_, bytes, length, MSG_NOSIGNAL, ai->ai_addr, ai->ai_addrlen) >= 0) return kSent;
    // errno must be read before another call can change it. Excess length ends the loop at once,
    // so that the caller hears kTooLong and not the outcome of a later address.
    if (errno == EMSGSIZE) return kTooLong;
  }
  return kFailed;
}

bool DatagramSocketTransport::receiving() { return thread_.isRunning(); }

// Calling it again while the thread runs changes nothing and answers true, so a script may call
// receive repeatedly.
bool DatagramSocketTransport::startReceiving() {
  if (fd_ < 0) return false;
  if (thread_.isRunning()) return true;
  // Cleared before the start because the thread itself sets idle when it ends; clearing it
  // afterwards could overwrite that and leave a finished transport marked busy.
  setIdle(false);
  if (!thread_.start(&DatagramSocketTransport::receiveMain, this, ThreadPriorityMode::Normal, "Datagram socket",
                     nullptr)) {
    // No thread exists that would set this later.
    setIdle(true);
    return false;
  }
  return true;
}

// Thread body. Every pass checks for a stop or cancel first, then waits at most kReceivePollMs, so
// the thread ends without needing a datagram to wake it.
void DatagramSocketTransport::receiveMain(void* self) {
  auto* t = static_cast<DatagramSocketTransport*>(self);
  std::vector<uint8_t> buffer(kReceiveBytes);
  while (!t->thread_.stopRequested() && !t->isCancelled()) {
    pollfd p{t->fd_, POLLIN, 0};
    // 0 is a timeout and a negative result an error; both return to the stop check above.
    if (::poll(&p, 1, kReceivePollMs) <= 0) continue;
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(t->fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Skips failed reads and datagrams without payload alike, so a "data" event carries at least
    // one byte.
    if (n < 1) continue;
    std::string source, destination;
    int32_t sourcePort = 0, destinationPort = 0;
    int family = 0;
    (void)platform::sockaddrToText(reinterpret_cast<sockaddr*>(&from), source, sourcePort, family);
    (void)platform::socketLocalAddress(t->fd_, destination, destinationPort, family);
    // From here the player's thread takes over; script objects are never touched on this thread.
    Player::postAsyncMessage(t, new DatagramReceivedMessage(buffer.data(), uint32_t(n), source, sourcePort,
                                                            destination, destinationPort),
                             t->player_);
  }
  t->setIdle(true);  // last access: the registry may destroy the transport from here on
}

void DatagramSocketTransport::onCancel() {
  if (shuttingDown_) return;
  if (DatagramSocketObject* owner = owner_.get()) owner->onTransportClosed();
}

// ---- DatagramSocketClass, DatagramSocketObject ------------------------------------------------------

ClassClosure* DatagramSocketClass::create(DispatchTable* classTable) { return allocate<DatagramSocketClass>(classTable); }

DatagramSocketClass::DatagramSocketClass(DispatchTable* classTable)
    : ClassClosure(classTable, &DatagramSocketClass::createInstance) {
  createPrototypeObject();
}

ScriptObject* DatagramSocketClass::createInstance(ClassClosure* cls) {
  return events::createNativeInstance<DatagramSocketObject>(cls);
}

DatagramSocketObject::DatagramSocketObject(DispatchTable* table, ScriptObject* delegate)
    : EventDispatcherObject(table, delegate) {}

// A transport keeps its object alive; one can be left only when the whole
// heap goes (player teardown): it must not reach back into this object later.
DatagramSocketObject::~DatagramSocketObject() {
  // Cleared first, so that nothing called during the shutdown finds the transport through this
  // object.
  if (DatagramSocketTransport* t = transport_) {
    transport_ = nullptr;
    t->shutDown();
  }
}

// Null when there is no player core; the const_cast is needed because datagramTop takes a
// non-const object.
Player* DatagramSocketObject::player() const {
  PlayerVmCore* pc = datagramTop(const_cast<DatagramSocketObject*>(this))->playerCore();
  return pc ? pc->player() : nullptr;
}

// Port 0 lets the system pick a free port, which addressPort(true) then reports. Empty or null
// address text means all IPv4 interfaces. An object binds successfully at most once: a second
// bind, or one after close, throws InvalidSocket.
void DatagramSocketObject::bind(int32_t port, String* address) {
  PlayerToplevel* top = datagramTop(this);
  // 1.
  if (bound_ || closed_ || transport_) top->throwPlayerError(ErrorId::InvalidSocket);
  if (port > 65535) top->throwPlayerError(BuiltinClass::RangeError, ErrorId::InvalidSocketPort);
  // 2.
  std::string text = datagramText(address);
  if (text.empty()) text = "0.0.0.0";
  AddressList addresses(text, port);
  if (!addresses.list) top->throwPlayerError(ErrorId::InvalidParameter);
  // 3.
  transport_ = new DatagramSocketTransport(player(), this);
  // Armed while a transport exists: a cancel by the player then dispatches "close", whereas the
  // script's own close disarms it first.
  closeEventPending_ = true;
  if (!transport_->bindTo(addresses.list)) {
    // bound_ and closed_ are both still false here, so once transport_ is null again the script
    // can retry bind, for instance with another port.
    transport_->shutDown();
    transport_ = nullptr;
    top->throwPlayerError(ErrorId::InvalidSocket);
  }
  bound_ = true;
}

// Checks the peer, binds if necessary, then fixes the peer on the descriptor. After close the
// implicit bind refuses, so connect throws as well.
void DatagramSocketObject::connect(String* address, int32_t port) {
  PlayerToplevel* top = datagramTop(this);
  // Dropped before the checks: a connect that throws leaves connected() false even where an
  // earlier one had succeeded.
  connected_ = false;
  // 1.
  if (port <= 0 || port > 65535) top->throwPlayerError(BuiltinClass::RangeError, ErrorId::InvalidSocketPort);
  const std::string text = datagramText(address);
  // The unspecified address is fine for binding but names no peer.
  if (text.empty() || isUnspecifiedText(text)) top->throwPlayerError(ErrorId::InvalidParameter);
  AddressList addresses(text, port);
  if (!addresses.list) top->throwPlayerError(ErrorId::InvalidParameter);
  // 2. A bound socket keeps its family; an unbound one binds to the peer's.
  const int family = addresses.list->ai_family;
  if (bound_) {
    if (!transport_ || transport_->family() != family) top->throwPlayerError(ErrorId::InvalidSocket);
  } else {
    // The local address has to match the peer's family, as bindTo creates the descriptor for that
    // family.
    bind(0, core()->internLatin1Chars(family == AF_INET6 ? "::" : "0.0.0.0"));
  }
  // 3.
  if (!transport_ || !transport_->connectTo(addresses.list)) top->throwPlayerError(ErrorId::InvalidSocket);
  connected_ = true;
}

void DatagramSocketObject::receive() {
  // With no peer to take a family from, the implicit bind is to IPv4 on a port the system picks.
  // On a closed object this bind throws.
  if (!bound_) bind(0, core()->internLatin1Chars("0.0.0.0"));
  if (!transport_ || !bound_) datagramTop(this)->throwPlayerError(ErrorId::InvalidSocket);
  (void)transport_->startReceiving();
}

// Works out the byte range, then takes the connected or the addressed path; the outcome of either
// is handled at the end.
void DatagramSocketObject::send(ByteArrayObject* bytes, uint32_t offset, uint32_t length, String* address,
                                int32_t port) {
  PlayerToplevel* top = datagramTop(this);
  VmCore* vm = core();
  // 1.
  if (!bytes) top->throwPlayerError(ErrorId::NullParameter, {vm->internLatin1Chars("bytes")});
  ByteArrayCore& source = bytes->core();
  const uint32_t size = source.length();
  // An offset past the end is moved to the end. With 10 bytes, offset 4 and length 0 send 6 bytes;
  // offset 12 and length 0 send nothing; offset 12 and length 4 throw, because 4 exceeds the 0
  // bytes left.
  offset = std::min(offset, size);
  if (length == 0) length = size - offset;
  // Compared by subtraction, which cannot wrap because offset is at most size; offset + length
  // could exceed 32 bits.
  if (length > size - offset) top->throwPlayerError(ErrorId::IndexOutOfBounds);
  // Returns before the address checks and the implicit bind, so an empty send neither reports a
  // bad address nor binds the object.
  if (length == 0) return;
  // Points into the byte array's own storage. Nothing that runs script or resizes the array may
  // come between here and the system call.
  const uint8_t* data = source.bytes() + offset;
  const std::string target = datagramText(address);
  DatagramSocketTransport::SendOutcome outcome;
  if (connected_) {
    // 2.
    if (!target.empty() || port != 0) top->throwPlayerError(ErrorId::SendToLocationWhenConnected);
    outcome = transport_ ? transport_->send(data, length, nullptr) : DatagramSocketTransport::kFailed;
  } else {
    // 3.
    if (target.empty()) top->throwPlayerError(ErrorId::InvalidParameter);
    if (port <= 0 || port > 65535) top->throwPlayerError(BuiltinClass::RangeError, ErrorId::InvalidSocketPort);
    AddressList addresses(target, port);
    if (!addresses.list) top->throwPlayerError(ErrorId::InvalidParameter);
    const int family = addresses.list->ai_family;
    // The object becomes bound even when the datagram then goes out through the broadcast branch
    // below.
    if (!bound_) bind(0, vm->internLatin1Chars(family == AF_INET6 ? "::" : "0.0.0.0"));
    // bindTo does not set SO_BROADCAST, without which the system refuses sendto to a broadcast
    // address, so these datagrams go through a short-lived UdpSocket.
    if (isBroadcastTarget(target)) {
      platform::UdpSocket once;
      const int sent = once.broadcast(data, length, target.c_str(), port, family);
      if (sent < int(length)) top->throwPlayerError(ErrorId::InvalidSocket);
      return;
    }
    outcome = transport_ ? transport_->send(data, length, addresses.list) : DatagramSocketTransport::kFailed;
  }
  // 4.
  if (outcome == DatagramSocketTransport::kTooLong) {
    // Excess length is reported by event, other failures by exception.
    Player::postAsyncMessage(transport_, new DatagramErrorMessage(), player());
  } else if (outcome == DatagramSocketTransport::kFailed) {
    top->throwPlayerError(connected_ ? ErrorId::SocketError : ErrorId::InvalidSocket);
  }
}

// Throws when there is no transport, and so on a second close or before any bind.
void DatagramSocketObject::close() {
  if (!transport_) datagramTop(this)->throwPlayerError(ErrorId::InvalidSocket);
  closeEventPending_ = false;
  closeTransport();
}

// Shared by the script's close and a cancel from the player; closeEventPending_ tells them apart.
void DatagramSocketObject::closeTransport() {
  if (DatagramSocketTransport* t = transport_) {
    // Cleared before shutDown, so that a nested call finds no transport and does not shut it down
    // twice.
    transport_ = nullptr;
    t->shutDown();
  }
  Player* p = player();
  if (closeEventPending_ && p && !p->isClosing()) {
    // Cleared before the dispatch, because a listener may call back into this object and the event
    // must go out once.
    closeEventPending_ = false;
    dispatchSimpleEvent(core()->internLatin1Chars("close"), false, false);
  }
  // Reset after the event: a "close" listener still sees bound() as it was, though the addresses
  // already read as null.
  connected_ = bound_ = false;
  // Final: bind refuses a closed object, and with it every implicit bind.
  closed_ = true;
}

// Asks the descriptor each time, so the text reflects what the system really chose. Null without a
// transport or when the query fails, as it does for the remote side of an unconnected socket.
String* DatagramSocketObject::addressText(bool local) {
  if (!transport_) return nullptr;
  std::string text;
  int32_t port = 0;
  int family = 0;
  const bool ok = local ? platform::socketLocalAddress(transport_->descriptor(), text, port, family)
                        : platform::socketPeerAddress(transport_->descriptor(), text, port, family);
  return ok ? datagramString(core(), text) : nullptr;
}

int32_t DatagramSocketObject::addressPort(bool local) {
  if (!transport_) return 0;
  std::string text;
  int32_t port = 0;
  int family = 0;
  (void)(local ? platform::socketLocalAddress(transport_->descriptor(), text, port, family)
               : platform::socketPeerAddress(transport_->descriptor(), text, port, family));
  return port;
}

// Each datagram gets a new ByteArray, so a listener may keep or change it. `bytes` belongs to the
// message and need only last until the copy below.
void DatagramSocketObject::onDatagram(const uint8_t* bytes, uint32_t length, const std::string& source,
                                      int32_t sourcePort, const std::string& destination, int32_t destinationPort) {
  ByteArrayObject* data = ByteArrayClass::newByteArray(toplevel());
  data->core().write(bytes, length);
  // Rewound so that the listener reads from the first byte.
  data->core().setPosition(0);
  dispatchDatagramSocketDataEvent(core()->internLatin1Chars("data"), false, false, datagramString(core(), source),
                                  sourcePort, datagramString(core(), destination), destinationPort, data);
}

void DatagramSocketObject::onTooLong() {
  dispatchIOErrorEvent(core()->internLatin1Chars("ioError"), false, false, kTooLongId, nullptr);
}

}  // namespace qz::net

namespace qz::abc_apilib {

using namespace as;
using net::DatagramSocketObject;

// public function DatagramSocket() { super(); }
void DatagramSocket_ctor(DatagramSocket self, MethodEnv* env) { AotBody(env).constructSuper(self.raw()); }

// Content made for applications older than SWF 31 does not see datagram sockets.
bool DatagramSocket_static_get_isSupported(net::DatagramSocketClass*, MethodEnv* env) {
  // Version 30 answers false and 31 true; without a player the answer is false.
  Player* player = PlayerVmCore::playerOf(env);
  return player && player->effectiveSwfVersion() > 30;
}

// Stricter than send: an offset past the end throws instead of being moved, and the port is
// checked before the return for empty data. With 10 bytes, offset 10 and length 0 send nothing,
// while offset 11 throws.
void DatagramSocket_static_broadcast(net::DatagramSocketClass*, ByteArrayObject* bytes_, uint32_t offset_,
                                     uint32_t length_, String* address_, int32_t port_, MethodEnv* env) {
  auto* top = static_cast<PlayerToplevel*>(env->toplevel());
  if (!bytes_) top->throwPlayerError(ErrorId::NullParameter, {env->core()->internLatin1Chars("bytes")});
  ByteArrayCore& source = bytes_->core();
  const uint32_t size = source.length();
  if (offset_ > size) top->throwPlayerError(ErrorId::IndexOutOfBounds);
  if (length_ == 0) length_ = size - offset_;
  if (length_ > size - offset_) top->throwPlayerError(ErrorId::IndexOutOfBounds);
  if (port_ <= 0 || port_ > 65535) top->throwPlayerError(ErrorId::IndexOutOfBounds);
  if (length_ == 0) return;
  const std::string address = net::datagramText(address_);
  // A colon occurs in IPv6 text but not in dotted IPv4, so it settles the family without a
  // look-up.
  const int family = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  platform::UdpSocket once;
  if (once.broadcast(source.bytes() + offset_, length_, address.c_str(), port_, family) < int(length_))
    top->throwPlayerError(ErrorId::SocketError);
}

// This native and those below only pass their arguments on; the checks and the throwing are left
// to the object.
void DatagramSocket_bind(DatagramSocketObject* self, int32_t localPort_, String* localAddress_, MethodEnv*) {
  self->bind(localPort_, localAddress_);
}
void DatagramSocket_connect(DatagramSocketObject* self, String* remoteAddress_, int32_t remotePort_, MethodEnv*) {
  self->connect(remoteAddress_, remotePort_);
}
void DatagramSocket_receive(DatagramSocketObject* self, MethodEnv*) { self->receive(); }
void DatagramSocket_send(DatagramSocketObject* self, ByteArrayObject* bytes_, uint32_t offset_, uint32_t length_,
                         String* address_, int32_t port_, MethodEnv*) {
  self->send(bytes_, offset_, length_, address_, port_);
}
void DatagramSocket_close(DatagramSocketObject* self, MethodEnv*) { self->close(); }
bool DatagramSocket_get_connected(DatagramSocketObject* self, MethodEnv*) { return self->connected(); }
bool DatagramSocket_get_bound(DatagramSocketObject* self, MethodEnv*) { return self->bound(); }
String* DatagramSocket_get_localAddress(DatagramSocketObject* self, MethodEnv*) { return self->addressText(true); }
int32_t DatagramSocket_get_localPort(DatagramSocketObject* self, MethodEnv*) { return self->addressPort(true); }
String* DatagramSocket_get_remoteAddress(DatagramSocketObject* self, MethodEnv*) { return self->addressText(false); }
int32_t DatagramSocket_get_remotePort(DatagramSocketObject* self, MethodEnv*) { return self->addressPort(false); }

}  // namespace qz::abc_apilib
