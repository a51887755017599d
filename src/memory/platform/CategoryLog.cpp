/*
 * Filters log lines through an atomic 32-bit category mask, formats those that pass on the
 * caller's stack and hands them to one sink. Mask and sink are separate atomics, so they can be
 * set in either order, but a line needs both.
 */
#include "memory/platform/CategoryLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace qz {

namespace {
std::atomic<uint32_t> gCategoryMask{0};
std::atomic<CategoryLogSink> gCategorySink{nullptr};
}  // namespace

void setCategoryLogSink(CategoryLogSink sink) { gCategorySink.store(sink, std::memory_order_release); }

void setLogCategoryEnabled(int category, bool on) {
  // The range check must precede the shift, since shifting a 32-bit value by a negative count or
  // by 32 or more is undefined.
  if (category < 0 || category > 31) return;
  uint32_t bit = uint32_t(1) << category;
  if (on)
    gCategoryMask.fetch_or(bit, std::memory_order_acq_rel);
  else
    gCategoryMask.fetch_and(~bit, std::memory_order_acq_rel);
}

void setLogCategoryMask(uint32_t mask) { gCategoryMask.store(mask, std::memory_order_release); }

uint32_t logCategoryMask() { return gCategoryMask.load(std::memory_order_acquire); }

bool isLogCategoryEnabled(int category) {
  if (category < 0 || category > 31) return false;
  return (gCategoryMask.load(std::memory_order_acquire) >> category) & 1u;
}

void logToCategoryFile(int category, const char* format, ...) {
  if (!format || !isLogCategoryEnabled(category)) return;
  // Loaded once, so the null test and the call use the same pointer even if the sink is swapped
  // meanwhile.
  CategoryLogSink sink = gCategorySink.load(std::memory_order_acquire);
  if (!sink) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  sink(category, line);
}

}  // namespace qz
