#pragma once
// Test support of the telemetry tests: a transport that keeps what the
// session sends and hands it requests, and a virtual clock.

#include <cstdint>
#include <functional>
#include <vector>

#include "diagnostics/telemetry/TelemetryStreamSession.h"

namespace qz::test {

/// Records the session's bytes; `fail` makes the next connect refused.
class RecordingTransport final : public tlm::TelemetryTransport {
 public:
  void setListener(tlm::TelemetryConnectionListener* l) override { listener = l; }
  bool connect() override {
    ++connects;
    connected = !refuse;
    return !refuse;
  }
  void close() override { connected = false; ++closes; }
  bool isConnected() const override { return connected; }
  void send(const uint8_t* b, size_t n) override {
    if (!connected) return;
    bytes.insert(bytes.end(), b, b + n);
    if (duringSend) duringSend();
    if (failOnSend && listener) listener->onClosed();
  }
  void flush() override {}
  uint64_t takeTransmitTime() override {
    uint64_t t = transmit;
    transmit = 0;
    return t;
  }
  size_t footprint() const override { return 0; }
  /// Delivers bytes from the receiver.
  void deliver(const std::vector<uint8_t>& b) {
    if (listener) listener->onData(b.data(), b.size());
  }

  tlm::TelemetryConnectionListener* listener = nullptr;
  std::vector<uint8_t> bytes;
  bool connected = false;
  bool refuse = false;
  bool failOnSend = false;
  std::function<void()> duringSend;
  int connects = 0, closes = 0;
  uint64_t transmit = 0;
};

/// A virtual clock for a session: microseconds and milliseconds.
struct VirtualTelemetryClock {
  uint64_t micros = 1000000;
  uint64_t millis = 1700000000000;
  tlm::TelemetrySession::Clock clock() {
    return {[this] { return micros; }, [this] { return millis; }};
  }
};

}  // namespace qz::test
