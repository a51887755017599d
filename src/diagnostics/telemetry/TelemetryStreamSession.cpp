/*
 * Turns named metrics, times, spans and areas into typed records on one AMF stream and answers
 * commands that arrive on the same connection. Senders go through report(), which applies the
 * category filter and sets reentered_ while writer_ works; the writer's bytes come back through
 * write() to the connection. setEnabled() creates and drops the writer, reader, reference tables
 * and filter together, so those pointers are usable only while enabled_ is true. Incoming bytes
 * pass from reader_ through processCommands() and dispatchRequest() to a handler, whose reply
 * leaves through sendResponse(). A close that arrives in mid-write waits in closePending_.
 */
#include "diagnostics/telemetry/TelemetryStreamSession.h"

#include <chrono>
#include <cmath>

#include "diagnostics/telemetry/TelemetryAmfReader.h"
#include "memory/base/ScreenRecord.h"

namespace qz::tlm {

namespace {

// The order of names in these arrays is the order in which the record lambdas below must write
// their values, because the members go out by position. Adding a name means changing the array,
// the count in its schema and each lambda that uses it.
constexpr const char* kValueMembers[] = {"name", "value"};
constexpr const char* kTimeMembers[] = {"name", "delta"};
constexpr const char* kSpanMembers[] = {"name", "span", "delta"};
constexpr const char* kSpanValueMembers[] = {"name", "span", "delta", "value"};
constexpr const char* kResponseMembers[] = {"result", "error", "id"};
constexpr const char* kErrorMembers[] = {"code", "message", "data"};
// The schemas need static storage: records keep a reference to them, and sendResponse() recognises
// a reply by the address of its schema.
constinit const TelemetrySchema kValueSchema{".value", kValueMembers, 2};
constinit const TelemetrySchema kTimeSchema{".time", kTimeMembers, 2};
constinit const TelemetrySchema kSpanSchema{".span", kSpanMembers, 3};
constinit const TelemetrySchema kSpanValueSchema{".spanValue", kSpanValueMembers, 4};
constinit const TelemetrySchema kResponseSchema{".response", kResponseMembers, 3};
constinit const TelemetrySchema kErrorSchema{".error", kErrorMembers, 3};
constexpr const char* kRectMembers[] = {"xmin", "xmax", "ymin", "ymax"};
constexpr const char* kRegionMembers[] = {"xmin", "xmax", "ymin", "ymax", "name", "symbolname", "modified"};
constexpr const char* kBitmapRegionMembers[] = {"xmin", "xmax", "ymin", "ymax", "id"};
constinit const TelemetrySchema kRectSchema{".rect", kRectMembers, 4};
// Both area spans and node region spans use this shape, so a writer without names still has to
// fill the last three members with two null strings and a false.
constinit const TelemetrySchema kRegionSchema{".region", kRegionMembers, 7};
constinit const TelemetrySchema kBitmapRegionSchema{".bitmapDataRegion", kBitmapRegionMembers, 5};

// A transient record on the stack whose members a function writes.
template <typename F>
class StackRecord final : public TelemetryRecord {
 public:
  // The function usually captures locals by reference, so a record must be written before the
  // scope that built it ends. The senders do this by calling writeObject() while the record is
  // still on the stack.
  StackRecord(const TelemetrySchema& schema, F f) : schema_(schema), f_(std::move(f)) {}
  const TelemetryTraits& traits() const override { return schema_; }
  void writeMembers(TelemetryAmfWriter& w) const override { f_(w); }

 private:
  const TelemetrySchema& schema_;
  F f_;
};

// Deduces the lambda's type, which has no name a caller could spell out as F.
template <typename F>
StackRecord<F> record(const TelemetrySchema& schema, F f) {
  return StackRecord<F>(schema, std::move(f));
}

// Monotonic, so differences between two readings are not disturbed when the system's date is
// changed.
uint64_t steadyMicros() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}
uint64_t epochMillis() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// Each name here must also have a branch in handleCommand(); without one the request is answered
// with "Invalid method".
constexpr const char* kBuiltinCommands[] = {".metric.enable",    ".metric.disable",   ".metric.isEnabled",
                                            ".bufferLength.get", ".bufferLength.set", ".spanThreshold.set"};

}  // namespace

// Clock functions the caller left empty get the real clocks. The listener is set last, when the
// commands are already registered. The connection is held by reference and must outlive the
// session, since the destructor still uses it.
TelemetrySession::TelemetrySession(TelemetryTransport& connection, Clock clock)
    : connection_(connection), clock_(std::move(clock)) {
  if (!clock_.micros) clock_.micros = steadyMicros;
  if (!clock_.millis) clock_.millis = epochMillis;
  registerBuiltinCommands();
  connection_.setListener(this);
}

// The listener is removed first so that closing the connection in setEnabled() cannot call back
// into a session that is being destroyed.
TelemetrySession::~TelemetrySession() {
  connection_.setListener(nullptr);
  setEnabled(false);
}

// Microseconds since the session was last enabled. Span start times must be taken from this same
// origin, or the subtraction in writeSpanRecord() gives a meaningless length.
uint64_t TelemetrySession::currentMicros() { return clock_.micros() - baseTime_; }
uint64_t TelemetrySession::currentMillis() { return clock_.millis(); }

// Enabling a session that is already on restarts it: the old stream is flushed, closed and torn
// down before new state is made. flush() and the failure path below take lock_ again on the same
// thread, so lock_ has to be recursive.
void TelemetrySession::setEnabled(bool on) {
  std::lock_guard guard(lock_);
  if (enabled_) {
    // Cleared before flush(), which would otherwise see the pending close and start a second
    // setEnabled(false) from inside this one.
    closePending_ = false;
    flush();
    connection_.close();
    enabled_ = false;
    setActive(false);
    // The writer was built on refs_, so it goes first; the creation below runs in the opposite
    // order.
    writer_.reset();
    reader_.reset();
    refs_.reset();
    filter_.reset();
    reentered_ = false;
    closePending_ = false;
  }
  if (!on) return;
  refs_ = std::make_unique<TelemetryWriteRefs>();
  writer_ = std::make_unique<TelemetryAmfWriter>(*refs_, static_cast<TelemetryAmfSink*>(this), 1024);
  reader_ = std::make_unique<TelemetryAmfReader>(1024);
  filter_ = std::make_unique<TelemetryCategoryFilter>();
  baseTime_ = clock_.micros();
  // In microseconds. A value set by command lasts until the session is next enabled.
  spanThreshold_ = 5;
  lastFlushTime_ = clock_.millis();
  reentered_ = false;
  closePending_ = false;
  // Must be true before connect(): if connecting fails, setEnabled(false) does its teardown only
  // when enabled_ is set.
  enabled_ = true;
  setActive(true);
  if (!connection_.connect()) {
    setEnabled(false);
    return;
  }
  // Sending can turn up a closed connection and disable the session, hence the new test before
  // each of the opening records.
  if (enabled_) sendString(".tlm.version", "3,2");
  if (enabled_) sendDouble(".tlm.meta", 0.0);
  if (enabled_) sendDouble(".tlm.date", static_cast<double>(clock_.millis()));
}

// The common path of the metric and span senders. A report made while another record is being
// written, for instance from a value's own writer callback, is dropped and not queued, since it
// would land in the middle of the outer record. An early return inside body leaves only the
// lambda, so reentered_ is still cleared.
template <typename F>
void TelemetrySession::report(const char* name, bool cached, F&& body) {
  std::lock_guard guard(lock_);
  if (!enabled_ || reentered_) return;
  reentered_ = true;
  if (filter_->passes(name, cached)) body();
  reentered_ = false;
  // The writer has left the stack here, so a close that onClosed() put off can now destroy it.
  if (closePending_) setEnabled(false);
}

void TelemetrySession::onClosed() {
  std::lock_guard guard(lock_);
  // Inside a hand-over the writer is still on the stack: disable after it.
  if (reentered_) {
    closePending_ = true;
    return;
  }
  setEnabled(false);
}

// The argument is an expression on the writer w that must write exactly one value, filling the
// second member of kValueSchema after the name.
#define QZ_TLM_VALUE(call)                                                               \
  report(name, true, [&] {                                                               \
    auto r = record(kValueSchema, [&](TelemetryAmfWriter& w) { w.writeString(name); call; }); \
    writer_->writeObject(&r);                                                            \
  })

void TelemetrySession::sendBool(const char* name, bool flag) { QZ_TLM_VALUE(w.writeBool(flag)); }
void TelemetrySession::sendUInt(const char* name, uint32_t v) { QZ_TLM_VALUE(w.writeUInt(v)); }
void TelemetrySession::sendInt(const char* name, int32_t v) { QZ_TLM_VALUE(w.writeInt(v)); }
void TelemetrySession::sendDouble(const char* name, double v) { QZ_TLM_VALUE(w.writeDouble(v)); }
void TelemetrySession::sendString(const char* name, const char* text) { QZ_TLM_VALUE(w.writeString(text)); }
void TelemetrySession::sendUInt64(const char* name, uint64_t v) { QZ_TLM_VALUE(w.writeUInt64(v)); }
void TelemetrySession::sendInt64(const char* name, int64_t v) { QZ_TLM_VALUE(w.writeInt64(v)); }
void TelemetrySession::sendBytes(const char* name, const uint8_t* bytes, uint32_t count) {
  QZ_TLM_VALUE(w.writeByteArray(bytes, count));
}
void TelemetrySession::sendUIntArray(const char* name, const uint32_t* values, uint32_t count) {
  QZ_TLM_VALUE(w.writeUIntVector(values, count, true));
}
#undef QZ_TLM_VALUE

// The record is written before the call returns, so value may live on the caller's stack. A
// transient name is passed to the filter as not cached.
void TelemetrySession::sendMetric(const char* name, const TelemetryRecord& value, bool transientName) {
  report(name, !transientName, [&] {
    auto r = record(kValueSchema, [&](TelemetryAmfWriter& w) {
      w.writeString(name);
      w.writeObject(&value);
    });
    writer_->writeObject(&r);
  });
}

void TelemetrySession::sendValueMetric(const char* name, const TelemetryValue& value, bool transientName) {
  report(name, !transientName, [&] {
    auto r = record(kValueSchema, [&](TelemetryAmfWriter& w) {
      w.writeString(name);
      w.writeValue(value);
    });
    writer_->writeObject(&r);
  });
}

// The callback must write exactly one value to keep the record at two members. Metrics it sends to
// this session meanwhile are dropped by report().
void TelemetrySession::sendWrittenMetric(const char* name, const TelemetryValueWriter& value, bool transientName) {
  report(name, !transientName, [&] {
    auto r = record(kValueSchema, [&](TelemetryAmfWriter& w) {
      w.writeString(name);
      value(w);
    });
    writer_->writeObject(&r);
  });
}

// An objectId of 0 means there is no bitmap and gives a plain four-edge rectangle; otherwise the
// id follows as a fifth member. Edges go out as both x values, then both y values.
void TelemetrySession::sendAreaMetric(const char* name, const SRECT& area, uint32_t objectId) {
  auto edges = [&](TelemetryAmfWriter& w) {
    w.writeInt(area.xmin);
    w.writeInt(area.xmax);
    w.writeInt(area.ymin);
    w.writeInt(area.ymax);
  };
  if (objectId) {
    auto r = record(kBitmapRegionSchema, [&](TelemetryAmfWriter& w) {
      edges(w);
      w.writeUInt(objectId);
    });
    sendMetric(name, r, false);
  } else {
    auto r = record(kRectSchema, edges);
    sendMetric(name, r, false);
  }
}

void TelemetrySession::sendAreaSpan(const char* name, int64_t startTime, const SRECT& area, uint32_t objectId) {
  // A negative start time counts as 0, the moment the session was enabled.
  const uint64_t start = startTime > 0 ? uint64_t(startTime) : 0;
  SRECT edges = area;
  // This xmin marks an empty area. With start 500, a last region that began at 600 lies within the
  // span and zeros are sent; one that began at 400 does not, and the call sends nothing.
  if (area.xmin == 0x7FFFFFF) {
    // Nothing drawn: zeros, and only after a region that began in this span.
    if (lastRegionTime_ < start) return;
    edges = SRECT{0, 0, 0, 0};
  }
  auto write = [&](TelemetryAmfWriter& out) {
    out.writeInt(edges.xmin);
    out.writeInt(edges.xmax);
    out.writeInt(edges.ymin);
    out.writeInt(edges.ymax);
    if (objectId) {
      out.writeUInt(objectId);
    } else {
      out.writeString(nullptr);
      out.writeString(nullptr);
      out.writeBool(false);
    }
  };
  // The schema choice and the branch in write both depend on objectId and must stay in step: five
  // members with an id, seven without.
  auto r = record(objectId ? kBitmapRegionSchema : kRegionSchema, write);
  // Forced, so a region is reported even when its span is shorter than the threshold.
  sendSpanValue(name, start, TelemetrySpanValue::ofRecord(&r), true, false);
  lastRegionTime_ = start;
}

void TelemetrySession::sendNodeRegionSpan(const char* name, int64_t startTime, const SRECT& bounds,
                                          int32_t unitDivisor, const char* instanceName, const char* symbolName,
                                          bool modified) {
  const uint64_t start = startTime > 0 ? uint64_t(startTime) : 0;
  int32_t edges[4] = {0, 0, 0, 0};
  if (bounds.xmin == 0x7FFFFFF) {
    // Nothing drawn: zeros, and only after a region that began in this span.
    if (lastRegionTime_ < start) return;
  } else if (unitDivisor != 0) {
    const auto [x, y] = renderOffset();
    // The sum is made in 64 bits, so offset plus bound cannot overflow before the division. The
    // division truncates towards zero: offset 100, xmin -250 and divisor 20 give -150 / 20 = -7.
    const int64_t d = unitDivisor;
    edges[0] = int32_t((int64_t(x) + bounds.xmin) / d);
    edges[1] = int32_t((int64_t(x) + bounds.xmax) / d);
    edges[2] = int32_t((int64_t(y) + bounds.ymin) / d);
    edges[3] = int32_t((int64_t(y) + bounds.ymax) / d);
  }
  auto r = record(kRegionSchema, [&](TelemetryAmfWriter& w) {
    for (int32_t e : edges) w.writeInt(e);
    w.writeString(instanceName);
    w.writeString(symbolName);
    w.writeBool(modified);
  });
  sendSpanValue(name, start, TelemetrySpanValue::ofRecord(&r), true, false);
  lastRegionTime_ = start;
}

// Each entry holds the total offset, not the step: pushing (10, 5) and then (3, 4) leaves (13, 9)
// on top, and one pop brings back (10, 5). Readers therefore need only the last entry.
void TelemetrySession::pushRenderOffset(int32_t x, int32_t y) {
  std::lock_guard guard(lock_);
  const auto [tx, ty] = renderOffset();
  renderOffsets_.emplace_back(tx + x, ty + y);
}

void TelemetrySession::popRenderOffset() {
  std::lock_guard guard(lock_);
  // A pop without a matching push is ignored.
  if (!renderOffsets_.empty()) renderOffsets_.pop_back();
}

void TelemetrySession::clearRenderState() {
  std::lock_guard guard(lock_);
  renderOffsets_.clear();
}

std::pair<int32_t, int32_t> TelemetrySession::renderOffset() {
  std::lock_guard guard(lock_);
  return renderOffsets_.empty() ? std::pair<int32_t, int32_t>{0, 0} : renderOffsets_.back();
}

// Reports the time since the previous time or span record. lastRecordTime_ moves on inside the
// body, so a name the filter rejects leaves it alone and its time is counted in the next delta.
void TelemetrySession::sendTime(const char* name) {
  report(name, true, [&] {
    uint64_t now = currentMicros();
    uint64_t delta = now - lastRecordTime_;
    auto r = record(kTimeSchema, [&](TelemetryAmfWriter& w) {
      w.writeString(name);
      w.writeUInt64(delta);
    });
    writer_->writeObject(&r);
    lastRecordTime_ = now;
  });
}

// Span is the time since start, delta the time since the previous time or span record. With start
// 100, the last record at 130 and now 150, span is 50 and delta 20. A null value selects the
// three-member shape.
void TelemetrySession::writeSpanRecord(const char* name, uint64_t start, bool force, bool transientName,
                                       const TelemetrySpanValue* value) {
  report(name, !transientName, [&] {
    uint64_t now = currentMicros();
    uint64_t span = now - start;
    // With the threshold at 5, a span of 4 is dropped and one of 5 is sent. A dropped span does
    // not move lastRecordTime_, so the next delta covers it.
    if (!force && span < spanThreshold_) return;
    uint64_t delta = now - lastRecordTime_;
    auto r = record(value ? kSpanValueSchema : kSpanSchema, [&](TelemetryAmfWriter& w) {
      w.writeString(name);
      w.writeUInt64(span);
      w.writeUInt64(delta);
      if (!value) return;
      switch (value->kind) {
        case TelemetrySpanValue::Kind::UInt: w.writeUInt(value->u); break;
        case TelemetrySpanValue::Kind::Int: w.writeInt(value->i); break;
        case TelemetrySpanValue::Kind::Int64: w.writeInt64(value->i64); break;
        case TelemetrySpanValue::Kind::String: w.writeString(value->s); break;
        case TelemetrySpanValue::Kind::Record:
          // A missing pointer is written as null, here and in the cases below, because the schema
          // has already promised a fourth member.
          if (value->record) w.writeObject(value->record);
          else w.writeNull();
          break;
        case TelemetrySpanValue::Kind::Value:
          if (value->value) w.writeValue(*value->value);
          else w.writeNull();
          break;
        case TelemetrySpanValue::Kind::Written:
          if (value->written) (*value->written)(w);
          else w.writeNull();
          break;
      }
    });
    writer_->writeObject(&r);
    lastRecordTime_ = now;
  });
}

void TelemetrySession::sendSpan(const char* name, uint64_t start, bool force, bool transientName) {
  writeSpanRecord(name, start, force, transientName, nullptr);
}

void TelemetrySession::sendSpanValue(const char* name, uint64_t start, const TelemetrySpanValue& value, bool force,
                                     bool transientName) {
  writeSpanRecord(name, start, force, transientName, &value);
}

// The cast and the fourth argument lead to the uint64_t overload above, so this does not call
// itself.
void TelemetrySession::sendSpan(const char* name, int64_t startTime, bool force) {
  sendSpan(name, static_cast<uint64_t>(startTime), force, false);
}

void TelemetrySession::sendSpanWithValue(const char* name, int64_t startTime, int64_t value, bool force) {
  TelemetrySpanValue v{TelemetrySpanValue::Kind::Int64};
  v.i64 = value;
  sendSpanValue(name, static_cast<uint64_t>(startTime), v, force, false);
}

void TelemetrySession::sendTextSpan(const char* name, int64_t startTime, const char* text, bool force) {
  TelemetrySpanValue v{TelemetrySpanValue::Kind::String};
  v.s = text;
  sendSpanValue(name, static_cast<uint64_t>(startTime), v, force, false);
}

void TelemetrySession::setCategoryEnabled(const char* pattern, bool flag) {
  std::lock_guard guard(lock_);
  if (enabled_) filter_->setState(pattern, flag);
}

// A disabled session has no filter to ask and answers false for each name.
bool TelemetrySession::isCategoryEnabled(const char* name, bool cached) {
  std::lock_guard guard(lock_);
  if (!enabled_) return false;
  return filter_->passes(name, cached);
}

uint32_t TelemetrySession::bufferLength() {
  std::lock_guard guard(lock_);
  return enabled_ ? writer_->capacity() : 0;
}

void TelemetrySession::setBufferLength(uint32_t size) {
  std::lock_guard guard(lock_);
  // Ignored while disabled; setEnabled() builds its writer with a size of 1024 whatever was asked
  // for before.
  if (enabled_) writer_->setBufferSize(size);
}

// The writer's sink. During a report or flush it runs with reentered_ set, so a close that send()
// brings about is postponed and does not destroy the writer that is calling.
void TelemetrySession::write(const uint8_t* bytes, size_t count) { connection_.send(bytes, count); }

void TelemetrySession::flush() {
  std::lock_guard guard(lock_);
  if (!enabled_) return;
  if (writer_->used() > 0) {
    // flush() may run inside a hand-over, so the earlier flag is restored rather than cleared, and
    // a pending close is carried out at the end only when no outer write remains.
    bool was = reentered_;
    reentered_ = true;
    writer_->flush();
    reentered_ = was;
  }
  connection_.flush();
  lastFlushTime_ = clock_.millis();
  if (closePending_ && !reentered_) setEnabled(false);
}

void TelemetrySession::sendTransmitTime() {
  std::lock_guard guard(lock_);
  // The filter is asked first so that the connection's transmit time is not taken when the
  // category is off.
  if (!enabled_ || !filter_->passes(".tlm.txtime", true)) return;
  uint64_t t = connection_.takeTransmitTime();
  if (t != 0 && enabled_) sendUInt64(".tlm.txtime", t);
}

// Runs waiting commands first, then decides whether to flush. A command may disable the session,
// which is why enabled_ is tested again under the lock.
void TelemetrySession::tick() {
  if (!enabled_) return;
  processCommands();
  std::lock_guard guard(lock_);
  if (!enabled_) return;
  // A buffer configured at 256 or less is flushed on each tick that finds bytes in it; a larger
  // one, such as the initial 1024, waits for kFlushInterval. On the interval the connection is
  // flushed even if the writer is empty.
  bool due = writer_->used() > 0 && writer_->configuredSize() <= 256;
  if (!due) due = clock_.millis() - lastFlushTime_ >= kFlushInterval;
  if (due) {
    // Comes before flush() so that the record leaves with this same flush.
    sendTransmitTime();
    flush();
  }
}

void TelemetrySession::onData(const uint8_t* bytes, size_t count) {
  // Without a reader the session is off, and the bytes are dropped.
  if (!reader_) return;
  reader_->append(bytes, count, [this] { processCommands(); });
}

// An estimate in bytes. When the session is disabled it returns 0 and leaves *connectionFootprint
// untouched, so the caller should initialise it.
size_t TelemetrySession::footprint(size_t* connectionFootprint) {
  std::lock_guard guard(lock_);
  if (!enabled_) return 0;
  size_t c = connection_.footprint();
  if (connectionFootprint) *connectionFootprint = c;
  return filter_->footprint() + writer_->capacity() + reader_->footprint() + sizeof(TelemetryAmfWriter) +
         sizeof(TelemetryAmfReader) + refs_->footprint() + c + 18 * commands_.size() + sizeof(*this);
}

// ---- Commands ----

bool TelemetrySession::registerCommand(const char* name, TelemetryCommandHandler* handler) {
  // The first handler for a name wins: a duplicate returns false and replaces nothing. Handlers
  // are not owned, as the session registers itself here too, so one must be unregistered before it
  // is destroyed.
  if (!name || !handler) return false;
  return commands_.emplace(name, handler).second;
}

bool TelemetrySession::unregisterCommand(const char* name) { return name && commands_.erase(name) > 0; }

void TelemetrySession::registerBuiltinCommands() {
  for (const char* name : kBuiltinCommands) registerCommand(name, this);
}

void TelemetrySession::processCommands() {
  if (!enabled_ || !reader_) return;
  qz::TelemetrySpan span(".tlm.commandtime", this);
  // A dispatched command can disable the session and so destroy reader_; each condition is
  // therefore tested again before the next read.
  while (enabled_ && reader_ && reader_->pending() > 0 && !reader_->failed()) {
    TelemetryValue value;
    if (!reader_->readTopLevel(value)) break;
    // 10 is the AMF3 object marker. Another kind of value ends this pass, while an object that
    // does not form a request is skipped and the loop goes on.
    if (value.type != 10) break;
    if (auto request = TelemetryRequest::from(value)) dispatchRequest(*request);
  }
}

namespace {

// A request without an id expects no answer and gets none. In a reply, result is null when error
// is set, and resultResponse() does the reverse, so the peer can tell the two apart.
void errorResponse(TelemetryResponder& responder, const TelemetryRequest& request, int32_t code, const char* message) {
  if (!request.hasId()) return;
  auto error = record(kErrorSchema, [&](TelemetryAmfWriter& w) {
    w.writeInt(code);
    w.writeString(message);
    // The data member, unused by these errors but still needed to complete the three members.
    w.writeString(nullptr);
  });
  auto r = record(kResponseSchema, [&](TelemetryAmfWriter& w) {
    w.writeString(nullptr);
    w.writeObject(&error);
    w.writeInt(request.id());
  });
  responder.sendResponse(r);
}

// The callback must write exactly one value, which becomes the result member; the null after it
// stands for no error.
template <typename F>
void resultResponse(TelemetryResponder& responder, const TelemetryRequest& request, F result) {
  if (!request.hasId()) return;
  auto r = record(kResponseSchema, [&](TelemetryAmfWriter& w) {
    result(w);
    w.writeNull();
    w.writeInt(request.id());
  });
  responder.sendResponse(r);
}

}  // namespace

// Handlers outside this file reply through this function and the next: kResponseSchema is private
// to the file, and sendResponse() rejects records of another schema.
void sendErrorResponse(TelemetryResponder& responder, const TelemetryRequest& request, int32_t code,
                       const char* message) {
  errorResponse(responder, request, code, message);
}

void sendResultResponse(TelemetryResponder& responder, const TelemetryRequest& request,
                        const TelemetryValueWriter& result) {
  resultResponse(responder, request, result);
}

// A handler that returns true has taken charge of the request, including its reply. A missing
// method, an unknown name or a handler returning false all end in error -2.
void TelemetrySession::dispatchRequest(const TelemetryRequest& request) {
  TelemetryRequestContext context{request, *this};
  if (const std::string* method = request.method()) {
    auto it = commands_.find(*method);
    if (it != commands_.end() && it->second->handleCommand(context)) return;
  }
  errorResponse(*this, request, -2, "Invalid method");
}

// Serves the built-in commands. It returns true even for bad parameters, because the error reply
// has already gone out and false would make dispatchRequest() send a second one.
bool TelemetrySession::handleCommand(const TelemetryRequestContext& context) {
  const TelemetryRequest& request = context.request;
  const std::string* method = request.method();
  if (!method) return false;
  const std::string& m = *method;
  const std::vector<TelemetryValue>* params = request.params();
  // Only the first parameter is looked at; further ones are ignored. The pointer refers into the
  // request and is null when the list is missing or empty.
  const TelemetryValue* first = params && !params->empty() ? &params->front() : nullptr;
  auto invalid = [&] { errorResponse(context.responder, request, -3, "Invalid parameters"); };
  auto boolean = [&](bool b) { resultResponse(context.responder, request, [&](TelemetryAmfWriter& w) { w.writeBool(b); }); };
  if (m == ".metric.enable" || m == ".metric.disable" || m == ".metric.isEnabled") {
    // 6 is the AMF3 string marker.
    if (!first || first->type != 6) {
      invalid();
    } else if (m == ".metric.isEnabled") {
      boolean(isCategoryEnabled(first->s.c_str(), false));
    } else {
      // Serves both commands: the flag is true for .metric.enable and false for .metric.disable,
      // while the reply is true in either case.
      setCategoryEnabled(first->s.c_str(), m == ".metric.enable");
      boolean(true);
    }
    return true;
  }
  if (m == ".bufferLength.get") {
    uint32_t length = bufferLength();
    resultResponse(context.responder, request, [&](TelemetryAmfWriter& w) { w.writeUInt(length); });
    return true;
  }
  if (m == ".bufferLength.set" || m == ".spanThreshold.set") {
    // 4 is the AMF3 integer marker, so a number sent as a double is refused.
    if (!first || first->type != 4) {
      invalid();
      return true;
    }
    // AMF3 integers have 29 bits, and the mask keeps those as an unsigned value. A negative
    // parameter thus becomes large: -1 turns into 536870911.
    uint32_t value = static_cast<uint32_t>(first->i) & 0x1FFFFFFF;
    if (m == ".bufferLength.set") {
      setBufferLength(value);
    } else {
      spanThreshold_ = value;
    }
    boolean(true);
    return true;
  }
  return false;
}

void TelemetrySession::sendResponse(const TelemetryRecord& response) {
  // Compares addresses, not names, so only records built on this file's own response schema get
  // through.
  if (&response.traits() != &kResponseSchema) return;
  std::lock_guard guard(lock_);
  // Replies skip the category filter, so disabling categories cannot silence them. Like reports,
  // they are dropped while another record is being written, and a close during the write is
  // carried out afterwards.
  if (!enabled_ || reentered_) return;
  reentered_ = true;
  writer_->writeObject(&response);
  reentered_ = false;
  if (closePending_) setEnabled(false);
}

}  // namespace qz::tlm
