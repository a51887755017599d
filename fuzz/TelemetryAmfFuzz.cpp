// The telemetry codec's reader over any bytes, delivered in two parts (the
// first byte gives the split): a value cut by the split waits for the rest
// and reads the same once it has come.
#include <cstddef>
#include <cstdint>

#include "diagnostics/telemetry/TelemetryAmfReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  size_t split = 1 + (size > 1 ? data[0] % (size - 1) : 0);
  qz::tlm::TelemetryAmfReader whole(size), parts(size);
  whole.append(data + 1, size - 1);
  parts.append(data + 1, split - 1);
  int wholeValues = 0, partValues = 0;
  qz::tlm::TelemetryValue v;
  while (whole.readTopLevel(v)) ++wholeValues;
  while (parts.readTopLevel(v)) ++partValues;
  parts.append(data + split, size - split);
  while (parts.readTopLevel(v)) ++partValues;
  if (wholeValues != partValues || whole.failed() != parts.failed()) __builtin_trap();
  return 0;
}
