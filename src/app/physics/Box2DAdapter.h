#pragma once
// The one layer between the physics games and the Box2D library: the calls the games are written against that
// the library names differently (positions and angles through SetTransform, SetEnabled for activation, forces that
// wake the body, the transposed rotation product) and the body user data, a pointer to a C++ record.

#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>

namespace qz {
class ScriptObject;
}

namespace qz::physics {

/// What every body of a physics game carries: the game's object id, the picture that follows the body (a child of
/// the game layer for as long as the body exists, so the record does not keep it alive) and the per-game extras.
struct BodyUserData {
  int32_t objectID = 0;
  ScriptObject* image = nullptr;
  uint32_t birdIndex = 0;      ///< Birds: the slot in the bird list.
  int32_t targetNummber = 0;   ///< Math-attack plank and inner box: which of the three targets.
  uint32_t bodyId = 0;         ///< The body's handle in its world record.
  double gravityBorder = 0;    ///< Gravity planets: the reach of the pull in metres.
  ScriptObject* imageBack = nullptr;  ///< Trick-shot bars: the picture of the bar's angle at the last shot.
  double oldAngle = 0;         ///< Trick-shot bars: the angle in degrees that picture showed at first.
  b2Transform shown{b2Vec2(NAN, NAN), b2Rot(0)};  ///< The body's place its picture was last given (follow()).
};

inline BodyUserData* userData(const b2Body* body) {
  return body ? reinterpret_cast<BodyUserData*>(const_cast<b2Body*>(body)->GetUserData().pointer) : nullptr;
}
inline void setUserData(b2BodyDef& def, BodyUserData* data) { def.userData.pointer = reinterpret_cast<uintptr_t>(data); }

inline b2Vec2 vec(double x, double y) { return b2Vec2(float(x), float(y)); }

inline void SetPosition(b2Body* body, const b2Vec2& p) { body->SetTransform(p, body->GetAngle()); }
inline void SetAngle(b2Body* body, double angle) { body->SetTransform(body->GetPosition(), float(angle)); }
inline void SetActive(b2Body* body, bool active) { body->SetEnabled(active); }
inline bool IsActive(const b2Body* body) { return body->IsEnabled(); }
inline void ApplyForce(b2Body* body, const b2Vec2& force, const b2Vec2& point) { body->ApplyForce(force, point, true); }

/// The rotation matrix of `angle` (columns cos/sin and −sin/cos), as the older interface's `Set`.
inline b2Mat22 rotation(double angle) {
  float c = float(std::cos(angle)), s = float(std::sin(angle));
  b2Mat22 m;
  m.ex.Set(c, s);
  m.ey.Set(-s, c);
  return m;
}
/// `v.MulTM(A)`: the transposed matrix times v.
inline b2Vec2 MulTM(const b2Mat22& a, const b2Vec2& v) { return b2MulT(a, v); }

}  // namespace qz::physics
