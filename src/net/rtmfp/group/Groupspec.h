#pragma once
// Group specifier texts as the library reads them when a NetGroup or a
// multicast stream joins: "G:" and hexadecimal digits that decode to an
// option list {VLU length, VLU type, value}. A zero-length option is the
// marker: the options before it are the specifier proper (what names the
// group), those after it extras and authorizations. Reading never trusts a
// length: an option that runs past the end refuses the whole text.
#include <cstddef>
#include <cstdint>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/RefObject.h"
#include "net/rtmfp/base/Sha256.h"

namespace qz::net::rtmfp {

class ObjectList;
class OwningList;
class RandomSource;
class UniqueSortedSet;

/// Option types of a group specifier.
enum GroupspecOption : uint32_t {
  kGroupspecRouting = 0,
  kGroupspecMulticast = 1,
  kGroupspecObjectReplication = 2,
  kGroupspecPosting = 3,
  kGroupspecPublishHash = 5,
  kGroupspecPostingHash = 7,
  kGroupspecIpMulticastAddress = 10,
  kGroupspecBootstrapPeer = 11,
  kGroupspecServerChannel = 12,
  kGroupspecPeerToPeerDisabled = 13,
  kGroupspecTag = 14,
  kGroupspecPublishAuthorization = 21,
  kGroupspecPostingAuthorization = 23,
  kGroupspecMemberUpdates = 27,
  kGroupspecSubscribeStream = 33,
  kGroupspecVersion = 127,
};

constexpr uint64_t kMaxGroupspecVersion = 2;
/// Multicast ports below this make a specifier invalid.
constexpr uint16_t kMinMulticastPort = 1024;

/// A buffer that wipes its bytes when freed: passwords and authorizations.
class SecretBuffer : public ByteBuffer {
 public:
  SecretBuffer() = default;
  ~SecretBuffer() override;
};

class JoinedGroup;

/// One IP multicast address of a group (option 10): the group address with
/// its port and, for source-specific multicast, the source without port.
class MulticastAddressEntry : public RefObject {
 public:
  MulticastAddressEntry() = default;
  /// Reads an option 10 value: 6 or 10 bytes (IPv4, port, optional IPv4
  /// source), 18 or 34 (IPv6 alike). Any other length, or a port below
  /// 1024, fails and leaves the entry without address.
  bool setFromOption(const uint8_t* value, uint32_t length);
  bool hasAddress() const { return hasAddress_; }
  bool hasSource() const { return hasSource_; }
  const NetAddress& address() const { return address_; }
  const NetAddress& source() const { return source_; }
  /// By address, then source; an absent address sorts before a present one.
  static int compare(const MulticastAddressEntry* a, const MulticastAddressEntry* b);
  /// Both addresses match or are both absent.
  static bool equal(const MulticastAddressEntry* a, const MulticastAddressEntry* b);

  JoinedGroup* group = nullptr;  ///< Borrowed; set when a joined group adopts the entry.
  int32_t socketHandle = -1;     ///< In the group manager's socket list; -1 before.
  int32_t socketId = -1;         ///< Given by the socket factory; -1 before.

 private:
  NetAddress address_;  ///< With the port.
  NetAddress source_;   ///< Port 0.
  bool hasAddress_ = false;
  bool hasSource_ = false;
};

/// What `parseGroupspec` read. Every object is borrowed from the owning
/// list the parse was given; null where the text had nothing.
struct GroupspecFields {
  /// Characters of the text up to the marker, "G:" included (the whole
  /// text when there is no marker).
  uint32_t specifierProperLength = 0;
  UniqueSortedSet* bootstrapPeers = nullptr;  ///< ByteBuffer items.
  ByteBuffer* publishSalt = nullptr;
  ByteBuffer* publishDigest = nullptr;
  ByteBuffer* publishAuthorization = nullptr;  ///< A SecretBuffer.
  ByteBuffer* postingSalt = nullptr;
  ByteBuffer* postingDigest = nullptr;
  ByteBuffer* postingAuthorization = nullptr;  ///< A SecretBuffer.
  bool routing = false;
  bool multicast = false;
  bool objectReplication = false;
  bool posting = false;
  bool serverChannel = false;
  bool memberUpdates = false;
  bool peerToPeerDisabled = false;
  UniqueSortedSet* subscribeStreams = nullptr;  ///< Option 33 values (ByteBuffer items).
  ObjectList* multicastAddresses = nullptr;     ///< MulticastAddressEntry items.
  uint64_t version = 1;
};

/// 0: no group specifier ("G:" missing, hex that does not decode, an option
/// running past the end before the marker); 2: peer-to-peer disabled (option
/// 13 before the marker); else 1. Stops at the marker.
int classifyGroupspec(const char* text, size_t length);

/// Reads the whole text into `fields` (reset first). Every object made goes
/// into `owned`, so releasing the list frees them all, also after a failed
/// parse. False for anything malformed (see Groupspec.cpp for the rules).
bool parseGroupspec(const char* text, size_t length, OwningList* owned, GroupspecFields* fields);

/// The last 32 bytes are the digest, the rest the salt (both new buffers
/// appended to `owned`); false below 32 bytes.
bool splitSaltedDigest(const uint8_t* bytes, uint32_t length, OwningList* owned, ByteBuffer** salt,
                       ByteBuffer** digest);

/// Whether a right is granted: never when the feature is off; always when
/// no digest guards it; else only when SHA-256(salt, authorization) is the
/// digest.
bool checkAuthorization(bool featureEnabled, const ByteBuffer* salt, const ByteBuffer* digest,
                        const ByteBuffer* authorization);
/// The publish right (multicast with options 5 and 21) and the posting
/// right (posting with options 7 and 23).
bool mayPublish(const GroupspecFields& fields);
bool mayPost(const GroupspecFields& fields);

/// The identity of a group.
struct GroupIdentity {
  /// SHA-256 of the specifier proper; keys the group's IP multicast messages.
  uint8_t specifierDigest[kSha256Length];
  /// That digest, hashed once more from version 2 on.
  uint8_t groupId[kSha256Length];
  /// The group ID as 64 lower-case hexadecimal digits and a NUL.
  char keyText[2 * kSha256Length + 1];
};

/// Fills `identity` from a text `fields` was parsed from; false when the
/// fields' specifier length does not fit the text.
bool groupIdOf(const char* text, size_t length, const GroupspecFields& fields, GroupIdentity* identity);

/// The text the overlay keys its join check with: the specifier proper and,
/// when peer-to-peer is disabled, 32 random bytes as hex so that no two
/// members share an overlay. Appended to `out`; false when the random
/// source fails or the text is short.
bool overlayAuthorizationText(const char* text, size_t length, const GroupspecFields& fields,
                              RandomSource* random, ByteBuffer* out);

}  // namespace qz::net::rtmfp
