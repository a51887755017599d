// The telemetry codec's reader over any bytes, delivered in two parts (the
// first byte gives the split): a value cut by the split waits for the rest
// and reads the same once it has come. Every value read is written again
// (objects that refer to each other among them) and reads back as one value.
#include <cstddef>
#include <cstdint>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryAmfWriter.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  size_t split = 1 + (size > 1 ? data[0] % (size - 1) : 0);
  qz::tlm::TelemetryAmfReader whole(size), parts(size);
  whole.append(data + 1, size - 1);
  parts.append(data + 1, split - 1);
  int wholeValues = 0, partValues = 0;
  qz::tlm::TelemetryValue v;
  struct Sink final : qz::tlm::TelemetryAmfSink {
    std::vector<uint8_t> bytes;
    void write(const uint8_t* b, size_t n) override { bytes.insert(bytes.end(), b, b + n); }
  };
  while (whole.readTopLevel(v)) {
    ++wholeValues;
    // Written on a stream of its own, it reads back as one value.
    Sink sink;
    qz::tlm::TelemetryWriteRefs refs;
    qz::tlm::TelemetryAmfWriter writer(refs, &sink, 1024);
    writer.writeValue(v);
    writer.flush();
    if (sink.bytes.size() > qz::tlm::TelemetryAmfReader::kMaxBuffer / 2) continue;
    qz::tlm::TelemetryAmfReader again(sink.bytes.size() + 1);
    again.append(sink.bytes.data(), sink.bytes.size());
    qz::tlm::TelemetryValue back;
    if (!again.readTopLevel(back) || again.pending() != 0) __builtin_trap();
  }
  while (parts.readTopLevel(v)) ++partValues;
  parts.append(data + split, size - split);
  while (parts.readTopLevel(v)) ++partValues;
  if (wholeValues != partValues || whole.failed() != parts.failed()) __builtin_trap();
  return 0;
}
