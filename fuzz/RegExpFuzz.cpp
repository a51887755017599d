// Regular expressions: compiling a pattern with any flags, then exec, match,
// replace and split over a subject. The first byte holds the flags (bits 0-4)
// and, in bit 5, whether the subject is repeated past the length from which a
// pattern runs as machine code, through its own entry; the pattern and the
// subject are the rest, cut at the first 0 byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzWorld.h"
#include "vm/builtins/regexp/PcreRegex.h"
#include "vm/core/String.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz;
  if (size > 4096) return -1;
  fuzz::FuzzWorld& w = fuzz::FuzzWorld::get();
  fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  std::string flags;
  for (int bit = 0; bit < 5; ++bit)
    if (choice & (1 << bit)) flags.push_back("gimsx"[bit]);
  const uint8_t* rest = in.rest();
  const size_t restSize = in.restSize();
  const void* cut = std::memchr(rest, 0, restSize);
  const size_t patternSize = cut ? static_cast<size_t>(static_cast<const uint8_t*>(cut) - rest) : restSize;
  const size_t subjectAt = cut ? patternSize + 1 : restSize;
  w.caught([&] {
    ScriptValue pattern = stringToValue(w.utf8(rest, patternSize));
    std::string text(reinterpret_cast<const char*>(rest + subjectAt), restSize - subjectAt);
    if ((choice & 0x20) && !text.empty()) {
      const std::string once = text;
      while (text.size() < PcreRegex::kJitSubjectBytes) text += once;
    }
    ScriptValue subject = stringToValue(w.utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    ScriptValue re = w.construct(BuiltinClass::RegExp, {pattern, w.s(flags.c_str())});
    (void)w.callAs3(re, "exec", {subject});
    (void)w.callAs3(re, "exec", {subject});
    (void)w.callAs3(re, "test", {subject});
    (void)w.callAs3(subject, "match", {re});
    (void)w.callAs3(subject, "replace", {re, w.s("<$1$&$`$'$$>")});
    (void)w.callAs3(subject, "split", {re});
    (void)w.callAs3(subject, "search", {re});
  });
  return 0;
}
