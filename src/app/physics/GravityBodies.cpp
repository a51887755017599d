// Compiled bodies of the gravity game: the layer with its world, borders, frame update and the planets' pull, the
// level generation, the sling with its traces and contact rules, and the game's two explosions.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/ExplosionPffGravity.h"
#include "app/ExplosionTargetGravity.h"
#include "app/GameEngine.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/ProgressBar.h"
#include "app/PhysxGravity.h"
#include "app/SlingGravity.h"
#include "app/SoundManager.h"
#include "app/physics/GameBodies.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/components/DisplayHelpers.h"

namespace qz::abc_app {
using namespace as;
using physics::BodyUserData;
using physics::GameWorld;
using physics::vec;

using namespace game_bodies;

namespace {

// The planets of the world in creation order (the body list holds the newest first).
std::vector<b2Body*> gvPlanets(GameWorld& w) {
  std::vector<b2Body*> planets;
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    BodyUserData* d = physics::userData(b);
    // Planets carry no picture, so the object id is what tells them from the borders, the target
    // and the bird.
    if (d && d->objectID == PhysxGravity::OBJECT_ID_PLANET) planets.push_back(b);
  }
  std::reverse(planets.begin(), planets.end());
  return planets;
}

// The picture's origin is its top-left corner, so half its displayed size is taken off each way.
// The size follows the scale: 100 pixels at scale 0.4 measure 40, which gives x = -20. It has to
// run again after each change of scale, or the picture drifts off the blast's centre.
void gvRecentre(AotBody& cx, DisplayObject* picture) {
  cx.set(picture, "x"_name, -cx.toNumber(cx.get(picture, "width"_name)) / 2);
  cx.set(picture, "y"_name, -cx.toNumber(cx.get(picture, "height"_name)) / 2);
}
// Adds to the scale rather than multiplying it, so six steps of 0.1 take 0.4 to 1.0 and six of
// -0.1 bring it back.
void gvGrow(AotBody& cx, DisplayObject* picture, double by) {
  cx.set(picture, "scaleX"_name, cx.toNumber(cx.get(picture, "scaleX"_name)) + by);
  cx.set(picture, "scaleY"_name, cx.toNumber(cx.get(picture, "scaleY"_name)) + by);
}
// Needs the member's Sprite base already constructed, since it sets the position on it. The repeat
// count and the limit in the member's onExplosionTimer belong together: the last tick is the one
// that removes the explosion and reports to the game, so with fewer repeats the report would not
// come.
template <class E>
void gvStartTimer(AotBody& cx, E self, int32_t repeats, double x, double y) {
  ScriptValue timer = cx.construct(cx.lex("pryle.utils::Timer"_name), 17, repeats);
  cx.call(timer, "addEventListener"_name, "timer"_str, cx.get(self, "onExplosionTimer"_name), false, 0, false);
  self.mExplosionTimer(static_cast<events::TimerObject*>(valueObject(timer)));
  move(cx, self, x, y);
  cx.call(timer, "start"_name);
}


}  // namespace

// PhysxGravity: world, borders and the frame update

void PhysxGravity_ctor(PhysxGravity self, Main app_, GameView gameView_, MethodEnv* env) {
  // The order matters: the borders are bodies of the world, and the sling takes the world's handle
  // and adds its marks to this layer, so the Sprite base, the world and the two fields come before
  // it.
  AotBody cx(env);
  cx.constructSuper(self);
  self.mApp(app_);
  self.mGameView(gameView_);
  self.createWorld();
  self.createBorders();
  SlingGravity sling = SlingGravity::make(cx, self.mWorld(), app_, self, gameView_);
  self.mSlingGravity(sling);
  // The world's contacts reach the sling's rules after each step (updateWorld).
  self.mSlingRightBorder(sling.mSlingX() + sling.mSlingR() - 50);
  // Y grows downwards, so this line lies 50 pixels below the top of the sling's outer circle, as
  // the right border lies 50 pixels inside its right edge. createLevel keeps the areas for further
  // planets beyond these two lines, which lets a planet reach a little into the circle's bounding
  // box.
  self.mSlingTopBorder(sling.mSlingY() - sling.mSlingR() + 50);
}

// The world has no gravity of its own. What bends a bird's path is the force from
// applyPlanetsPull, and the sling's dots, which read the world's gravity, lie on a straight line.
void PhysxGravity_createWorld(PhysxGravity self, MethodEnv*) { self.mWorld(GameWorld::create(0, 0, true)); }

// Four boxes just outside the screen, their inner faces on its edges, so a bird touches one when
// its rim reaches the edge. Each is longer by the thickness at both ends, which closes the
// corners. Box2D does no continuous collision for sensors, so the boxes must be thick enough that
// a fast bird cannot pass one within a single step.
void PhysxGravity_createBorders(PhysxGravity self, MethodEnv*) {
  double t = self.mBorderThickness(), W = self.mApp().GAME_WIDTH(), H = self.mApp().GAME_HEIGHT();
  self.createStaticCollisionBox(-t, H, W + 2 * t, t, PhysxGravity::OBJECT_ID_BORDER_BOTTOM);
  self.createStaticCollisionBox(-t, -t, W + 2 * t, t, PhysxGravity::OBJECT_ID_BORDER_TOP);
  self.createStaticCollisionBox(-t, -t, t, H + 2 * t, PhysxGravity::OBJECT_ID_BORDER_LEFT);
  self.createStaticCollisionBox(W, -t, t, H + 2 * t, PhysxGravity::OBJECT_ID_BORDER_RIGHT);
}

// Takes the top-left corner and size in pixels, while Box2D wants the centre and half sizes in
// metres. For x = -10, width 1020 and a scale of 20, the centre is at 25 m and the half width is
// 25.5 m. The record gets no picture, so updateWorld passes these bodies by.
uint32_t PhysxGravity_createStaticCollisionBox(PhysxGravity self, double x_, double y_, double width_,
                                               double height_, int32_t objectID_, MethodEnv*) {
  GameWorld& w = world(self.mWorld());
  double s = self.mWorldScale();
  b2BodyDef def;
  def.type = b2_staticBody;
  def.position = vec((x_ + width_ / 2) / s, (y_ + height_ / 2) / s);
  BodyUserData data;
  data.objectID = objectID_;
  uint32_t handle = w.createBody(def, &data);
  b2PolygonShape shape;
  shape.SetAsBox(float(width_ / 2 / s), float(height_ / 2 / s));
  b2FixtureDef fd;
  fd.shape = &shape;
  // A sensor reports the touch without pushing back, so the bird glides on out of view while it
  // fades.
  fd.isSensor = true;
  w.body(handle)->CreateFixture(&fd);
  return handle;
}

void PhysxGravity_startPhysics(PhysxGravity self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "addEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false, 0, false);
  // A pause request left over from before would stop the loop again on its first frame.
  self.mPausePhysics(false);
}

// Without the frame listener nothing steps, fades or gets removed. mPausePhysics is a request that
// updateWorld turns into this call, so it is cleared here once carried out.
void PhysxGravity_pausePhysics(PhysxGravity self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(self, "removeEventListener"_name, "enterFrame"_str, cx.get(self, "updateWorld"_name), false);
  self.mPausePhysics(false);
}

// The sling's reset merely forgets the bird's handle. The body and its picture go in
// destroyCurrentLevel, which finds them by walking the world's list and not through mBird.
void PhysxGravity_stopPhysics(PhysxGravity self, MethodEnv* env) {
  self.pausePhysics();
  SlingGravity sling = self.mSlingGravity();
  sling.deactivateSling();
  sling.reset();
  self.mTarget(0);
  self.mRemoveTarget(false);
  self.destroyCurrentLevel();
  // Explosions still running belong to the stopped game.
  self.mGame(self.mGame() + 1);
  (void)env;
}

// Clears what belongs to the level and keeps the world, its borders and the sling's marks. The
// planets are drawn into the layer's own graphics, so one clear removes them all. Resetting
// mLevelCreated makes the next createLevel build a new layout instead of resuming. It destroys
// bodies, so it must not run inside a world step.
void PhysxGravity_destroyCurrentLevel(PhysxGravity self, MethodEnv* env) {
  AotBody cx(env);
  cx.call(cx.get(self, "graphics"_name), "clear"_name);
  self.mLevelCreated(false);
  GameWorld& w = world(self.mWorld());
  for (b2Body* b = w.world().GetBodyList(); b;) {
    // The successor is read first because destroying b makes its list link invalid.
    b2Body* next = b->GetNext();
    BodyUserData* d = physics::userData(b);
    // The test relies on the border ids forming one unbroken range from OBJECT_ID_BORDER_BOTTOM to
    // OBJECT_ID_BORDER_TOP, with no other kind of body inside it. BeginContact relies on the same
    // range.
    if (d && (d->objectID < PhysxGravity::OBJECT_ID_BORDER_BOTTOM ||
              d->objectID > PhysxGravity::OBJECT_ID_BORDER_TOP)) {
      if (d->image) cx.call(self, "removeChild"_name, d->image);
      w.destroyBody(d->bodyId);
    }
    b = next;
  }
  self.mBird(0);
  self.mTarget(0);
}

// Runs from the last tick of the target's explosion, so the blast is seen in full before the level
// goes. The answer is counted before the bar is asked whether all tasks are done; otherwise the
// last hit would open one more task instead of the winning panel.
void PhysxGravity_targetHit(PhysxGravity self, MethodEnv*) {
  self.destroyCurrentLevel();
  GameEngine engine = self.mApp().mGameEngine();
  GameView view = self.mGameView();
  if (!engine.mFirstGravityCompleted()) {
    engine.firstGravityCompleted();
    view.hideHint();
  }
  ProgressBar bar = view.mProgressBar();
  bar.questionAnswered();
  if (bar.allTasksCompleted()) {
    view.stopGame();
    view.showYouWonPanel();
  } else {
    self.pausePhysics();
    view.showTask(true);
  }
}

// One frame: pause request, fade, removals, step, contact rules, pull, pictures. Contacts just set
// flags, and the bodies they condemn are destroyed by the next frame before its step, so no
// contact record is left pointing at a destroyed body while the rules run. A pause request takes
// the listener away, yet this frame still runs to its end.
void PhysxGravity_updateWorld(PhysxGravity self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  SlingGravity sling = self.mSlingGravity();
  // Taken before the removals. A fading or removed bird switches it off below, so a bird that has
  // touched a border is no longer drawn back by the planets.
  bool pull = w.body(self.mBird()) != nullptr;
  if (self.mPausePhysics()) self.pausePhysics();
  // The fade of a bird that left the screen; one already removed by a contact ends it without a report.
  if (self.mFadeOutCurrentBird()) {
    b2Body* bird = w.body(self.mBird());
    // The setter hands back the new value. BeginContact sets the counter to 0, so the first frame
    // of a fade shows alpha 0.95, the nineteenth 0.05, and the twentieth removes the bird and
    // reports the miss.
    int32_t n = self.mFadeOutCounter(self.mFadeOutCounter() + 1);
    // Here a planet or the target took the bird during its fade. That contact's explosion does the
    // reporting at its end, so a report from here would count the same shot twice.
    if (!bird) {
      self.mFadeOutCurrentBird(false);
    } else if (n < 20) {
      cx.set(physics::userData(bird)->image, "alpha"_name, (20 - n) / 20.0);
    } else {
      self.mFadeOutCurrentBird(false);
      // The removal just below takes the body away in this same frame.
      self.mRemoveBird(true);
      sling.onBirdMissTheTarget();
    }
    pull = false;
  }
  if (self.mRemoveBird()) {
    if (b2Body* bird = w.body(self.mBird())) {
      // The picture is reached through the body's record, so it has to leave the layer before the
      // body is destroyed.
      cx.call(self, "removeChild"_name, physics::userData(bird)->image);
      w.destroyBody(self.mBird());
    }
    self.mBird(0);
    self.mRemoveBird(false);
    pull = false;
  }
  // The target disappears at once while its explosion is still running; targetHit follows when
  // that ends.
  if (self.mRemoveTarget()) {
    if (b2Body* target = w.body(self.mTarget())) {
      cx.call(self, "removeChild"_name, physics::userData(target)->image);
      w.destroyBody(self.mTarget());
    }
    self.mTarget(0);
    self.mRemoveTarget(false);
  }
  // Each frame advances the world by the same fixed time, with 8 velocity and 3 position
  // iterations, whatever time has really passed. The game's speed therefore follows the frame
  // rate.
  w.step(self.mTimeStep(), 8, 3);
  for (uint32_t i = 0; i < w.contacts().size(); ++i) sling.BeginContact(i);
  // Forces applied after the step act during the next one.
  if (pull) self.applyPlanetsPull();
  // Pictures are placed last, so during the contact rules above they still stand where the
  // previous frame left them.
  double scale = self.mWorldScale(), toDeg = self.mRadToDeg();
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    BodyUserData* d = physics::userData(b);
    if (!d || !d->image) continue;
    move(cx, d->image, b->GetPosition().x * scale, b->GetPosition().y * scale);
    cx.set(d->image, "rotation"_name, b->GetAngle() * toDeg);
  }
}

// The force points at the planet's centre and has length r / (|vx| + |vy|), with r the core radius
// in metres. For r = 2 and an offset of (3, 4), d is 5, k is 2 / 35 and the force is about (-0.17,
// -0.23), of length 2 / 7. It weakens with distance, not with its square, and stops abruptly at
// gravityBorder. Pulls of several planets add up.
void PhysxGravity_applyPlanetsPull(PhysxGravity self, MethodEnv*) {
  GameWorld& w = world(self.mWorld());
  b2Body* bird = w.body(self.mBird());
  if (!bird) return;
  const b2Vec2 B = bird->GetWorldCenter();
  for (b2Body* planet : gvPlanets(w)) {
    double g = physics::userData(planet)->gravityBorder;
    // Valid because addPlanet gives a planet a single circle fixture.
    double r = planet->GetFixtureList()->GetShape()->m_radius;
    b2Vec2 P = planet->GetWorldCenter();
    double vx = double(B.x) - P.x, vy = double(B.y) - P.y;
    double d = std::sqrt(vx * vx + vy * vy);
    // At the very centre the direction is undefined; the bird has met the core long before.
    if (d > g || d == 0) continue;
    double k = 1 / (std::fabs(vx) + std::fabs(vy)) * r / d;
    // Applied at the centre of mass, so the pull does not set the bird spinning.
    physics::ApplyForce(bird, vec(-vx * k, -vy * k), B);
  }
}

// PhysxGravity: levels

void PhysxGravity_createFirstLevel(PhysxGravity self, MethodEnv*) {
  // Builds the opening level without starting the frame loop. Since mLevelCreated is set, the next
  // createLevel finds this level and just starts it.
  self.mFadeOutCurrentBird(false);
  self.mLevelCreated(true);
  self.mSlingGravity().mFirstBirdOnCurrentLevelLaunched(false);
  double W = self.mApp().GAME_WIDTH(), H = self.mApp().GAME_HEIGHT();
  if (self.mApp().mGameEngine().mFirstGravityCompleted()) {
    self.addTargetPlanetWithXYInArea(W / 2 - 90, W / 2 + 90, H / 2 - 90, H / 2 + 90);
  } else {
    self.addVeryFirstTargetPlanet();
  }
  // One update without the frame listener: the target's picture takes its body's place, the world stays still.
  self.updateWorld(nullptr);
}

// Resumes a level that is still standing, as after a round of missed shots, and otherwise builds
// one whose difficulty follows the progress.
void PhysxGravity_createLevel(PhysxGravity self, MethodEnv*) {
  if (self.mLevelCreated()) {
    self.startPhysics();
    return;
  }
  ProgressBar bar = self.mGameView().mProgressBar();
  int32_t p = bar.mProgress(), n = bar.mNumOfTasks();
  static constexpr int kLayoutsUpTo14[] = {1, 1, 2, 3, 4, 5, 6, 7, 7};
  static constexpr int kLayoutsOver14[] = {2, 2, 3, 4, 5, 5, 6, 6, 7};
  // The progress picks the column and the number of tasks the table. With 10 tasks, progress 3
  // gives layout 3; with 20 tasks it gives layout 4. From 8 on, the last column is used.
  int idx = std::clamp(p, 0, 8);
  int layout = n <= 14 ? kLayoutsUpTo14[idx] : kLayoutsOver14[idx];
  double W = self.mApp().GAME_WIDTH(), H = self.mApp().GAME_HEIGHT();
  if (layout == 1) {
    self.addTargetPlanetWithXYInArea(W / 2 - 90, W / 2 + 90, H / 2 - 90, H / 2 + 90);
  } else if (layout == 2) {
    // Layout 2: one planet somewhere in the right half, with the target hidden behind it as seen
    // from the sling.
    self.fitTargetPlanetWithinArea(W / 2, W, 0, H, false);
  } else {
    // Layouts from 3 up: the target's planet goes into a strip at the right edge, just wide enough
    // for the largest planet with its atmosphere. From layout 5 the target may sit on any side of
    // it. This call comes first because the planets after it are placed against the edges it
    // stores.
    self.fitTargetPlanetWithinArea(W - 2 * (self.mMaxPlanetRadius() + self.mMaxAtmosphere()), W, 0, H, layout >= 5);
    double cl = self.mLastPlanetCoreLeft();
    // Further planets get at most 500 pixels, ending 10 left of the target planet's core and not
    // reaching into the sling's zone. With the core's left edge at 900 and the sling's border at
    // 300, the area runs from 390 to 890.
    double xe = cl - 10, xs = std::max(cl - 10 - 500, self.mSlingRightBorder());
    if (layout == 4) {
      self.fitPlanetWithinArea(xs, xe, 300, H, true, false, false, false, false);
    } else if (layout == 5) {
      self.fitPlanetWithinArea(xs, xe, 400, H, true, false, false, false, false);
      // mLastPlanetCoreTop now belongs to the lower planet just added, so this one goes above it.
      // Swapping the two calls would measure from the wrong planet.
      self.fitPlanetWithinArea(xs, xe, 0, self.mLastPlanetCoreTop() - 10, true, false, false, false, false);
    } else if (layout >= 6) {
      // The lower planet's atmosphere edge is remembered as the second and the upper one's as the
      // third, for the planets that may follow nearer to the sling.
      self.fitPlanetWithinArea(xs, xe, 400, H, true, true, false, false, false);
      double left2 = self.mLastPlanetCoreLeft();
      self.fitPlanetWithinArea(xs, xe, 0, self.mLastPlanetCoreTop() - 10, true, false, false, true, false);
      double left3 = self.mLastPlanetCoreLeft();
      // The space still free ends 10 pixels left of whichever of the two cores reaches further
      // left.
      double e = std::min(left3 - 10, left2 - 10), sr = self.mSlingRightBorder();
      if (e > 270) {
        // With 270 pixels or less between the sling's border and e, a further planet fits only
        // above the sling, so it goes there for layouts 6 and 7 alike. With more room, layout 6
        // gets one planet at any height, and layout 7 gets one in the lower half and another above
        // both it and the sling's top line.
        if (e - sr <= 270) {
          self.fitPlanetWithinArea(0, e, 0, self.mSlingTopBorder(), false, false, false, false, true);
        } else if (layout == 6) {
          self.fitPlanetWithinArea(sr, e, 0, H, false, false, true, false, false);
        } else {
          self.fitPlanetWithinArea(sr, e, H / 2, H, false, false, true, false, false);
          self.fitPlanetWithinArea(0, e, 0, std::min(self.mLastPlanetCoreTop() - 10, self.mSlingTopBorder()), false,
                                   false, false, false, true);
        }
      }
    }
  }
  self.mNumberOfMissesSinceLevelCreated(0);
  // Only layouts with planets placed between the sling and the target's planet may be offered for
  // recreation; gvRecreationDue adds the condition on misses.
  self.mEnableLevelRecreation(layout >= 4);
  self.mFadeOutCurrentBird(false);
  self.mLevelCreated(true);
  self.mSlingGravity().mFirstBirdOnCurrentLevelLaunched(false);
  self.startPhysics();
}

// Position, radius and depth are in pixels, the depth counted from the core's surface. Only the
// core is a body. The atmosphere is a drawn ring plus a number in the record, so entering it
// causes no contact.
void PhysxGravity_addPlanet(PhysxGravity self, double planetX_, double planetY_, double planetR_,
                            double atmosphereDepth_, uint32_t color_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  double s = self.mWorldScale();
  b2BodyDef def;
  def.type = b2_staticBody;
  def.position = vec(planetX_ / s, planetY_ / s);
  BodyUserData data;
  data.objectID = PhysxGravity::OBJECT_ID_PLANET;
  // Measured from the planet's centre, as applyPlanetsPull compares it with the distance between
  // centres.
  data.gravityBorder = (planetR_ + atmosphereDepth_) / s;
  uint32_t handle = w.createBody(def, &data);
  b2CircleShape circle;
  circle.m_radius = float(planetR_ / s);
  b2FixtureDef fd;
  fd.shape = &circle;
  // The bird is not bounced off; the contact rule removes it instead.
  fd.isSensor = true;
  w.body(handle)->CreateFixture(&fd);
  ScriptValue g = cx.get(self, "graphics"_name);
  cx.call(g, "lineStyle"_name, 1.0, color_, 1.0, false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  cx.call(g, "beginFill"_name, color_, 1.0);
  cx.call(g, "drawCircle"_name, planetX_, planetY_, planetR_);
  cx.call(g, "lineStyle"_name, 2.0, color_, 1.0, false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  // The fill ends before the second circle, which leaves the atmosphere as an outline.
  cx.call(g, "endFill"_name);
  cx.call(g, "drawCircle"_name, planetX_, planetY_, planetR_ + atmosphereDepth_);
  // Describes the newest planet alone, since each call overwrites these edges. createLevel must
  // read them before it adds the next planet.
  self.mLastPlanetCoreTop(planetY_ - planetR_);
  self.mLastPlanetCoreBottom(planetY_ + planetR_);
  self.mLastPlanetCoreLeft(planetX_ - planetR_);
  self.mLastPlanetCoreRight(planetX_ + planetR_);
}

namespace {

// Centre, core radius and atmosphere depth, in pixels.
struct GvPlacement {
  double x, y, r, a;
};

// A planet with its atmosphere within the area when the area is larger than the smallest planet; else the smallest
// planet centred on the area, kept 130 pixels inside the screen.
GvPlacement gvPlace(AotBody& cx, PhysxGravity self, double startX, double endX, double startY, double endY) {
  double minR = self.mMinPlanetRadius(), maxR = self.mMaxPlanetRadius();
  double minA = self.mMinAtmosphere(), maxA = self.mMaxAtmosphere();
  double w = std::fabs(endX - startX), h = std::fabs(endY - startY), m = h < w ? h : w;
  // The smallest planet's full diameter, atmosphere included, compared with the area's shorter
  // side.
  double s = 2 * minR + 2 * minA;
  GvPlacement p{};
  if (s < m) {
    double r1 = random(cx), r2 = random(cx), r3 = random(cx);
    double half = m / 2;
    // The largest radius that fits. Depth grows linearly with radius, and this solves radius +
    // depth = half. With radii 40 to 90, depths 50 to 100 and half = 150, rf is (100 * 50 + 40 *
    // 50) / 100 = 70, whose depth is 80. The radius limits must differ, or the next lines divide
    // by zero.
    double rf = ((half - minA) * (maxR - minR) + minR * (maxA - minA)) / ((maxR - minR) + (maxA - minA));
    p.r = minR + (rf - minR) * r1;
    p.a = minA + (maxA - minA) * (p.r - minR) / (maxR - minR);
    double ext = p.r + p.a;
    // The centre keeps the full extent away from both ends, so the atmosphere stays inside the
    // area too.
    p.x = (startX + ext) + ((endX - ext) - (startX + ext)) * r2;
    p.y = (startY + ext) + ((endY - ext) - (startY + ext)) * r3;
    return p;
  }
  p.r = minR;
  p.a = minA;
  double q = s / 2;
  // Along an axis that is too short, the planet is centred and then shifted to keep its atmosphere
  // on the screen. With s = 130 and an area from 0 to 100, the centre 50 becomes 65. Along an axis
  // with room to spare, the place is random.
  auto axis = [&](double size, double from, double to, double screen) {
    if (s >= size) {
      double c = (to - from) / 2 + from;
      double v = c - q < 0 ? q : c;
      if (q + v > screen) v = screen - q;
      return v;
    }
    return (from + q) + ((to - q) - (from + q)) * random(cx);
  };
  p.x = axis(w, startX, endX, self.mApp().GAME_WIDTH());
  p.y = axis(h, startY, endY, self.mApp().GAME_HEIGHT());
  return p;
}

// The target t beyond the planet's centre on the line from the sling, the planet between them.
void gvFarSideTarget(PhysxGravity self, double x, double y, double t) {
  // Stretches the line from the sling by t. With the sling at (100, 500), the planet at (400, 100)
  // and t = 50, d is 500 and the factor 1.1, so the target lands at (430, 60), turned by 90 -
  // 53.13 = 36.87 degrees. The planet must not be centred on the sling, as d would be 0.
  SlingGravity sling = self.mSlingGravity();
  double dx = x - sling.mSlingX(), dy = y - sling.mSlingY(), d = std::sqrt(dx * dx + dy * dy);
  self.addTarget(sling.mSlingX() + dx * (d + t) / d, sling.mSlingY() + dy * (d + t) / d,
                 90 - self.mRadToDeg() * std::atan2(std::fabs(dy), std::fabs(dx)));
}

// The target's half size is 27, the one addTarget uses. The near limit leaves a gap of a bird plus
// 4 pixels above the core, and the far limit keeps the target inside the atmosphere. With
// BIRD_SIZE 20, r = 60 and a = 100, the distance lies between 111 and 133. For a thin atmosphere
// the limits change places and the result still falls between them.
double gvTargetDistance(AotBody& cx, double r, double a) {
  double near = r + PhysxGravity::BIRD_SIZE + 4 + 27, far = r + a - 27;
  return near + (far - near) * random(cx);
}

}  // namespace

// Adds a planet without a target. The check flags push it left until its core is clear of a
// remembered atmosphere, and the update flags store its own atmosphere edge for later planets. The
// push changes x alone and may carry the planet out of the given area.
void PhysxGravity_fitPlanetWithinArea(PhysxGravity self, double startX_, double endX_, double startY_, double endY_,
                                      bool checkAtmosphereLeftBorder_, bool update2ndAtmosphereLeftBorder_,
                                      bool check2ndAtmosphereLeftBorder_, bool update3rdAtmosphereLeftBorder_,
                                      bool check3rdAtmosphereLeftBorder_, MethodEnv* env) {
  AotBody cx(env);
  GvPlacement p = gvPlace(cx, self, startX_, endX_, startY_, endY_);
  // Comparisons with a remembered edge still NaN are false: nothing moves.
  if (checkAtmosphereLeftBorder_ && p.r + p.x > self.mLastPlanetAtmosphereLeft())
    p.x = self.mLastPlanetAtmosphereLeft() - p.r - 4;
  // With radius 50 at x = 400 and a remembered edge at 430, the core reaches 450, so x becomes 377
  // and the core ends at 427.
  if (check2ndAtmosphereLeftBorder_ && p.r + p.x > self.mLastPlanetAtmosphereLeft2())
    p.x = self.mLastPlanetAtmosphereLeft2() - p.r - 3;
  if (check3rdAtmosphereLeftBorder_ && p.r + p.x > self.mLastPlanetAtmosphereLeft3())
    p.x = self.mLastPlanetAtmosphereLeft3() - p.r - 3;
  self.addPlanet(p.x, p.y, p.r, p.a, self.getRandomColor());
  // Stored after the pushes above, so the edge matches the planet as it was added.
  if (update2ndAtmosphereLeftBorder_) self.mLastPlanetAtmosphereLeft2(p.x - p.r - p.a);
  if (update3rdAtmosphereLeftBorder_) self.mLastPlanetAtmosphereLeft3(p.x - p.r - p.a);
}

void PhysxGravity_fitTargetPlanetWithinArea(PhysxGravity self, double startX_, double endX_, double startY_,
                                            double endY_, bool randomTargetAngle_, MethodEnv* env) {
  AotBody cx(env);
  GvPlacement p = gvPlace(cx, self, startX_, endX_, startY_, endY_);
  self.addPlanet(p.x, p.y, p.r, p.a, self.getRandomColor());
  // The edge that checkAtmosphereLeftBorder_ compares with, so the target's planet has to be
  // placed before the planets checked against it.
  self.mLastPlanetAtmosphereLeft(p.x - p.r - p.a);
  double t = gvTargetDistance(cx, p.r, p.a);
  if (randomTargetAngle_) {
    double a = random(cx) * 360 / self.mRadToDeg();
    // Half of the turn comes from the direction, the added 90 from the picture, which keeps the
    // same side towards the planet all round.
    self.addTarget(p.x + t * std::cos(a), p.y + t * std::sin(a), a * self.mRadToDeg() + 90);
  } else {
    gvFarSideTarget(self, p.x, p.y, t);
  }
}

// The area bounds the centre alone, so the planet itself reaches past it. Depth follows radius in
// proportion: the smallest radius gets the smallest depth, the largest the largest.
void PhysxGravity_addTargetPlanetWithXYInArea(PhysxGravity self, double startX_, double endX_, double startY_,
                                              double endY_, MethodEnv* env) {
  AotBody cx(env);
  double x = startX_ + (endX_ - startX_) * random(cx);
  double y = startY_ + (endY_ - startY_) * random(cx);
  double minR = self.mMinPlanetRadius(), maxR = self.mMaxPlanetRadius();
  double r = self.getRandomInt(int32_t(minR), int32_t(maxR));
  double a = self.mMinAtmosphere() + (self.mMaxAtmosphere() - self.mMinAtmosphere()) * (r - minR) / (maxR - minR);
  self.addPlanet(x, y, r, a, self.getRandomColor());
  gvFarSideTarget(self, x, y, gvTargetDistance(cx, r, a));
}

// A fixed layout: the target sits 92.2 pixels above the core's surface, within the 130 of
// atmosphere. The guide marks of showFirstTrace are fixed pixel positions under the same
// first-game flag, so changing one calls for checking the other.
void PhysxGravity_addVeryFirstTargetPlanet(PhysxGravity self, MethodEnv*) {
  double x = self.mApp().GAME_WIDTH() / 2 + 200, y = self.mApp().GAME_HEIGHT() / 2;
  self.addPlanet(x, y, 90, 130, 0x8A9ACA);
  gvFarSideTarget(self, x, y, 182.2);
}

// Takes pixels and degrees and stores metres and radians. The picture is not placed here; the next
// updateWorld moves it to the body, which is why createFirstLevel runs one.
void PhysxGravity_addTarget(PhysxGravity self, double targetX_, double targetY_, double targetAngle_,
                            MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).ImgTarget());
  cx.call(self, "addChild"_name, image);
  double s = self.mWorldScale();
  b2BodyDef def;
  def.type = b2_staticBody;
  def.position = vec(targetX_ / s, targetY_ / s);
  def.angle = float(targetAngle_ / self.mRadToDeg());
  BodyUserData data;
  data.objectID = PhysxGravity::OBJECT_ID_TARGET;
  data.image = image;
  uint32_t handle = w.createBody(def, &data);
  b2PolygonShape shape;
  shape.SetAsBox(float(27 / s), float(27 / s));
  b2FixtureDef fd;
  fd.shape = &shape;
  fd.isSensor = true;
  w.body(handle)->CreateFixture(&fd);
  self.mTarget(handle);
}

// Both ends can come up: for 110 to 190 the product spans 81 values, and a draw just under 1 gives
// 190. The cast cuts towards zero, so the spread is even for ranges that are not negative.
int32_t PhysxGravity_getRandomInt(PhysxGravity, int32_t from_, int32_t to_, MethodEnv* env) {
  AotBody cx(env);
  return int32_t(from_ + (to_ - from_ + 1) * random(cx));
}

uint32_t PhysxGravity_getRandomColor(PhysxGravity self, MethodEnv*) {
  int32_t red = self.getRandomInt(110, 190);
  int32_t green = self.getRandomInt(110, 190);
  // Blue balances the other two so that red + green + 2 * blue stays near 600 and planets are
  // about equally bright. Red and green at 110 give blue 190, at 190 they give 110, so blue keeps
  // to the same range.
  int32_t blue = int32_t((380 - red - green) * 0.5 + 110);
  return uint32_t(red * 65536 + green * 256 + blue);
}

// SlingGravity

void SlingGravity_ctor(SlingGravity self, uint32_t world_, Main app_, PhysxGravity physxGravity_, GameView gameView_,
                       MethodEnv* env) {
  // The marks become children of the layer here, which works because the layer has constructed its
  // base before making the sling. The bird's picture is added to the view later, in setupSling.
  AotBody cx(env);
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mBirdInSling(sprite(cx, assets.BirdInSling()));
  DisplayObject* dots[9];
  DisplayObject* traces[9];
  for (int i = 0; i < 9; ++i) {
    dots[i] = display::newPicture(cx, assets.BirdTrjectory2());
    traces[i] = display::newPicture(cx, assets.BirdTrace2());
  }
  self.mWorld(world_);
  self.mApp(app_);
  self.mPhysxGravity(physxGravity_);
  self.mGameView(gameView_);
  // Trace marks first, so the dots lie above them.
  for (DisplayObject** set : {traces, dots}) {
    for (int i = 0; i < 9; ++i) {
      show(cx, set[i], false);
      cx.set(set[i], "smoothing"_name, true);
      cx.call(physxGravity_, "addChild"_name, set[i]);
    }
  }
  setDots(self, dots);
  setTraces(self, traces);
  // birdMove subtracts these to centre a dot on its computed point.
  self.mDotHalfWidth(2);
  self.mDotHalfHeight(2);
}

namespace {

bool gvRecreationDue(PhysxGravity layer) {
  // Due from the sixth miss on the same level.
  return layer.mEnableLevelRecreation() && layer.mNumberOfMissesSinceLevelCreated() > 5;
}

}  // namespace

// Has to run before the first shot: it computes the radius in metres that createBird gives the
// body, and the start place of the bird.
void SlingGravity_setupSling(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  PhysxGravity layer = self.mPhysxGravity();
  self.mBirdWorldRadius(self.mBirdRadius() / layer.mWorldScale());
  AppSettingsClass settings = AppSettingsClass::of(cx);
  ScriptValue circles = cx.construct(cx.lex("pryle.display::Sprite"_name));
  ScriptValue g = cx.get(circles, "graphics"_name);
  cx.call(g, "lineStyle"_name, settings.DESIGN_SLING_RADIUS_THICKNESS(), settings.DESIGN_SLING_RADIUS_COLOR(), 1.0,
          false, "normal"_str, kNullObjectValue, kNullObjectValue, 3.0);
  // The two circles show the limits birdMove holds the bird between.
  cx.call(g, "drawCircle"_name, 0, 0, self.mSlingR());
  cx.call(g, "drawCircle"_name, 0, 0, self.mSlingMinR());
  cx.set(circles, "x"_name, self.mSlingX());
  cx.set(circles, "y"_name, self.mSlingY());
  cx.call(layer, "addChild"_name, circles);
  // An angle of 2.5 radians, about 143 degrees with y downwards, puts the waiting bird on the
  // inner circle, left of and below the centre.
  self.mBirdStartX(self.mSlingX() + self.mSlingMinR() * std::cos(2.5));
  self.mBirdStartY(self.mSlingY() + self.mSlingMinR() * std::sin(2.5));
  move(cx, self.mBirdInSling(), self.mBirdStartX(), self.mBirdStartY());
  show(cx, self.mBirdInSling(), false);
  cx.call(self.mGameView(), "addChild"_name, self.mBirdInSling());
}

void SlingGravity_deactivateSling(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  deactivateSlingAt(cx, self, self.mSlingX(), self.mSlingY());
  self.hideOldTrace();
}

namespace {

// Makes the bird ready to be dragged. After a launch on this level it stays where it was let go,
// with the last aim shown as a trace, so the player can correct the shot. Until the first game is
// completed it returns to its start place instead, with the hint beside it and no trace.
void gvPutBirdInSling(AotBody& cx, SlingGravity self, bool reload) {
  PhysxGravity layer = self.mPhysxGravity();
  GameView view = self.mGameView();
  if (gvRecreationDue(layer)) show(cx, view.mBtnRecreateLevel(), true);
  if (reload) self.mShotsFiredAfterReload(0);
  BitmapSprite bird = self.mBirdInSling();
  show(cx, bird, true);
  cx.call(bird, "addEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false, 0, false);
  if (self.mFirstBirdOnCurrentLevelLaunched()) {
    self.showOldTrace();
  } else {
    move(cx, bird, self.mBirdStartX(), self.mBirdStartY());
  }
  if (!self.mApp().mGameEngine().mFirstGravityCompleted()) {
    move(cx, bird, self.mBirdStartX(), self.mBirdStartY());
    move(cx, view.mImgHint(), number(cx, bird, "x"_name) + 25, number(cx, bird, "y"_name) - 190);
    view.showHint();
    self.hideOldTrace();
  }
}

}  // namespace

// Starts a new round of shots, whereas activateNextBird goes on with the current one.
void SlingGravity_reloadBird(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  gvPutBirdInSling(cx, self, true);
}

void SlingGravity_activateNextBird(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  gvPutBirdInSling(cx, self, false);
}

void SlingGravity_birdClick(SlingGravity self, events::MouseEventObject* event_, MethodEnv* env) {
  AotBody cx(env);
  // Remembers where on the bird the finger landed, so the bird does not jump under it. A press 5
  // pixels right of its origin gives -5, which birdMove adds to the pointer's x.
  self.mDeltaX(-cx.toNumber(cx.get(event_, "localX"_name)));
  self.mDeltaY(-cx.toNumber(cx.get(event_, "localY"_name)));
  GameView view = self.mGameView();
  if (gvRecreationDue(self.mPhysxGravity())) show(cx, view.mBtnRecreateLevel(), false);
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  // Listening on the stage keeps the drag alive when the pointer leaves the bird, which the limits
  // in birdMove make common.
  cx.call(stage, "addEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false, 0, false);
  cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false, 0, false);
  cx.call(self.mBirdInSling(), "removeEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false);
  if (!self.mApp().mGameEngine().mFirstGravityCompleted()) {
    move(cx, view.mImgHint(), 1045, 115);
    self.showFirstTrace();
  }
  // Places the bird and shows the dots at once, before the pointer has moved; birdMove reads the
  // layer's pointer position and not the event.
  self.birdMove(event_);
}

void SlingGravity_birdMove(SlingGravity self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  PhysxGravity layer = self.mPhysxGravity();
  BitmapSprite bird = self.mBirdInSling();
  double x = number(cx, layer, "mouseX"_name) + self.mDeltaX();
  double y = number(cx, layer, "mouseY"_name) + self.mDeltaY();
  double sx = self.mSlingX(), sy = self.mSlingY();
  double dx = x - sx, dy = y - sy, q = dx * dx + dy * dy, a = std::atan2(dy, dx);
  double rMax = self.mSlingR(), rMin = self.mSlingMinR();
  // Beyond the outer circle the bird is put back on it in the same direction, rounded to whole
  // pixels. q keeps the unlimited distance, so at most one of the two corrections applies.
  if (q > rMax * rMax) {
    x = std::floor(sx + rMax * std::cos(a) + 0.5);
    y = std::floor(sy + rMax * std::sin(a) + 0.5);
  }
  // A bird held off the centre also has a launch speed above zero. Exactly at the centre atan2
  // gives 0, so the bird goes to the right side of the inner circle.
  if (q < rMin * rMin) {
    x = std::floor(sx + rMin * std::cos(a) + 0.5);
    y = std::floor(sy + rMin * std::sin(a) + 0.5);
  }
  move(cx, bird, x, y);
  // The dots: where n steps of dt carry a bird launched from the sling's centre under the world's gravity alone.
  double vx = (x - sx) * self.mSlingVelocity(), vy = (y - sy) * self.mSlingVelocity();
  // This is the sling's own time step; the dots match the flight only while it equals the one the
  // layer gives to the world's step.
  double dt = self.mTimeStep(), s = layer.mWorldScale(), g = world(self.mWorld()).gravityY();
  std::array<DisplayObject*, 9> dots = dotsOf(self);
  for (int k = 0; k < 9; ++k) {
    // The dots stand for steps 8, 16 and so on to 72. The planets' pull is left out, so the real
    // path departs from them inside an atmosphere.
    double n = 8.0 * (k + 1);
    show(cx, dots[size_t(k)], true);
    move(cx, dots[size_t(k)], (sx / s + n * dt * vx) * s - self.mDotHalfWidth(),
           (sy / s + n * dt * vy + n * (n + 1) / 2 * dt * dt * g) * s - self.mDotHalfHeight());
  }
}

void SlingGravity_birdRelease(SlingGravity self, events::MouseEventObject*, MethodEnv* env) {
  AotBody cx(env);
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false);
  BitmapSprite bird = self.mBirdInSling();
  double bx = number(cx, bird, "x"_name), by = number(cx, bird, "y"_name);
  // The bird flies outwards, from the sling's centre through the place where it was let go, and
  // faster the further out that is.
  double vx = (bx - self.mSlingX()) * self.mSlingVelocity(), vy = (by - self.mSlingY()) * self.mSlingVelocity();
  double s = self.mPhysxGravity().mWorldScale();
  self.createBird(bx / s, by / s, vx, vy);
  show(cx, bird, false);
  // From now on the next bird in the sling shows the trace of this shot.
  self.mFirstBirdOnCurrentLevelLaunched(true);
  // Hiding leaves the dots' positions as they are, and showOldTrace copies them later.
  self.hideDots();
  self.hideOldTrace();
  self.mShotsFiredAfterReload(self.mShotsFiredAfterReload() + 1);
  self.mGameView().enableAnswerInput();
  self.mApp().mSoundManager().playWhoosh();
}

void SlingGravity_createBird(SlingGravity self, double x_, double y_, double vx_, double vy_, MethodEnv* env) {
  AotBody cx(env);
  PhysxGravity layer = self.mPhysxGravity();
  GameWorld& w = world(self.mWorld());
  // One bird flies at a time; a bird still in the world goes with its picture.
  if (b2Body* old = w.body(layer.mBird())) {
    cx.call(layer, "removeChild"_name, physics::userData(old)->image);
    w.destroyBody(layer.mBird());
  }
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).Bird());
  cx.call(layer, "addChild"_name, image);
  BodyUserData data;
  data.objectID = PhysxGravity::OBJECT_ID_BIRD;
  data.image = image;
  uint32_t handle = 0;
  // The bird is the one solid body here. Borders, planets and target are sensors, so nothing
  // bounces it and contacts just report.
  circleBody(w, handle, b2_dynamicBody, x_, y_, self.mBirdWorldRadius(), data, 0.1, 1, 1, vx_, vy_);
  layer.mBird(handle);
  // A fade begun for the previous bird would otherwise carry on with this one.
  layer.mFadeOutCurrentBird(false);
}

// Reached at the end of a fade or of a poof. With 3 shots per reload, the first two misses bring
// the next bird and the third opens a task.
void SlingGravity_onBirdMissTheTarget(SlingGravity self, MethodEnv*) {
  PhysxGravity layer = self.mPhysxGravity();
  layer.mNumberOfMissesSinceLevelCreated(layer.mNumberOfMissesSinceLevelCreated() + 1);
  if (self.mShotsFiredAfterReload() < self.mNumberOfShotsPerReload()) {
    self.activateNextBird();
    return;
  }
  GameView view = self.mGameView();
  if (!self.mApp().mGameEngine().mFirstGravityCompleted()) view.hideHint();
  // Asks for the pause instead of making it, since this may be running inside updateWorld; the
  // next frame carries it out.
  layer.mPausePhysics(true);
  view.showTask(true);
}

void SlingGravity_reset(SlingGravity self, MethodEnv*) {
  PhysxGravity layer = self.mPhysxGravity();
  layer.mRemoveBird(false);
  layer.mBird(0);
}

// Applies the game's rules to one recorded contact, given by its index. It sets flags, plays
// sounds and adds explosions but destroys nothing, because later contacts of the same step may
// name the same bodies.
void SlingGravity_BeginContact(SlingGravity self, uint32_t contact_, MethodEnv* env) {
  AotBody cx(env);
  GameWorld& w = world(self.mWorld());
  if (contact_ >= w.contacts().size()) return;
  const GameWorld::Contact c = w.contacts()[contact_];
  if (!c.a || !c.b) return;
  PhysxGravity layer = self.mPhysxGravity();
  auto rule = [&](BodyUserData* bird, BodyUserData* other) {
    if (bird->objectID != PhysxGravity::OBJECT_ID_BIRD) return;
    int32_t id = other->objectID;
    if (id >= PhysxGravity::OBJECT_ID_BORDER_BOTTOM && id <= PhysxGravity::OBJECT_ID_BORDER_TOP) {
      // Touching a second border, as in a corner, starts the fade again from the beginning.
      layer.mFadeOutCurrentBird(true);
      layer.mFadeOutCounter(0);
    } else if (id == PhysxGravity::OBJECT_ID_PLANET) {
      // The miss is not reported here; the poof does that on its last tick. Its place comes from
      // the bird's picture, which stays valid until the next frame removes it.
      layer.mRemoveBird(true);
      self.mApp().mSoundManager().playBirdPoof();
      cx.call(layer, "addChild"_name,
              ExplosionPffGravity::make(cx, layer, number(cx, bird->image, "x"_name),
                                        number(cx, bird->image, "y"_name)));
    } else if (id == PhysxGravity::OBJECT_ID_TARGET) {
      layer.mRemoveBird(true);
      layer.mRemoveTarget(true);
      self.mApp().mSoundManager().playExplosion();
      cx.call(layer, "addChild"_name,
              ExplosionTargetGravity::make(cx, layer, number(cx, other->image, "x"_name),
                                           number(cx, other->image, "y"_name)));
    }
  };
  // Box2D gives no fixed order for the two bodies of a contact, so the rule is tried both ways and
  // returns at once when the first is not the bird.
  rule(c.a, c.b);
  rule(c.b, c.a);
}

void SlingGravity_hideDots(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  for (DisplayObject* dot : dotsOf(self)) show(cx, dot, false);
}

void SlingGravity_hideOldTrace(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  for (DisplayObject* mark : tracesOf(self)) show(cx, mark, false);
}

void SlingGravity_showOldTrace(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  std::array<DisplayObject*, 9> dots = dotsOf(self), marks = tracesOf(self);
  // Relies on the dots still standing where the last birdMove put them, so it must run before a
  // new drag moves them.
  for (size_t k = 0; k < 9; ++k) move(cx, marks[k], number(cx, dots[k], "x"_name), number(cx, dots[k], "y"_name));
  for (DisplayObject* mark : marks) show(cx, mark, true);
}

// Marks a fixed straight line up and to the right, about 33 pixels across and 22 up per mark, as a
// guide for the first shot.
void SlingGravity_showFirstTrace(SlingGravity self, MethodEnv* env) {
  AotBody cx(env);
  static constexpr double kMarks[9][2] = {{211.1, 596},    {244.2, 574.05},  {277.35, 552.1},
                                          {310.45, 530.15}, {343.55, 508.2},  {376.7, 486.2},
                                          {409.8, 464.25},  {442.95, 442.3},  {476.05, 420.35}};
  std::array<DisplayObject*, 9> marks = tracesOf(self);
  for (size_t k = 0; k < 9; ++k) {
    move(cx, marks[k], kMarks[k][0], kMarks[k][1]);
    show(cx, marks[k], true);
  }
}

// The game's explosions

void ExplosionPffGravity_ctor(ExplosionPffGravity self, PhysxGravity physxGravity_, double x_, double y_,
                              MethodEnv* env) {
  AotBody cx(env);
  self.mExplosion(display::newPicture(cx, AssetFactoryClass::of(cx).ImgExplosionPff()));
  cx.constructSuper(self);
  self.mPhysxGravity(physxGravity_);
  // Remembers which game the poof belongs to; stopPhysics raises the layer's number, so a poof
  // that outlives its game is recognised at its end.
  self.mGame(physxGravity_.mGame());
  cx.call(self, "addChild"_name, self.mExplosion());
  gvRecentre(cx, self.mExplosion());
  gvStartTimer(cx, self, 10, x_, y_);
  // The picture is centred on the sprite's origin, so scaling the sprite as a whole needs no
  // further recentring.
  cx.set(self, "scaleX"_name, 0.5);
  cx.set(self, "scaleY"_name, 0.5);
}

void ExplosionPffGravity_onExplosionTimer(ExplosionPffGravity self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  PhysxGravity layer = self.mPhysxGravity();
  // Counting from 0, nine ticks grow the sprite from 0.5 to 0.95 and the tenth, the timer's last,
  // ends it.
  if (self.mCounter() > 8) {
    cx.call(layer, "removeChild"_name, self);
    if (self.mGame() == layer.mGame()) layer.mSlingGravity().onBirdMissTheTarget();
    return;
  }
  self.mCounter(self.mCounter() + 1);
  cx.set(self, "scaleX"_name, cx.toNumber(cx.get(self, "scaleX"_name)) + 0.05);
  cx.set(self, "scaleY"_name, cx.toNumber(cx.get(self, "scaleY"_name)) + 0.05);
}

void ExplosionTargetGravity_ctor(ExplosionTargetGravity self, PhysxGravity physxGravity_, double x_, double y_,
                                 MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  self.mCloud(display::newPicture(cx, a.ImgExplosionCartCloud()));
  self.mFire(display::newPicture(cx, a.ImgExplosionCartFire()));
  self.mSpark(display::newPicture(cx, a.ImgExplosionCartSpark()));
  cx.constructSuper(self);
  self.mPhysxGravity(physxGravity_);
  self.mGame(physxGravity_.mGame());
  for (DisplayObject* picture : {self.mCloud(), self.mFire(), self.mSpark()}) cx.call(self, "addChild"_name, picture);
  for (DisplayObject* picture : {self.mCloud(), self.mFire(), self.mSpark()}) {
    cx.set(picture, "scaleX"_name, 0.4);
    cx.set(picture, "scaleY"_name, 0.4);
    gvRecentre(cx, picture);
  }
  show(cx, self.mSpark(), false);
  show(cx, self.mCloud(), false);
  // 27 ticks of 17 ms, about 0.46 seconds between the hit and targetHit.
  gvStartTimer(cx, self, 27, x_, y_);
}

void ExplosionTargetGravity_onExplosionTimer(ExplosionTargetGravity self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  PhysxGravity layer = self.mPhysxGravity();
  // Ticks 1 to 26 animate and the 27th ends the blast. The picture leaves the layer even when the
  // game has changed; only the report to the layer is held back.
  if (self.mCounter() > 25) {
    cx.call(layer, "removeChild"_name, self);
    if (self.mGame() == layer.mGame()) layer.targetHit();
    return;
  }
  int32_t n = self.mCounter(self.mCounter() + 1);
  DisplayObject* fire = self.mFire();
  DisplayObject* spark = self.mSpark();
  DisplayObject* cloud = self.mCloud();
  // Fire grows from 0.4 to 1.0 in ticks 1 to 6 and shrinks back by tick 12 while the sparks grow.
  // The sparks shrink by tick 18 while the cloud grows, and the cloud then falls to 0.2 over the
  // last eight ticks.
  if (n <= 6) {
    gvGrow(cx, fire, 0.1);
    gvRecentre(cx, fire);
  } else if (n <= 12) {
    gvGrow(cx, fire, -0.1);
    gvRecentre(cx, fire);
    show(cx, spark, true);
    gvGrow(cx, spark, 0.1);
    gvRecentre(cx, spark);
  } else if (n <= 18) {
    show(cx, fire, false);
    gvGrow(cx, spark, -0.1);
    gvRecentre(cx, spark);
    show(cx, cloud, true);
    gvGrow(cx, cloud, 0.1);
    gvRecentre(cx, cloud);
  } else {
    show(cx, fire, false);
    show(cx, spark, false);
    gvGrow(cx, cloud, -0.1);
    gvRecentre(cx, cloud);
  }
}

}  // namespace qz::abc_app
