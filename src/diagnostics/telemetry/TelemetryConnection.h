#pragma once
// The TCP connection of a telemetry session to its receiver: a non-blocking
// socket serviced once per player tick (connect polling with its time
// limit, sending, reading the receiver's requests).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diagnostics/telemetry/TelemetryStreamSession.h"

namespace qz::tlm {

class TelemetryConnection final : public TelemetryTransport {
 public:
  static constexpr uint32_t kConnectLimitMs = 15000;
  static constexpr size_t kReadChunk = 65536;
  /// How long a close waits to hand over what is still buffered.
  static constexpr uint32_t kCloseLingerMs = 5000;

  /// `millis` is the clock of the connect limit (a monotonic one by default).
  TelemetryConnection(std::string host, uint32_t port, std::function<uint64_t()> millis = {});
  ~TelemetryConnection() override;

  void setListener(TelemetryConnectionListener* listener) override { listener_ = listener; }
  bool connect() override;
  void close() override;
  bool isConnected() const override { return connected_; }
  void send(const uint8_t* bytes, size_t count) override;
  void flush() override { pump(); }
  uint64_t takeTransmitTime() override;
  size_t footprint() const override;
  /// Polls the connect, sends what waits and reads what arrived.
  void service();
  bool isConnecting() const { return fd_ >= 0 && !connected_; }
  /// The socket (-1: none), for a caller that waits on it.
  int descriptor() const { return fd_; }

 private:
  void pump();
  void onSocketClosed();

  std::string host_;
  uint32_t port_;
  std::function<uint64_t()> millis_;
  TelemetryConnectionListener* listener_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
  uint64_t connectStart_ = 0;
  std::vector<uint8_t> out_;
  uint64_t transmitMicros_ = 0;
};

}  // namespace qz::tlm
