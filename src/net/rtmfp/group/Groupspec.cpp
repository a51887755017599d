/*
 * Turns the text form of a group, "G:" followed by hexadecimal options, into fields, and derives
 * from them the group's identity and the rights to publish and post. parseGroupspec decodes the
 * text, walks the options and fills a GroupspecFields whose buffers belong to the caller's owning
 * list, so that list must outlive the fields. The first empty option is a marker: what stands
 * before it defines the group, while authorizations, peers and addresses may also follow it.
 * groupIdOf and overlayAuthorizationText need the same text together with the fields parsed from
 * it, because they reread its first specifierProperLength characters.
 */
#include "net/rtmfp/group/Groupspec.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "net/rtmfp/base/BaseMemory.h"
#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Accepts both letter cases; -1 marks any other character, so a result must be tested before it is
// used as a digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length is tested before the two characters are read, and the prefix must be a capital G.
bool hasPrefix(const char* text, size_t length) { return text && length >= 2 && text[0] == 'G' && text[1] == ':'; }

/// The options' bytes after "G:"; false for an odd count, another character
/// or a text too long for a buffer. `length` is used, not a NUL: the text
/// comes from script and may hold one.
bool decodeOptions(const char* text, size_t length, ByteBuffer* out) {
  if (!hasPrefix(text, length)) return false;
  size_t digits = length - 2;
  if (digits % 2 != 0 || digits / 2 > UINT32_MAX) return false;
  // A failed set-up is accepted when there are no digits: "G:" alone is a valid, empty list.
  if (!out->setUp(nullptr, static_cast<uint32_t>(digits / 2), 0) && digits != 0) return false;
  for (size_t i = 0; i < digits; i += 2) {
    int high = hexValue(text[2 + i]);
    int low = hexValue(text[3 + i]);
    if (high < 0 || low < 0) return false;
    // Two digits make one byte: "1f" gives 1 and 15, hence 31.
    out->data()[i / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

/// One option of the list.
struct SpecifierOption {
  const uint8_t* start;  ///< Its length VLU.
  uint64_t type;
  // Points into the decoded buffer, so it is valid only while that buffer lives; ownedCopy makes
  // the lasting copies.
  const uint8_t* value;
  uint32_t valueLength;
  bool empty;  ///< Zero length: the marker (no type).
};

/// Reads the option at `*at`, advancing past it; false when its length or
/// its type runs past the end.
bool nextOption(const uint8_t** at, const uint8_t* end, SpecifierOption* option) {
  uint32_t length = 0;
  size_t used = readVluLength(*at, &length, end);
  if (used == 0) return false;
  option->start = *at;
  // The length counts type and value together. The bytes 03 0e 41 42 give length 3, type 14 and a
  // value of 2 bytes.
  const uint8_t* body = *at + used;
  const uint8_t* next = body + length;
  *at = next;
  option->empty = length == 0;
  // Type and value are left unset for an empty option, so callers must test the empty flag before
  // reading them.
  if (option->empty) return true;
  // The limit is the end of this option, not of the whole list, so a type cannot run on into the
  // next option.
  size_t typeBytes = readVlu(body, &option->type, next);
  if (typeBytes == 0) return false;
  option->value = body + typeBytes;
  option->valueLength = static_cast<uint32_t>(next - option->value);
  return true;
}

ByteBuffer* ownedCopy(const uint8_t* bytes, uint32_t length, OwningList* owned, bool secret) {
  ByteBuffer* buffer = secret ? new SecretBuffer() : new ByteBuffer();
  // The list owns the buffer from here on, and the returned pointer is borrowed. If the copy below
  // fails, the empty buffer is released with the list.
  if (!owned->appendRef(buffer)) return nullptr;
  // A zero length yields an empty buffer rather than a failure.
  if (length > 0 && !buffer->setUp(bytes, length, 0)) return nullptr;
  return buffer;
}

UniqueSortedSet* ownedBufferSet(OwningList* owned) {
  // The set orders and compares the buffers through the two functions given, not by their
  // addresses.
  auto* set = new UniqueSortedSet(bufferHashLess, bufferEqual, retainRef, releaseRef);
  return owned->appendRef(set) ? set : nullptr;
}

bool setAddress(NetAddress* address, const uint8_t* bytes, int family, uint16_t port) {
  if (family == AF_INET) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    // The address is already in network order and is copied as it stands, while the port is
    // converted. The copy also avoids reading an unaligned value.
    std::memcpy(&in.sin_addr, bytes, 4);
    return address->setFromSockaddr(reinterpret_cast<const sockaddr*>(&in));
  }
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  std::memcpy(&in6.sin6_addr, bytes, 16);
  return address->setFromSockaddr(reinterpret_cast<const sockaddr*>(&in6));
}

int compareAddresses(bool hasA, const NetAddress& a, bool hasB, const NetAddress& b) {
  // A missing address sorts before a present one, and two missing ones are equal.
  if (!hasA || !hasB) return hasA == hasB ? 0 : hasA ? 1 : -1;
  if (a.family() != b.family()) return a.family() < b.family() ? -1 : 1;
  // The families are equal by now, so one length serves both addresses.
  int bytes = std::memcmp(a.addressBytes(), b.addressBytes(), a.addressLength());
  if (bytes != 0) return bytes < 0 ? -1 : 1;
  if (a.port() != b.port()) return a.port() < b.port() ? -1 : 1;
  return 0;
}

void appendHex(const uint8_t* bytes, size_t n, char* out) {
  // Writes two lower-case digits a byte and no terminating NUL; the caller provides the room and
  // the end.
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kHexDigits[bytes[i] >> 4];
    out[2 * i + 1] = kHexDigits[bytes[i] & 15];
  }
}

}  // namespace

SecretBuffer::~SecretBuffer() {
  // The bytes are wiped here because the base destructor, which runs afterwards, gives up the
  // memory. A buffer that was never filled has no data to wipe.
  if (data()) secureZero(data(), length());
}

bool MulticastAddressEntry::setFromOption(const uint8_t* value, uint32_t length) {
  hasAddress_ = hasSource_ = false;
  int family;
  uint32_t addressBytes;
  // The length alone tells the form: address and port take 4 + 2 = 6 or 16 + 2 = 18 bytes, and a
  // source address of the same family makes that 10 or 34.
  switch (length) {
    case 6: case 10: family = AF_INET; addressBytes = 4; break;
    case 18: case 34: family = AF_INET6; addressBytes = 16; break;
    default: return false;
  }
  if (!value) return false;
  // The port stands high byte first: 0x13 and 0x8d give 5005.
  uint16_t port = static_cast<uint16_t>(value[addressBytes] << 8 | value[addressBytes + 1]);
  if (port < kMinMulticastPort) return false;
  if (!setAddress(&address_, value, family, port)) return false;
  if (length > addressBytes + 2) {
    // The source has no port in the option, so 0 is used.
    if (!setAddress(&source_, value + addressBytes + 2, family, 0)) return false;
    hasSource_ = true;
  }
  // Set last, so an entry that failed on the way reports no address.
  hasAddress_ = true;
  return true;
}

int MulticastAddressEntry::compare(const MulticastAddressEntry* a, const MulticastAddressEntry* b) {
  // The source decides just between entries with the same address and port; the one without a
  // source comes first.
  int byAddress = compareAddresses(a->hasAddress_, a->address_, b->hasAddress_, b->address_);
  if (byAddress != 0) return byAddress;
  return compareAddresses(a->hasSource_, a->source_, b->hasSource_, b->source_);
}

bool MulticastAddressEntry::equal(const MulticastAddressEntry* a, const MulticastAddressEntry* b) {
  return compare(a, b) == 0;
}

int classifyGroupspec(const char* text, size_t length) {
  // Results: 0 for text that cannot be read, 1 for a group specifier, 2 for one that disables
  // peer-to-peer.
  SecretBuffer bytes;
  if (!decodeOptions(text, length, &bytes)) return 0;
  const uint8_t* at = bytes.data();
  const uint8_t* end = at + bytes.length();
  int kind = 1;
  while (at && at < end) {
    SpecifierOption option;
    if (!nextOption(&at, end, &option)) return 0;
    // The walk ends at the marker, so a peer-to-peer switch behind it does not count and the
    // options there are not checked.
    if (option.empty) break;
    if (option.type == kGroupspecPeerToPeerDisabled) kind = 2;
  }
  return kind;
}

bool splitSaltedDigest(const uint8_t* bytes, uint32_t length, OwningList* owned, ByteBuffer** salt,
                       ByteBuffer** digest) {
  if (!bytes || length < kSha256Length || !owned || !salt || !digest) return false;
  // The digest is the last 32 bytes and the salt is whatever precedes it: a value of 40 bytes has
  // a salt of 8, one of 32 an empty salt.
  uint32_t saltLength = length - static_cast<uint32_t>(kSha256Length);
  ByteBuffer* s = ownedCopy(bytes, saltLength, owned, false);
  ByteBuffer* d = s ? ownedCopy(bytes + saltLength, static_cast<uint32_t>(kSha256Length), owned, false) : nullptr;
  // The outputs are written after both copies succeeded, so a failure never leaves a salt without
  // its digest.
  if (!d) return false;
  *salt = s;
  *digest = d;
  return true;
}

bool parseGroupspec(const char* text, size_t length, OwningList* owned, GroupspecFields* fields) {
  if (!owned || !fields) return false;
  *fields = GroupspecFields();
  // 1. "G:" and hexadecimal digits.
  SecretBuffer bytes;
  // The decoded text may contain an authorization, so it is held in a buffer that is wiped on
  // every way out.
  if (!decodeOptions(text, length, &bytes)) return false;
  // Holds for a text without a marker: then the whole of it defines the group.
  fields->specifierProperLength = static_cast<uint32_t>(length);
  fields->bootstrapPeers = ownedBufferSet(owned);
  fields->subscribeStreams = ownedBufferSet(owned);
  auto* addresses = new ObjectList(retainRef, releaseRef);
  fields->multicastAddresses = owned->appendRef(addresses) ? addresses : nullptr;
  if (!fields->bootstrapPeers || !fields->subscribeStreams || !fields->multicastAddresses) return false;

  // 2. The options, the first empty one the marker.
  const uint8_t* begin = bytes.data();
  const uint8_t* at = begin;
  const uint8_t* end = begin + bytes.length();
  bool marked = false;
  while (at && at < end) {
    SpecifierOption option;
    if (!nextOption(&at, end, &option)) return false;
    if (option.empty) {
      // Converts a byte offset to a text length: a marker at byte 5 gives 2 + 10 = 12 characters,
      // so the marker itself is left out. Later empty options do not move it.
      if (!marked) fields->specifierProperLength = static_cast<uint32_t>(2 + 2 * (option.start - begin));
      marked = true;
      continue;
    }
    // 3. What each option means; the specifier's own switches count only before the marker.
    bool proper = !marked;
    switch (option.type) {
      case kGroupspecRouting: fields->routing |= proper; break;
      case kGroupspecMulticast: fields->multicast |= proper; break;
      case kGroupspecObjectReplication: fields->objectReplication |= proper; break;
      case kGroupspecPosting: fields->posting |= proper; break;
      case kGroupspecServerChannel: fields->serverChannel |= proper; break;
      case kGroupspecPeerToPeerDisabled: fields->peerToPeerDisabled |= proper; break;
      case kGroupspecMemberUpdates: fields->memberUpdates |= proper; break;
      case kGroupspecPublishHash:
        // A hash behind the marker is skipped, so text appended to a specifier cannot replace the
        // digest that guards publishing.
        if (proper && !splitSaltedDigest(option.value, option.valueLength, owned, &fields->publishSalt,
                                         &fields->publishDigest))
          return false;
        break;
      case kGroupspecPostingHash:
        if (proper && !splitSaltedDigest(option.value, option.valueLength, owned, &fields->postingSalt,
                                         &fields->postingDigest))
          return false;
        break;
      case kGroupspecIpMulticastAddress: {
        auto* entry = new MulticastAddressEntry();
        // The owning list takes the entry before it is filled, so that a failure below does not
        // lose it.
        if (!owned->appendRef(entry)) return false;
        if (!entry->setFromOption(option.value, option.valueLength)) return false;
        if (entry->hasAddress() && fields->multicastAddresses->append(entry) < 0) return false;
        break;
      }
      case kGroupspecBootstrapPeer: {
        // Peers are taken on both sides of the marker, as they do not depend on it.
        ByteBuffer* peer = ownedCopy(option.value, option.valueLength, owned, false);
        if (!peer || !fields->bootstrapPeers->insert(peer)) return false;
        break;
      }
      case kGroupspecSubscribeStream: {
        if (!proper) break;
        ByteBuffer* stream = ownedCopy(option.value, option.valueLength, owned, false);
        if (!stream || !fields->subscribeStreams->insert(stream)) return false;
        break;
      }
      case kGroupspecPublishAuthorization:
      case kGroupspecPostingAuthorization: {
        // A later authorization replaces an earlier one.
        ByteBuffer* secret = ownedCopy(option.value, option.valueLength, owned, true);
        if (!secret) return false;
        (option.type == kGroupspecPublishAuthorization ? fields->publishAuthorization
                                                       : fields->postingAuthorization) = secret;
        break;
      }
      case kGroupspecVersion: {
        if (!proper) break;
        uint64_t version = 0;
        // The value's own end is the limit, so an empty or cut-off version number fails the whole
        // parse.
        if (readVlu(option.value, &version, option.value + option.valueLength) == 0) return false;
        if (version > kMaxGroupspecVersion) return false;
        fields->version = version;
        break;
      }
      default: break;  // the tag (14) and every type the library does not read
    }
  }
  // 4. The walk ends exactly at the end (nextOption never passes it).
  return at == end || bytes.length() == 0;
}

bool checkAuthorization(bool featureEnabled, const ByteBuffer* salt, const ByteBuffer* digest,
                        const ByteBuffer* authorization) {
  // A disabled feature is refused even with the right password. An enabled one without a digest is
  // open to everybody; otherwise SHA-256 over the salt and then the authorization must give the
  // digest.
  if (!featureEnabled) return false;
  if (!digest) return true;
  // The length test also keeps the comparison below inside the digest buffer.
  if (!salt || !authorization || digest->length() != kSha256Length) return false;
  Sha256 context;
  if (!context.update(salt->data(), salt->length()) ||
      !context.update(authorization->data(), authorization->length()))
    return false;
  uint8_t computed[kSha256Length];
  if (!context.finish(computed)) return false;
  // Every byte compared, whatever the first difference: the digest guards a password.
  uint8_t difference = 0;
  for (size_t i = 0; i < kSha256Length; ++i) difference |= computed[i] ^ digest->data()[i];
  secureZero(computed, sizeof computed);
  return difference == 0;
}

// Needs fields from a successful parse; mayPost applies the same rule to the posting fields.
bool mayPublish(const GroupspecFields& f) {
  return checkAuthorization(f.multicast, f.publishSalt, f.publishDigest, f.publishAuthorization);
}

bool mayPost(const GroupspecFields& f) {
  return checkAuthorization(f.posting, f.postingSalt, f.postingDigest, f.postingAuthorization);
}

bool groupIdOf(const char* text, size_t length, const GroupspecFields& fields, GroupIdentity* identity) {
  // The length must not exceed the text, which guards against fields parsed from a longer one, and
  // it covers at least the "G:".
  if (!text || !identity || fields.specifierProperLength > length || fields.specifierProperLength < 2) return false;
  // 1. The digest of "G:" and the options before the marker.
  if (!sha256Digest(text, fields.specifierProperLength, identity->specifierDigest)) return false;
  // 2. Hashed once more from version 2 on.
  if (fields.version < 2) {
    // Below version 2 the group id is the specifier digest itself. What follows the marker is in
    // neither, so a text with a password appended names the same group as the one without.
    std::memcpy(identity->groupId, identity->specifierDigest, kSha256Length);
  } else if (!sha256Digest(identity->specifierDigest, kSha256Length, identity->groupId)) {
    return false;
  }
  // 3. The key text groups are stored and compared by.
  appendHex(identity->groupId, kSha256Length, identity->keyText);
  // 32 bytes make 64 digits, so keyText needs room for 65 characters.
  identity->keyText[2 * kSha256Length] = '\0';
  return true;
}

bool overlayAuthorizationText(const char* text, size_t length, const GroupspecFields& fields,
                              RandomSource* random, ByteBuffer* out) {
  if (!text || !out || fields.specifierProperLength > length) return false;
  // Remembered so that a failure further on can take back what was appended and leave the caller's
  // buffer as it was.
  uint32_t old = out->length();
  if (!out->append(text, fields.specifierProperLength)) return false;
  if (!fields.peerToPeerDisabled) return true;
  uint8_t salt[32];
  // With peer-to-peer disabled, 32 fresh random bytes follow as 64 hexadecimal digits, so that two
  // calls for the same group give different texts. Without a random source the call fails instead
  // of returning the plain text.
  if (!random || !random->fill(salt, sizeof salt) || !out->appendAsHex(salt, sizeof salt)) {
    out->setLength(old);
    return false;
  }
  return true;
}

}  // namespace qz::net::rtmfp
