#pragma once
// One player's end of a local connection scope: attached to the scope's
// shared block, it keeps the player's listening names and its queue of
// outgoing messages, and is serviced once per frame tick: at most one
// message received and one sent. The API objects that listen and send
// (LocalConnectionNatives.h) reach it only through the two interfaces
// below. Player's thread; the block is shared with every process of the
// machine through the scope's semaphore.

#include <semaphore.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "memory/base/PlayerAsync.h"
#include "net/local/LocalConnectionArea.h"
#include "net/local/SharedArea.h"
#include "player/PlayerHooks.h"

namespace qz {
class Player;
}

namespace qz::net {

/// What a refused local/remote pair asks the player to tell the user.
struct LocalSecurityNotice {
  bool set = false;
  std::string localPath;
  std::string remote;
  bool localIsReceiver = false;
  int32_t localVersion = 0;
  int32_t remoteVersion = 0;
};

/// One connected name.
class LocalConnectionListener {
 public:
  virtual ~LocalConnectionListener() = default;
  /// The identity of the owning object while it lives, else null.
  virtual const void* owner() const = 0;
  /// The full connection name.
  virtual const std::string& name() const = 0;
  virtual int32_t sandboxKind() const = 0;
  virtual char versionChar() const { return '3'; }
  /// A received message, a private copy; runs outside the area lock. May run script code.
  virtual void deliver(const uint8_t* bytes, int32_t length, LocalSecurityNotice* notice) = 0;

  LocalConnectionListener* next = nullptr;  ///< the manager's list
};

/// One queued outgoing call.
class LocalConnectionMessage {
 public:
  virtual ~LocalConnectionMessage() = default;
  virtual int32_t senderSwfVersion() const = 0;
  virtual int32_t senderSandboxKind() const = 0;
  /// The listener version it was encoded for.
  virtual int32_t protocolVersion() const = 0;
  virtual const uint8_t* bytes() const = 0;
  virtual int32_t length() const = 0;
  /// After the write: "status" when `ok`, else "error". May run script code.
  virtual void reportStatus(bool ok) = 0;

  LocalConnectionMessage* next = nullptr;  ///< the manager's queue
};

class LocalConnectionManager final : public LocalConnectionArea, public PlayerTickService, public PlayerAsyncObject {
 public:
  /// The player's manager of the scope; made when missing and `create` is
  /// set (null once the player closes).
  static LocalConnectionManager* managerFor(Player* player, bool perUser, bool create);

  /// Registers the listener's name in the block; false when its owner
  /// already listens or the name is taken (after freeing what the
  /// collectors can). Without a lock it answers true and registers nothing.
  bool addListener(std::unique_ptr<LocalConnectionListener> listener);
  /// Unlinks and deletes the owner's listener; answers whether its name was in the block.
  bool removeListener(const void* owner);
  /// Appends an outgoing message.
  void enqueue(std::unique_ptr<LocalConnectionMessage> message);
  /// Listeners whose owner is gone give their names back (lock held by the caller).
  void purgeListeners();
  /// Unlinks every listener, giving the names back.
  void closeAll();
  /// The frame's step. May run script code.
  void service();

  /// What frees dead listeners' names when a name is taken (the natives
  /// install it): attempt 1 reaps, attempt 2 collects fully.
  std::function<void(int32_t attempt)> reclaim;

  bool hasBlock() const { return block_ != nullptr; }
  bool perUser() const { return perUser_; }
  LocalConnectionListener* listeners() const { return listeners_; }
  /// Whether `listener` is still listed (a receiver's handler may close it).
  bool isListed(const LocalConnectionListener* listener) const;
  int32_t queuedMessages() const;

  // LocalConnectionLock
  int32_t lock() override;
  void unlock() override;
  uint32_t lockTime() override { return lockTime_; }

  // PlayerTickService
  void serviceTick(Player& player) override;

 private:
  LocalConnectionManager(Player* player, bool perUser);
  ~LocalConnectionManager() override;
  void onCancel() override;
  void destroy();
  int32_t depth() const;
  void setDepth(int32_t depth);
  void unlinkListener(LocalConnectionListener* listener);
  /// Deletes an unlinked listener, or after its delivery when it is the one receiving.
  void dispose(LocalConnectionListener* listener);

  Player* player_;                               ///< null once destroyed
  LocalConnectionListener* listeners_ = nullptr;  ///< owned list
  LocalConnectionMessage* queueHead_ = nullptr;   ///< owned list
  LocalConnectionMessage* queueTail_ = nullptr;
  uint32_t lockTime_ = 0;
  sem_t* semaphore_ = nullptr;
  std::unique_ptr<int32_t> blockId_;  ///< the registry's id of the attached block (0: none)
  bool perUser_;
  bool destroyed_ = false;
  LocalConnectionListener* delivering_ = nullptr;  ///< the listener whose deliver runs
  bool deliveringDisposed_ = false;               ///< it was unlinked meanwhile
};

}  // namespace qz::net
