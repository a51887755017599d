// Y4M clips of the headless camera: the stream header, then every frame's
// line and planes, a rewind and the first frame again.
#include <cstddef>
#include <cstdint>

#include "platform/avfoundation/Y4mReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return -1;
  qz::platform::Y4mReader r;
  if (!r.openMemory(data, size)) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < 64 && r.nextFrame(); i++) {
    for (int p = 0; p < 3; p++) sum += r.plane(p)[size_t(r.planeWidth(p)) * size_t(r.planeHeight(p)) - 1];
  }
  if (r.rewind() && r.nextFrame()) sum += r.plane(0)[0];
  volatile uint32_t sink = sum;
  (void)sink;
  return 0;
}
