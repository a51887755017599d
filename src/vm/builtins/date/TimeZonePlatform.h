#pragma once
// Named time zones from the system zone database (the compiled zone files
// under /usr/share/zoneinfo): the platform side of the TimeZone class and of
// the Date.localTimeZone override. A PlatformTimeZone is immutable after
// creation and shared between threads; its count is atomic.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace qz {

class PlatformTimeZone {
 public:
  /// The zone named `name` (a path below the zone directory, such as
  /// "Europe/Berlin"), count 1; null for an unknown or unsafe name.
  static PlatformTimeZone* load(const std::string& name);
  /// The process's own zone (TZ, then /etc/localtime), named by its own
  /// name; UTC when neither names a readable zone file.
  static PlatformTimeZone* loadSystem();
  /// The directory the zone files are read from (QZ_ZONEINFO_DIR overrides).
  static std::string zoneDirectory();

  void retain() { count_.fetch_add(1, std::memory_order_relaxed); }
  /// Drops one count; destroys the zone at zero.
  void release();
  int32_t refCount() const { return count_.load(std::memory_order_relaxed); }

  const std::string& name() const { return name_; }
  bool usesDaylightSavings() const { return usesDst_; }
  int32_t rawOffset() const { return rawOffset_; }
  /// The whole UTC offset while daylight saving is in force.
  int32_t daylightSavingsOffset() const { return dstOffset_; }

  /// Milliseconds east of UTC at time value `t` (0 for NaN).
  int32_t offsetAt(double t) const;
  double toLocal(double t) const { return t + offsetAt(t); }
  double toUtc(double t) const { return t - offsetAt(t); }
  /// Whether daylight saving is in force at `seconds` since 1970.
  bool isDaylightSavingAt(int64_t seconds) const;

 private:
  struct LocalType {
    int32_t utcOffset;  ///< seconds east of UTC
    bool isDst;
  };
  // The POSIX TZ rule of the file's footer, for instants after its table.
  struct Rule {
    enum Kind : uint8_t { kJulianNoLeap, kZeroBased, kMonthWeekDay };
    Kind kind = kMonthWeekDay;
    int32_t day = 0, week = 0, month = 0;  ///< day: Julian/zero-based day or week day
    int32_t time = 7200;                   ///< seconds after local midnight
  };
  struct Footer {
    bool present = false;
    int32_t stdOffset = 0;  ///< seconds east
    bool hasDst = false;
    int32_t dstOffset = 0;
    Rule start, end;
  };

  PlatformTimeZone() = default;
  ~PlatformTimeZone() = default;
  bool parseFile(const std::vector<uint8_t>& bytes);
  static bool parseFooter(const std::string& text, Footer* footer);
  LocalType typeAt(int64_t seconds) const;
  LocalType footerTypeAt(int64_t seconds) const;
  void sampleOffsets(int64_t nowSeconds);

  std::atomic<int32_t> count_{1};
  std::string name_;
  bool usesDst_ = false;
  int32_t rawOffset_ = 0;
  int32_t dstOffset_ = 0;
  std::vector<int64_t> transitions_;
  std::vector<uint8_t> transitionTypes_;
  std::vector<LocalType> types_;
  Footer footer_;
};

/// The zone service of one TimeZone class object.
class PlatformTimeZoneService {
 public:
  /// A new service (never fails here; null stands for "not available").
  static PlatformTimeZoneService* create();

  /// Appends the name of every zone file of the zone directory, in
  /// directory order (the caller sorts).
  void knownNames(std::vector<std::string>* names);
  /// The zone of `name`, the system zone for null; null when unknown.
  PlatformTimeZone* createZone(const std::string* name);
};

}  // namespace qz
