/*
 * Turns key and value settings into a TelemetryConfig, from a file's text or from single calls of
 * applySetting. The file path runs from readTelemetryFile through scanTelemetryText, which finds
 * the key of each line, to applySetting, which parses the value. When neither file opens, the
 * process-wide record is copied if it exists, so it has to be filled before readTelemetryFile is
 * called.
 */
#include "diagnostics/telemetry/TelemetryConfig.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace qz::tlm {

namespace {

// The words are case-sensitive, and anything else counts as false: "on" enables, "On" does not.
bool booleanWord(const char* v) {
  return !std::strcmp(v, "1") || !std::strcmp(v, "true") || !std::strcmp(v, "yes") || !std::strcmp(v, "on");
}

// Reads up to the first non-digit, so "80x" gives 80 and text without leading digits gives 0.
// Values too large end as 0xFFFFFFFF.
uint32_t leadingDigits(const char* v) {
  uint64_t n = 0;
  for (; *v >= '0' && *v <= '9'; ++v) {
    n = n * 10 + uint64_t(*v - '0');
    if (n > 0xFFFFFFFFu) n = 0x100000000u;  // stays out of range, no wrap
  }
  return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(n);
}

void applyAddress(TelemetryConfig& config, const char* value) {
  const char* colon = std::strchr(value, ':');
  if (!colon) {
    config.address = value;
    return;
  }
  // More than one colon or an empty host leaves the address and port untouched. So does a port
  // outside 1 to 65535: "host:70000" changes nothing, while "host" alone sets the address and
  // keeps the current port.
  if (std::strchr(colon + 1, ':') || colon == value) return;
  uint32_t port = leadingDigits(colon + 1);
  if (port < 1 || port > 65535) return;
  config.address.assign(value, size_t(colon - value));
  config.port = port;
}

std::unique_ptr<TelemetryConfig> gShared;

// The keys a file line may start with, tried in this order.
constexpr const char* kFileKeys[] = {"TelemetryAddress", "TelemetryPassword",         "SamplerEnabled",
                                     "Stage3DCapture",   "DisplayObjectCapture",      "CPUCapture",
                                     "ScriptObjectAllocationTraces", "AllGCAllocationTraces"};

// ASCII letters are folded by hand, so the result does not depend on the locale.
bool startsWithIgnoringCase(const std::string& line, const char* key) {
  size_t n = std::strlen(key);
  if (line.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = line[i], b = key[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

void applySetting(TelemetryConfig& c, const char* key, const char* value) {
  if (!key || !value) return;
  std::string k = key;
  // The word "standby" counts as true for the sampler and Stage3D capture; for the other flags it
  // is just an unknown word, hence false.
  bool standby = !std::strcmp(value, "standby");
  if (k == "TelemetryAddress") {
    applyAddress(c, value);
  } else if (k == "TelemetryPassword") {
    c.password = value;
  } else if (k == "SamplerEnabled") {
    c.sampler = booleanWord(value) || standby;
  } else if (k == "Stage3DCapture") {
    c.stage3DCapture = booleanWord(value) || standby;
  } else if (k == "DisplayObjectCapture") {
    c.displayObjectCapture = booleanWord(value);
  } else if (k == "CPUCapture") {
    c.cpuCapture = booleanWord(value);
  } else if (k == "ScriptObjectAllocationTraces") {
    c.scriptObjectAllocationTraces = booleanWord(value);
  } else if (k == "AllGCAllocationTraces") {
    c.allGCAllocationTraces = booleanWord(value);
  } else if (k == "GCAllocationTracesThreshold") {
    c.gcAllocationTracesThreshold = leadingDigits(value);
  }
}

void scanTelemetryText(TelemetryConfig& config, const std::string& text) {
  size_t start = 0;
  while (start <= text.size()) {
    // Splitting at either character makes CRLF yield an extra empty line, which the next check
    // skips.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line[0] == '#') continue;
    char first = line[0];
    // A setting has to start in the first column; an indented line is ignored.
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) continue;
    for (const char* key : kFileKeys) {
      if (!startsWithIgnoringCase(line, key)) continue;
      size_t v = std::strlen(key);
      while (v < line.size() && (line[v] == ' ' || line[v] == '=')) ++v;
      std::string value = line.substr(v);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      // The table's spelling of the key is passed on because applySetting compares exactly,
      // whatever case the line used. For "samplerenabled = on" it receives "SamplerEnabled" and
      // "on".
      applySetting(config, key, value.c_str());
      break;
    }
    if (end == text.size()) break;
  }
}

void readTelemetryFile(TelemetryConfig& config, const std::filesystem::path& folder) {
  for (const char* name : {".telemetry.cfg", "telemetry.cfg"}) {
    std::ifstream in(folder / name, std::ios::binary);
    if (!in) continue;
    std::ostringstream text;
    text << in.rdbuf();
    scanTelemetryText(config, text.str());
    // The first file that opens ends the search, even if it is empty. Its settings are laid over
    // what config already holds, whereas the shared record below replaces config whole.
    return;
  }
  if (gShared) config = *gShared;
}

TelemetryConfig& sharedTelemetryConfig() {
  if (!gShared) gShared = std::make_unique<TelemetryConfig>();
  return *gShared;
}

// References handed out by sharedTelemetryConfig are invalid after this; the next call there makes
// a new record with default values.
void releaseSharedTelemetryConfig() { gShared.reset(); }

}  // namespace qz::tlm
