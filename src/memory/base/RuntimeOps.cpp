/*
 * Carries legacy script values, allocations and telemetry spans between this layer and the code
 * around it. The value operations go through a table of hooks held in one process-wide atomic
 * pointer, and each has its own fallback for a missing table or an empty entry. Number conversion
 * tries integers and boxed doubles here first and calls the hook only for the rest. The allocation
 * shims differ in which allocator they reach and in how they report failure.
 */
#include "memory/base/RuntimeOps.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "memory/base/internal/StreamRuntime.h"
#include "memory/gc/GC.h"
#include "memory/heap/FixedMalloc.h"
#include "memory/heap/PageHeap.h"
#include "memory/platform/VmPlatform.h"

namespace qz {

namespace {
// The release store pairs with the acquire load, so a thread that sees a new table also sees the
// entries written before it was installed. Only the pointer is kept, not a copy.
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
  // A hook that answers null is treated like a missing one: one zeroed byte is an empty C string
  // that the caller can free as usual.
  if (!text) text = static_cast<char*>(base_internal::rtAlloc(1, base_internal::kAllocZero));
  return text;
}

// Follows one level only. For 0x1007 the tag is 7, the cell is at 0x1000 and the value is read
// from 0x1018; a held value that is itself indirect comes back as it is.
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
      // The signed shift keeps the sign: -5 is stored as -40, and -40 >> 3 gives -5 again.
      return double(int64_t(v) >> 3);
    case kLegacyTagDouble: {
      const auto* boxed = reinterpret_cast<const double*>(uintptr_t(v & ~LegacyValue(7)));
      return boxed ? *boxed : 0.0;
    }
    default:
      // Passes the original slot, not the followed value, so the hook may still meet an indirect
      // value there.
      return legacyValueToNumberSlow(context, slot, hint);
  }
}

LegacyPairRecord::LegacyPairRecord(LegacyValue first, LegacyValue second) {
  legacyValueAssign(&first_, first);
  // The destructor does not run for an object whose constructor throws, so the first value has to
  // be destroyed here.
  try {
    legacyValueAssign(&second_, second);
  } catch (...) {
    legacyTracedValueDestroy(&first_);
    throw;
  }
}

// ---- Allocation shims ----

void* systemAllocOrAbort(size_t size, OnFailure onFailure) {
  void* p = systemMalloc(size);
  if (!p && onFailure == OnFailure::Abort) {
    if (PageHeap* heap = PageHeap::instance()) heap->abortOutOfMemory();
    std::abort();  // no heap, so no frame to unwind to
  }
  return p;
}

void systemFreeShim(void* p) { systemFree(p); }

void* tableAlloc(size_t size, OnFailure onFailure) {
  if (size == 0) return nullptr;
  return runtimeAlloc(size, onFailure == OnFailure::ReturnNull ? kAllocMayFail : 0);
}

void tableFree(void* p) {
  if (p) runtimeFree(p);
}

void* allocWithIntTrailer(size_t headerSize, GC* gc, uint32_t count) {
  // The header size already covers one element: with header 24 and count 3 the trailer is 8 and
  // the total 32. Count 0 is split off because count - 1 would wrap, and the 64-bit arithmetic
  // lets the check below see sizes past 32 bits.
  uint64_t trailer = count == 0 ? 0 : uint64_t(count - 1) * 4;
  uint64_t total = uint64_t(headerSize) + trailer;
  if (trailer > UINT32_MAX || total < headerSize || total >= (uint64_t(1) << 32)) base_internal::rtAbortTooLarge();
  return gc->alloc(size_t(total), 0);
}

// ---- Telemetry ----

TelemetryValueSpan::TelemetryValueSpan(const char* name, TelemetrySession* session, int32_t value, bool force)
    : TelemetrySpan(name, nullptr, force), force_(force), name_(name), session_(session), value_(value) {
  // The base span gets no session: this span does the measuring itself so
  // that the end sends one span, with the value.
  if (!session_) return;
  if (session_->isActive()) startTime_ = session_->currentTime();
  // Raised even when the session is inactive, and lowered the same way at the end, so nesting
  // stays balanced if activity changes in between.
  session_->raiseSpanNesting();
}

TelemetryValueSpan::~TelemetryValueSpan() {
  if (!session_) return;
  if (session_->isActive()) session_->sendSpanWithValue(name_, startTime_, value_, force_);
  session_->lowerSpanNesting();
  session_ = nullptr;
}

void* TelemetryValueSpan::operator new(size_t size) { return systemAllocOrAbort(size, OnFailure::Abort); }
void TelemetryValueSpan::operator delete(void* p) { systemFreeShim(p); }

}  // namespace qz
