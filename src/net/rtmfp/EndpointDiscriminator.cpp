/*
 * Holds the fields of an endpoint discriminator as separately owned buffers and converts them from
 * certificates, setters and wire options, and back to options. A null buffer means the field is
 * absent, which differs from an empty one. The peer ID's hexadecimal text is a cache, so code that
 * replaces the ID must drop the text as well. fromCertificate and parse start from an empty object
 * and clear it again on failure, so no half-filled result remains.
 */
#include "net/rtmfp/EndpointDiscriminator.h"

#include <cstring>

#include "net/rtmfp/Flow.h"
#include "net/rtmfp/PeerCertificate.h"
#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/Sha256.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

/// A new buffer holding a copy of the bytes (and a zero after them when
/// asked), or null.
ByteBuffer* copyOf(const uint8_t* bytes, uint32_t length, bool terminate) {
  auto* buffer = new ByteBuffer();
  uint8_t zero = 0;
  // The buffer is released if either append fails, so the caller gets a complete copy or null. A
  // returned buffer is the caller's reference.
  if (!buffer->append(bytes, length) || (terminate && !buffer->append(&zero, 1))) {
    buffer->release();
    return nullptr;
  }
  return buffer;
}

}  // namespace

EndpointDiscriminator::~EndpointDiscriminator() { clear(); }

void EndpointDiscriminator::clear() {
  releaseAndClear(peerId_);
  releaseAndClear(peerIdHex_);
  releaseAndClear(hostName_);
  releaseAndClear(ancillary_);
}

// The text itself is not kept. "0aFF" is stored as the bytes 0x0a 0xff, and peerIdHex later gives
// "0aff".
bool EndpointDiscriminator::setPeerIdHex(const char* text) {
  releaseAndClear(peerId_);
  releaseAndClear(peerIdHex_);
  if (!text) return true;
  auto* id = new ByteBuffer();
  if (!id->appendHexText(text)) {
    id->release();
    return false;
  }
  // Assigned only after the whole text has been converted, so a bad digit leaves the peer ID null.
  peerId_ = id;
  return true;
}

bool EndpointDiscriminator::setPeerId(const uint8_t* bytes, uint32_t length) {
  releaseAndClear(peerId_);
  releaseAndClear(peerIdHex_);
  if (!bytes) return true;
  peerId_ = copyOf(bytes, length, false);
  return peerId_ != nullptr;
}

bool EndpointDiscriminator::setHostName(const char* text) {
  releaseAndClear(hostName_);
  if (!text) return true;
  // The zero is part of the stored length: "host" occupies 5 bytes.
  hostName_ = copyOf(reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)), true);
  return hostName_ != nullptr;
}

bool EndpointDiscriminator::setAncillary(const uint8_t* bytes, uint32_t length) {
  releaseAndClear(ancillary_);
  if (!bytes) return true;
  ancillary_ = copyOf(bytes, length, false);
  return ancillary_ != nullptr;
}

bool EndpointDiscriminator::fromFlowPeer(const Flow* flow) {
  // The session's certificate of its peer, held while it is read.
  RefObject* identity = flow ? flow->peerIdentity() : nullptr;
  if (!identity) {
    clear();
    return false;
  }
  const bool filled = fromCertificate(static_cast<const PeerCertificate*>(identity));
  // peerIdentity() gave a reference that ends here; the fields are copies and outlive the
  // certificate.
  identity->release();
  return filled;
}

bool EndpointDiscriminator::fromCertificate(const PeerCertificate* certificate) {
  clear();
  if (!certificate) return false;
  uint8_t digest[32];
  const uint8_t* bytes = certificate->bytes().data();
  if (!sha256Digest(bytes ? bytes : reinterpret_cast<const uint8_t*>(""), certificate->identityLength(), digest) ||
      !setPeerId(digest, sizeof digest)) {
    clear();
    return false;
  }
  if (certificate->acceptsAncillary()) {
    ancillary_ = new ByteBuffer();
    // An empty buffer that is not null: "accepts ancillary data".
    if (!ancillary_->setLength(0)) {
      clear();
      return false;
    }
  }
  if (const ByteBuffer* host = certificate->hostName()) {
    hostName_ = copyOf(host->data(), host->length(), false);
    if (!hostName_) {
      clear();
      return false;
    }
  }
  return true;
}

bool EndpointDiscriminator::parse(const uint8_t* bytes, uint32_t length) {
  clear();
  if (!bytes) return false;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  // readOption moves p past the option it reads, so every `continue` below goes on with the next
  // option.
  while (p < end) {
    Option option;
    if (!readOption(&p, end, &option)) {
      clear();
      return false;
    }
    if (option.empty) continue;
    ByteBuffer** slot = nullptr;
    bool terminate = false;
    switch (option.type) {
      case kDiscriminatorPeerId:
        // The cached text would otherwise still describe the previous peer ID.
        releaseAndClear(peerIdHex_);
        slot = &peerId_;
        break;
      case kDiscriminatorHostName:
        slot = &hostName_;
        terminate = true;
        break;
      case kDiscriminatorAncillary:
        slot = &ancillary_;
        break;
      default:
        continue;
    }
    // The copy is made before the old value is released, and a repeated type replaces the earlier
    // one: of two host name options, the second remains.
    ByteBuffer* value = copyOf(option.value.data, option.value.length, terminate);
    if (!value) {
      clear();
      return false;
    }
    releaseAndClear(*slot);
    *slot = value;
  }
  return true;
}

bool EndpointDiscriminator::encode(ByteBuffer* buffer) const {
  if (!buffer) return false;
  // Remembered so that a failure after some options were written removes just those and keeps what
  // the buffer held before.
  uint32_t oldLength = buffer->length();
  bool ok = true;
  if (peerId_) ok = appendVluOption(kDiscriminatorPeerId, peerId_->data(), peerId_->length(), buffer);
  if (ok && hostName_) {
    // Stored with its zero, written without.
    uint32_t n = hostName_->length() ? hostName_->length() - 1 : 0;
    // "host" is stored as 5 bytes and written as 4. The test for zero length keeps the unsigned
    // subtraction from wrapping around.
    ok = appendVluOption(kDiscriminatorHostName, hostName_->data(), n, buffer);
  }
  // Tests the pointer and not the length, so an empty ancillary buffer is still written as an
  // option.
  if (ok && ancillary_) ok = appendVluOption(kDiscriminatorAncillary, ancillary_->data(), ancillary_->length(), buffer);
  if (!ok) buffer->setLength(oldLength);
  return ok;
}

const char* EndpointDiscriminator::peerIdHex() {
  if (!peerId_) return nullptr;
  if (!peerIdHex_) {
    auto* text = new ByteBuffer();
    uint8_t zero = 0;
    if (!text->appendBufferAsHex(peerId_) || !text->append(&zero, 1)) {
      text->release();
      return nullptr;
    }
    peerIdHex_ = text;
  }
  // The pointer refers to the cached buffer and is valid until the peer ID is set, parsed or
  // cleared again.
  return reinterpret_cast<const char*>(peerIdHex_->data());
}

}  // namespace qz::net::rtmfp
