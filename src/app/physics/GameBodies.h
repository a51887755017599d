#pragma once
// The small steps every physics game's bodies take: a world by its handle, a property read as a number, moving and
// showing a picture, a random number and a trace line through the script's own functions, a centred picture, and box
// and circle bodies. For the bodies of the application's block (it uses the block's pool literals).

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

}  // namespace qz::abc_app::game_bodies
