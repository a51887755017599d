#pragma once
// The small steps every physics game's bodies take: a world by its handle, a property read as a number, moving and
// showing a picture, a random number and a trace line through the script's own functions, a centred picture, and box
// and circle bodies. For the bodies of the application's block (it uses the block's pool literals).

#include <array>

#include "app/BitmapSprite.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/components/DisplayHelpers.h"

namespace qz::abc_app::game_bodies {
using namespace as;

using physics::BodyUserData;
using physics::GameWorld;
using physics::vec;

inline GameWorld& world(uint32_t handle) { return *GameWorld::of(handle); }
inline double number(AotBody& cx, ScriptObject* o, PoolName n) { return cx.toNumber(cx.get(o, n)); }
inline void move(AotBody& cx, ScriptObject* o, double x, double y) {
  cx.set(o, "x"_name, x);
  cx.set(o, "y"_name, y);
}
inline void show(AotBody& cx, ScriptObject* o, bool visible) { cx.set(o, "visible"_name, visible); }
inline double random(AotBody& cx) { return cx.toNumber(cx.call(cx.lex("Math"_name), "random"_name)); }
inline void trace(AotBody& cx, String* line) { cx.callValue(cx.lex("trace"_name), line); }

inline b2Body* box(GameWorld& w, uint32_t& handle, b2BodyType type, double x, double y, double halfW, double halfH,
                   const BodyUserData& data, double density, double friction, double restitution, bool sensor) {
  b2BodyDef def;
  def.type = type;
  def.position = vec(x, y);
  handle = w.createBody(def, &data);
  b2PolygonShape shape;
  shape.SetAsBox(float(halfW), float(halfH));
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = float(density);
  fd.friction = float(friction);
  fd.restitution = float(restitution);
  fd.isSensor = sensor;
  b2Body* b = w.body(handle);
  b->CreateFixture(&fd);
  return b;
}

/// Puts the body's picture at the body's place and angle (pixels, degrees). A picture whose body has not moved since
/// the last call is left alone: most bodies of a level stand still, and their three property sets would each be a
/// script call for nothing.
inline void follow(AotBody& cx, BodyUserData& d, const b2Body& b, double scale, double toDeg) {
  const b2Transform& t = b.GetTransform();
  if (t.p.x == d.shown.p.x && t.p.y == d.shown.p.y && t.q.s == d.shown.q.s && t.q.c == d.shown.q.c) return;
  d.shown = t;
  move(cx, d.image, t.p.x * scale, t.p.y * scale);
  cx.set(d.image, "rotation"_name, b.GetAngle() * toDeg);
}

/// A picture of an asset class in a sprite centred on its origin.
inline BitmapSprite sprite(AotBody& cx, ClassClosure* asset, double offsetY = 0, bool smoothing = true) {
  return BitmapSprite::make(cx, display::newPicture(cx, asset), true, offsetY, smoothing);
}

/// A circle body of `radius` metres centred at (x, y) metres, moving at (vx, vy) metres a second.
inline b2Body* circleBody(GameWorld& w, uint32_t& handle, b2BodyType type, double x, double y, double radius,
                          const BodyUserData& data, double density, double friction, double restitution,
                          double vx = 0, double vy = 0) {
  b2BodyDef def;
  def.type = type;
  def.position = vec(x, y);
  handle = w.createBody(def, &data);
  b2CircleShape shape;
  shape.m_radius = float(radius);
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.density = float(density);
  fd.friction = float(friction);
  fd.restitution = float(restitution);
  b2Body* b = w.body(handle);
  b->CreateFixture(&fd);
  b->SetLinearVelocity(vec(vx, vy));
  return b;
}

// A sling put away: its bird no longer takes the finger, the stage no longer follows a pull, and the bird, hidden,
// goes back to its rest place with the dots hidden.
template <class Sling>
void deactivateSlingAt(AotBody& cx, Sling self, double restX, double restY) {
  cx.call(self.mBirdInSling(), "removeEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false);
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false);
  show(cx, self.mBirdInSling(), false);
  move(cx, self.mBirdInSling(), restX, restY);
  self.hideDots();
}

// The nine aiming dots and the nine traces a sling keeps in its fields mDot0 to mDot8 and mTrace0 to mTrace8.
template <class S, class T>
void setDots(S self, const T* d) {
  self.mDot0(d[0]), self.mDot1(d[1]), self.mDot2(d[2]), self.mDot3(d[3]), self.mDot4(d[4]);
  self.mDot5(d[5]), self.mDot6(d[6]), self.mDot7(d[7]), self.mDot8(d[8]);
}
template <class S, class T>
void setTraces(S self, const T* t) {
  self.mTrace0(t[0]), self.mTrace1(t[1]), self.mTrace2(t[2]), self.mTrace3(t[3]), self.mTrace4(t[4]);
  self.mTrace5(t[5]), self.mTrace6(t[6]), self.mTrace7(t[7]), self.mTrace8(t[8]);
}
template <class S>
auto dotsOf(S s) {
  return std::array{s.mDot0(), s.mDot1(), s.mDot2(), s.mDot3(), s.mDot4(), s.mDot5(), s.mDot6(), s.mDot7(), s.mDot8()};
}
template <class S>
auto tracesOf(S s) {
  return std::array{s.mTrace0(), s.mTrace1(), s.mTrace2(), s.mTrace3(), s.mTrace4(),
                    s.mTrace5(), s.mTrace6(), s.mTrace7(), s.mTrace8()};
}

}  // namespace qz::abc_app::game_bodies
