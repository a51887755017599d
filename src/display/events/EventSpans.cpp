/*
 * Times the life of a scope: the constructors note session, start and payload, and the destructor
 * sends one span whose form depends on the kind chosen at construction.
 */
#include "display/events/EventSpans.h"

#include "memory/platform/Telemetry.h"
#include "vm/core/String.h"

namespace qz::events {

EventSpan::EventSpan(const char* name, Kind kind, bool force)
    : name_(name), session_(currentCollectorTelemetrySession()), kind_(kind), force_(force) {
  if (!session_) return;
  if (session_->isActive()) start_ = session_->currentTime();
  // Raised even when the session isn't active, since the destructor lowers it on the same
  // condition, a non-null session; the two calls must stay paired.
  session_->raiseSpanNesting();
}

EventSpan::EventSpan(const char* name, bool force) : EventSpan(name, Kind::Plain, force) {}

EventSpan::EventSpan(const char* name, int64_t value, bool force) : EventSpan(name, Kind::Value, force) {
  value_ = value;
}

EventSpan::EventSpan(const char* name, const char* text) : EventSpan(name, Kind::Literal, false) { literal_ = text; }

EventSpan::EventSpan(const char* name, String* text) : EventSpan(name, Kind::Text, false) { text_ = text; }

EventSpan::~EventSpan() {
  if (!session_) return;
  if (session_->isActive()) {
    switch (kind_) {
      case Kind::Plain: session_->sendSpan(name_, start_, force_); break;
      case Kind::Value: session_->sendSpanWithValue(name_, start_, value_, force_); break;
      case Kind::Literal: session_->sendTextSpan(name_, start_, literal_, force_); break;
      case Kind::Text:
        if (text_) {
          // The UTF-8 copy is a temporary that lives to the end of this statement, so its
          // characters are valid only during the call.
          session_->sendTextSpan(name_, start_, Utf8StringCopy(text_).c_str(), force_);
        } else {
          session_->sendSpan(name_, start_, force_);
        }
        break;
    }
  }
  session_->lowerSpanNesting();
}

}  // namespace qz::events
