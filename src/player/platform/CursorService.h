#pragma once
// What the Mouse class asks of its platform about the pointer: whether it
// has one script may shape, and the shape by name. The player's platform
// factory makes it; a worker's factory makes the inert kind, which has no
// pointer at all. Mouse.hide and Mouse.show reach the player's pointer
// switch, not this service.
//
// Owned by the player; player's thread only.

#include <cstdint>

#include "vm/core/VmFwd.h"

namespace qz {

class Player;

class CursorService {
 public:
  explicit CursorService(Player* player) : player_(player) {}
  virtual ~CursorService() = default;
  CursorService(const CursorService&) = delete;
  CursorService& operator=(const CursorService&) = delete;

  /// The player's cursor-support answer.
  virtual bool supportsCursor();
  virtual void hide() {}
  virtual void show() {}
  /// Mouse.cursor's setter: nothing without cursor support; a null name
  /// raises TypeError 2007 and a name other than "arrow", "button", "hand",
  /// "ibeam" and "auto" ArgumentError 2008, both naming "cursor".
  virtual void setCursor(MethodEnv* env, String* value);
  virtual bool supportsNativeCursor() { return false; }

 protected:
  Player* player_;  ///< Owns this.
};

/// A worker's: no pointer, nothing to hide, show or shape.
class InertCursorService final : public CursorService {
 public:
  using CursorService::CursorService;
  bool supportsCursor() override { return false; }
  void setCursor(MethodEnv*, String*) override {}
};

/// The names of the shapes by number.
inline constexpr const char* kCursorNames[] = {"auto", "arrow", "button", "hand", "ibeam"};

}  // namespace qz
