#pragma once
// The memory system's view of a telemetry session: an abstract session that
// the telemetry subsystem implements, and the span scope that measures a
// stretch of work in it. With no session, nothing is measured.

#include <atomic>
#include <cstdint>

namespace qz {

struct SRECT;

/// A telemetry session. Sends are made on the collector's own thread; the
/// implementation serialises them with its own lock.
class TelemetrySession {
 public:
  TelemetrySession() = default;
  virtual ~TelemetrySession();
  TelemetrySession(const TelemetrySession&) = delete;
  TelemetrySession& operator=(const TelemetrySession&) = delete;

  /// The session's clock (its own unit).
  virtual int64_t currentTime() = 0;
  /// A span {name, start .. now}; `force` sends it even when short.
  virtual void sendSpan(const char* name, int64_t startTime, bool force) = 0;
  /// A span with an integer value.
  virtual void sendSpanWithValue(const char* name, int64_t startTime, int64_t value, bool force) = 0;
  /// A span whose value is a text (a filter span carries its filter's
  /// class name); sessions without text values send the plain span.
  virtual void sendTextSpan(const char* name, int64_t startTime, const char* text, bool force) {
    (void)text;
    sendSpan(name, startTime, force);
  }
  /// A time mark such as ".enter" (the top of a frame); sessions without
  /// marks send an empty text metric.
  virtual void sendTime(const char* name) { sendTextMetric(name, ""); }
  /// A text metric such as ".as.exception".
  virtual void sendTextMetric(const char* name, const char* text) = 0;
  /// An integer metric such as ".mem.bytearray.tolvric".
  virtual void sendIntMetric(const char* name, int64_t value) { (void)name, (void)value; }
  /// A metric whose value is a number, such as ".as.framerate".
  virtual void sendDoubleMetric(const char* name, double value) { (void)name, (void)value; }
  virtual void sendBoolMetric(const char* name, bool value) { (void)name, (void)value; }
  /// Whether the session reports display objects and bitmaps: their object
  /// ids and areas.
  virtual bool capturesDisplayObjects() { return false; }
  /// A metric whose value is an area and an object id (".player.bitmapdata").
  virtual void sendAreaMetric(const char* name, const SRECT& area, uint32_t objectId) {
    (void)name, (void)area, (void)objectId;
  }
  /// A span {name, start .. now} whose value is an area and an object id.
  virtual void sendAreaSpan(const char* name, int64_t startTime, const SRECT& area, uint32_t objectId) {
    (void)name, (void)startTime, (void)area, (void)objectId;
  }
  /// A display object's region span: its bounds, in `unitDivisor` bounds
  /// units per pixel, moved by the offset of the surface being drawn into,
  /// with the object's instance name and its script class's name (null:
  /// none) and whether it was modified. Sessions without regions send
  /// the plain area span.
  virtual void sendNodeRegionSpan(const char* name, int64_t startTime, const SRECT& bounds, int32_t unitDivisor,
                                  const char* instanceName, const char* symbolName, bool modified) {
    (void)unitDivisor, (void)instanceName, (void)symbolName, (void)modified;
    sendAreaSpan(name, startTime, bounds, 0);
  }
  /// The render driver starts drawing into a surface whose origin lies at
  /// (x, y) on the one it draws into now (in the units of the regions'
  /// bounds), and ends it.
  virtual void pushRenderOffset(int32_t x, int32_t y) { (void)x, (void)y; }
  virtual void popRenderOffset() {}
  /// A drawing pass ended.
  virtual void clearRenderState() {}
  /// The next object id, consecutive from 1. Any thread.
  uint32_t nextObjectId() noexcept { return nextObjectId_.fetch_add(1, std::memory_order_relaxed) + 1; }

  /// True while the session records.
  bool isActive() const noexcept { return active_.load(std::memory_order_acquire); }
  void setActive(bool on) noexcept { active_.store(on, std::memory_order_release); }

  int32_t spanNesting() const noexcept { return spanNesting_.load(std::memory_order_relaxed); }
  void raiseSpanNesting() noexcept { spanNesting_.fetch_add(1, std::memory_order_relaxed); }
  /// Lowers the count only while it is above 0.
  void lowerSpanNesting() noexcept;

 private:
  std::atomic<bool> active_{false};
  std::atomic<int32_t> spanNesting_{0};
  std::atomic<uint32_t> nextObjectId_{0};
};

/// Measures the scope as a span named `name` in `session` (null: nothing).
class TelemetrySpan {
 public:
  TelemetrySpan(const char* name, TelemetrySession* session, bool force = false);
  ~TelemetrySpan();
  TelemetrySpan(const TelemetrySpan&) = delete;
  TelemetrySpan& operator=(const TelemetrySpan&) = delete;

 private:
  bool force_;
  const char* name_;           ///< Not owned; a literal.
  int64_t startTime_ = 0;
  TelemetrySession* session_;  ///< Not owned.
};

/// Answers the telemetry session of the calling thread's current collector
/// when the thread owns that collector, else null. Installed by the
/// collector layer.
using TelemetrySessionLookup = TelemetrySession* (*)();

/// Installs (null removes) the lookup. Any thread.
void setTelemetrySessionLookup(TelemetrySessionLookup lookup);

/// The session the lookup answers, or null without a lookup.
TelemetrySession* currentCollectorTelemetrySession();

}  // namespace qz
