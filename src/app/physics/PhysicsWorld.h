#pragma once
// The C++ side of a physics game: one Box2D world with the user-data records of its bodies, the handles by which
// the compiled game code names bodies and joints, and the contacts a step has begun. The games are compiled
// ActionScript; their fields hold the handles (0 is null), never a pointer.
//
// Invariant: a handle names a live body or joint, or nothing (body() answers null); joints that go with a destroyed
// body lose their handles at once. Contact callbacks only record: the list is filled during step() and read by the
// game after it, before anything is created or destroyed.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/physics/Box2DAdapter.h"

namespace qz::physics {

class GameWorld final : b2ContactListener, b2DestructionListener {
 public:
  /// A contact that began in the last step: the user data of the bodies of fixtures A and B (null for none).
  struct Contact {
    BodyUserData* a;
    BodyUserData* b;
  };

  GameWorld(double gravityX, double gravityY, bool allowSleep);
  ~GameWorld() override;
  GameWorld(const GameWorld&) = delete;
  GameWorld& operator=(const GameWorld&) = delete;

  /// Registry of the worlds of the running games, by handle (from 1). A world lives until release().
  static uint32_t create(double gravityX, double gravityY, bool allowSleep = true);
  static GameWorld* of(uint32_t handle);
  static void release(uint32_t handle);

  b2World& world() { return world_; }
  double gravityY() const { return world_.GetGravity().y; }

  /// Creates a body with a copy of `data` as its user data (none when null) and answers its handle.
  uint32_t createBody(const b2BodyDef& def, const BodyUserData* data);
  b2Body* body(uint32_t handle) const;
  BodyUserData* data(uint32_t handle) const { return userData(body(handle)); }
  /// Destroys the body, its fixtures, its joints and its user data; a null or stale handle does nothing.
  void destroyBody(uint32_t handle);

  uint32_t createJoint(const b2JointDef& def);
  b2Joint* joint(uint32_t handle) const;
  void destroyJoint(uint32_t handle);

  /// One step of `dt` seconds with the given iterations, then ClearForces; the contacts begun during it replace
  /// the previous list.
  void step(double dt, int velocityIterations, int positionIterations);
  const std::vector<Contact>& contacts() const { return contacts_; }

  /// The bird pool of the game: body handles by slot (0 for a free slot; the list never shrinks), and the slots
  /// the contact rules queued for removal at the next frame.
  std::vector<uint32_t> birds;
  std::vector<uint32_t> birdsToRemove;

  size_t bodyCount() const { return bodies_.size(); }
  size_t jointCount() const { return joints_.size(); }
  /// FNV-1a over every body's position, angle and velocities in body-list order: equal hashes, equal scenes.
  uint64_t stateHash() const;

 private:
  void BeginContact(b2Contact* contact) override;
  void SayGoodbye(b2Joint* joint) override;
  void SayGoodbye(b2Fixture*) override {}

  b2World world_;
  uint32_t nextHandle_ = 1;
  std::unordered_map<uint32_t, b2Body*> bodies_;
  std::unordered_map<uint32_t, b2Joint*> joints_;
  std::vector<Contact> contacts_;
};

}  // namespace qz::physics
