// The shared block's memory objects, the scope semaphores and the tick clock.
#include "net/local/SharedArea.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qz::net {

namespace {

constexpr uint32_t kTrailerMark = 0x4C435452;  // "LCTR"
// The trailer struct takes 8 of these 16 bytes.
constexpr size_t kTrailerSpace = 16;

}  // namespace

// Lives in the shared object itself, so every process mapping the block must agree on this layout
// and on the block size that places it.
struct SharedMemoryRegistry::Trailer {
  uint32_t mark;
  uint32_t attachCount;
};

// Unsigned arithmetic wraps, so every uid gives the same hash in every process. Results 0 and 1
// both become 1, so 0 is never returned.
uint32_t localUserHash(uint32_t u) {
  uint32_t h = u + ~(u << 15);
  h ^= h >> 10;
  h += h << 3;
  h ^= h >> 6;
  h *= 16389u;
  h ^= h >> 16;
  return h < 2 ? 1 : h;
}

LocalAreaSettings& LocalAreaSettings::process() {
  static LocalAreaSettings settings;
  return settings;
}

uint32_t localTickNow() {
  if (auto clock = LocalAreaSettings::process().tickClock) return clock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The product is formed in 64 bits because nearly a second of nanoseconds times 60 overflows 32.
  // For example, 2.5 s gives 120 + 30 = 150 ticks. The returned 32-bit count wraps after about 828
  // days.
  const uint64_t ticks = uint64_t(ts.tv_sec) * 60u + uint64_t(ts.tv_nsec) * 60u / 1000000000u;
  return uint32_t(ticks);
}

std::string localSemaphoreName(LocalScope scope) {
  std::string name = scope == LocalScope::Global ? "OstrivanelSemaphoreDig"
                                                 : std::to_string(localUserHash(uint32_t(::getuid())));
  return "/" + name + LocalAreaSettings::process().nameSuffix;
}

std::string localMemoryName(uint32_t key) {
  char text[32];
  // The key is padded to eight hexadecimal digits: 0x53414E44 gives "/OstrivanelArea.53414E44"
  // before the suffix.
  std::snprintf(text, sizeof text, "/OstrivanelArea.%08X", key);
  return text + LocalAreaSettings::process().nameSuffix;
}

// ---- semaphore ----

sem_t* LocalSemaphore::open(LocalScope scope) {
  const mode_t mode = scope == LocalScope::Global ? 0666 : 0600;
  // Mode and value 1 apply only when this call creates the semaphore; an existing one keeps its
  // current count, so opening never releases a held lock.
  sem_t* sem = ::sem_open(localSemaphoreName(scope).c_str(), O_CREAT, mode, 1u);
  return sem == SEM_FAILED ? nullptr : sem;
}

bool LocalSemaphore::wait(sem_t* sem) {
  if (!sem) return false;
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  const int32_t ms = LocalAreaSettings::process().lockWaitMs;
  until.tv_sec += ms / 1000;
  until.tv_nsec += long(ms % 1000) * 1000000L;
  // sem_clockwait rejects nanoseconds of a full second or more, so the excess is carried. Waiting
  // 1500 ms from 10.7 s gives 11 s and 1200000000 ns, which becomes 12.2 s.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (::sem_clockwait(sem, CLOCK_MONOTONIC, &until) == 0) return true;
    // A signal only restarts the wait. The deadline is absolute, so repeated signals cannot
    // lengthen it.
    if (errno != EINTR) return false;
  }
}

void LocalSemaphore::post(sem_t* sem) {
  if (sem) ::sem_post(sem);
}

void LocalSemaphore::close(sem_t* sem) {
  if (sem) ::sem_close(sem);
}

// ---- registry ----

SharedMemoryRegistry& SharedMemoryRegistry::process() {
  static SharedMemoryRegistry* registry = new SharedMemoryRegistry;  // outlives every player
  return *registry;
}

SharedMemoryRegistry::Trailer* SharedMemoryRegistry::trailerOf(const Block& b) {
  // The block size is rounded up to 8 so the trailer is aligned: 13 becomes 16, while 64528 stays
  // as it is. getOrCreate sizes the mapping with the same rounding; change both together.
  return reinterpret_cast<Trailer*>(b.memory + ((size_t(b.size) + 7) & ~size_t(7)));
}

// Needs lock_ held by the caller. The pointer is good until that entry is erased.
SharedMemoryRegistry::Block* SharedMemoryRegistry::find(int32_t id) {
  for (auto& [name, block] : byName_) {
    if (block.id == id) return &block;
  }
  return nullptr;
}

int32_t SharedMemoryRegistry::getOrCreate(uint32_t key, int32_t size, uint32_t mode) {
  if (size < 0) {
    std::fprintf(stderr, "local connection block of %d bytes is too large\n", size);
    std::abort();
  }
  std::lock_guard<std::mutex> hold(lock_);
  const std::string name = localMemoryName(key);
  // A block already mapped here is returned as it is; size and mode are then ignored.
  if (auto it = byName_.find(name); it != byName_.end()) return it->second.id;
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT, mode_t(mode));
  if (fd < 0) return 0;
  const size_t mapped = ((size_t(size) + 7) & ~size_t(7)) + kTrailerSpace;
  struct stat st {};
  // Mode 0600 leaves no group or other bits and counts as private; 0666 does not.
  const bool privateScope = (mode & 0077) == 0;
  // The object is only ever grown, since shrinking it would pull pages from under other processes'
  // mappings.
  if (::fstat(fd, &st) != 0 || (privateScope && st.st_uid != ::geteuid()) ||
      (size_t(st.st_size) < mapped && ::ftruncate(fd, off_t(mapped)) != 0)) {
    ::close(fd);
    return 0;
  }
  // The mode asked for, whatever the process's mask: the global scope is every user's.
  if (st.st_uid == ::geteuid()) (void)::fchmod(fd, mode_t(mode));
  void* at = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (at == MAP_FAILED) return 0;
  Block b;
  b.id = nextId_++;
  b.key = key;
  b.name = name;
  b.size = size;
  b.memory = static_cast<uint8_t*>(at);
  b.mapped = mapped;
  // A fresh object reads as zeros: mark it; a trailer of another layout counts as unattached.
  Trailer* t = trailerOf(b);
  if (t->mark != kTrailerMark) {
    t->mark = kTrailerMark;
    t->attachCount = 0;
  }
  byName_[name] = b;
  return b.id;
}

void SharedMemoryRegistry::unmap(Block& b) {
  if (b.memory) ::munmap(b.memory, b.mapped);
  b.memory = nullptr;
}

int32_t SharedMemoryRegistry::control(int32_t id, int32_t command, int32_t* attachCount) {
  std::lock_guard<std::mutex> hold(lock_);
  Block* b = find(id);
  if (!b) return -1;
  if (command == kStat) {
    if (attachCount) *attachCount = int32_t(trailerOf(*b)->attachCount);
    return 0;
  }
  if (command == kRemove) {
    // Copied because erasing the entry destroys the block that owns the string.
    const std::string name = b->name;
    unmap(*b);
    ::shm_unlink(name.c_str());
    byName_.erase(name);
    return 0;
  }
  return -1;
}

bool SharedMemoryRegistry::open(int32_t* id, uint32_t key, int32_t size, uint32_t mode, bool* wasAttached) {
  *id = getOrCreate(key, size, mode);
  // On failure wasAttached is left unwritten.
  if (*id == 0) return false;
  int32_t count = 0;
  if (control(*id, kStat, &count) != 0) return false;
  *wasAttached = count != 0;
  return true;
}

// control locks the mutex itself, and it is not recursive, so lock_ must not be held here.
void SharedMemoryRegistry::removeIfUnattached(int32_t* idHolder) {
  if (!idHolder || *idHolder == 0) return;
  int32_t count = 0;
  if (control(*idHolder, kStat, &count) != 0) return;
  if (count == 0) {
    (void)control(*idHolder, kRemove, nullptr);
    *idHolder = 0;
  }
}

uint8_t* SharedMemoryRegistry::memory(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  Block* b = find(id);
  return b ? b->memory : nullptr;
}

void SharedMemoryRegistry::attach(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Block* b = find(id)) ++trailerOf(*b)->attachCount;
}

void SharedMemoryRegistry::detach(int32_t id) {
  std::lock_guard<std::mutex> hold(lock_);
  // Stopping at 0 keeps the unsigned count from wrapping to 4294967295, which would make the block
  // look attached forever.
  if (Block* b = find(id); b && trailerOf(*b)->attachCount > 0) --trailerOf(*b)->attachCount;
}

int32_t SharedMemoryRegistry::idOfMemory(const uint8_t* memory) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& [name, block] : byName_) {
    // Only the block's start address matches, not a pointer inside it.
    if (block.memory == memory) return block.id;
  }
  return 0;
}

}  // namespace qz::net
