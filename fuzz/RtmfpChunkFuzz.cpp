// One chunk payload of the peer-to-peer wire: the first byte is the chunk
// type, the rest its payload, read by that type's reader and checked
// (fuzz/RtmfpChunkCheck.h); a Next User Data type is read after the payload
// as a User Data chunk first. The same bytes are then read as an endpoint
// discriminator, a peer certificate and a flow signature.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInput.h"
#include "fuzz/RtmfpChunkCheck.h"

using namespace qz::fuzz::rtmfp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::FuzzInput input(data, size);
  uint32_t type = input.byte();
  if (input.restSize() > 0xffff) return 0;
  const uint8_t* payload = input.rest();
  uint32_t length = uint32_t(input.restSize());
  UserDataReader userData;
  if (type == kChunkNextUserData) checkChunk(kChunkUserData, payload, length, userData);
  checkChunk(type, payload, length, userData);
  ByteSpan bytes{payload, length};
  checkDiscriminator(bytes);
  checkCertificate(bytes);
  checkMetadata(bytes);
  return 0;
}
