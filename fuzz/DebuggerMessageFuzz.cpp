// Bytes from a remote debugger: cut at their declared lengths in pieces of
// any size, each message read by its type's layout and its typed values
// parsed; a length no message can have stops the cutter for good.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "diagnostics/debugger/DebuggerWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (256u << 10)) return -1;
  const bool wide = data[0] & 1;
  const size_t piece = size_t((data[0] >> 1) & 63) + 1;
  // A copy of exactly the input's size: the sanitizer sees any read past it.
  std::vector<uint8_t> bytes(data + 1, data + size);
  qz::DebuggerFrameCutter cutter;
  size_t total = 0;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    std::vector<qz::DebuggerMessage> out;
    const bool ok = cutter.append(bytes.data() + at, std::min(piece, bytes.size() - at), out);
    for (const qz::DebuggerMessage& m : out) {
      total += m.data.size() + qz::debugger_wire::kHeaderBytes;
      const qz::DebuggerRequest r = qz::decodeDebuggerRequest(m, wide);
      if (r.arguments.size() > m.data.size()) std::abort();
      (void)qz::parseDebuggerTypedValue(r.type1, r.value1, true);
      (void)qz::parseDebuggerTypedValue(r.type2, r.value2, true);
      for (const auto& a : r.arguments) (void)qz::parseDebuggerTypedValue(a.first, a.second, true);
    }
    if (!ok) {
      if (!cutter.failed()) std::abort();
      break;
    }
  }
  // Nothing is cut from bytes that never arrived.
  if (total > bytes.size()) std::abort();
  return 0;
}
