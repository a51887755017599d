// The receiver's side of a telemetry connection: bytes delivered to a
// session in pieces (the first byte gives the piece size) are read as
// requests and dispatched; every answer the session writes must read back as
// whole records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "diagnostics/telemetry/TelemetryStreamSession.h"

namespace {

class FuzzTransport final : public qz::tlm::TelemetryTransport {
 public:
  void setListener(qz::tlm::TelemetryConnectionListener* l) override { listener = l; }
  bool connect() override { return true; }
  void close() override {}
  bool isConnected() const override { return true; }
  void send(const uint8_t* b, size_t n) override { out.insert(out.end(), b, b + n); }
  void flush() override {}
  uint64_t takeTransmitTime() override { return 0; }
  size_t footprint() const override { return 0; }
  qz::tlm::TelemetryConnectionListener* listener = nullptr;
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  size_t piece = size_t(data[0] % 64) + 1;
  FuzzTransport transport;
  uint64_t micros = 0, millis = 0;
  {
    qz::tlm::TelemetrySession session(transport, {[&] { return micros += 3; }, [&] { return millis += 7; }});
    session.setEnabled(true);
    for (size_t at = 1; at < size; at += piece) {
      size_t n = size - at < piece ? size - at : piece;
      if (transport.listener) transport.listener->onData(data + at, n);
      session.tick();
    }
    session.sendInt(".end", 1);
    session.setEnabled(false);
  }
  qz::tlm::TelemetryAmfReader reader(transport.out.size() + 1);
  reader.append(transport.out.data(), transport.out.size());
  qz::tlm::TelemetryValue v;
  while (reader.readTopLevel(v)) {
  }
  if (reader.failed() || reader.pending() != 0) __builtin_trap();
  return 0;
}
