// The base records of RTMFP chunks: a run of variable-length integers,
// length-checked options {length, type, value} and address records, each
// chosen by a leading byte. What decodes is encoded again and must decode
// to the same value; no read may pass the input's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/rtmfp/base/ByteBuffer.h"
#include "net/rtmfp/base/NetAddress.h"
#include "net/rtmfp/base/Vlu.h"

using namespace qz::net::rtmfp;

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// One VLU; false when the rest cannot be read.
bool vluRecord(const uint8_t*& p, const uint8_t* end) {
  uint64_t value = 0;
  size_t consumed = decodeVlu(p, &value, end);
  if (!consumed) return false;
  uint8_t again[kVluMaxBytes];
  int n = encodeVlu(value, again);
  uint64_t back = 0;
  check(decodeVlu(again, &back, again + n) == static_cast<size_t>(n));
  check(back == value);
  // Leading zero groups may make the input longer than the canonical form.
  check(consumed >= static_cast<size_t>(n) || value == UINT64_MAX);
  p += consumed;
  return true;
}

// One option: the length must fit what follows, the type inside it.
bool optionRecord(const uint8_t*& p, const uint8_t* end) {
  uint32_t length = 0;
  size_t consumed = readVluLength(p, &length, end);
  if (!consumed) return false;
  const uint8_t* body = p + consumed;
  check(body + length <= end);
  ByteBuffer view(body, length, ByteBuffer::kView);
  uint64_t type = 0;
  size_t typeBytes = readVlu(view.data(), &type, view.data() + view.length());
  if (typeBytes) {
    ByteBuffer rebuilt;
    check(appendVluOption(type, body + typeBytes, length - static_cast<uint32_t>(typeBytes), &rebuilt));
    uint32_t rebuiltLength = 0;
    size_t head = readVluLength(rebuilt.data(), &rebuiltLength, rebuilt.data() + rebuilt.length());
    check(head && head + rebuiltLength == rebuilt.length());
    uint64_t rebuiltType = 0;
    size_t rebuiltTypeBytes = readVlu(rebuilt.data() + head, &rebuiltType, rebuilt.data() + rebuilt.length());
    check(rebuiltTypeBytes && rebuiltType == type);
    check(std::memcmp(rebuilt.data() + head + rebuiltTypeBytes, body + typeBytes, length - typeBytes) == 0);
  }
  p = body + length;
  return true;
}

bool addressRecord(const uint8_t*& p, const uint8_t* end) {
  NetAddress address;
  size_t consumed = address.decode(p, end);
  if (!consumed) return false;
  uint8_t out[kAddressRecordMax];
  size_t written = address.encode(out);
  check(written == consumed);
  NetAddress back;
  check(back.decode(out, out + written) == written);
  check(back.equals(&address) && back.origin() == address.origin());
  char text[kAddressTextSize];
  check(address.toText(text) == std::strlen(text) && std::strlen(text) < sizeof text);
  p += consumed;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return -1;
  // A copy of exactly the input's size: the sanitizer sees any read past it.
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* p = bytes.data();
  const uint8_t* end = p + bytes.size();
  (void)packetChecksum(p, bytes.size());
  while (p < end) {
    uint8_t kind = *p++;
    bool goOn = false;
    switch (kind % 3) {
      case 0: goOn = vluRecord(p, end); break;
      case 1: goOn = optionRecord(p, end); break;
      default: goOn = addressRecord(p, end); break;
    }
    if (!goOn) break;
  }
  return 0;
}
