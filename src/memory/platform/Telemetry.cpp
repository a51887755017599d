/*
 * Times scopes as telemetry spans, lowers a session's nesting count no further than zero, and
 * finds the current session through an installed lookup.
 */
#include "memory/platform/Telemetry.h"

namespace qz {

TelemetrySession::~TelemetrySession() = default;

void TelemetrySession::lowerSpanNesting() noexcept {
  int32_t n = spanNesting_.load(std::memory_order_relaxed);
  // A failed exchange reloads n, so when two threads lower from 1, the loser sees 0 and stops.
  while (n > 0 && !spanNesting_.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
}

TelemetrySpan::TelemetrySpan(const char* name, TelemetrySession* session, bool force)
    : force_(force), name_(name), session_(session) {
  if (!session_) return;
  if (session_->isActive()) startTime_ = session_->currentTime();
  // Raised even while the session is inactive, because the destructor lowers it regardless of
  // isActive().
  session_->raiseSpanNesting();
}

TelemetrySpan::~TelemetrySpan() {
  if (!session_) return;
  if (session_->isActive()) session_->sendSpan(name_, startTime_, force_);
  session_->lowerSpanNesting();
}

namespace {
std::atomic<TelemetrySessionLookup> gSessionLookup{nullptr};
}

void setTelemetrySessionLookup(TelemetrySessionLookup lookup) {
  gSessionLookup.store(lookup, std::memory_order_release);
}

TelemetrySession* currentCollectorTelemetrySession() {
  TelemetrySessionLookup lookup = gSessionLookup.load(std::memory_order_acquire);
  return lookup ? lookup() : nullptr;
}

}  // namespace qz
