// An onMetaData body of any shape: the size and frame-rate scan stays
// inside the bytes and ends on every input.
#include <cstddef>
#include <cstdint>

#include "media/video/netstream/MetaDataFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  const qz::media::MetaDataFields f = qz::media::readMetaDataFields(data, uint32_t(size));
  volatile double sink = f.width + f.height + f.frameRate;
  (void)sink;
  return 0;
}
