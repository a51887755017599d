#pragma once
// An endpoint discriminator names the endpoint an IHello is meant for: a
// peer ID (the SHA-256 of a certificate's identity part), a required host
// name, and ancillary data. On the wire it is a list of options without a
// terminating zero-length option: 0x0f peer ID, 0x00 host name, 0x0a
// ancillary data. A reader takes them in any order and keeps the last of
// each; a writer emits them in that order, each only when present.

#include <cstdint>

#include "net/rtmfp/base/RefObject.h"

namespace qz::net::rtmfp {

class ByteBuffer;
class Flow;
class PeerCertificate;

/// Option types of a discriminator.
constexpr uint64_t kDiscriminatorPeerId = 0x0f;
constexpr uint64_t kDiscriminatorHostName = 0x00;
constexpr uint64_t kDiscriminatorAncillary = 0x0a;

class EndpointDiscriminator : public RefObject {
 public:
  EndpointDiscriminator() = default;
  ~EndpointDiscriminator() override;

  /// Drops the peer ID, its text, the host name and the ancillary data.
  void clear();
  /// Clears the peer ID; a non-null text of hexadecimal digits (either case,
  /// two per byte) becomes the new one. An odd count or a non-digit fails
  /// and leaves no peer ID; null succeeds and leaves none.
  bool setPeerIdHex(const char* text);
  /// A copy of the bytes becomes the peer ID (null clears it).
  bool setPeerId(const uint8_t* bytes, uint32_t length);
  /// Stores a zero-terminated host name with its zero (null clears it).
  bool setHostName(const char* text);
  bool setAncillary(const uint8_t* bytes, uint32_t length);
  /// Fills the discriminator from a certificate: the peer ID is the SHA-256
  /// of its identity part; an empty ancillary buffer when the certificate
  /// accepts ancillary data; its host name. False (and empty) without a
  /// certificate or when the digest cannot be made.
  bool fromCertificate(const PeerCertificate* certificate);
  /// The same from the certificate of the peer of the flow's session; false
  /// (and empty) when the flow has no session or its peer is not known.
  bool fromFlowPeer(const Flow* flow);

  /// Clears, then reads the options: false for null bytes, a length past the
  /// end or a type that does not fit its option; zero bytes give an empty
  /// discriminator. Zero-length options are skipped, other types ignored.
  bool parse(const uint8_t* bytes, uint32_t length);
  /// Appends the options (0x0f, 0x00 without the zero, 0x0a); on failure the
  /// buffer is cut back and false returned.
  bool encode(ByteBuffer* buffer) const;

  /// The peer ID bytes, or null.
  const ByteBuffer* peerId() const { return peerId_; }
  /// The peer ID as zero-terminated lower-case hexadecimal text (made on
  /// first request and kept), or null without a peer ID.
  const char* peerIdHex();
  /// Host name with its zero, or null.
  const ByteBuffer* hostName() const { return hostName_; }
  const ByteBuffer* ancillary() const { return ancillary_; }

 private:
  // Each owned, or null.
  ByteBuffer* peerId_ = nullptr;
  ByteBuffer* peerIdHex_ = nullptr;
  ByteBuffer* hostName_ = nullptr;
  ByteBuffer* ancillary_ = nullptr;
};

}  // namespace qz::net::rtmfp
