// Group specifier texts as the library reads them when a group is joined:
// the classification, the option walk with its authorizations and multicast
// addresses, the rights and the group identity, for any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/rtmfp/base/ObjectList.h"
#include "net/rtmfp/base/RandomSource.h"
#include "net/rtmfp/base/SortedSet.h"
#include "net/rtmfp/group/Groupspec.h"

// First byte 'H': the rest are option bytes, written out as "G:" and hex
// digits (so that mutations work on the options); anything else: the whole
// input is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace r = qz::net::rtmfp;
  if (size > 65536) return -1;
  std::string text;
  if (size > 0 && data[0] == 'H') {
    static const char kDigits[] = "0123456789abcdef";
    text = "G:";
    for (size_t i = 1; i < size; ++i) {
      text += kDigits[data[i] >> 4];
      text += kDigits[data[i] & 15];
    }
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }

  int kind = r::classifyGroupspec(text.data(), text.size());
  if (kind < 0 || kind > 2) std::abort();
  r::OwningList owned;
  r::GroupspecFields fields;
  bool parsed = r::parseGroupspec(text.data(), text.size(), &owned, &fields);
  if (parsed) {
    // What parses is a group specifier, and peer-to-peer off is seen alike by both readings.
    if (kind == 0 || (kind == 2) != fields.peerToPeerDisabled) std::abort();
    if (fields.specifierProperLength > text.size() || fields.specifierProperLength % 2 != 0) std::abort();
    if (fields.version > r::kMaxGroupspecVersion) std::abort();
    if ((fields.publishSalt == nullptr) != (fields.publishDigest == nullptr)) std::abort();
    if (fields.publishDigest && fields.publishDigest->length() != r::kSha256Length) std::abort();
    (void)r::mayPublish(fields);
    (void)r::mayPost(fields);
    r::GroupIdentity identity;
    if (!r::groupIdOf(text.data(), text.size(), fields, &identity)) std::abort();
    r::RandomSource random(nullptr);  // fails every fill: peer-to-peer off must then refuse
    r::ByteBuffer overlay;
    bool made = r::overlayAuthorizationText(text.data(), text.size(), fields, &random, &overlay);
    if (made == fields.peerToPeerDisabled) std::abort();
    if (made && overlay.length() != fields.specifierProperLength) std::abort();
  }
  // Every object the parse made, also after a failure, goes with the list.
  owned.clear();
  return 0;
}
