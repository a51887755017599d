// Named time zones read from the system's compiled zone files.
#include "vm/builtins/date/TimeZonePlatform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qz {

namespace {

constexpr size_t kMaxZoneFileSize = 1u << 20;      // real files are a few KiB
// Four samples at this spacing fall on days 0, 91, 182 and 273, enough to meet both halves of an
// ordinary daylight saving year.
constexpr int64_t kSamplesApartSeconds = 7862400;  // 91 days

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int32_t m, int32_t d) {
  // The year is counted from March, which puts the leap day at its end and keeps the month lengths
  // regular. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact quotient with operands of opposite sign is
  // one too high: -1 / 86400 gives 0, corrected to -1, the last day of 1969.
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The inverse of daysFromCivil, reduced to the year. Day 0 gives era 4, doe 135080, yoe 369 and mp
// 10, which is January, so the March-based year 1969 is raised to 1970.
int64_t yearOfDays(int64_t days) {
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (m <= 2 ? 1 : 0);
}

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
int64_t be64(const uint8_t* p) { return int64_t((uint64_t(be32(p)) << 32) | be32(p + 4)); }

// Zone names are paths below the zone directory; nothing may lead out of it.
bool isSafeZoneName(const std::string& name) {
  // Together with the two dot checks in the loop, this refuses absolute names and path parts that
  // begin with a dot. "Europe/Berlin" passes; "../x" and "a/../b" do not.
  if (name.empty() || name.size() > 255 || name[0] == '/' || name[0] == '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
              c == '-' || c == '+' || c == '.';
    if (!ok) return false;
    if (c == '.' && i > 0 && name[i - 1] == '.') return false;
    if (c == '/' && i + 1 < name.size() && name[i + 1] == '.') return false;
  }
  return true;
}

bool readSmallFile(const std::string& path, std::vector<uint8_t>* out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      size_t(st.st_size) > kMaxZoneFileSize) {
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out->resize(size_t(st.st_size));
  size_t got = std::fread(out->data(), 1, out->size(), f);
  std::fclose(f);
  out->resize(got);
  // A short read shrinks the buffer to what arrived. Fewer than 44 bytes cannot hold the fixed
  // header of a zone file.
  return got >= 44;
}

// [+-]hh[:mm[:ss]] in seconds; `p` advances.
bool parseTzTime(const char*& p, int32_t* out) {
  // The sign covers the whole value, so "-3:30" gives -(3 * 3600 + 30 * 60) = -12600. Up to three
  // digits are taken per part, since rule times may run to several days.
  int32_t sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
  if (*p < '0' || *p > '9') return false;
  int32_t parts[3] = {0, 0, 0};
  for (int32_t k = 0; k < 3; ++k) {
    int32_t v = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 3) v = v * 10 + (*p++ - '0'), ++digits;
    if (digits == 0) return false;
    parts[k] = v;
    if (k < 2 && *p == ':') {
      ++p;
      continue;
    }
    break;
  }
  *out = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
  return true;
}

bool skipTzName(const char*& p) {
  // The quoted form allows digits and signs in a name, as in "<+03>-3". Without the brackets, at
  // least three letters are needed.
  if (*p == '<') {
    while (*p && *p != '>') ++p;
    if (*p != '>') return false;
    ++p;
    return true;
  }
  const char* start = p;
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z')) ++p;
  return p - start >= 3;
}

}  // namespace

// ---- zone -------------------------------------------------------------------------------

std::string PlatformTimeZone::zoneDirectory() {
  const char* dir = std::getenv("QZ_ZONEINFO_DIR");
  return dir && *dir ? std::string(dir) : std::string("/usr/share/zoneinfo");
}

PlatformTimeZone* PlatformTimeZone::load(const std::string& name) {
  if (!isSafeZoneName(name)) return nullptr;
  std::vector<uint8_t> bytes;
  if (!readSmallFile(zoneDirectory() + "/" + name, &bytes)) return nullptr;
  auto* zone = new PlatformTimeZone();
  if (!zone->parseFile(bytes)) {
    delete zone;
    return nullptr;
  }
  zone->name_ = name;
  // Sampling goes through typeAt, so it has to follow a successful parse.
  zone->sampleOffsets(int64_t(std::time(nullptr)));
  return zone;
}

PlatformTimeZone* PlatformTimeZone::loadSystem() {
  std::string name;
  // TZ is taken as a zone file name, with an optional leading colon removed. A POSIX rule that
  // names no file fails in load and falls through to /etc/localtime.
  if (const char* tz = std::getenv("TZ"); tz && *tz) name = tz[0] == ':' ? tz + 1 : tz;
  if (PlatformTimeZone* z = name.empty() ? nullptr : load(name)) return z;
  // /etc/localtime is normally a link into the zone directory.
  char buffer[512];
  ssize_t n = readlink("/etc/localtime", buffer, sizeof buffer - 1);
  if (n > 0) {
    // readlink does not terminate the buffer, so the string is built from the returned length.
    std::string target(buffer, size_t(n));
    size_t at = target.find("zoneinfo/");
    if (at != std::string::npos) {
      // Nine is the length of "zoneinfo/": a link to /usr/share/zoneinfo/Europe/Berlin yields
      // "Europe/Berlin".
      if (PlatformTimeZone* z = load(target.substr(at + 9))) return z;
    }
  }
  if (PlatformTimeZone* z = load("UTC")) return z;
  // With no zone files at hand, a zone with a single zero-offset type and no transitions still
  // answers queries, so loadSystem does not return null.
  auto* utc = new PlatformTimeZone();
  utc->name_ = "UTC";
  utc->types_.push_back({0, false});
  return utc;
}

void PlatformTimeZone::release() {
  // fetch_sub returns the count before the decrement, so 1 marks the last holder. The
  // acquire-release order makes the other holders' earlier accesses complete before the delete.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

bool PlatformTimeZone::parseFile(const std::vector<uint8_t>& bytes) {
  const uint8_t* p = bytes.data();
  const size_t size = bytes.size();
  auto header = [&](size_t at, uint32_t c[6]) {
    if (at + 44 > size || p[at] != 'T' || p[at + 1] != 'Z' || p[at + 2] != 'i' || p[at + 3] != 'f') return false;
    for (int i = 0; i < 6; ++i) c[i] = be32(p + at + 20 + 4 * i);
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    return c[4] >= 1 && c[4] <= 256 && c[3] <= 100000 && c[2] <= 100000 && c[5] <= 100000 && c[0] <= c[4] &&
           c[1] <= c[4];
  };
  uint32_t c[6];
  if (!header(0, c)) return false;
  const uint8_t version = p[4];
  size_t at = 44;
  size_t timeSize = 4;
  if (version >= '2') {
    // Skip the 32-bit block; the 64-bit one follows with its own header.
    size_t v1 = size_t(c[3]) * 5 + size_t(c[4]) * 6 + c[5] + size_t(c[2]) * 8 + c[1] + c[0];
    // The skipped block takes 5 bytes per transition (time and type index), 6 per type and 8 per
    // leap second, plus the name characters and indicator bytes. The second header overwrites the
    // counts in `c`.
    if (at + v1 > size || !header(at + v1, c)) return false;
    at += v1 + 44;
    timeSize = 8;
  }
  const size_t timecnt = c[3], typecnt = c[4], charcnt = c[5], leapcnt = c[2];
  const size_t need = timecnt * (timeSize + 1) + typecnt * 6 + charcnt + leapcnt * (timeSize + 4) + c[1] + c[0];
  // This one check covers the whole block, so the loops below read without further bounds tests.
  if (at + need > size) return false;
  transitions_.resize(timecnt);
  transitionTypes_.resize(timecnt);
  for (size_t i = 0; i < timecnt; ++i) {
    // The detour through int32_t extends the sign of 32-bit times, which are negative before 1970.
    transitions_[i] = timeSize == 8 ? be64(p + at + i * 8) : int64_t(int32_t(be32(p + at + i * 4)));
  }
  at += timecnt * timeSize;
  for (size_t i = 0; i < timecnt; ++i) {
    transitionTypes_[i] = p[at + i];
    // typeAt indexes types_ with these bytes unchecked, so an index out of range rejects the file
    // here.
    if (transitionTypes_[i] >= typecnt) return false;
  }
  at += timecnt;
  types_.resize(typecnt);
  for (size_t i = 0; i < typecnt; ++i) {
    int32_t off = int32_t(be32(p + at + i * 6));
    if (off < -25 * 3600 || off > 26 * 3600) return false;
    types_[i] = {off, p[at + i * 6 + 4] != 0};
  }
  // The position is already past the times and type indexes. The remainder of `need` carries it
  // over the types, names, leap seconds and indicators to the footer.
  at += need - timecnt * (timeSize + 1);
  if (version >= '2' && at < size && p[at] == '\n') {
    size_t end = at + 1;
    while (end < size && p[end] != '\n') ++end;
    if (end < size) {
      std::string text(reinterpret_cast<const char*>(p + at + 1), end - at - 1);
      // An empty or unreadable footer does not reject the file: present stays false and typeAt
      // keeps to the transition table.
      footer_.present = !text.empty() && parseFooter(text, &footer_);
    }
  }
  return true;
}

bool PlatformTimeZone::parseFooter(const std::string& text, Footer* f) {
  const char* p = text.c_str();
  int32_t west = 0;
  if (!skipTzName(p) || !parseTzTime(p, &west)) return false;
  // POSIX offsets count west as positive, the reverse of utcOffset. In "CET-1CEST" the -1 is read
  // as -3600 and stored as 3600 east; with no offset after CEST, daylight time becomes 7200.
  f->stdOffset = -west;
  if (*p == 0) return true;
  if (!skipTzName(p)) return false;
  f->hasDst = true;
  f->dstOffset = f->stdOffset + 3600;
  if (*p != ',' && *p != 0) {
    if (!parseTzTime(p, &west)) return false;
    f->dstOffset = -west;
  }
  auto rule = [&](Rule* r) {
    if (*p != ',') return false;
    ++p;
    if (*p == 'M') {
      ++p;
      r->kind = Rule::kMonthWeekDay;
      char* e = nullptr;
      r->month = int32_t(std::strtol(p, &e, 10));
      if (*e != '.') return false;
      r->week = int32_t(std::strtol(e + 1, &e, 10));
      if (*e != '.') return false;
      r->day = int32_t(std::strtol(e + 1, &e, 10));
      p = e;
      // Week 5 stands for the last such weekday of the month, and day 0 is Sunday.
      if (r->month < 1 || r->month > 12 || r->week < 1 || r->week > 5 || r->day < 0 || r->day > 6) return false;
    } else {
      r->kind = Rule::kZeroBased;
      if (*p == 'J') r->kind = Rule::kJulianNoLeap, ++p;
      if (*p < '0' || *p > '9') return false;
      char* e = nullptr;
      r->day = int32_t(std::strtol(p, &e, 10));
      p = e;
      if (r->day < 0 || r->day > 365) return false;
    }
    r->time = 7200;
    if (*p == '/') {
      ++p;
      // The time reuses the offset parser, so it may be negative or exceed 24 hours and move the
      // change to another day.
      if (!parseTzTime(p, &r->time)) return false;
    }
    return true;
  };
  if (*p == 0) {
    // No rule: the customary M3.2.0,M11.1.0.
    f->start = {Rule::kMonthWeekDay, 0, 2, 3, 7200};
    // The values follow Rule's field order of kind, day, week, month and time: Sunday of week 1 in
    // month 11, at 02:00.
    f->end = {Rule::kMonthWeekDay, 0, 1, 11, 7200};
    return true;
  }
  return rule(&f->start) && rule(&f->end) && *p == 0;
}

PlatformTimeZone::LocalType PlatformTimeZone::footerTypeAt(int64_t seconds) const {
  const Footer& f = footer_;
  if (!f.hasDst) return {f.stdOffset, false};
  // The rule's local date in year `y`, in days since 1970.
  auto ruleDay = [](const Rule& r, int64_t y) -> int64_t {
    switch (r.kind) {
      case Rule::kJulianNoLeap: {
        int64_t d = r.day - 1;  // 1..365, 29 February never counted
        // Zero-based day 59 is 1 March in a common year but 29 February in a leap year. J60
        // therefore moves from 59 to 60 and stays on 1 March.
        if (isLeap(y) && d >= 59) ++d;
        return daysFromCivil(y, 1, 1) + d;
      }
      case Rule::kZeroBased:
        return daysFromCivil(y, 1, 1) + r.day;
      case Rule::kMonthWeekDay:
      default: {
        const int64_t first = daysFromCivil(y, r.month, 1);
        // 1970-01-01 was a Thursday, weekday 4. The second modulo keeps the result in 0..6 for
        // days before 1970.
        const int64_t firstWeekDay = ((first + 4) % 7 + 7) % 7;
        // For M3.5.0 in 2023, 1 March is a Wednesday, so the first Sunday is 4 days on and week 5
        // lands 32 days on, in April. The loop below steps back one week to 26 March.
        int64_t d = first + ((r.day - firstWeekDay) % 7 + 7) % 7 + 7 * (r.week - 1);
        const int64_t nextMonth = r.month == 12 ? daysFromCivil(y + 1, 1, 1) : daysFromCivil(y, r.month + 1, 1);
        while (d >= nextMonth) d -= 7;
        return d;
      }
    }
  };
  const int64_t y = yearOfDays(floorDiv(seconds + f.stdOffset, 86400));
  // Start is given in standard time, end in daylight time.
  const int64_t start = ruleDay(f.start, y) * 86400 + f.start.time - f.stdOffset;
  // For a zone at +1 hour with daylight time at +2, a start at 02:00 and an end at 03:00 both fall
  // at 01:00 UTC.
  const int64_t end = ruleDay(f.end, y) * 86400 + f.end.time - f.dstOffset;
  // Where the start lies later in the year than the end, as in the southern hemisphere, daylight
  // saving spans New Year and is found as the complement of the standard period. The start instant
  // is included, the end instant is not.
  bool dst = start < end ? (seconds >= start && seconds < end) : !(seconds >= end && seconds < start);
  return dst ? LocalType{f.dstOffset, true} : LocalType{f.stdOffset, false};
}

PlatformTimeZone::LocalType PlatformTimeZone::typeAt(int64_t seconds) const {
  if (types_.empty()) return {0, false};
  if (transitions_.empty() || seconds < transitions_.front()) {
    if (transitions_.empty() && footer_.present) return footerTypeAt(seconds);
    return types_[0];
  }
  // From the last transition on, the footer rule decides, which carries daylight saving past the
  // end of the table.
  if (seconds >= transitions_.back() && footer_.present) return footerTypeAt(seconds);
  auto it = std::upper_bound(transitions_.begin(), transitions_.end(), seconds);
  // upper_bound finds the first transition after `seconds`, so the one before it is in force, and
  // a transition instant already has the new type. Earlier times returned above, so the index
  // cannot drop below 0.
  return types_[transitionTypes_[size_t(it - transitions_.begin()) - 1]];
}

int32_t PlatformTimeZone::offsetAt(double t) const {
  // Written as a negated comparison so that NaN takes this exit too; the bound also keeps the cast
  // to int64_t in range.
  if (!(std::fabs(t) < 9e18)) return 0;
  // Flooring puts -1 ms into second -1, where truncation would give second 0.
  const int64_t seconds = int64_t(std::floor(t / 1000.0));
  return typeAt(seconds).utcOffset * 1000;
}

bool PlatformTimeZone::isDaylightSavingAt(int64_t seconds) const { return typeAt(seconds).isDst; }

void PlatformTimeZone::sampleOffsets(int64_t nowSeconds) {
  for (int32_t i = 0; i < 4; ++i) {
    LocalType type = typeAt(nowSeconds + i * kSamplesApartSeconds);
    if (type.isDst) {
      // The flag reflects the sampled months from load time on, so a zone that has given up
      // daylight saving reports false despite old transitions.
      usesDst_ = true;
      dstOffset_ = type.utcOffset * 1000;
    } else {
      rawOffset_ = type.utcOffset * 1000;
    }
  }
}

// ---- service ---------------------------------------------------------------------------

PlatformTimeZoneService* PlatformTimeZoneService::create() { return new PlatformTimeZoneService(); }

void PlatformTimeZoneService::knownNames(std::vector<std::string>* names) {
  const std::string root = PlatformTimeZone::zoneDirectory();
  // Breadth-first over the directory; the copies with leap seconds ("right")
  // and the POSIX-named duplicates are not zones of their own.
  std::vector<std::string> pending{""};
  for (size_t k = 0; k < pending.size() && k < 4096; ++k) {
    // A copy, because push_back below may reallocate `pending` and would leave a reference
    // dangling. The limit of 4096 directories ends the walk even if links form a cycle.
    const std::string rel = pending[k];
    DIR* dir = opendir((root + "/" + rel).c_str());
    if (!dir) continue;
    while (dirent* e = readdir(dir)) {
      std::string entry = e->d_name;
      // Skipping dot entries also leaves out "." and "..", which would otherwise be queued as
      // directories.
      if (entry.empty() || entry[0] == '.') continue;
      std::string path = rel.empty() ? entry : rel + "/" + entry;
      if (rel.empty() && (entry == "posix" || entry == "right" || entry == "posixrules" || entry == "localtime" ||
                          entry == "Factory")) {
        continue;
      }
      struct stat st {};
      if (stat((root + "/" + path).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
        continue;
      }
      if (!S_ISREG(st.st_mode) || st.st_size < 44) continue;
      FILE* f = std::fopen((root + "/" + path).c_str(), "rb");
      if (!f) continue;
      char magic[4] = {};
      size_t got = std::fread(magic, 1, 4, f);
      std::fclose(f);
      // The directory also holds plain tables and lists; the magic bytes keep those out of the
      // names.
      if (got == 4 && magic[0] == 'T' && magic[1] == 'Z' && magic[2] == 'i' && magic[3] == 'f') names->push_back(path);
    }
    closedir(dir);
  }
}

// The caller receives one count of the zone and must release it or hand it on, as getTimeZone does
// through adoptZone.
PlatformTimeZone* PlatformTimeZoneService::createZone(const std::string* name) {
  return name ? PlatformTimeZone::load(*name) : PlatformTimeZone::loadSystem();
}

}  // namespace qz
