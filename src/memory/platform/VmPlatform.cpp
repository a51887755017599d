#include "memory/platform/VmPlatform.h"

#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace qz {

// ---- Clocks ---------------------------------------------------------------

namespace {
std::atomic<const WallClockOverride*> gWallClock{nullptr};
}  // namespace

void setWallClockOverride(const WallClockOverride* clock) { gWallClock.store(clock); }

int64_t currentTimeMillis() {
  if (const WallClockOverride* clock = gWallClock.load()) return clock->now(clock->context);
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

double currentTimeMillisDouble() {
  if (const WallClockOverride* clock = gWallClock.load()) return double(clock->now(clock->context));
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return std::floor((double(tv.tv_usec) / 1e6 + double(tv.tv_sec)) * 1000.0);
}

double localTimeOffsetMillis() {
  time_t now = time(nullptr);
  tm local{};
  tm utc{};
  if (!localtime_r(&now, &local) || !gmtime_r(&now, &utc)) return 0;
  // Reading the UTC fields back as local time (with the flag gmtime_r left,
  // daylight saving off) leaves the zone's standard offset.
  time_t localBack = mktime(&local);
  time_t utcBack = mktime(&utc);
  return double(localBack - utcBack) * 1000.0;
}

double daylightSavingOffsetMillis(double millis) {
  double seconds = millis / 1000.0;
  // NaN or an instant outside time_t cannot be broken down.
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) return 0;
  time_t t = time_t(seconds);
  tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_isdst > 0 ? 3600000.0 : 0.0;
}

// ---- Tick thread ----------------------------------------------------------

struct TickThread {
  std::atomic<int32_t> intervalMicros;  ///< 0 asks the thread to end.
  TickCallback* callback;               ///< Not owned.
  pthread_t thread;
};

namespace {

void sleepMicros(int32_t micros) {
  // Split so that intervals of a second or more stay valid for nanosleep.
  timespec req{micros / 1000000, long(micros % 1000000) * 1000};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

void* tickThreadBody(void* arg) {
  auto* record = static_cast<TickThread*>(arg);
  int32_t interval = record->intervalMicros.load(std::memory_order_acquire);
  while (interval != 0) {
    sleepMicros(interval);
    if (record->intervalMicros.load(std::memory_order_acquire) == 0) break;
    record->callback->tick();
    interval = record->intervalMicros.load(std::memory_order_acquire);
  }
  return nullptr;
}

}  // namespace

TickThread* startTickThread(int32_t intervalMicros, TickCallback* callback) {
  if (intervalMicros <= 0 || !callback) return nullptr;
  auto* record = static_cast<TickThread*>(systemMalloc(sizeof(TickThread)));
  if (!record) return nullptr;
  new (record) TickThread{{intervalMicros}, callback, {}};
  if (pthread_create(&record->thread, nullptr, tickThreadBody, record) != 0) {
    record->~TickThread();
    systemFree(record);
    return nullptr;
  }
  return record;
}

void stopTickThread(TickThread* record) {
  if (!record) return;
  record->intervalMicros.store(0, std::memory_order_release);
  pthread_join(record->thread, nullptr);
  record->~TickThread();
  systemFree(record);
}

// ---- System services ------------------------------------------------------

void* systemMalloc(size_t size) { return std::malloc(size); }

void systemFree(void* p) { std::free(p); }

const char* getEnvironmentValue(const char* name) { return name ? std::getenv(name) : nullptr; }

namespace {
std::atomic<LogOutputHook> gLogOutputHook{nullptr};
}

void setLogOutputHook(LogOutputHook hook) { gLogOutputHook.store(hook, std::memory_order_release); }

void logOutput(const char* text) {
  if (!text) return;
  if (LogOutputHook hook = gLogOutputHook.load(std::memory_order_acquire)) {
    hook(text);
    return;
  }
  std::printf("%s", text);
}

// ---- Stack scanning -------------------------------------------------------

namespace {

// A frame of its own below the caller's, so that the stack top handed on
// lies below the registers the caller spilled.
__attribute__((noinline)) void invokeWithStackTop(StackTopFunction fn, void* arg) {
  volatile uintptr_t marker = 0;
  fn(const_cast<uintptr_t*>(&marker), arg);
  // Keeps the call above from becoming a tail call that would pop this frame.
  __asm__ volatile("" ::: "memory");
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(QZ_SANITIZE)
}  // namespace qz
#include <sanitizer/lsan_interface.h>
namespace qz {

namespace {
/// The registered mappings by start: the checker wants each unregistered
/// exactly as it was registered, while the heap unmaps a region at once.
std::mutex gLeakRootLock;
std::map<uintptr_t, size_t>& leakRoots() {
  static auto* roots = new std::map<uintptr_t, size_t>();
  return *roots;
}
}  // namespace

void registerLeakRoot(void* address, size_t length) {
  if (!address || length == 0) return;
  std::lock_guard<std::mutex> guard(gLeakRootLock);
  if (!leakRoots().emplace(reinterpret_cast<uintptr_t>(address), length).second) return;
  __lsan_register_root_region(address, length);
}

void unregisterLeakRoots(void* address, size_t length) {
  std::lock_guard<std::mutex> guard(gLeakRootLock);
  auto& roots = leakRoots();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
  for (auto it = roots.lower_bound(begin); it != roots.end() && it->first < begin + length;) {
    __lsan_unregister_root_region(reinterpret_cast<void*>(it->first), it->second);
    it = roots.erase(it);
  }
}
#else
void registerLeakRoot(void*, size_t) {}
void unregisterLeakRoots(void*, size_t) {}
#endif

__attribute__((noinline)) void callWithRegistersOnStack(StackTopFunction fn, void* arg) {
  // Forces every callee-saved register into this frame (a jmp_buf would not
  // do: glibc mangles some of the registers it stores).
  __builtin_unwind_init();
  invokeWithStackTop(fn, arg);
  __asm__ volatile("" ::: "memory");
}

void threadStackRange(uintptr_t* low, uintptr_t* high) {
  struct Range {
    uintptr_t low = 0, high = 0;
  };
  static thread_local Range range;
  if (!range.high) {
    pthread_attr_t attr;
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstack(&attr, &addr, &size);
      pthread_attr_destroy(&attr);
    }
    range.low = reinterpret_cast<uintptr_t>(addr);
    range.high = range.low + size;
  }
  *low = range.low;
  *high = range.high;
}

namespace {

// The lowest address of the calling thread's stack.
uintptr_t threadStackEnd() {
  uintptr_t low = 0, high = 0;
  threadStackRange(&low, &high);
  return low;
}

// Room left untouched at the thread's stack end: the guard page and what a
// signal handler may need.
constexpr uintptr_t kStackEndMargin = 64 * 1024;

// Takes the range as a frame of its own (a signal arriving meanwhile lands
// below it, not in it) and zeroes it with plain stores, not through memset,
// which the address checker intercepts to check the dead range. Not
// instrumented: the checker would give the array guard zones it leaves
// unwritten.
[[gnu::noinline]] QZ_NO_SANITIZE_ADDRESS void zeroFrame(size_t bytes) {
  void* frame = __builtin_alloca(bytes);
  size_t words = bytes / sizeof(uintptr_t);
#if defined(__x86_64__)
  // A string store: several times faster than a loop of volatile stores.
  __asm__ volatile("rep stosq" : "+D"(frame), "+c"(words) : "a"(uintptr_t{0}) : "memory");
#else
  auto* w = static_cast<volatile uintptr_t*>(frame);
  for (size_t i = 0; i < words; ++i) w[i] = 0;
  __asm__ volatile("" ::: "memory");
#endif
}

}  // namespace

[[gnu::noinline]] void clearStackDownTo(uintptr_t low, size_t maxBytes) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t end = threadStackEnd();
  if (end && low < end + kStackEndMargin) low = end + kStackEndMargin;
  // The frames of this call and of the one that zeroes lie between.
  constexpr uintptr_t kOwnFrames = 256;
  if (low + kOwnFrames >= here) return;
  size_t bytes = std::min<size_t>(here - kOwnFrames - low, maxBytes) & ~size_t{15};
  if (bytes) zeroFrame(bytes);
}

void clearStackBelow(size_t bytes) {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  clearStackDownTo(here > bytes ? here - bytes : 0, bytes);
}

// ---- Randomness and integrity cookies ---------------------------------------

bool readRandomBytes(void* buffer, size_t length) {
  if (length == 0) return true;
  if (!buffer) return false;
  FILE* f = std::fopen("/dev/random", "r");
  if (!f) return false;
  size_t got = std::fread(buffer, 1, length, f);
  std::fclose(f);
  return got == length;
}

namespace {

constexpr size_t kRandomPoolBytes = 4096;
constexpr size_t kGuardCookieOffset = 0;
constexpr size_t kPointerCookieOffset = 64;

alignas(8) unsigned char gRandomPool[kRandomPoolBytes];
uint32_t gGuardCookie = 0;    ///< Written once inside the once-flag.
uint64_t gPointerCookie = 0;  ///< Copied out of the pool once.
std::once_flag gRandomPoolOnce;
// Set once the pool is filled. The cookies are read at every guarded access (a bitmap's rows, a list's length),
// and std::call_once sets thread-local state and enters pthread_once at every call, even when the flag is done.
std::atomic<bool> gRandomPoolFilled{false};

void fillRandomPool() {
  if (!readRandomBytes(gRandomPool, kRandomPoolBytes)) {
    // No integrity cookies, no runtime.
    std::abort();
  }
  std::memcpy(&gGuardCookie, gRandomPool + kGuardCookieOffset, sizeof gGuardCookie);
  std::memcpy(&gPointerCookie, gRandomPool + kPointerCookieOffset, sizeof gPointerCookie);
}

void ensureRandomPool() {
  if (gRandomPoolFilled.load(std::memory_order_acquire)) return;
  std::call_once(gRandomPoolOnce, fillRandomPool);
  gRandomPoolFilled.store(true, std::memory_order_release);
}

}  // namespace

void initRandomPool() { ensureRandomPool(); }

uint32_t guardCookie() {
  ensureRandomPool();
  return gGuardCookie;
}

uint64_t pointerCookie() {
  ensureRandomPool();
  return gPointerCookie;
}

}  // namespace qz
