// The VM debugger's scan of method bodies for their debug records: body
// headers, instruction lengths (lookupswitch's cases among them), debugfile,
// debugline and register-name records over any bytes. The first byte is the
// pool's string count, the next the number of bodies; each body starts at
// an offset the two bytes after give, inside the rest of the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diagnostics/debugger/VmDebuggerAgent.h"

namespace {
std::string stringAt(const void*, uint32_t index) { return "file" + std::to_string(index % 7); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (256u << 10)) return -1;
  const uint32_t strings = data[0];
  const size_t count = data[1] % 16;
  size_t at = 2;
  std::vector<uint16_t> offsets;
  for (size_t i = 0; i < count && at + 2 <= size; ++i, at += 2) offsets.push_back(uint16_t(data[at] | data[at + 1] << 8));
  // A copy of exactly the bodies' bytes: the sanitizer sees any read past them.
  std::vector<uint8_t> bytes(data + at, data + size);
  qz::AbcScanInput in;
  in.end = bytes.data() + bytes.size();
  in.stringCount = strings;
  in.stringAt = &stringAt;
  for (uint16_t o : offsets) in.bodies.push_back(o < bytes.size() ? bytes.data() + o : nullptr);
  in.methodNames.assign(in.bodies.size(), "m");
  const qz::AbcDebugInfo info = qz::scanAbcDebugInfo(in);
  for (const qz::SourceFileInfo& f : info.files) {
    for (const auto& fn : f.functions) {
      if (fn.firstLine > fn.lastLine) std::abort();
    }
    for (uint32_t line : f.lines.members()) {
      if (!f.lines.test(line)) std::abort();
    }
  }
  for (const auto& [method, names] : info.registerNames) {
    if (method >= in.bodies.size() || names.size() > 256) std::abort();
  }
  return 0;
}
