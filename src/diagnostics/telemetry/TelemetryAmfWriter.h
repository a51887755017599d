#pragma once
// The telemetry stream's own AMF3 writer. Unlike the script serialiser it
// keeps its string and traits tables for the whole stream (only the object
// table is cleared after each top-level value), never writes undefined, and
// writes plain native data: strings, numbers and self-describing records.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qz::tlm {

class TelemetryAmfWriter;
class TelemetryAmfReader;
class TelemetryAmfContext;
struct TelemetryValue;

/// The describing half of a record class.
class TelemetryTraits {
 public:
  virtual ~TelemetryTraits() = default;
  virtual const char* className() const = 0;
  virtual uint32_t memberCount() const = 0;
  virtual const char* memberName(uint32_t index) const = 0;
  virtual bool isDynamic() const { return false; }
  /// A transient traits descriptor takes a traits index without being
  /// entered in the table.
  virtual bool isTransient() const { return false; }
};

/// The static traits of one record class: a single object per class that
/// lives for the process, so that its address keys the traits table.
class TelemetrySchema final : public TelemetryTraits {
 public:
  constexpr TelemetrySchema(const char* name, const char* const* members, uint32_t count)
      : name_(name), members_(members), count_(count) {}
  const char* className() const override { return name_; }
  uint32_t memberCount() const override { return count_; }
  const char* memberName(uint32_t index) const override { return index < count_ ? members_[index] : nullptr; }

 private:
  const char* name_;
  const char* const* members_;
  uint32_t count_;
};

/// Anything `writeObject` writes.
class TelemetryRecord {
 public:
  virtual ~TelemetryRecord() = default;
  virtual const TelemetryTraits& traits() const = 0;
  /// Writes the sealed members' values in the traits' member order.
  virtual void writeMembers(TelemetryAmfWriter& writer) const = 0;
  /// True when the record took the value (false: the reader skips it).
  virtual bool readMember(TelemetryAmfReader& reader, const char* name) {
    (void)reader, (void)name;
    return false;
  }
  /// The next dynamic member name, or null at the end.
  virtual const char* nextDynamicName() { return nullptr; }
  virtual void writeDynamicValue(TelemetryAmfWriter& writer) { (void)writer; }
  /// Transient records are written in full at every occurrence.
  virtual bool isTransient() const { return true; }
};

/// Where the session's writer hands its bytes.
class TelemetryAmfSink {
 public:
  virtual ~TelemetryAmfSink() = default;
  virtual void write(const uint8_t* bytes, size_t count) = 0;
};

/// The write reference tables: strings by content, traits and objects by
/// identity, each with the next index.
class TelemetryWriteRefs {
 public:
  int32_t findString(const char* s) const;
  void addString(const char* s);
  int32_t findTraits(const void* t) const;
  void addTraits(const void* t);
  void reserveTraits() { ++traitsCount_; }
  int32_t findObject(const void* o) const;
  void addObject(const void* o);
  void reserveObject() { ++objectCount_; }
  void clearObjects();
  void clearAll();
  size_t footprint() const;

 private:
  std::unordered_map<std::string, int32_t> strings_;
  std::unordered_map<const void*, int32_t> traits_;
  std::unordered_map<const void*, int32_t> objects_;
  int32_t stringCount_ = 0, traitsCount_ = 0, objectCount_ = 0;
};

/// The buffered stream writer of one session.
class TelemetryAmfWriter {
 public:
  static constexpr uint32_t kMinBuffer = 256;
  static constexpr uint32_t kMaxBuffer = 1048576;

  TelemetryAmfWriter(TelemetryWriteRefs& refs, TelemetryAmfSink* sink, uint32_t bufferSize);
  ~TelemetryAmfWriter();
  TelemetryAmfWriter(const TelemetryAmfWriter&) = delete;
  TelemetryAmfWriter& operator=(const TelemetryAmfWriter&) = delete;

  void writeBool(bool flag);
  void writeInt(int32_t v) { writeInt64(v); }
  void writeUInt(uint32_t v);
  void writeInt64(int64_t v);
  void writeUInt64(uint64_t v);
  void writeDouble(double v);
  /// Null writes the null marker.
  void writeString(const char* s);
  void writeNull();
  void writeU29(uint32_t v);
  void writeStringBody(const char* s);
  /// Null writes the null marker.
  /// `key`: what the object table knows the object by (null: the record,
  /// or an index reserved for a transient one).
  void writeObject(const TelemetryRecord* record, const void* key = nullptr);
  /// Bytes that belong to the caller: only an object index is reserved.
  void writeByteArray(const uint8_t* bytes, uint32_t count);
  void writeUIntVector(const uint32_t* values, uint32_t count, bool fixed);
  void writeDoubleVector(const double* values, uint32_t count, bool fixed);
  /// Any value of the reader's model; undefined is written as null.
  void writeValue(const TelemetryValue& value);

  /// The raw byte path; flushes to the sink when the bytes do not fit.
  void write(const uint8_t* bytes, size_t count);
  /// Clamps to 256..1048576; remembers the size asked for.
  void setBufferSize(uint32_t size);
  uint32_t capacity() const { return static_cast<uint32_t>(buffer_.size()); }
  uint32_t configuredSize() const { return configured_; }
  size_t used() const { return used_; }
  /// Hands the buffered bytes to the sink.
  void flush();
  int32_t depth() const { return depth_; }
  int32_t values() const { return values_; }

  /// Brackets a value its caller writes itself: the end of a top-level one
  /// clears the object table.
  class ValueScope {
   public:
    explicit ValueScope(TelemetryAmfWriter& w) : w_(w) { ++w_.depth_; }
    ~ValueScope();
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;

   private:
    TelemetryAmfWriter& w_;
  };
  /// Inside a ValueScope: the marker, then for a `key` already written in
  /// this top-level value its reference (false: the value is complete);
  /// otherwise enters the key (null: takes an index without one) and
  /// answers true.
  bool writeMarkerAndReference(uint8_t marker, const void* key);

 private:
  using Scope = ValueScope;
  void scalarDone();
  void endValue() { refs_.clearObjects(); }

  TelemetryWriteRefs& refs_;
  TelemetryAmfSink* sink_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  uint32_t configured_;
  int32_t depth_ = 0;
  int32_t values_ = 0;
};

}  // namespace qz::tlm
