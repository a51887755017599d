#include "memory/base/RuntimeOps.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "memory/base/internal/StreamRuntime.h"

namespace qz {

namespace {
std::atomic<const LegacyValueHooks*> gLegacyHooks{nullptr};
const LegacyValueHooks* legacyHooks() { return gLegacyHooks.load(std::memory_order_acquire); }
constexpr size_t kIndirectCellValueOffset = 24;
}  // namespace

void setLegacyValueHooks(const LegacyValueHooks* hooks) { gLegacyHooks.store(hooks, std::memory_order_release); }

double legacyValueToNumberSlow(void* context, LegacyValue* slot, int hint) {
  const LegacyValueHooks* h = legacyHooks();
  if (h && h->toNumberSlow) return h->toNumberSlow(context, slot, hint);
  return std::nan("");
}

void legacyValueAssign(LegacyValue* slot, LegacyValue value) {
  const LegacyValueHooks* h = legacyHooks();
  if (h && h->assign) {
    h->assign(slot, value);
    return;
  }
  *slot = value;
}

void legacyTracedValueDestroy(LegacyValue* slot) {
  const LegacyValueHooks* h = legacyHooks();
  if (h && h->tracedValueDestroy) {
    h->tracedValueDestroy(slot);
    return;
  }
  *slot = kLegacyUndefined;
}

char* legacyValueToUtf8Copy(LegacyValue value) {
  const LegacyValueHooks* h = legacyHooks();
  char* text = (h && h->toUtf8Copy) ? h->toUtf8Copy(value) : nullptr;
  if (!text) text = static_cast<char*>(base_internal::rtAlloc(1, base_internal::kAllocZero));
  return text;
}

LegacyValue legacyValueFollowIndirect(LegacyValue value) {
  if ((value & 7) != kLegacyTagIndirect) return value;
  const auto* cell = reinterpret_cast<const uint8_t*>(uintptr_t(value & ~LegacyValue(7)));
  if (!cell) return value;
  LegacyValue held;
  std::memcpy(&held, cell + kIndirectCellValueOffset, sizeof held);
  return held;
}

double legacyValueToNumberFast(void* context, LegacyValue* slot, int hint) {
  LegacyValue v = legacyValueFollowIndirect(*slot);
  switch (uint32_t(v & 7)) {
    case kLegacyTagInteger:
      return double(int64_t(v) >> 3);
    case kLegacyTagDouble: {
      const auto* boxed = reinterpret_cast<const double*>(uintptr_t(v & ~LegacyValue(7)));
      return boxed ? *boxed : 0.0;
    }
    default:
      return legacyValueToNumberSlow(context, slot, hint);
  }
}

LegacyPairRecord::LegacyPairRecord(LegacyValue first, LegacyValue second) {
  legacyValueAssign(&first_, first);
  try {
    legacyValueAssign(&second_, second);
  } catch (...) {
    legacyTracedValueDestroy(&first_);
    throw;
  }
}

}  // namespace qz
