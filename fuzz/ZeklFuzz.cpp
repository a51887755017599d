// ZEKL programs: the validator in strict and relaxed mode at any level. Every refusal must carry a numbered
// error of the message table; an accepted program is summarised and the pair check run against itself.
// The first byte picks the mode (bit 0) and the level (bits 1-3, taken modulo 6); the rest is the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzInput.h"
#include "gpu3d/Zekl.h"
#include "gpu3d/ZeklSummary.h"

namespace {

class Sink : public qz::gpu3d::ZeklErrorOwner {
 public:
  void raiseZeklError(int number, const std::string[4]) override { last = number; }
  int last = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qz::gpu3d;
  qz::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.byte();
  const ZeklMode mode = (choice & 1) ? ZeklMode::Relaxed : ZeklMode::Strict;
  const int level = ((choice >> 1) & 7) % 6;
  Sink sink;
  ZeklValidationError record;
  record.owner = &sink;
  const bool ok = validateZeklProgram(in.rest(), in.restSize(), mode, level, record, "fragment");
  if (!ok) {
    // A refusal is a numbered error with a message, raised exactly as recorded.
    if (sink.last == 0 || sink.last != record.number || zeklErrorTemplate(record.number) == nullptr) abort();
    if (zeklErrorMessage(record).empty()) abort();
    return 0;
  }
  if (sink.last != 0) abort();
  ZeklProgramSummary summary;
  summarizeZeklProgram(in.rest(), in.restSize(), summary);
  if (summary.tokenCount != (in.restSize() - kZeklHeaderSize) / kZeklTokenSize) abort();
  ZeklValidationError link;
  link.owner = &sink;
  link.deferred = true;
  checkZeklLinkage(summary, summary, link);
  return 0;
}
