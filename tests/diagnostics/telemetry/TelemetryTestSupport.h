#pragma once
// Test support of the telemetry tests: a transport that keeps what the
// session sends and hands it requests, and a virtual clock.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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

/// The records of `bytes` as the python receiver decodes them (its AMF3
/// decoder is written from the format): one JSON line each, in order.
inline std::vector<std::string> decodeWithReceiver(const char* receiver, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "tlmdecode-XXXXXX").string();
  if (!mkdtemp(dir.data())) return {};
  const std::string in = dir + "/stream.bin", out = dir + "/records.jsonl";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const char* argv[] = {"python3", receiver, out.c_str(), "--decode", in.c_str(), nullptr};
  pid_t pid = -1;
  std::vector<std::string> lines;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream records(out);
    for (std::string l; std::getline(records, l);) lines.push_back(l);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return lines;
}

}  // namespace qz::test
