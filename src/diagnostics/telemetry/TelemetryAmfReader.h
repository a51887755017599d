#pragma once
// The reading half of the telemetry codec and its value model: the
// receiver's requests arrive as AMF3 values on the same stream, whose string
// and traits tables last for the whole connection.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qz::tlm {

struct TelemetryObjectValue;

/// A value read from the stream; the type is its AMF3 marker (0 undefined,
/// 1 null, 2 false, 3 true, 4 int, 5 double, 6 string, 7 XML document,
/// 8 date, 9 array, 10 object, 11 XML, 12 byte array, 13-16 vectors,
/// 17 dictionary).
struct TelemetryValue {
  uint8_t type = 0;
  int32_t i = 0;
  double d = 0;
  std::string s;                                  ///< Strings, XML, byte arrays (bytes).
  std::vector<TelemetryValue> dense;              ///< Arrays, vectors (elements).
  std::vector<std::string> keys;                  ///< An array's associative keys ...
  std::vector<TelemetryValue> keyed;              ///< ... and their values.
  std::shared_ptr<TelemetryObjectValue> object;   ///< Objects (shared by references).
  /// An object referred to from inside itself (a cycle): held weakly, the
  /// value it lies in holds it; `object` is then null.
  std::weak_ptr<TelemetryObjectValue> cycle;
  /// The object, held or by its cycle (null when gone or none).
  std::shared_ptr<TelemetryObjectValue> objectRef() const { return object ? object : cycle.lock(); }
};

struct TelemetryReadTraits {
  std::string className;
  std::vector<std::string> members;
  bool dynamic = false;
};

struct TelemetryObjectValue {
  std::shared_ptr<const TelemetryReadTraits> traits;
  std::vector<std::pair<std::string, TelemetryValue>> members;  ///< Sealed, then dynamic.
  const TelemetryValue* member(const std::string& name) const;
};

/// A ".request" record: {method, params, id}.
class TelemetryRequest {
 public:
  /// Null when the value is not a ".request" object.
  static std::unique_ptr<TelemetryRequest> from(const TelemetryValue& value);
  const std::string* method() const { return hasMethod_ ? &method_ : nullptr; }
  /// A parameter that was not an array is one parameter.
  const std::vector<TelemetryValue>* params() const { return hasParams_ ? &params_ : nullptr; }
  bool hasId() const { return hasId_; }
  int32_t id() const { return id_; }

 private:
  std::string method_;
  bool hasMethod_ = false;
  std::vector<TelemetryValue> params_;
  bool hasParams_ = false;
  int32_t id_ = -1;
  bool hasId_ = false;
};

/// Reads whole top-level values from bytes that arrive in pieces. Error 1:
/// bad format, 2: not enough data (the ordinary case of a partial value),
/// 3: no instance could be made.
class TelemetryAmfReader {
 public:
  static constexpr size_t kMaxBuffer = 1048576;
  static constexpr int kMaxDepth = 64;
  /// Values the references of one top-level value may copy: a chain of
  /// arrays that each refer twice to the one before would otherwise double
  /// with every link. (Values read from bytes are bounded by the buffer.)
  static constexpr uint64_t kMaxCopiedValues = uint64_t(1) << 12;

  explicit TelemetryAmfReader(size_t capacity = 1024) : capacity_(capacity) {}

  /// Appends received bytes; `drain` runs when they do not fit. False (and
  /// failed) when no room is left even then.
  template <typename Drain>
  bool append(const uint8_t* bytes, size_t count, Drain&& drain) {
    if (failed_) return false;
    if (pending() + count > capacity_) {
      drain();
      compact();
      while (!failed_ && pending() + count > capacity_ && capacity_ < kMaxBuffer) capacity_ *= 2;
      if (pending() + count > capacity_) failed_ = true;
    }
    if (failed_) return false;
    data_.insert(data_.end(), bytes, bytes + count);
    return true;
  }
  bool append(const uint8_t* bytes, size_t count) {
    return append(bytes, count, [] {});
  }

  /// The next complete top-level value. False when none is complete (the
  /// bytes wait for more) or the reader failed.
  bool readTopLevel(TelemetryValue& out);
  bool failed() const { return failed_; }
  int error() const { return error_; }
  size_t pending() const { return data_.size() - pos_; }
  size_t capacity() const { return capacity_; }
  /// Byte offset of the reading position since the start (for tests).
  size_t consumed() const { return consumedBase_ + pos_; }
  size_t footprint() const;

  // Operations on the current position (used by readTopLevel and tests).
  bool readU29(uint32_t& v);
  bool readValue(TelemetryValue& out, int depth = 0);

 private:
  bool fail(int code) {
    if (!error_) error_ = code;
    return false;
  }
  bool readByte(uint8_t& b);
  bool readStringBody(std::string& out);
  bool readObject(TelemetryValue& out, int depth);
  void compact();

  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  size_t consumedBase_ = 0;
  size_t capacity_;
  int error_ = 0;
  bool failed_ = false;
  std::vector<std::string> strings_;
  std::vector<std::shared_ptr<const TelemetryReadTraits>> traits_;
  std::vector<TelemetryValue> objects_;
  std::vector<uint64_t> objectValues_;  ///< how many values each entry of objects_ holds
  uint64_t values_ = 0;                 ///< values of the top-level value so far
  uint64_t copied_ = 0;                 ///< of which references copied
};

}  // namespace qz::tlm
