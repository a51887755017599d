#pragma once
// Telemetry spans of event work: each listener call of a dispatcher
// (".as.event", with the event type), the uncaught-error offer and each
// piece of host input (".player.mouse.down", ...; keys with their code,
// gestures with their type). With no session nothing is measured; a span's
// value is made only while the session records.
//
// The thread that owns the collector only.

#include <cstdint>

namespace qz {
class String;
class TelemetrySession;
}

namespace qz::events {

class EventSpan {
 public:
  explicit EventSpan(const char* name, bool force = false);
  /// A span carrying an integer (a key's code).
  EventSpan(const char* name, int64_t value, bool force);
  /// A span carrying a text: a literal, or a string that outlives the span.
  EventSpan(const char* name, const char* text);
  EventSpan(const char* name, String* text);
  ~EventSpan();
  EventSpan(const EventSpan&) = delete;
  EventSpan& operator=(const EventSpan&) = delete;

 private:
  enum class Kind : uint8_t { Plain, Value, Literal, Text };
  EventSpan(const char* name, Kind kind, bool force);

  const char* name_;
  TelemetrySession* session_;
  int64_t start_ = 0;
  int64_t value_ = 0;
  const char* literal_ = nullptr;
  String* text_ = nullptr;
  Kind kind_;
  bool force_;
};

}  // namespace qz::events
