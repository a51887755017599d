#pragma once
// The reading half of the telemetry codec and its value model: the
// receiver's requests arrive as AMF3 values on the same stream, whose string
// and traits tables last for the whole connection.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qz::tlm {

class TelemetryShared;
class TelemetryCycleGroup;
struct TelemetryObjectValue;
class TelemetryArray;
class TelemetryVector;
class TelemetryDictionary;
class TelemetryByteArray;
class TelemetryDate;
class TelemetryXml;

namespace detail {
/// True when the reference counts (a member of a cycle group still being
/// read counts none: the group counts only references from outside it).
bool retainShared(TelemetryShared* object);
void releaseShared(TelemetryShared* object, bool counted);
}  // namespace detail

/// A counted reference to a value object.
template <typename T>
class TelemetryRef {
 public:
  TelemetryRef() = default;
  explicit TelemetryRef(T* p) { reset(p); }
  TelemetryRef(const TelemetryRef& o) { reset(o.p_); }
  TelemetryRef(TelemetryRef&& o) noexcept : p_(o.p_), counted_(o.counted_) { o.p_ = nullptr; }
  template <typename U>
  TelemetryRef(const TelemetryRef<U>& o) { reset(o.get()); }  // NOLINT: an upcast
  ~TelemetryRef() { reset(nullptr); }
  TelemetryRef& operator=(const TelemetryRef& o) {
    if (this != &o) reset(o.p_);
    return *this;
  }
  TelemetryRef& operator=(TelemetryRef&& o) noexcept {
    if (this != &o) {
      reset(nullptr);
      p_ = o.p_;
      counted_ = o.counted_;
      o.p_ = nullptr;
    }
    return *this;
  }
  void reset(T* p) {
    T* old = p_;
    const bool oldCounted = counted_;
    p_ = p;
    counted_ = p && detail::retainShared(p);
    if (old) detail::releaseShared(old, oldCounted);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  friend bool operator==(const TelemetryRef& a, const TelemetryRef& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
  bool counted_ = false;
};

/// A value read from the stream; the type is its AMF3 marker (0 undefined,
/// 1 null, 2 false, 3 true, 4 int, 5 double, 6 string, 7 XML document,
/// 8 date, 9 array, 10 object, 11 XML, 12 byte array, 13-16 vectors,
/// 17 dictionary). Composites are value objects shared by every value and
/// reference that names them, so an array or object may hold itself.
struct TelemetryValue {
  uint8_t type = 0;
  int32_t i = 0;
  double d = 0;
  std::string s;                           ///< Strings.
  TelemetryRef<TelemetryObjectValue> object;  ///< Objects (10).
  TelemetryRef<TelemetryShared> composite;    ///< The other composites (7, 8, 9, 11 to 17).

  static TelemetryValue of(TelemetryShared* composite);
  static TelemetryValue of(TelemetryObjectValue* object);
  static TelemetryValue ofInt(int32_t v);
  static TelemetryValue ofString(std::string text);
  /// The value object of either kind (null for plain values).
  TelemetryShared* shared() const;
  TelemetryArray* array() const;
  TelemetryVector* vector() const;
  TelemetryDictionary* dictionary() const;
  TelemetryByteArray* bytes() const;
  TelemetryDate* date() const;
  TelemetryXml* xml() const;
  /// An array's, a vector's elements or a dictionary's keys and values in
  /// turn; empty for anything else.
  std::vector<TelemetryValue> dense() const;
  /// An XML value's text or a byte array's bytes; a string's text.
  std::string text() const;
};

/// The base of every value object: a reference count, or the cycle group
/// that counts for it and the other objects of one cycle.
class TelemetryShared {
 public:
  explicit TelemetryShared(uint8_t marker) : marker_(marker) { live_.fetch_add(1, std::memory_order_relaxed); }
  virtual ~TelemetryShared() { live_.fetch_sub(1, std::memory_order_relaxed); }
  /// Value objects alive in the process (tests watch cycles freed).
  static size_t liveCount() { return live_.load(std::memory_order_relaxed); }
  TelemetryShared(const TelemetryShared&) = delete;
  TelemetryShared& operator=(const TelemetryShared&) = delete;
  uint8_t marker() const { return marker_; }
  TelemetryCycleGroup* cycleGroup() const { return group_; }
  /// Drops every value it holds (a cycle group's members all do before any
  /// is freed).
  virtual void dropHeld() {}

 private:
  friend class TelemetryCycleGroup;
  friend bool detail::retainShared(TelemetryShared*);
  friend void detail::releaseShared(TelemetryShared*, bool);
  static inline std::atomic<size_t> live_{0};
  int32_t count_ = 0;
  TelemetryCycleGroup* group_ = nullptr;
  uint8_t marker_;
};

/// Objects that refer to one another: one count for all of them, their
/// references from outside; freed together when it reaches 0. While its
/// value is still being read the group is pending: references from inside
/// it (taken then) count nothing.
class TelemetryCycleGroup {
 public:
  void join(TelemetryShared* object);
  /// The read is over: from now on every reference counts.
  void activate();
  bool pending() const { return pending_; }
  size_t size() const { return members_.size(); }
  int32_t count() const { return count_; }

 private:
  friend bool detail::retainShared(TelemetryShared*);
  friend void detail::releaseShared(TelemetryShared*, bool);
  void destroy();
  int32_t count_ = 0;
  bool pending_ = true;
  bool dying_ = false;
  std::vector<TelemetryShared*> members_;
};

/// A growable byte store read from its read position and written at its
/// write position.
class TelemetryByteArray final : public TelemetryShared {
 public:
  TelemetryByteArray() : TelemetryShared(12) {}
  void write(const uint8_t* bytes, size_t count) { data_.insert(data_.end(), bytes, bytes + count); }
  /// At most `count` bytes from the read position (a short read is allowed).
  size_t read(uint8_t* out, size_t count);
  size_t available() const { return data_.size() - readPos_; }
  void rewind() { readPos_ = 0; }
  const std::vector<uint8_t>& data() const { return data_; }
  size_t length() const { return data_.size(); }

 private:
  std::vector<uint8_t> data_;
  size_t readPos_ = 0;
};

struct TelemetryReadTraits {
  std::string className;
  std::vector<std::string> members;
  bool dynamic = false;
};

struct TelemetryObjectValue final : public TelemetryShared {
  TelemetryObjectValue() : TelemetryShared(10) {}
  std::shared_ptr<const TelemetryReadTraits> traits;
  std::vector<std::pair<std::string, TelemetryValue>> members;  ///< Sealed, then dynamic.
  const TelemetryValue* member(const std::string& name) const;
  void dropHeld() override { members.clear(); }
};

class TelemetryDate final : public TelemetryShared {
 public:
  explicit TelemetryDate(double ms) : TelemetryShared(8), ms_(ms) {}
  double ms() const { return ms_; }

 private:
  double ms_;
};

class TelemetryXml final : public TelemetryShared {
 public:
  TelemetryXml(std::string text, bool document) : TelemetryShared(document ? 7 : 11), text_(std::move(text)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

/// An array keeps its elements encoded in two value buffers (dense values;
/// key and value pairs), every string and value object in them a reference
/// into the array's own tables: adding is appending bytes, writing out is
/// copying them.
class TelemetryArray final : public TelemetryShared {
 public:
  /// `isArray` false: a single value wrapped as an array.
  explicit TelemetryArray(bool isArray = true) : TelemetryShared(9), isArray_(isArray) {}
  bool isArray() const { return isArray_; }
  void appendDense(const TelemetryValue& value);
  void appendPair(const std::string& key, const TelemetryValue& value);
  uint32_t denseCount() const { return denseCount_; }
  uint32_t pairCount() const { return pairCount_; }
  std::vector<TelemetryValue> dense() const;
  std::vector<std::pair<std::string, TelemetryValue>> pairs() const;
  const TelemetryByteArray& denseBuffer() const { return dense_; }
  void dropHeld() override;

 private:
  void encode(TelemetryByteArray& buffer, const TelemetryValue& value);
  bool decode(const std::vector<uint8_t>& bytes, size_t& pos, TelemetryValue& out) const;

  bool isArray_;
  TelemetryByteArray dense_, pairs_;
  uint32_t denseCount_ = 0, pairCount_ = 0;
  std::vector<std::string> strings_;
  std::map<std::string, uint32_t> stringIndex_;
  std::vector<TelemetryValue> objects_;
  std::map<const TelemetryShared*, uint32_t> objectIndex_;
};

/// Vector.<int> (13), Vector.<uint> (14), Vector.<Number> (15) and
/// Vector.<Object> (16), whose elements are single-value arrays.
class TelemetryVector final : public TelemetryShared {
 public:
  TelemetryVector(uint8_t marker, bool fixed) : TelemetryShared(marker), fixed_(fixed) {}
  bool fixed() const { return fixed_; }
  size_t count() const { return marker() == 16 ? elements_.size() : numbers_.size(); }
  std::vector<TelemetryValue> elements() const;
  const std::string& typeName() const { return typeName_; }
  void setTypeName(std::string name) { typeName_ = std::move(name); }
  /// 13, 14: the 32-bit pattern; 15: the number.
  void appendNumber(double v) { numbers_.push_back(v); }
  void appendElement(const TelemetryValue& v);
  const std::vector<double>& numbers() const { return numbers_; }
  void dropHeld() override { elements_.clear(); }

 private:
  bool fixed_;
  std::string typeName_;
  std::vector<double> numbers_;
  std::vector<TelemetryRef<TelemetryArray>> elements_;
};

class TelemetryDictionary final : public TelemetryShared {
 public:
  explicit TelemetryDictionary(bool weakKeys) : TelemetryShared(17), weakKeys_(weakKeys) {}
  bool weakKeys() const { return weakKeys_; }
  /// An equal key's value replaces the earlier one's, in its place.
  void set(const TelemetryValue& key, const TelemetryValue& value);
  const std::vector<std::pair<TelemetryValue, TelemetryValue>>& entries() const { return entries_; }
  void dropHeld() override {
    entries_.clear();
    index_.clear();
  }

 private:
  bool weakKeys_;
  std::vector<std::pair<TelemetryValue, TelemetryValue>> entries_;
  std::map<std::string, size_t> index_;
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

  explicit TelemetryAmfReader(size_t capacity = 1024) : capacity_(capacity) {}
  ~TelemetryAmfReader();
  TelemetryAmfReader(const TelemetryAmfReader&) = delete;
  TelemetryAmfReader& operator=(const TelemetryAmfReader&) = delete;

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
  bool readComposite(uint8_t marker, TelemetryValue& out, int depth);
  /// A reference to object `index` of the table (a cycle when it is still
  /// being read).
  bool referTo(uint32_t index, uint8_t marker, TelemetryValue& out);
  /// Enters a new value object in the table and the list of those being
  /// read; one made while a cycle is pending joins its group.
  void beginObject(TelemetryShared* object);
  /// It is read; the last one read ends a pending cycle group's read.
  void endObject();
  void endRead();
  void compact();

  std::vector<uint8_t> data_;
  size_t pos_ = 0;
  size_t consumedBase_ = 0;
  size_t capacity_;
  int error_ = 0;
  bool failed_ = false;
  std::vector<std::string> strings_;
  std::vector<std::shared_ptr<const TelemetryReadTraits>> traits_;
  std::vector<TelemetryValue> objects_;      ///< of the current top-level value
  std::vector<TelemetryShared*> building_;   ///< value objects being read, outermost first
  TelemetryCycleGroup* group_ = nullptr;     ///< pending for the current read
};

}  // namespace qz::tlm
