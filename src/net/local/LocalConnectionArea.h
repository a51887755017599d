#pragma once
// The operations on a local connection block: the listener-name list and the
// one-message region. Each public operation takes the area lock (the
// scope's semaphore, re-entrant per thread) and fails with its failure
// result when it cannot.
//
// The block is written by other processes too, so every walk stays inside
// it: a name list without its terminator ends at the block's end (nothing
// more fits), and a message length above the region's capacity reads as no
// readable message until it expires.

#include <cstdint>
#include <string>
#include <vector>

namespace qz::net {

/// The area lock; the manager provides it.
class LocalConnectionLock {
 public:
  virtual ~LocalConnectionLock() = default;
  /// The depth after taking it (1 for the outermost), 0 on failure.
  virtual int32_t lock() = 0;
  virtual void unlock() = 0;
  /// The tick clock when the outermost lock was taken.
  virtual uint32_t lockTime() = 0;
  /// Ticks after which a message nobody took is discarded.
  virtual int32_t messageTimeout() { return 300; }
};

/// Listener kinds as the name list's K character encodes them ('1' + kind).
namespace LocalKind {
constexpr int32_t kRemote = 0;
constexpr int32_t kLocalWithFile = 1;
constexpr int32_t kLocalWithNetwork = 2;
constexpr int32_t kLocalTrusted = 3;
constexpr int32_t kApplication = 5;
/// Matches every entry.
constexpr int32_t kAny = 3;
}  // namespace LocalKind

/// What writeMessage did.
enum class WriteResult : int32_t {
  Busy = 0,     ///< the region holds a message (or there is no block): try later
  Written = 1,  ///< status "status"
  Refused = 2,  ///< nobody listens or the listener's version differs: status "error"
};

class LocalConnectionArea : public virtual LocalConnectionLock {
 public:
  uint8_t* block() const { return block_; }
  void setBlock(uint8_t* block) { block_ = block; }

  /// Initialises a block nobody was attached to.
  static void initialiseBlock(uint8_t* block);
  /// Whether the format word is 1.
  static bool blockIsValid(const uint8_t* block);

  /// The protocol version of the listener `name` a sender of `kind` would
  /// reach: 0 for none, 1 for an entry without suffixes.
  int32_t listenerVersion(const char* name, int32_t kind);
  /// The names beginning with `prefix` and ending with `suffix` (both
  /// optional, ASCII case ignored).
  std::vector<std::string> listNames(const char* prefix, const char* suffix);
  bool removeName(const char* name, int32_t kind);
  bool addName(const char* name, int32_t kind, int32_t sandboxKind, char versionChar);
  /// The message's target name (its first AMF0 string), NUL-terminated.
  bool readTargetName(char* buffer, int32_t bufferSize);
  WriteResult writeMessage(const uint8_t* bytes, int32_t length, int32_t senderSwfVersion, int32_t expectedVersion,
                           int32_t senderKind);
  bool clearMessage();
  bool expireMessage();
  bool readMessage(const uint8_t** bytes, int32_t* length);

 protected:
  struct Found {
    int32_t entry = -1;       ///< offset of the matching name, -1 for none
    int32_t terminator = -1;  ///< offset of the list's empty string, -1 when it has none
  };
  /// The walk of the name list (no lock of its own).
  Found findEntry(const char* name, int32_t kind) const;
  /// The length of the string at `at` without its NUL; -1 when it runs to the block's end.
  int32_t stringAt(int32_t at) const;
  int32_t listenerVersionLocked(const char* name, int32_t kind) const;
  bool removeNameLocked(const char* name, int32_t kind);
  bool readTargetNameLocked(char* buffer, int32_t bufferSize) const;
  void clearMessageLocked();
  uint32_t word(int32_t offset) const;
  void setWord(int32_t offset, uint32_t value);

  uint8_t* block_ = nullptr;  ///< the attached block; not owned
};

/// ASCII case-insensitive equality and prefix tests.
bool localNamesEqual(const char* a, const char* b);

}  // namespace qz::net
