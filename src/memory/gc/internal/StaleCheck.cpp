// The stale-object check of the QZ_GC_STALE_CHECK build (StaleCheck.h): allocation records, the fill and the trap
// of freed items, their list links, and the reports.
#include "memory/gc/internal/StaleCheck.h"

#if defined(QZ_GC_STALE_CHECK)

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "memory/gc/internal/GCInternals.h"
#include "memory/platform/VmPlatform.h"

#if defined(QZ_SANITIZE)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace qz {

namespace {

constexpr size_t kFrames = 12;
constexpr unsigned char kFillByte = 0xDB;

struct Record {
  uint64_t serial = 0;
  uint32_t size = 0;
  bool freed = false;
  uint8_t frames = 0;
  void* pc[kFrames] = {};
};

// One table for the process: objects of every collector, made on any thread.
struct Tables {
  std::mutex lock;
  std::map<uintptr_t, Record> records;
  std::unordered_map<const void*, void*> links;
  std::atomic<uint64_t> serial{0};
};
Tables& tables() {
  static Tables* t = new Tables;  // never destroyed: collectors end in static destructors too
  return *t;
}

// The first word of a freed item: a call through any slot of this table runs the trap with the item as `this`.
void staleCallTrap(void* self);
void* gTrapTable[2 + 1024];
struct TrapTableInit {
  TrapTableInit() {
    for (size_t i = 2; i < sizeof gTrapTable / sizeof gTrapTable[0]; ++i)
      gTrapTable[i] = reinterpret_cast<void*>(&staleCallTrap);
  }
} gTrapTableInit;

// The return addresses of the calling frames, by the frame pointers (the build keeps them).
[[gnu::noinline]] QZ_NO_SANITIZE_ADDRESS uint8_t captureFrames(void** out) {
  auto* fp = static_cast<void**>(__builtin_frame_address(0));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(fp), hi = gcThreadStackTop();
  uint8_t n = 0;
  int skip = 1;  // the record's own call
  while (n < kFrames) {
    const uintptr_t f = reinterpret_cast<uintptr_t>(fp);
    if (f < lo || f + 16 > hi || (f & 7)) break;
    void* ret = fp[1];
    if (!ret) break;
    if (skip > 0) --skip;
    else out[n++] = ret;
    auto* next = static_cast<void**>(fp[0]);
    if (reinterpret_cast<uintptr_t>(next) <= f) break;
    fp = next;
  }
  return n;
}

void printFrame(FILE* out, int i, void* pc) {
  // A return address names the instruction after the call.
  void* at = static_cast<char*>(pc) - 1;
#if defined(QZ_SANITIZE)
  char text[512];
  __sanitizer_symbolize_pc(at, "%p in %f %s:%l", text, sizeof text);
  std::fprintf(out, "    #%d %s\n", i, text);
#else
  Dl_info info;
  if (dladdr(at, &info) && info.dli_fname) {
    std::fprintf(out, "    #%d %p %s+%#lx%s%s\n", i, pc, info.dli_fname,
                 static_cast<unsigned long>(static_cast<char*>(at) - static_cast<char*>(info.dli_fbase)),
                 info.dli_sname ? " " : "", info.dli_sname ? info.dli_sname : "");
  } else {
    std::fprintf(out, "    #%d %p\n", i, pc);
  }
#endif
}

// The record of the object that holds `addr`, or null. Called with the lock held.
const Record* recordHolding(uintptr_t addr, uintptr_t* start) {
  auto& r = tables().records;
  auto it = r.upper_bound(addr);
  if (it == r.begin()) return nullptr;
  --it;
  if (addr >= it->first + it->second.size) return nullptr;
  *start = it->first;
  return &it->second;
}

// Prints what is known of the object holding `addr`; true when it is a freed one.
bool report(const char* what, uintptr_t addr) {
  Tables& t = tables();
  std::unique_lock<std::mutex> hold(t.lock, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  uintptr_t start = 0;
  const Record* r = recordHolding(addr, &start);
  if (!r || !r->freed) return false;
  std::fprintf(stderr,
               "stale collected object: %s %#lx, in the freed object at %#lx (%u bytes), allocation #%llu, "
               "made at:\n",
               what, static_cast<unsigned long>(addr), static_cast<unsigned long>(start), r->size,
               static_cast<unsigned long long>(r->serial));
  for (int i = 0; i < r->frames; ++i) printFrame(stderr, i, r->pc[i]);
#if !defined(QZ_SANITIZE)
  std::fprintf(stderr, "    (addr2line -Cfie FILE OFFSET... names them)\n");
#endif
  std::fflush(stderr);
  return true;
}

}  // namespace

bool gcStaleReport(const char* what, uintptr_t addr) { return report(what, addr); }

namespace {

void staleCallTrap(void* self) {
  if (!report("a call on", reinterpret_cast<uintptr_t>(self)))
    std::fprintf(stderr, "stale collected object: a call on the freed object at %p\n", self);
  std::fflush(stderr);
  std::abort();
}

#if defined(QZ_SANITIZE)
// After the sanitizer's report of a touch of poisoned memory: the record of the object touched.
void afterSanitizerReport(const char*) {
  if (void* addr = __asan_get_report_address()) report("a touch of", reinterpret_cast<uintptr_t>(addr));
}
#else
// A read through a freed object's filled word faults without naming the object: one the registers point into is
// named.
struct sigaction gPreviousSegv;
void onSegv(int sig, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  bool found = report("a fault at", reinterpret_cast<uintptr_t>(info->si_addr));
  for (int reg = 0; reg < NGREG && !found; ++reg) {
    if (reg == REG_RSP || reg == REG_RIP || reg == REG_EFL) continue;
    found = report("a fault with a register at", static_cast<uintptr_t>(uc->uc_mcontext.gregs[reg]));
  }
  sigaction(sig, &gPreviousSegv, nullptr);
  raise(sig);
}
#endif

struct ReportInstall {
  ReportInstall() {
#if defined(QZ_SANITIZE)
    __asan_set_error_report_callback(afterSanitizerReport);
#else
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onSegv;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, &gPreviousSegv);
#endif
  }
} gReportInstall;

QZ_NO_SANITIZE_ADDRESS void fill(void* p, size_t size) {
  std::memset(p, kFillByte, size);
  *static_cast<void**>(p) = &gTrapTable[2];
}

}  // namespace

void gcStaleMade(void* p) {
  if (!p) return;
  Record r;
  r.frames = captureFrames(r.pc);
  r.size = static_cast<uint32_t>(GC::sizeOf(p));
  Tables& t = tables();
  r.serial = t.serial.fetch_add(1, std::memory_order_relaxed) + 1;
  std::lock_guard<std::mutex> hold(t.lock);
  t.records[reinterpret_cast<uintptr_t>(p)] = r;
}

QZ_NO_SANITIZE_ADDRESS void gcStaleFreed(void* p, size_t size) {
  {
    Tables& t = tables();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.records.find(reinterpret_cast<uintptr_t>(p));
    if (it != t.records.end()) it->second.freed = true;
  }
  fill(p, size);
}

QZ_NO_SANITIZE_ADDRESS void gcStaleFill(void* p, size_t size) { fill(p, size); }

void gcStaleReleased(const void* start, size_t size) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(start);
  for (auto it = t.records.lower_bound(lo); it != t.records.end() && it->first < lo + size; ++it) it->second.freed = true;
}

void gcStaleFresh(const void* start, size_t size) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(start);
  t.records.erase(t.records.lower_bound(lo), t.records.lower_bound(lo + size));
}

void* gcStaleLink(const void* item) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.links.find(item);
  return it == t.links.end() ? nullptr : it->second;
}

void gcStaleSetLink(void* item, void* next) {
  Tables& t = tables();
  std::lock_guard<std::mutex> hold(t.lock);
  if (next) t.links[item] = next;
  else t.links.erase(item);
}

}  // namespace qz

#endif  // QZ_GC_STALE_CHECK
