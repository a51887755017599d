#pragma once
// The shared block of local connections and what it lives in: a POSIX
// shared-memory object per block key, found through a process-wide registry
// of mapped blocks, and the scope's named semaphore. Every process of the
// machine that opens a scope sees the same 64528-byte block, so movies of
// two runtime processes call each other as movies of one process do.
//
// Each mapping carries a small trailer after the block: a mark and the
// number of managers attached in any process, which the registry's stat and
// remove-when-unattached rely on. Peers see only the block.

#include <semaphore.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qz::net {

/// Block layout (header words in native byte order).
inline constexpr int32_t kLocalBlockSize = 64528;
inline constexpr int32_t kLocalStampOffset = 8;
inline constexpr int32_t kLocalLengthOffset = 12;
inline constexpr int32_t kLocalMessageOffset = 16;
inline constexpr int32_t kLocalMessageCapacity = 40960;
inline constexpr int32_t kLocalNameListOffset = 40976;
/// The global scope's block key: "SAND" read as a big-endian number.
inline constexpr uint32_t kLocalGlobalKey = 0x53414E44;

enum class LocalScope : uint8_t { Global = 0, PerUser = 1 };

/// The per-user scope's key and semaphore name from the real user id.
uint32_t localUserHash(uint32_t uid);

/// Process-wide settings of the shared area. The defaults are the
/// product's; tests give their runs a name suffix of their own so that runs
/// at once (and other users of the machine) never meet, and a tick clock.
struct LocalAreaSettings {
  /// Appended to every semaphore and memory name (empty: the plain names).
  std::string nameSuffix;
  /// The tick clock in 1/60 s; null: the monotonic clock, which every
  /// process of the machine shares.
  uint32_t (*tickClock)() = nullptr;
  /// How long a lock waits for a holder before it fails: a peer that died
  /// holding the semaphore must not stop the frame loop for good.
  int32_t lockWaitMs = 1000;
  static LocalAreaSettings& process();
};

/// The tick clock of the settings.
uint32_t localTickNow();
/// "OstrivanelSemaphoreDig" for the global scope, the decimal user hash for
/// the per-user one, each with the suffix (and the leading '/').
std::string localSemaphoreName(LocalScope scope);
/// The shared-memory object of a block key.
std::string localMemoryName(uint32_t key);

/// The scope's named semaphore, opened with creation allowed and value 1.
class LocalSemaphore {
 public:
  /// Null when it cannot be opened.
  static sem_t* open(LocalScope scope);
  /// Waits at most the settings' bound; false on failure or time-out.
  static bool wait(sem_t* sem);
  static void post(sem_t* sem);
  static void close(sem_t* sem);
};

/// The mapped blocks of this process by key, id and address. Callers hold
/// the scope's semaphore, which orders the attach counts between processes;
/// the maps themselves are guarded by a mutex of their own (two scopes use
/// them from two semaphores).
class SharedMemoryRegistry {
 public:
  static SharedMemoryRegistry& process();

  /// The id of the block of `key` (made with `mode` when missing, its
  /// memory not cleared when it already existed); 0 on failure. Ids start
  /// at 1. A block of a mode without access for others (the per-user
  /// scope's) is used only when this user owns its object: another user's
  /// object of that name could read and write the scope's messages.
  int32_t getOrCreate(uint32_t key, int32_t size, uint32_t mode);
  /// Command 2 (stat) fills `attachCount`; 0 (remove) unmaps the block and
  /// removes its object; answers 0, or -1 for other commands and unknown ids.
  static constexpr int32_t kRemove = 0;
  static constexpr int32_t kStat = 2;
  int32_t control(int32_t id, int32_t command, int32_t* attachCount);
  /// getOrCreate, then stat: `wasAttached` when the count was not 0.
  bool open(int32_t* id, uint32_t key, int32_t size, uint32_t mode, bool* wasAttached);
  /// Removes the block when nobody is attached and sets the holder to 0.
  void removeIfUnattached(int32_t* idHolder);

  uint8_t* memory(int32_t id);
  void attach(int32_t id);
  void detach(int32_t id);
  /// The id of the block mapped at `memory`, 0 for none.
  int32_t idOfMemory(const uint8_t* memory);

 private:
  struct Block {
    int32_t id = 0;
    uint32_t key = 0;
    std::string name;  ///< the memory object's name, fixed when mapped
    int32_t size = 0;
    uint8_t* memory = nullptr;
    size_t mapped = 0;
  };
  struct Trailer;
  Trailer* trailerOf(const Block& b);
  Block* find(int32_t id);
  void unmap(Block& b);

  std::mutex lock_;
  std::unordered_map<std::string, Block> byName_;  ///< guarded by lock_
  int32_t nextId_ = 1;                          ///< guarded by lock_
};

}  // namespace qz::net
