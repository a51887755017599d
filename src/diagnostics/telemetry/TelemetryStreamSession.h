#pragma once
// The telemetry session of a player: turns spans, metrics and time marks
// into records of the telemetry stream, filters them by category, answers
// the receiver's requests and decides when buffered bytes leave.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "diagnostics/telemetry/TelemetryAmfWriter.h"
#include "memory/platform/Telemetry.h"

namespace qz::tlm {

class TelemetryAmfReader;
class TelemetryRequest;
struct TelemetryValue;
class TelemetrySession;

/// The session's view of its connection.
class TelemetryConnectionListener {
 public:
  virtual ~TelemetryConnectionListener() = default;
  virtual void onConnected() = 0;
  virtual void onClosed() = 0;
  virtual void onData(const uint8_t* bytes, size_t count) = 0;
};

/// The transport under a session (TCP in the player; a fake in tests).
class TelemetryTransport {
 public:
  virtual ~TelemetryTransport() = default;
  virtual void setListener(TelemetryConnectionListener* listener) = 0;
  /// Starts connecting; false when the start was refused.
  virtual bool connect() = 0;
  virtual void close() = 0;
  virtual bool isConnected() const = 0;
  virtual void send(const uint8_t* bytes, size_t count) = 0;
  virtual void flush() = 0;
  /// Accumulated transmit time in microseconds, then reset.
  virtual uint64_t takeTransmitTime() = 0;
  virtual size_t footprint() const = 0;
};

/// What a command handler answers through.
class TelemetryResponder {
 public:
  virtual ~TelemetryResponder() = default;
  virtual void sendResponse(const TelemetryRecord& record) = 0;
};

struct TelemetryRequestContext {
  const TelemetryRequest& request;
  TelemetryResponder& responder;
};

class TelemetryCommandHandler {
 public:
  virtual ~TelemetryCommandHandler() = default;
  /// True when the handler took the request.
  virtual bool handleCommand(const TelemetryRequestContext& context) = 0;
};

/// The category filter: a tree of name segments, the deepest matching node
/// deciding, with a lookup cache renewed at every change.
class TelemetryCategoryFilter {
 public:
  TelemetryCategoryFilter();
  ~TelemetryCategoryFilter();
  TelemetryCategoryFilter(const TelemetryCategoryFilter&) = delete;
  TelemetryCategoryFilter& operator=(const TelemetryCategoryFilter&) = delete;

  void setState(const char* pattern, bool state);
  bool lookup(const char* name) const;
  bool cachedLookup(const char* name);
  /// True when a report of `name` passes.
  bool passes(const char* name, bool cached);
  uint32_t stamp() const { return stamp_; }
  /// The tree as text, "*+" with children in braces (for tests).
  std::string describe() const;
  size_t footprint();

  struct Node;

 private:
  Node* root_;
  uint32_t stamp_ = 0;
  std::unordered_map<std::string, std::pair<bool, uint32_t>> cache_;
};

/// A report's value of a span-value record.
/// A value its caller writes (a script value's conversion).
using TelemetryValueWriter = std::function<void(TelemetryAmfWriter&)>;

struct TelemetrySpanValue {
  enum class Kind { UInt, Int, Int64, String, Record, Value, Written } kind;
  uint32_t u = 0;
  int32_t i = 0;
  int64_t i64 = 0;
  const char* s = nullptr;
  const TelemetryRecord* record = nullptr;  ///< Not owned; null writes null.
  const TelemetryValue* value = nullptr;    ///< Not owned; null writes null.
  const TelemetryValueWriter* written = nullptr;

  static TelemetrySpanValue ofUInt(uint32_t v) { TelemetrySpanValue r{Kind::UInt}; r.u = v; return r; }
  static TelemetrySpanValue ofInt(int32_t v) { TelemetrySpanValue r{Kind::Int}; r.i = v; return r; }
  static TelemetrySpanValue ofString(const char* v) { TelemetrySpanValue r{Kind::String}; r.s = v; return r; }
  static TelemetrySpanValue ofRecord(const TelemetryRecord* v) { TelemetrySpanValue r{Kind::Record}; r.record = v; return r; }
  static TelemetrySpanValue ofValue(const TelemetryValue* v) { TelemetrySpanValue r{Kind::Value}; r.value = v; return r; }
};

/// Answers `request` (nothing when it has no id): an error {code, message},
/// or a result that `result` writes.
void sendErrorResponse(TelemetryResponder& responder, const TelemetryRequest& request, int32_t code,
                       const char* message);
void sendResultResponse(TelemetryResponder& responder, const TelemetryRequest& request,
                        const TelemetryValueWriter& result);

/// The stream session. Also the memory system's and player's
/// `qz::TelemetrySession`: its clock is in microseconds.
class TelemetrySession final : public qz::TelemetrySession,
                               private TelemetryConnectionListener,
                               private TelemetryCommandHandler,
                               private TelemetryAmfSink,
                               private TelemetryResponder {
 public:
  /// Microseconds of a monotonic clock and milliseconds since 1970; tests
  /// give a virtual clock.
  struct Clock {
    std::function<uint64_t()> micros;
    std::function<uint64_t()> millis;
  };
  static constexpr uint32_t kFlushInterval = 1000;

  explicit TelemetrySession(TelemetryTransport& connection, Clock clock = {});
  ~TelemetrySession() override;

  void setEnabled(bool on);
  bool enabled() const { return enabled_; }

  // The memory system's interface.
  int64_t currentTime() override { return static_cast<int64_t>(currentMicros()); }
  void sendSpan(const char* name, int64_t startTime, bool force) override;
  void sendSpanWithValue(const char* name, int64_t startTime, int64_t value, bool force) override;
  void sendTextSpan(const char* name, int64_t startTime, const char* text, bool force) override;
  void sendTextMetric(const char* name, const char* text) override { sendString(name, text); }
  /// Display-object capture (".region" and ".bitmapDataRegion" records),
  /// started with the detailed metrics.
  bool capturesDisplayObjects() override { return enabled_ && displayObjects_; }
  void setDisplayObjectCapture(bool on) { displayObjects_ = on; }
  /// A ".bitmapDataRegion" record for an object id, else a ".rect".
  void sendAreaMetric(const char* name, const SRECT& area, uint32_t objectId) override;
  /// A span valued with a ".bitmapDataRegion" for an object id, else with a
  /// ".region" (no names, not modified); an empty area is {0, 0, 0, 0}, and
  /// only when some region was sent since the span began.
  void sendAreaSpan(const char* name, int64_t startTime, const SRECT& area, uint32_t objectId) override;
  /// A ".region" span value of a display object (below the offset stack's top).
  void sendNodeRegionSpan(const char* name, int64_t startTime, const SRECT& bounds, int32_t unitDivisor,
                          const char* instanceName, const char* symbolName, bool modified) override;
  void pushRenderOffset(int32_t x, int32_t y) override;
  void popRenderOffset() override;
  void clearRenderState() override;
  /// The offset stack's top ({0, 0} when empty).
  std::pair<int32_t, int32_t> renderOffset();
  void sendIntMetric(const char* name, int64_t value) override { sendInt64(name, value); }
  void sendDoubleMetric(const char* name, double value) override { sendDouble(name, value); }
  void sendBoolMetric(const char* name, bool value) override { sendBool(name, value); }

  uint64_t currentMicros();
  void sendBool(const char* name, bool flag);
  void sendUInt(const char* name, uint32_t v);
  void sendInt(const char* name, int32_t v);
  void sendDouble(const char* name, double v);
  void sendString(const char* name, const char* text);
  void sendUInt64(const char* name, uint64_t v);
  void sendInt64(const char* name, int64_t v);
  void sendBytes(const char* name, const uint8_t* bytes, uint32_t count);
  void sendUIntArray(const char* name, const uint32_t* values, uint32_t count);
  void sendMetric(const char* name, const TelemetryRecord& record, bool transientName);
  void sendValueMetric(const char* name, const TelemetryValue& value, bool transientName);
  void sendWrittenMetric(const char* name, const TelemetryValueWriter& value, bool transientName);
  void sendTime(const char* name) override;
  void sendSpan(const char* name, uint64_t start, bool force, bool transientName);
  void sendSpanValue(const char* name, uint64_t start, const TelemetrySpanValue& value, bool force,
                     bool transientName);

  void setCategoryEnabled(const char* pattern, bool flag);
  bool isCategoryEnabled(const char* name, bool cached);
  uint32_t bufferLength();
  void setBufferLength(uint32_t size);
  uint32_t spanThreshold() const { return spanThreshold_; }

  bool registerCommand(const char* name, TelemetryCommandHandler* handler);
  bool unregisterCommand(const char* name);
  /// Reads and dispatches the receiver's complete requests.
  void processCommands();
  /// Once per player tick: commands, then the flush when due.
  void tick();
  void flush();
  void sendTransmitTime();
  /// Answers a request (only ".response" records are written).
  void sendResponse(const TelemetryRecord& record) override;
  size_t footprint(size_t* connectionFootprint);

  TelemetryAmfWriter* writer() { return writer_.get(); }

 private:
  void onConnected() override {}
  void onClosed() override;
  void onData(const uint8_t* bytes, size_t count) override;
  bool handleCommand(const TelemetryRequestContext& context) override;
  void write(const uint8_t* bytes, size_t count) override;
  void registerBuiltinCommands();
  void dispatchRequest(const TelemetryRequest& request);
  uint64_t currentMillis();
  /// Lock taken; true when a report may be written (sets the re-entrancy flag).
  template <typename F>
  void report(const char* name, bool cached, F&& body);
  void writeSpanRecord(const char* name, uint64_t start, bool force, bool transientName,
                       const TelemetrySpanValue* value);

  TelemetryTransport& connection_;
  Clock clock_;
  std::recursive_mutex lock_;
  bool enabled_ = false;
  bool reentered_ = false;
  bool closePending_ = false;  ///< The connection failed during a hand-over.
  uint64_t baseTime_ = 0;
  uint32_t spanThreshold_ = 5;
  uint64_t lastRecordTime_ = 0;
  uint64_t lastRegionTime_ = 0;
  /// The pixel offsets of the surfaces being drawn into, accumulated.
  std::vector<std::pair<int32_t, int32_t>> renderOffsets_;
  bool displayObjects_ = false;
  uint64_t lastFlushTime_ = 0;
  std::unique_ptr<TelemetryWriteRefs> refs_;
  std::unique_ptr<TelemetryAmfWriter> writer_;
  std::unique_ptr<TelemetryAmfReader> reader_;
  std::unique_ptr<TelemetryCategoryFilter> filter_;
  std::map<std::string, TelemetryCommandHandler*> commands_;
};

}  // namespace qz::tlm
