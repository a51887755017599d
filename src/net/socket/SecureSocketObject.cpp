/*
 * Hangs a TLS layer on a script socket's connection as that connection is prepared, and carries
 * what the layer finds back to the script object. prepareConnection clears the last result and
 * gives the new layer the certificates added so far; the layer later hands over its result code in
 * connectOutcome and puts a doubtful chain to the script in onCertificateError. Layer and script
 * object hold no direct pointer to each other: each finds the other through the connection and its
 * transport, so either walk can end in null.
 */
#include "net/socket/SecureSocketObject.h"

#include <memory>

#include "display/events/EventHost.h"
#include "display/events/NativeClass.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/builtins/bytearray/ByteArrayClass.h"
#include "vm/builtins/bytearray/ByteArrayCore.h"
#include "vm/builtins/bytearray/ExclusiveByteArrayScope.h"
#include "vm/core/String.h"
#include "security/tls/TlsCertificateSource.h"
#include "vm/core/VmCore.h"

namespace qz::net {

namespace {

// Takes objects of other classes too: for those, and for null, the dynamic_cast gives null and so
// does the lookup.
const platform::TlsCertificate* certificateOfSocket(ScriptObject* object) {
  auto* socket = dynamic_cast<SecureSocketObject*>(object);
  return socket ? socket->currentServerCertificate() : nullptr;
}

}  // namespace

// ---- SecureSocketClass --------------------------------------------------------------------------

ClassClosure* SecureSocketClass::create(DispatchTable* classTable) { return allocate<SecureSocketClass>(classTable); }

SecureSocketClass::SecureSocketClass(DispatchTable* classTable)
    : ClassClosure(classTable, &SecureSocketClass::createInstance) {
  createPrototypeObject();
  // Views of certificates reach sockets only through objects of this class.
  setTlsCertificateFinder(&certificateOfSocket);
}

// False without a player core, as there is then no API version to ask about.
bool SecureSocketClass::supported(Toplevel* toplevel) {
  PlayerVmCore* pc = static_cast<PlayerToplevel*>(toplevel)->playerCore();
  return pc && TlsPlatformSocket::isSupported(pc->apiVersion());
}

ScriptObject* SecureSocketClass::createInstance(ClassClosure* cls) {
  // Checked before the instance is made, so a refused constructor leaves no half-built socket
  // behind.
  if (!supported(cls->toplevel())) {
    static_cast<PlayerToplevel*>(cls->toplevel())->throwPlayerError(ErrorId::FeatureNotAvailableNow);
  }
  return events::createNativeInstance<SecureSocketObject>(cls);
}

// ---- SecureSocketObject -------------------------------------------------------------------------

SecureSocketObject::SecureSocketObject(DispatchTable* table, ScriptObject* delegate) : SocketObject(table, delegate) {}

void SecureSocketObject::prepareConnection(SocketConnection* connection) {
  // A result left by an earlier attempt must not be read as this one's: until connectOutcome
  // records a new code, the script's status is UNKNOWN.
  secure.resultSet = false;
  secure.result = platform::kTlsNoConnection;
  connection->accessScheme = "tlssocket://";
  SocketConnectionTransport* transport = connection->transport();
  // Without a transport there is nothing to carry a layer; the cleared result and the scheme stay
  // set all the same.
  if (!transport) return;
  auto layer = std::make_unique<SecureSocketTransport>(transport);
  layer->setChainCertificates(secure.trustedChain.data(), secure.trustedChain.size(), secure.otherChain.data(),
                              secure.otherChain.size());
  // From here the transport owns the layer, which keeps only a raw pointer back to it.
  transport->setSecureLayer(std::move(layer));
}

const platform::TlsCertificate* SecureSocketObject::currentServerCertificate() {
  SocketConnection* c = connection();
  SocketConnectionTransport* t = c ? c->transport() : nullptr;
  // The static_cast relies on prepareConnection having set the layer; a layer of another type on
  // this transport would break it.
  auto* layer = t ? static_cast<SecureSocketTransport*>(t->secureLayer()) : nullptr;
  return layer ? layer->serverCertificate() : nullptr;
}

void SecureSocketObject::addChainBuildingCertificate(ByteArrayObject* bytes, bool trusted) {
  auto* top = static_cast<PlayerToplevel*>(toplevel());
  if (!bytes) top->throwPlayerError(ErrorId::InvalidParameter);
  ByteArrayCore& array = bytes->core();
  // Held across both the check and the copy, so that the bytes parsed are the very bytes appended.
  ExclusiveByteArrayScope exclusive(array, top);
  if (!TlsPlatformSocket::parsesAsCertificate(array.bytes(), array.length()))
    top->throwPlayerError(ErrorId::InvalidParameter);
  // A copy: what the script changes in its array later changes no chain.
  std::vector<uint8_t>& chain = trusted ? secure.trustedChain : secure.otherChain;
  // Certificates lie end to end with no separator: adding 900 bytes and then 1100 leaves one block
  // of 2000, which prepareConnection passes on whole.
  chain.insert(chain.end(), array.bytes(), array.bytes() + array.length());
}

void SecureSocketObject::recordConnectionResult(int32_t code) {
  secure.resultSet = true;
  // A negative code is kept as its unsigned counterpart: -1 reads back as 4294967295.
  secure.result = uint32_t(code);
}

// ---- SecureSocketTransport ----------------------------------------------------------------------

SecureSocketObject* SecureSocketTransport::owner() const {
  SocketConnection* c = socket_->connection();
  return c ? static_cast<SecureSocketObject*>(c->owner()) : nullptr;
}

// Success and failure both record the layer's code, so the flag is not needed; once the connection
// is released there is no owner and nothing is recorded.
void SecureSocketTransport::connectOutcome(bool) {
  if (SecureSocketObject* o = owner()) o->recordConnectionResult(connectionResult());
}

int32_t SecureSocketTransport::acceptInvalidChain(int32_t) { return onCertificateError(); }

int32_t SecureSocketTransport::onCertificateError() {
  // The poll that asks runs on the player's thread inside the host entry.
  SecureSocketObject* o = owner();
  if (!o) return 0;
  // A player on its way out runs no more script: the chain is refused, and
  // the next entry from the host shuts the player down (not here, deep in
  // its own socket service).
  PlayerVmCore* pc = static_cast<PlayerToplevel*>(o->toplevel())->playerCore();
  Player* player = pc ? pc->player() : nullptr;
  if (!player || player->isClosing() || player->shouldShutDown()) return 0;
  VmCore* vm = o->core();
  String* type = vm->internLatin1Chars("certificateError");
  // With no listener nobody could prevent the default, so the answer is 0 and no event is built.
  if (!o->willTrigger(type)) return 0;
  String* text = vm->internLatin1Chars("Certificate for socket server is self-signed");
  const bool prevented = o->dispatchClassEvent(events::EventClassId::SecurityErrorEvent, type, false, true,
                                               {stringToValue(text), intToValue(0)});
  // Listeners have run by now and may have closed the socket, so only the local verdict is used
  // here, nothing from the object or the layer.
  return prevented ? kAcceptChain : 1;
}

}  // namespace qz::net
