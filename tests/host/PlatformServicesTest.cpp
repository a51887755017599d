#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include "host/ios/PlatformServices.h"

namespace qz::host {
namespace {

TEST(PlatformServicesTest, ThePlayerClockWrapsBelowTwoToThe31Ms) {
  const uint64_t base = 5'000'000;
  EXPECT_EQ(monotonicMillisAt(base, base), 0);
  EXPECT_EQ(monotonicMillisAt(base - 1, base), 0);
  EXPECT_EQ(monotonicMillisAt(base + 1'499, base), 1);
  EXPECT_EQ(monotonicMillisAt(base + 1'500, base), 2);
  const uint64_t limitMicros = (uint64_t(1) << 31) * 1000;
  int32_t before = monotonicMillisAt(base + limitMicros - 1000, base);
  int32_t after = monotonicMillisAt(base + limitMicros + 1000, base);
  int32_t later = monotonicMillisAt(base + 3 * limitMicros, base);
  EXPECT_EQ(before, INT32_MAX);
  EXPECT_EQ(after, 1) << "24.8 days after the base the clock goes on from 0";
  EXPECT_EQ(later, 0);
  int64_t a = monotonicMillis64(), b = monotonicMillis64();
  EXPECT_LE(a, b);
}

// Runs `body` with TZ set to `zone`, then puts the old zone back.
template <typename F>
void inZone(const char* zone, F body) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  body();
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

double utc(int y, int mon, int d) {
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  return double(timegm(&t)) * 1000.0;
}

TEST(PlatformServicesTest, DaylightSavingIsWhatEachZoneAdds) {
  struct Case {
    const char* zone;
    double instant;
    double dst;
    double standard;
  };
  const Case cases[] = {
      {"Europe/Berlin", utc(2024, 7, 1), 3'600'000, 3'600'000},
      {"Europe/Berlin", utc(2024, 1, 15), 0, 3'600'000},
      {"Australia/Lord_Howe", utc(2024, 1, 15), 1'800'000, 37'800'000},  // half an hour
      {"Australia/Lord_Howe", utc(2024, 7, 1), 0, 37'800'000},
      {"Antarctica/Troll", utc(2024, 7, 1), 7'200'000, 0},  // two hours
      {"America/New_York", utc(2024, 7, 1), 3'600'000, -18'000'000},
      {"Asia/Tokyo", utc(2024, 7, 1), 0, 32'400'000},
      {"UTC", utc(2024, 7, 1), 0, 0},
  };
  for (const Case& c : cases) {
    inZone(c.zone, [&] {
      EXPECT_EQ(daylightSavingMillis(c.instant), c.dst) << c.zone;
      EXPECT_EQ(timeZoneOffsetMillis(c.instant), c.standard) << c.zone;
    });
  }
}

TEST(PlatformServicesTest, FourCharCodesStopAtTheFirstZeroByte) {
  EXPECT_EQ(fourCharCodeString(0x54455854), "TEXT");
  EXPECT_EQ(fourCharCodeString(0), "");
  EXPECT_EQ(fourCharCodeString(0x41420043), "AB");
}

// A path is on a mounted volume when it begins with an entry's name,
// ignoring ASCII case; hidden entries do not count; no folder, no volume.
TEST(PlatformServicesTest, PathsOnMountedVolumesBeginWithAVolumesName) {
  char folder[] = "/tmp/qz-volumes-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string volumes = std::string(folder) + "/";
  for (const char* name : {"Backup Disk", ".hidden"}) ASSERT_EQ(mkdir((volumes + name).c_str(), 0700), 0) << name;
  struct Row {
    const char* path;
    bool on;
  } rows[] = {{"Backup Disk/photos", true}, {"backup disk", true}, {"Backup", false},
              {".hidden/x", false},         {"Other/x", false},    {"", false}};
  for (const Row& r : rows) EXPECT_EQ(isPathOnMountedVolume(r.path, volumes), r.on) << r.path;
  EXPECT_FALSE(isPathOnMountedVolume("Backup Disk/photos", volumes + "missing/"));
  EXPECT_FALSE(isPathOnMountedVolume("anything")) << "this system mounts no /Volumes/";
  for (const char* name : {"Backup Disk", ".hidden"}) rmdir((volumes + name).c_str());
  rmdir(folder);
}

TEST(PlatformServicesTest, RandomBytesFillTheWholeBuffer) {
  uint8_t a[64] = {}, b[64] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a));
  ASSERT_TRUE(randomBytes(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  int zeros = 0;
  for (uint8_t v : a) zeros += v == 0;
  EXPECT_LT(zeros, 16) << "the tail was left unfilled";
  EXPECT_TRUE(randomBytes(nullptr, 0));
}

struct StackProbe {
  uintptr_t low = 0, high = 0, local = 0;
  bool ok = false;
};

void* probe(void* arg) {
  auto* p = static_cast<StackProbe*>(arg);
  volatile int here = 0;
  p->local = reinterpret_cast<uintptr_t>(&here);
  p->ok = threadStackBounds(p->low, p->high);
  return nullptr;
}

TEST(PlatformServicesTest, AWorkerThreadsStackBoundsAreItsOwn) {
  // A small worker stack: a bound taken from the process's stack limit
  // would lie megabytes below it, where the stack guard never fires.
  constexpr size_t kSize = 256 * 1024;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSize);
  StackProbe p;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, &attr, probe, &p), 0);
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  ASSERT_TRUE(p.ok);
  EXPECT_GT(p.local, p.low);
  EXPECT_LT(p.local, p.high);
  EXPECT_GE(p.high - p.low, kSize);
  EXPECT_LT(p.high - p.low, 2 * kSize);
  StackProbe mine;
  probe(&mine);
  ASSERT_TRUE(mine.ok);
  EXPECT_TRUE(mine.local > mine.low && mine.local < mine.high);
  EXPECT_TRUE(p.high <= mine.low || p.low >= mine.high) << "two threads answered overlapping stacks";
}

}  // namespace
}  // namespace qz::host
