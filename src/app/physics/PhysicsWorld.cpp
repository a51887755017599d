/*
 * Keeps Box2D worlds, and the bodies and joints in them, behind integer handles so that callers
 * hold numbers instead of pointers. A caller creates a world, finds it again with of(), fills it
 * with bodies and joints, calls step() and then reads the contacts that step gathered. Bodies and
 * joints of one world draw on one counter. A body may own a heap record, which is freed with the
 * body or with the world.
 */
#include "app/physics/PhysicsWorld.h"

#include <cstring>

namespace qz::physics {

namespace {

// The worlds of the layers; a layer lives as long as its screen, so they are few.
std::unordered_map<uint32_t, std::unique_ptr<GameWorld>>& pwRegistry() {
  static std::unordered_map<uint32_t, std::unique_ptr<GameWorld>> worlds;
  return worlds;
}
// Starts at 1 so that 0 can mean no world; releasing a world does not give its number back.
uint32_t pwNextWorld = 1;

}  // namespace

GameWorld::GameWorld(double gravityX, double gravityY, bool allowSleep) : world_(vec(gravityX, gravityY)) {
  world_.SetAllowSleeping(allowSleep);
  world_.SetContactListener(this);
  world_.SetDestructionListener(this);
}

GameWorld::~GameWorld() {
  // The world frees the bodies' memory; the records are ours.
  for (auto& [handle, body] : bodies_) delete userData(body);
}

uint32_t GameWorld::create(double gravityX, double gravityY, bool allowSleep) {
  uint32_t handle = pwNextWorld++;
  pwRegistry()[handle] = std::make_unique<GameWorld>(gravityX, gravityY, allowSleep);
  return handle;
}

GameWorld* GameWorld::of(uint32_t handle) {
  auto it = pwRegistry().find(handle);
  return it == pwRegistry().end() ? nullptr : it->second.get();
}

void GameWorld::release(uint32_t handle) { pwRegistry().erase(handle); }

uint32_t GameWorld::createBody(const b2BodyDef& def, const BodyUserData* data) {
  uint32_t handle = nextHandle_++;
  b2BodyDef d = def;
  BodyUserData* record = nullptr;
  if (data) {
    record = new BodyUserData(*data);
    // The copy carries its own body's handle, whatever bodyId the caller passed in.
    record->bodyId = handle;
  }
  setUserData(d, record);
  bodies_[handle] = world_.CreateBody(&d);
  return handle;
}

b2Body* GameWorld::body(uint32_t handle) const {
  auto it = bodies_.find(handle);
  return it == bodies_.end() ? nullptr : it->second;
}

void GameWorld::destroyBody(uint32_t handle) {
  auto it = bodies_.find(handle);
  if (it == bodies_.end()) return;
  b2Body* b = it->second;
  // The record is fetched while the body still exists, because DestroyBody frees b.
  BodyUserData* record = userData(b);
  bodies_.erase(it);
  world_.DestroyBody(b);  // SayGoodbye drops the handles of its joints
  delete record;
}

uint32_t GameWorld::createJoint(const b2JointDef& def) {
  uint32_t handle = nextHandle_++;
  b2Joint* j = world_.CreateJoint(&def);
  // The joint carries its handle so that SayGoodbye can find the map entry from the joint alone.
  j->GetUserData().pointer = handle;
  joints_[handle] = j;
  return handle;
}

b2Joint* GameWorld::joint(uint32_t handle) const {
  auto it = joints_.find(handle);
  return it == joints_.end() ? nullptr : it->second;
}

void GameWorld::destroyJoint(uint32_t handle) {
  auto it = joints_.find(handle);
  if (it == joints_.end()) return;
  b2Joint* j = it->second;
  joints_.erase(it);
  world_.DestroyJoint(j);
}

void GameWorld::SayGoodbye(b2Joint* joint) { joints_.erase(uint32_t(joint->GetUserData().pointer)); }

void GameWorld::step(double dt, int velocityIterations, int positionIterations) {
  // Old entries hold raw record pointers, which may belong to bodies destroyed since the last
  // step.
  contacts_.clear();
  world_.Step(float(dt), velocityIterations, positionIterations);
  world_.ClearForces();
}

void GameWorld::BeginContact(b2Contact* contact) {
  contacts_.push_back({userData(contact->GetFixtureA()->GetBody()), userData(contact->GetFixtureB()->GetBody())});
}

uint64_t GameWorld::stateHash() const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](float f) {
    uint32_t bits;
    // Hashes the exact bits, so 0.0 and -0.0 count as different.
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) {
      h ^= (bits >> (8 * i)) & 0xff;
      h *= 1099511628211ull;
    }
  };
  for (const b2Body* b = world_.GetBodyList(); b; b = b->GetNext()) {
    mix(b->GetPosition().x);
    mix(b->GetPosition().y);
    mix(b->GetAngle());
    mix(b->GetLinearVelocity().x);
    mix(b->GetLinearVelocity().y);
    mix(b->GetAngularVelocity());
  }
  return h;
}

}  // namespace qz::physics
