// Movie debug files: the signature and version, every record kind read to
// the end or to a record cut short, then the tables the records made walked:
// breakpoints set and cleared on every line, register names looked up, the
// break check at every line start.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "diagnostics/debugger/MovieDebugTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (256u << 10)) return -1;
  // A copy of exactly the input's size: the sanitizer sees any read past it.
  std::vector<uint8_t> bytes(data, data + size);
  qz::DebugScriptCounter counter;
  qz::MovieDebugTables t(counter);
  const auto r = t.readDebugFile(bytes.data(), bytes.size());
  if (r == qz::MovieDebugTables::ReadResult::kRefused && (!t.scripts().empty() || !t.debugFile().empty())) {
    std::abort();
  }
  for (const auto& [id, script] : t.scripts()) {
    if (t.findDebugScript(id) != &script) std::abort();
    const qz::RegisterNameTable* names = t.registerNamesAt(id);
    if (names && names->find(script.name) >= static_cast<int32_t>(names->names.size())) std::abort();
  }
  int32_t steps = 0;
  for (uint32_t w : t.activeBreakpoints()) {
    t.clearBreakpoint(w);
    (void)t.setBreakpoint(w);
    int32_t reason = qz::MovieDebugTables::kReasonFault;
    uint32_t where = 0;
    (void)t.checkBreak(false, static_cast<int32_t>(w), steps % 4, true, reason, where);
    (void)t.setStepMode(steps++ % 5);
    if (steps > 4096) break;
  }
  (void)t.debugIdsMatch();
  t.clearAllBreakpoints();
  if (!t.activeBreakpoints().empty()) std::abort();
  return 0;
}
