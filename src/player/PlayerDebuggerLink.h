#pragma once
// What the player asks of the remote debugger, which lives in a floor above
// it. The debugger installs a factory once; a player makes its link when a
// movie enables debugging. Without a link the player pays one null check at
// each of the few places below.

#include <cstdint>
#include <memory>
#include <string>

namespace qz {

class Player;

class PlayerDebuggerLink {
 public:
  virtual ~PlayerDebuggerLink() = default;
  /// The debug password of the movie that enabled debugging. The first
  /// call may connect to the debugger (it blocks the player's thread).
  virtual void setPassword(const std::string& password) = 0;
  /// A movie's DebugID record was read.
  virtual void onDebugId(const uint8_t* id16) { (void)id16; }
  /// The per-tick poll: true while the debugger holds the player, so no
  /// frame is due.
  virtual bool poll() = 0;
  /// A frame ended.
  virtual void endOfFrame() = 0;
  /// Trace output for the debugger.
  virtual void trace(const std::string& text) = 0;
  virtual bool isAttached() const = 0;
  /// Player teardown: the session ends and the VM forgets its debugger.
  virtual void endSession() = 0;

  using Factory = std::unique_ptr<PlayerDebuggerLink> (*)(Player& player);
  /// Process-wide; installed by the debugger's floor at start.
  static void installFactory(Factory factory);
  static Factory installedFactory();
};

}  // namespace qz
