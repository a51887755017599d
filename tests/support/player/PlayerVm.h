#pragma once
// Test support: running VM work in a test Player and looking at what it threw.
//
//   PlayerWorld world;
//   PlayerVmCore* core = test::vmCoreOf(world.player());
//   test::Thrown t = test::thrownIn(world.player(), [&] { top->checkArgumentCount(1, 2); });
//   EXPECT_EQ(t.id, 2001);

#include <gtest/gtest.h>

#include <string>

#include "memory/gc/GC.h"
#include "memory/heap/EnterFrame.h"
#include "player/Player.h"
#include "player/PlayerToplevel.h"
#include "player/PlayerVmCore.h"
#include "vm/core/ScriptValue.h"
#include "vm/runtime/TryFrame.h"

namespace qz::test {

/// What a script error carried: the error's class name, errorID and
/// message (id 0 and an empty class for a non-Error value), or thrown=false.
struct Thrown {
  bool thrown = false;
  std::string className;
  int32_t id = 0;
  std::string message;
  std::string valueText;
};

/// Describes a thrown value (runs inside the player's GC).
Thrown describeThrown(PlayerVmCore* core, ScriptValue value);
std::string textOf(String* s);

/// Runs `body` inside the entry pattern with `player`'s GC entered; when
/// the player has a core, inside a script guard whose catch fills `*out`
/// (or fails the test when `out` is null).
template <class Body>
void inPlayer(Player& player, Body&& body, Thrown* out = nullptr) {
  bool entered = runEntered([&] {
    GCEnterScope enter(player.collector());
    PlayerVmCore* core = player.vmCore();
    if (!core) {
      body();
      return;
    }
    guardScript(
        core, kTryFrameNative, [&] { body(); },
        [&](ThrownValue* record) {
          Thrown t = describeThrown(core, record->value());
          if (out) {
            *out = t;
          } else {
            ADD_FAILURE() << "script error " << t.className << " " << t.id << " " << t.valueText;
          }
        });
  });
  EXPECT_TRUE(entered);
}

/// The script error `body` raised (thrown=false when it returned).
template <class Body>
Thrown thrownIn(Player& player, Body&& body) {
  Thrown t;
  inPlayer(player, std::forward<Body>(body), &t);
  return t;
}

/// The player's core, made on first use.
PlayerVmCore* vmCoreOf(Player& player);

/// A dictionary character of a given kind.
class TestCharacter : public ScriptCharacter {
 public:
  explicit TestCharacter(int32_t kind) : kind_(kind) {}
  int32_t kind() const override { return kind_; }
  bool hasClass() const override { return hasClass_; }
  void setHasClass(bool on) override { hasClass_ = on; }

 private:
  int32_t kind_;
  bool hasClass_ = false;
};

/// A movie of a player and a security domain. Make it while the player's
/// GC is entered; it is a root of that GC until destroyed.
class TestScriptMovie : public ScriptMovie {
 public:
  TestScriptMovie(GC* gc, Player* player, ScriptDomainRecord* record) : player_(player), record_(record), state_(gc) {}
  ScriptMovie* rootMovie() override { return hasRoot ? this : nullptr; }
  Player* player() override { return player_; }
  ScriptDomainRecord* exactDomainRecord() override { return record_; }
  MovieScriptState& scriptState() override { return state_; }
  int32_t swfVersion() const override { return version; }
  const char* url() const override { return "file:///test.swf"; }
  ScriptCharacter* rootCharacter() override { return &root; }

  bool hasRoot = true;
  int32_t version = 30;
  TestCharacter root{97};

 private:
  Player* player_;
  ScriptDomainRecord* record_;
  MovieScriptState state_;
};

}  // namespace qz::test
