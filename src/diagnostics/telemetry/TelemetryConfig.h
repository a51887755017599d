#pragma once
// Where the telemetry receiver listens and which detailed data may be
// collected: read from "telemetry.cfg" in the application's folder, or from
// the process-wide record the host fills at launch.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qz::tlm {

struct TelemetryConfig {
  uint8_t stage3DCapture = 0;
  uint8_t displayObjectCapture = 0;
  uint8_t sampler = 0;
  uint8_t cpuCapture = 0;
  uint8_t scriptObjectAllocationTraces = 0;
  uint8_t allGCAllocationTraces = 0;
  uint32_t gcAllocationTracesThreshold = 1024;
  std::string address;
  uint32_t port = 7934;
  std::string password;

  bool hasAddress() const { return !address.empty(); }
};

/// Applies one key (exact name); null or unknown keys change nothing.
void applySetting(TelemetryConfig& config, const char* key, const char* value);
/// Fills `config` from ".telemetry.cfg", else "telemetry.cfg" in `folder`,
/// else from the process-wide record when one exists.
void readTelemetryFile(TelemetryConfig& config, const std::filesystem::path& folder);
/// Scans the text of a configuration file.
void scanTelemetryText(TelemetryConfig& config, const std::string& text);

/// The process-wide record, made on first use.
TelemetryConfig& sharedTelemetryConfig();
void releaseSharedTelemetryConfig();

}  // namespace qz::tlm
