#pragma once
// Player-owned asynchronous objects (sockets and other objects whose work
// finishes on other threads) and the process-wide registry they live in.
// The player implements PlayerAsyncHost; its per-tick service pass polls
// the player's sockets from here.

#include <atomic>
#include <cstdint>
#include <vector>

#include "memory/heap/Locks.h"

namespace qz {

class PlayerAsyncObject;
class PlayerAsyncRegistry;
class SocketBase;

/// The player state that the asynchronous-object service reads. The player
/// core implements it; every query is made on the player's thread.
class PlayerAsyncHost {
 public:
  /// Set once the player's shut-down begins.
  virtual bool isClosing() const = 0;
  /// Set when the player's content was aborted.
  virtual bool isContentAborted() const = 0;
  /// Above 0 while the player shows a platform dialog.
  virtual int32_t modalPauseDepth() const = 0;
  /// Above 0 while frames are held; 0 whenever the content is closed.
  virtual int32_t frameHoldCount() const = 0;
  /// The SWF version that governs script behaviour (0 while closing).
  virtual int32_t effectiveSwfVersion() const = 0;
  /// The player's clock (ms) and a wait on it, for the shut-down wait.
  virtual int32_t asyncClockMillis();
  virtual void asyncSleep(int32_t ms);
  /// Destroys the queued messages of the player, keeping those whose
  /// target is live and belongs to another player. Player's thread.
  virtual void flushAsyncMessages() {}

  /// The pass after each host tick: polls every socket of this player that
  /// is not cancelled, newest first, among the objects registered when the
  /// pass began (each pinned, called without the registry lock: the events
  /// raised may open or close sockets). No socket is polled during a modal
  /// pause or frame hold; the walk stops at the first socket whose player
  /// is missing, closing or aborted. Player's thread only, inside the host
  /// entry sequence.
  void serviceAsyncObjects();

 protected:
  ~PlayerAsyncHost() = default;
};

/// Base of the player's asynchronous objects. Constructing one registers
/// it (newest at the head) under the next sequence number; the registry
/// destroys it only once it is done: idle (no thread works on it) and
/// cancelled. Objects are made with `new`; only the registry deletes
/// registered ones.
class PlayerAsyncObject {
 public:
  /// Registers the object for `player` (null: an object of no player).
  explicit PlayerAsyncObject(PlayerAsyncHost* player);
  /// Unregisters the object.
  virtual ~PlayerAsyncObject();
  PlayerAsyncObject(const PlayerAsyncObject&) = delete;
  PlayerAsyncObject& operator=(const PlayerAsyncObject&) = delete;

  /// True when both the idle and the cancelled flags are set.
  virtual bool isDone() const;
  /// The socket view of the object; null for every non-socket object.
  virtual SocketBase* asSocket() { return nullptr; }
  /// Cancels the platform request the object started (a URL stream's).
  virtual void cancelPlatformRequest() {}
  /// Whether the object has a URL stream, and the owner that stream
  /// reports (0: none).
  virtual bool hasUrlStream() const { return false; }
  virtual uint64_t urlStreamOwner() const { return 0; }
  /// Closes the object its owner made beside it (for objects without a
  /// URL stream).
  virtual void closeAuxiliary() {}
  /// The owner the object was made for (0: none).
  void setOwnerKey(uint64_t owner) noexcept { ownerKey_ = owner ^ kOwnerBit; }
  uint64_t ownerKey() const noexcept { return ownerKey_ ^ kOwnerBit; }
  /// Starts the platform request of a URL stream the player's request list
  /// held (its request step, in the frame after the stream was queued).
  virtual void openStream() {}
  /// Aborts the object's URL stream when its player closed or aborted.
  virtual void abortUrlStream() {}
  /// Told at its player's shut-down while platform work is outstanding.
  virtual void prepareShutdown() {}
  /// Waits for outstanding platform work, at most `remainingMs` of the
  /// `totalMs` the shut-down allows.
  virtual void waitShutdown(int32_t remainingMs, int32_t totalMs) {
    (void)remainingMs;
    (void)totalMs;
  }

  /// The player's shut-down is over and the object was not reaped with it (its work still outstanding once
  /// the wait ran out): the object lets go of everything of its player, which goes next. Player's thread.
  virtual void abandonPlayer() {}

  /// Sets the cancelled flag (under cancelLock when the object has one) and runs the cancel hook, without that
  /// lock. Player's thread.
  void cancel();
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

  /// The idle flag of an object with one worker: cleared when its worker
  /// is started, set by the worker as its last access. Any thread.
  void setIdle(bool idle) noexcept { idle_.store(idle, std::memory_order_release); }
  /// For objects whose workers may overlap: each worker is counted from
  /// before its start (beginWork) to its last access (endWork), after which
  /// the registry may destroy the object. Any thread.
  void beginWork() noexcept { busy_.fetch_add(1, std::memory_order_acq_rel); }
  void endWork() noexcept { busy_.fetch_sub(1, std::memory_order_acq_rel); }
  /// True while no worker works on the object.
  bool isIdle() const noexcept {
    return idle_.load(std::memory_order_acquire) && busy_.load(std::memory_order_acquire) == 0;
  }

  /// The owning player; null after its shut-down detached the object.
  PlayerAsyncHost* player() const noexcept { return player_.load(std::memory_order_acquire); }
  /// Whether a player was given at construction.
  bool hadPlayer() const noexcept { return hadPlayer_; }
  uint32_t sequence() const noexcept { return sequence_; }

 protected:
  /// Runs after the cancelled flag is set.
  virtual void onCancel() {}
  /// The lock a worker thread holds while it looks at the cancelled flag and acts on what it saw; null for an
  /// object whose threads need no such order.
  virtual UnwindableLock* cancelLock() { return nullptr; }

 private:
  friend class PlayerAsyncRegistry;

  std::atomic<PlayerAsyncHost*> player_;   ///< Owner; not owned. Null when none or detached.
  const bool hadPlayer_;
  int32_t pins_ = 0;                       ///< Shut-down walks holding the object; guarded by the registry lock.
  uint32_t sequence_ = 0;                  ///< Registration order; set under the registry lock.
  PlayerAsyncObject* next_ = nullptr;      ///< Registry list link; guarded by the registry lock.
  bool registered_ = false;                ///< Guarded by the registry lock.
  std::atomic<bool> idle_{true};           ///< Written by the worker thread too.
  std::atomic<int32_t> busy_{0};           ///< Counted workers still on the object.
  std::atomic<bool> cancelled_{false};
  static constexpr uint64_t kOwnerBit = uint64_t(1) << 63;
  uint64_t ownerKey_ = kOwnerBit;          ///< Stored with its top bit inverted.
};

/// The process-wide registry: list head, recursive lock, sequence counter.
/// Invariant: every registered object is on the list exactly once; a walk
/// in progress never holds a pointer to an object that left the list.
class PlayerAsyncRegistry {
 public:
  /// A walk over the objects of one player (every object without a
  /// player). Holds the registry lock from `iterate` until it is destroyed.
  class Walk {
   public:
    ~Walk();
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

   private:
    friend class PlayerAsyncRegistry;
    Walk(PlayerAsyncRegistry& registry, PlayerAsyncHost* player);

    ScopedCriticalSection guard_;          ///< First member: taken first, left last.
    PlayerAsyncRegistry& registry_;
    PlayerAsyncHost* const player_;
    PlayerAsyncObject* cursor_;            ///< Next object to look at.
    Walk* nextWalk_ = nullptr;             ///< Registry's list of walks in progress.
  };

  /// The objects of one player when it starts, newest first, each pinned
  /// against the reaps while it lives: a walk that calls them without the
  /// registry lock. One destroyed meanwhile (a handler may delete one) is
  /// no longer handed out.
  class Pinned {
   public:
    Pinned(PlayerAsyncRegistry& registry, PlayerAsyncHost* player);
    ~Pinned();
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
    /// The next object still registered, or null at the end.
    PlayerAsyncObject* next();

   private:
    friend class PlayerAsyncRegistry;
    PlayerAsyncRegistry& registry_;
    std::vector<PlayerAsyncObject*> objects_;  ///< Guarded by the registry lock.
    size_t cursor_ = 0;
    Pinned* nextPinned_ = nullptr;             ///< Registry's list; guarded by its lock.
  };

  static PlayerAsyncRegistry& instance();

  /// Takes the registry lock and starts a walk at the head of the list.
  [[nodiscard]] Walk iterate(PlayerAsyncHost* player);
  /// The next object of the walk's player, or null at the end.
  PlayerAsyncObject* next(Walk& walk);

  /// Unlinks and deletes every done object; returns how many. Not from
  /// inside a walk of the same thread.
  int destroyDone();

  /// Objects registered now (all players).
  int count();

  /// The live object with `sequence`: null when none or cancelled.
  PlayerAsyncObject* find(uint32_t sequence);
  /// The object with `sequence` only when it is cancelled.
  PlayerAsyncObject* findCancelled(uint32_t sequence);
  /// Deletes the done objects, except those of a player other than
  /// `player` (null: of any player) and those a shut-down walk holds. An
  /// object kept whose player closed or aborted gets abortUrlStream.
  /// Returns how many were deleted.
  int reapFinished(PlayerAsyncHost* player);
  /// Cancels the platform requests of `player`'s URL streams (its content
  /// is reset); the objects themselves stay registered.
  void cancelStreamsOfPlayer(PlayerAsyncHost* player);
  /// Cancels the platform requests of the URL streams reporting `owner`
  /// as theirs and, with `matchKeys`, of the objects made for `owner`;
  /// such an object without a URL stream has its auxiliary object closed.
  /// Owner 0 (none) names nothing. The objects are called without the lock.
  void cancelByOwner(uint64_t owner, bool matchKeys);
  /// Cancels every object (the globals' teardown), each pinned and called without the registry lock: a cancel
  /// may take its worker's lock, which that worker holds when it posts.
  void cancelAll();
  /// The shut-down of `player`'s objects: those with outstanding work are
  /// told, the player's messages are purged, every object is cancelled and
  /// detached, then the player waits on its own clock (20 ms steps) for at
  /// most `waitMs` until no object of it has work outstanding; finally the
  /// done ones are reaped and every other one is told to abandon its
  /// player. Player's thread.
  void shutDownPlayer(PlayerAsyncHost* player, int32_t waitMs = 60000);
  PlatformCriticalSection& lock() noexcept { return lock_; }

 private:
  friend class PlayerAsyncObject;
  PlayerAsyncRegistry() = default;
  void add(PlayerAsyncObject* object);
  void remove(PlayerAsyncObject* object);
  void unlinkLocked(PlayerAsyncObject* object);
  // The objects of `player`, each pinned against deletion until unpinAll.
  void pinObjectsOf(PlayerAsyncHost* player, std::vector<PlayerAsyncObject*>& out);
  void unpinAll(std::vector<PlayerAsyncObject*>& pinned);
  // Deletes a list of unlinked objects (linked through next_); returns how many.
  static int deleteList(PlayerAsyncObject* doomed);

  TMutex lock_;                            ///< Recursive: event handlers may register objects.
  PlayerAsyncObject* head_ = nullptr;      ///< Newest first; guarded by lock_.
  Walk* walks_ = nullptr;                  ///< Walks in progress; guarded by lock_.
  Pinned* pinned_ = nullptr;               ///< Pinned walks in progress; guarded by lock_.
  uint32_t sequence_ = 0;                  ///< Last number handed out; guarded by lock_.
};

}  // namespace qz
