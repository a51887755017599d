#pragma once
// The VM's and the memory system's only doorway to the operating system:
// clocks, the tick thread, the system allocator, environment, log output,
// register spilling for conservative scans, random bytes and the integrity
// cookies drawn from the process-wide random pool.

#include <cstddef>
#include <cstdint>

/// Put on functions that read raw stack or heap words (conservative scans):
/// such reads legitimately touch redzones the address sanitizer would flag,
/// and stale words of stack memory other threads once used, which the
/// thread sanitizer would take for races.
#if defined(__SANITIZE_ADDRESS__) || defined(QZ_SANITIZE)
#define QZ_NO_SANITIZE_ADDRESS __attribute__((no_sanitize("address")))
#elif defined(QZ_TSAN)
#define QZ_NO_SANITIZE_ADDRESS __attribute__((no_sanitize("thread")))
#else
#define QZ_NO_SANITIZE_ADDRESS
#endif

namespace qz {

// ---- Clocks ---------------------------------------------------------------

/// Milliseconds since 1970: seconds * 1000 + microseconds / 1000.
int64_t currentTimeMillis();

/// The same instant as a double with the fraction cut off.
double currentTimeMillisDouble();

/// A clock the two functions above read instead of the system's: a
/// headless run's virtual clock, so that dates repeat from run to run.
/// `now` gives milliseconds since 1970 and is called from any thread.
struct WallClockOverride {
  int64_t (*now)(void* context);
  void* context;
};
/// Installs `clock` (owned by the caller, alive until replaced); null puts
/// the system's clock back.
void setWallClockOverride(const WallClockOverride* clock);

/// Offset of the local zone's standard time from UTC at this moment, in
/// milliseconds; daylight saving is not in it (see the next function).
double localTimeOffsetMillis();

/// 3600000 when daylight saving time is in effect at `millis` (since 1970)
/// in the local zone, else 0 (also when the instant cannot be broken down).
double daylightSavingOffsetMillis(double millis);

// ---- Tick thread ----------------------------------------------------------

/// Receives the ticks of a tick thread, on that thread: the owner makes
/// `tick` safe against its other users.
class TickCallback {
 public:
  virtual void tick() = 0;

 protected:
  ~TickCallback() = default;
};

/// Opaque record of a running tick thread.
struct TickThread;

/// Starts a thread that sleeps `intervalMicros` and then calls
/// `callback->tick()`, until stopped. Returns null when no thread could be
/// started (interval not above 0, null callback or no thread available).
[[nodiscard]] TickThread* startTickThread(int32_t intervalMicros, TickCallback* callback);

/// Stops and joins the thread (waits at most one interval plus one tick)
/// and frees the record. Null is ignored. Not callable from the tick itself.
void stopTickThread(TickThread* record);

// ---- System services ------------------------------------------------------

/// Plain malloc and free.
void* systemMalloc(size_t size);
void systemFree(void* p);

/// The environment value of `name`, or null when it is not set.
const char* getEnvironmentValue(const char* name);

/// Receives every log text; installed by the embedding.
using LogOutputHook = void (*)(const char* text);

/// Installs (or with null removes) the process-wide log output hook.
/// Callable at any time; the hook must be callable from any thread.
void setLogOutputHook(LogOutputHook hook);

/// Writes `text` through the hook, else to standard output.
void logOutput(const char* text);

// ---- Stack scanning -------------------------------------------------------

/// Called with the lowest stack address a scan has to cover.
using StackTopFunction = void (*)(void* stackTop, void* arg);

/// Spills the callee-saved registers onto the stack and calls
/// `fn(stackTop, arg)`: every word from `stackTop` up to the thread's stack
/// base then includes what those registers held.
void callWithRegistersOnStack(StackTopFunction fn, void* arg);

/// The calling thread's stack: its lowest address and the address just past
/// its top (read once per thread).
void threadStackRange(uintptr_t* low, uintptr_t* high);

/// Zeroes the dead stack below the caller's frame down to `low` (at most
/// `maxBytes` of it, and never closer than a margin to the thread's stack
/// end). Calls that returned leave their locals there; a later call's frames
/// are laid over them, and a conservative scan takes the words their unused
/// slots still hold for live references.
void clearStackDownTo(uintptr_t low, size_t maxBytes);
/// The same for the `bytes` below the caller's frame.
void clearStackBelow(size_t bytes);

/// Under the leak checker: the collector's pages live in mappings of their
/// own, which the checker does not read, so what only they point at would
/// look leaked. A mapping made for the heap is registered as a root once it
/// exists, and every registration inside [address, address + length) is
/// dropped when that range is unmapped. No-ops in other builds.
void registerLeakRoot(void* address, size_t length);
void unregisterLeakRoots(void* address, size_t length);

// ---- Randomness and integrity cookies ---------------------------------------

/// Reads `length` bytes from "/dev/random"; true only when all were read.
[[nodiscard]] bool readRandomBytes(void* buffer, size_t length);

/// Fills the 4096-byte random pool once per process (later calls do
/// nothing); ends the process when the device cannot be read.
void initRandomPool();

/// The cookie XOR-ed into guarded 32-bit fields. Taken from the random pool,
/// which is filled on first use if `initRandomPool` has not run yet, so the
/// value never changes once read.
uint32_t guardCookie();

/// The cookie XOR-ed into guarded pointer fields (same rules).
uint64_t pointerCookie();

}  // namespace qz
