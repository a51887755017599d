// ZEKL programs: the validator in strict and relaxed mode at any level. Every refusal must carry a numbered
// error of the message table; an accepted program is summarised, linked against itself, rewritten under a set
// of workarounds (a rewrite must validate in relaxed mode), translated to GLSL text and counted for both low
// profiles.
// The first byte picks the mode (bit 0), the level (bits 1-3, taken modulo 6) and the workarounds (bits 4-7);
// the rest is the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "gpu3d/Zekl.h"
#include "gpu3d/NativeLimitCounter.h"
#include "gpu3d/ZeklGlsl.h"
#include "gpu3d/ZeklRewriter.h"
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

  // Rewrites: a pseudo-random subset of the workaround bits per choice; every result is a valid program.
  constexpr uint64_t kAllWorkarounds = 0x1FFFFFFFFFull;
  const uint64_t bits = kAllWorkarounds & (0x9E3779B97F4A7C15ull * uint64_t(choice >> 4));
  std::vector<uint8_t> rewritten;
  if (rewriteZeklProgram(in.rest(), in.restSize(), bits, rewritten, summary) && !rewritten.empty()) {
    ZeklValidationError silent;
    if (!validateZeklProgram(rewritten.data(), rewritten.size(), ZeklMode::Relaxed, 5, silent, nullptr)) abort();
  }
  for (int api : {2, 3}) {
    ZeklGlslBuilder builder;
    ZeklProgramSummary usage;
    summarizeZeklProgram(in.rest(), in.restSize(), usage);
    translateZeklForDevice(builder, in.rest()[6], in.rest(), in.restSize(), usage, ZeklGlslDevice(), (choice & 0x10) != 0,
                           api);
  }
  for (bool constrained : {true, false}) {
    NativeLimitCounter counter(constrained);
    ZeklProgramSummary usage;
    if (counter.translateZekl(in.rest()[6], in.rest(), in.restSize(), usage) == 1) {
      ZeklValidationError limits;
      limits.owner = &sink;
      limits.deferred = true;
      if (!NativeLimitCounter::check(counter.statistics(), limits, in.rest()[6] == kZeklVertex) &&
          (limits.number < 3715 || limits.number > 3721)) {
        abort();
      }
    }
  }
  return 0;
}
