/*
 * Reads a peer certificate into flags, a host name and key positions, then answers which
 * Diffie-Hellman groups it can use and which it shares with another. parse works on its own copy
 * of the bytes, and keys are stored as offsets into that copy, so publicKey pointers last only
 * until the next parse or the certificate's end. The group tables share the index order given by
 * groupIndex.
 */
#include "net/rtmfp/PeerCertificate.h"

#include "net/rtmfp/RtmfpChunks.h"
#include "net/rtmfp/base/Vlu.h"

namespace qz::net::rtmfp {

namespace {

/// Index of a group in the key tables, -1 for other groups.
int groupIndex(uint64_t group) {
  switch (group) {
    case 2: return 0;
    case 5: return 1;
    case 14: return 2;
    default: return -1;
  }
}

// Indexed by groupIndex, so the order must stay 2, 5, 14.
constexpr uint8_t kGroupFlags[3] = {PeerCertificate::kGroup2, PeerCertificate::kGroup5, PeerCertificate::kGroup14};

/// Reads the VLU group number at the front of an option value.
bool readGroup(const ByteSpan& value, uint64_t* group, uint32_t* used) {
  if (value.length == 0) return false;
  size_t n = decodeVlu(value.data, group, value.data + value.length);
  *used = uint32_t(n);
  return n != 0;
}

}  // namespace

PeerCertificate::~PeerCertificate() { releaseAndClear(hostName_); }

void PeerCertificate::reset() {
  bytes_.setLength(0);
  identityLength_ = 0;
  releaseAndClear(hostName_);
  for (int i = 0; i < 3; ++i) keyOffset_[i] = keyLength_[i] = 0;
  flags_ = 0;
}

bool PeerCertificate::parseBuffer(const ByteBuffer* buffer) {
  if (!buffer) {
    reset();
    return false;
  }
  // parse rejects null, so a buffer without storage is given a non-null pointer and counts as a
  // valid empty certificate.
  return parse(buffer->data() ? buffer->data() : reinterpret_cast<const uint8_t*>(""), buffer->length());
}

// A false in mid-list leaves the values of earlier options in place, so check the result before
// using the getters.
bool PeerCertificate::parse(const uint8_t* bytes, uint32_t length) {
  reset();
  if (!bytes || !bytes_.append(bytes, length)) return false;
  const uint8_t* base = bytes_.data();
  const uint8_t* p = base;
  const uint8_t* end = base + length;
  // Covers the whole input unless a marker is met: 40 bytes with the marker at offset 30 end up
  // with 30.
  identityLength_ = length;
  while (p < end) {
    const uint8_t* optionStart = p;
    Option option;
    if (!readOption(&p, end, &option)) return false;
    if (option.empty) {
      // The marker ends the identity part; what follows is not read.
      identityLength_ = uint32_t(optionStart - base);
      break;
    }
    switch (option.type) {
      case kCertHostName: {
        auto* name = new ByteBuffer();
        uint8_t zero = 0;
        // The new name is completed before the old one is released, so a failed append keeps the
        // earlier name. With repeated options the last one wins.
        if (!name->append(option.value.data, option.value.length) || !name->append(&zero, 1)) {
          name->release();
          return false;
        }
        releaseAndClear(hostName_);
        hostName_ = name;
        break;
      }
      case kCertAncillary:
        flags_ |= kAcceptsAncillary;
        break;
      case kCertGroupOffer: {
        uint64_t group = 0;
        uint32_t used = 0;
        if (!readGroup(option.value, &group, &used)) return false;
        // An unknown group is skipped, not an error; only an unreadable number fails the parse.
        if (int i = groupIndex(group); i >= 0) flags_ |= kGroupFlags[i];
        break;
      }
      case kCertStaticKey: {
        uint64_t group = 0;
        uint32_t used = 0;
        if (!readGroup(option.value, &group, &used)) return false;
        // Set even for a group outside the table. From then on supportsGroup goes by keys alone: a
        // certificate offering 14 with a key just for 5 supports 5, not 14.
        flags_ |= kExplicitKeys;
        if (int i = groupIndex(group); i >= 0) {
          // The key is what follows the group number: a 129-byte value at offset 12 with a 1-byte
          // number gives offset 13 and length 128.
          keyOffset_[i] = uint32_t(option.value.data + used - base);
          keyLength_[i] = option.value.length - used;
        }
        break;
      }
      default:
        break;
    }
  }
  return true;
}

const uint8_t* PeerCertificate::publicKey(int32_t group, uint32_t* length) const {
  int i = groupIndex(uint64_t(group));
  // The index check must precede keyLength_[i], as i is -1 for other groups. A key of length zero
  // counts as absent.
  if (!hasExplicitKeys() || group < 0 || i < 0 || keyLength_[i] == 0 || !bytes_.data()) return nullptr;
  if (length) *length = keyLength_[i];
  return bytes_.data() + keyOffset_[i];
}

bool PeerCertificate::supportsGroup(int32_t group) const {
  int i = group < 0 ? -1 : groupIndex(uint64_t(group));
  if (i < 0) return false;
  if (hasExplicitKeys()) return keyLength_[i] != 0 && bytes_.data();
  return flags_ & kGroupFlags[i];
}

int32_t PeerCertificate::commonGroup(const PeerCertificate* other, int32_t preferred) const {
  if (!other) return -1;
  // An unsupported preference, such as -1, just falls through to the fixed order. If both support
  // 5 and 14, preferring 5 gives 5, while preferring 2 gives 14 when either side lacks 2.
  if (supportsGroup(preferred) && other->supportsGroup(preferred)) return preferred;
  static constexpr int32_t kOrder[] = {14, 5, 2};
  for (int32_t group : kOrder) {
    if (supportsGroup(group) && other->supportsGroup(group)) return group;
  }
  return -1;
}

}  // namespace qz::net::rtmfp
