// The host's outside text: replay files of --input, and command lines.
// First byte: even, the rest is a replay file; odd, the rest is a command
// line whose arguments are separated by zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/ios/HostOptions.h"
#include "host/ios/InputScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return -1;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  if ((data[0] & 1) == 0) {
    std::vector<qz::ScriptedInput> events;
    if (qz::parseInputScript(text, events, error)) {
      int64_t last = 0;
      for (const qz::ScriptedInput& e : events) {
        if (e.frame < last || e.x != e.x || e.y != e.y) __builtin_trap();
        last = e.frame;
      }
    } else if (error.empty() || !events.empty()) {
      __builtin_trap();
    }
    return 0;
  }
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      args.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  qz::HostOptions options;
  if (qz::parseHostOptions(args, options, error)) {
    if (options.width < 0 || options.height < 0 || options.width > 16384 || options.height > 16384) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
