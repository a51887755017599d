/*
 * Carries a shot from the drag to the removal of its birds. A press on the waiting bird starts the
 * drag, pointer moves place the bird and its predicted path, and the release puts a body into the
 * layer's pool, where the wheel can split it. A bird is known by its slot in the world's birds
 * vector: 0 marks a free slot, and slots never shift, so the layer can keep indexes, with -1 for
 * none. Birds that leave the area are only queued, and a later removal step destroys them.
 * Pictures are placed in pixels, bodies in metres.
 */
#pragma once
// What the air-shot and math-attack games share, written once for both layers and both slings: the bird pool with
// its split wheel, the sling's drag, dots and release, and the frame's picture sync. The games' own rules stay in
// their bodies. For the bodies of those two games only (it uses the block's pool literals).

#include <cmath>

#include "app/AppSettings.h"
#include "app/AssetFactory.h"
#include "app/BitmapSprite.h"
#include "app/GameView.h"
#include "app/Main.h"
#include "app/SoundManager.h"
#include "app/physics/GameBodies.h"
#include "app/physics/PhysicsWorld.h"
#include "app/screens/components/DisplayHelpers.h"

namespace qz::abc_app::sling_games {
using namespace as;

using physics::BodyUserData;
using physics::GameWorld;
using physics::vec;

using namespace game_bodies;

/// A static sensor box with its top-left corner at (x, y) pixels; the library's default friction and density.
inline uint32_t staticSensor(GameWorld& w, double scale, double x, double y, double width, double height,
                             int32_t objectID) {
  uint32_t handle = 0;
  b2FixtureDef defaults;
  // The box is given by its centre and half sizes: at scale 30, a 300 x 30 box at (0, 600) gets
  // centre (5, 20.5) and half sizes 5 and 0.5. Its data holds no picture, so syncAndCheckArea
  // passes it over.
  box(w, handle, b2_staticBody, (x + width / 2) / scale, (y + height / 2) / scale, width / 2 / scale,
      height / 2 / scale, BodyUserData{objectID, nullptr}, defaults.density, defaults.friction, defaults.restitution,
      true);
  return handle;
}

// The bird pool of a layer (PhysxAirShot or PhysxMathAttack).

template <class Layer>
uint32_t nextFreeBird(Layer self) {
  // Gives the lowest free slot, or the pool's size when none is free: {7, 0, 9} gives 1 and {7, 9}
  // gives 2. createBird appends in the second case.
  const std::vector<uint32_t>& birds = world(self.mWorld()).birds;
  for (uint32_t i = 0; i < birds.size(); ++i) {
    if (birds[i] == 0) return i;
  }
  return uint32_t(birds.size());
}

/// A bird at (x, y) metres with the given velocity: friction 0, restitution 1, density 1; answers its slot.
template <class Layer>
uint32_t createBird(AotBody& cx, Layer self, int32_t objectID, double x, double y, double vx, double vy) {
  GameWorld& w = world(self.mWorld());
  BitmapSprite image = sprite(cx, AssetFactoryClass::of(cx).Bird());
  uint32_t index = nextFreeBird(self);
  cx.call(self, "addChild"_name, image);
  BodyUserData data{objectID, image, index};
  uint32_t handle = 0;
  circleBody(w, handle, b2_dynamicBody, x, y, self.mBirdWorldRadius(), data, 1, 0, 1, vx, vy);
  // A freed slot is overwritten in place, so the indexes kept for other birds stay valid.
  if (index == w.birds.size()) w.birds.push_back(handle);
  else w.birds[index] = handle;
  return index;
}

/// The bird in `index` turns to `direction` (1 north, clockwise to 8 north-west) at 1.414 times its speed; two
/// pieces start three radii away, 45 degrees to either side, flying 10 degrees to either side.
template <class Layer>
void splitBird(AotBody& cx, Layer self, uint32_t index, int32_t direction) {
  GameWorld& w = world(self.mWorld());
  if (index >= w.birds.size() || w.birds[index] == 0) return;
  b2Body* bird = w.body(w.birds[index]);
  b2Vec2 v = bird->GetLinearVelocity();
  double s = std::sqrt(double(v.x) * v.x + double(v.y) * v.y);
  struct Heading {
    double x, y;
  };
  // Screen y grows downwards, so north is negative. Straight and diagonal entries have about the
  // same length, 1.414: at speed 10, direction 2 gives (10, -10), which is 14.14 long.
  static constexpr Heading kHeadings[8] = {{0, -1.414}, {1, -1}, {1.414, 0}, {1, 1},
                                           {0, 1.414},  {-1, 1}, {-1.414, 0}, {-1, -1}};
  const Heading& h = kHeadings[(direction - 1) & 7];
  v = vec(h.x * s, h.y * s);
  bird->SetLinearVelocity(v);
  b2Vec2 p = bird->GetPosition();
  double theta = std::atan2(v.y, v.x), r = self.mBirdWorldRadius(), alpha = self.mVelocityAngle();
  double beta = self.mPositionAngle();
  b2Vec2 v1 = physics::MulTM(physics::rotation(-alpha), v);
  // The angles are in radians. For a bird at (10, 10) flying east with radius 0.5, the pieces
  // start near (11.06, 11.06) and (11.06, 8.94), far enough from the bird and from each other that
  // the three circles do not overlap.
  uint32_t first = createBird(cx, self, Layer::OBJECT_ID_BIRD, p.x + 3 * r * std::cos(theta + beta),
                              p.y + 3 * r * std::sin(theta + beta), v1.x, v1.y);
  // Only the first split records its pieces, so splitWheel must leave the count at 0 until that
  // split is done. In the second round the new pieces then do not replace indexes that are still
  // to be split.
  if (self.mSplitUseCount() == 0) self.mLastSplitBirdIndex1(int32_t(first));
  b2Vec2 v2 = physics::MulTM(physics::rotation(alpha), v);
  uint32_t second = createBird(cx, self, Layer::OBJECT_ID_BIRD, p.x + 3 * r * std::cos(theta - beta),
                               p.y + 3 * r * std::sin(theta - beta), v2.x, v2.y);
  if (self.mSplitUseCount() == 0) self.mLastSplitBirdIndex2(int32_t(second));
}

/// A press on the wheel: the first use splits the fired bird, the second the three of the first split.
template <class Layer>
void splitWheel(AotBody& cx, Layer self, int32_t direction) {
  // A press with no fired bird leaves the count at 0 and spends no use. Once the count is 2,
  // further presses do nothing.
  if (self.mSplitUseCount() == 0) {
    if (self.mLastFiredBirdIndex() != -1) {
      splitBird(cx, self, uint32_t(self.mLastFiredBirdIndex()), direction);
      self.mSplitUseCount(self.mSplitUseCount() + 1);
    }
  } else if (self.mSplitUseCount() == 1) {
    self.mSplitUseCount(2);
    if (self.mLastSplitBirdIndex1() != -1) splitBird(cx, self, uint32_t(self.mLastSplitBirdIndex1()), direction);
    if (self.mLastFiredBirdIndex() != -1) splitBird(cx, self, uint32_t(self.mLastFiredBirdIndex()), direction);
    if (self.mLastSplitBirdIndex2() != -1) splitBird(cx, self, uint32_t(self.mLastSplitBirdIndex2()), direction);
  }
}

/// The removal step at the start of a frame, with the end-of-shot rule; `showTask` goes to hideSplitBirdWheel.
template <class Layer>
void removeBirds(AotBody& cx, Layer self, bool showTask) {
  GameWorld& w = world(self.mWorld());
  std::vector<uint32_t> queued = w.birdsToRemove;
  for (uint32_t i : queued) {
    // A slot can be queued more than once: with {2, 2} the second entry finds slot 2 already empty
    // and is skipped.
    if (i >= w.birds.size() || w.birds[i] == 0) continue;
    BodyUserData* d = w.data(w.birds[i]);
    int32_t k = int32_t(d->birdIndex);
    cx.call(self, "removeChild"_name, d->image);
    w.destroyBody(w.birds[i]);
    w.birds[uint32_t(k)] = 0;
    bool ended = false;
    // After one split the shot lasts until the fired bird and both pieces are gone: with slots 0,
    // 1 and 2, removing 0 and 1 leaves the wheel up, and removing 2 hides it. Without a split the
    // fired bird alone decides.
    if (self.mSplitUseCount() == 1) {
      if (k == self.mLastFiredBirdIndex()) self.mLastFiredBirdIndex(-1);
      else if (k == self.mLastSplitBirdIndex1()) self.mLastSplitBirdIndex1(-1);
      else if (k == self.mLastSplitBirdIndex2()) self.mLastSplitBirdIndex2(-1);
      ended = self.mLastFiredBirdIndex() == -1 && self.mLastSplitBirdIndex1() == -1 &&
              self.mLastSplitBirdIndex2() == -1;
    } else if (self.mSplitUseCount() == 0) {
      ended = k == self.mLastFiredBirdIndex();
    }
    if (ended) self.mApp().mGameView().hideSplitBirdWheel(showTask);
  }
  if (!queued.empty()) w.birdsToRemove.clear();
}

/// Pictures follow their bodies, then birds outside the limits are queued for removal.
template <class Layer>
void syncAndCheckArea(AotBody& cx, Layer self) {
  GameWorld& w = world(self.mWorld());
  double scale = self.mWorldScale(), toDeg = self.mRadToDeg();
  for (b2Body* b = w.world().GetBodyList(); b; b = b->GetNext()) {
    BodyUserData* d = physics::userData(b);
    if (!d || !d->image) continue;
    move(cx, d->image, b->GetPosition().x * scale, b->GetPosition().y * scale);
    cx.set(d->image, "rotation"_name, b->GetAngle() * toDeg);
  }
  for (uint32_t i = 0; i < w.birds.size(); ++i) {
    if (w.birds[i] == 0) continue;
    ScriptObject* image = w.data(w.birds[i])->image;
    // Reads the position the loop above has just written, so the limits are in pixels and the two
    // loops have to stay in this order. The bird is only queued here; its body lives on until it
    // is removed in a later step.
    double x = number(cx, image, "x"_name), y = number(cx, image, "y"_name);
    if (x < self.mBirdMinX() || x > self.mBirdMaxX() || y < self.mBirdMinY()) w.birdsToRemove.push_back(i);
  }
}

// The sling of either game (SlingAirShot or SlingMathAttack).

template <class Sling, class Layer>
void slingConstruct(AotBody& cx, Sling self, uint32_t world_, Main app, Layer physx, GameView gameView) {
  AssetFactoryClass assets = AssetFactoryClass::of(cx);
  self.mImgSling(display::newPicture(cx, assets.ImgSlingNew()));
  self.mBirdInSling(BitmapSprite::make(cx, display::newPicture(cx, assets.BirdInSling()), true, 0, true));
  DisplayObject* dots[9];
  for (DisplayObject*& dot : dots) dot = display::newPicture(cx, assets.BirdTrjectory2());
  setDots(self, dots);
  self.mWorld(world_);
  self.mApp(app);
  self.mPhysx(physx);
  self.mGameView(gameView);
  AppSettingsClass settings = AppSettingsClass::of(cx);
  settings.updateColor(self.mImgSling(), settings.DESIGN_NEW_SLING_COLOR());
  DisplayObject* sling = self.mImgSling();
  cx.set(sling, "smoothing"_name, true);
  move(cx, sling, (app.GAME_WIDTH() - number(cx, sling, "width"_name)) * 0.5, 645);
  cx.call(physx, "addChild"_name, sling);
}

// The dots stay hidden until slingMove shows them. Later children lie over earlier ones, so the
// moment of this call decides what the dots cover.
template <class Sling, class Layer>
void slingAddDots(AotBody& cx, Sling self, Layer physx) {
  for (DisplayObject* dot : dotsOf(self)) {
    show(cx, dot, false);
    cx.set(dot, "smoothing"_name, true);
  }
  for (DisplayObject* dot : dotsOf(self)) {
    cx.call(physx, "addChild"_name, dot);
  }
}

template <class Sling>
void slingSetup(AotBody& cx, Sling self) {
  // Fixes the rest position straight below the sling's centre, at the shortest allowed pull: a
  // centre y of 700 and mSlingMinR of 40 give 740.
  self.mBirdInSlingStartX(self.mSlingX());
  self.mBirdInSlingStartY(self.mSlingY() + self.mSlingMinR());
  move(cx, self.mBirdInSling(), self.mBirdInSlingStartX(), self.mBirdInSlingStartY());
  show(cx, self.mBirdInSling(), false);
  cx.call(self.mGameView(), "addChild"_name, self.mBirdInSling());
}

// Arms the sling for one drag. slingGrab takes the mouseDown listener off again, so this has to
// run before each new shot.
template <class Sling>
void slingReload(AotBody& cx, Sling self) {
  show(cx, self.mBirdInSling(), true);
  cx.call(self.mBirdInSling(), "addEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false, 0,
          false);
}

template <class Sling>
void slingGrab(AotBody& cx, Sling self, events::MouseEventObject* event) {
  // The negated press point keeps the bird from jumping to the pointer: a press 12 pixels right of
  // its origin gives mDeltaX = -12, so a pointer at 300 puts the bird at 288.
  self.mDeltaX(-cx.toNumber(cx.get(event, "localX"_name)));
  self.mDeltaY(-cx.toNumber(cx.get(event, "localY"_name)));
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  // Listening on the stage keeps the drag going when the pointer leaves the bird's picture.
  cx.call(stage, "addEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false, 0, false);
  cx.call(stage, "addEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false, 0, false);
  cx.call(self.mBirdInSling(), "removeEventListener"_name, "mouseDown"_str, cx.get(self, "birdClick"_name), false);
}

// Rounds to the nearest integer, halves upwards.
inline double roundHalfUp(double v) { return std::floor(v + 0.5); }

template <class Sling>
void slingMove(AotBody& cx, Sling self) {
  double x = number(cx, self.mPhysx(), "mouseX"_name) + self.mDeltaX();
  double y = number(cx, self.mPhysx(), "mouseY"_name) + self.mDeltaY();
  double sx = self.mSlingX(), sy = self.mSlingY();
  // With centre (320, 600) and mSlingR 100, a pointer at (620, 600) is pulled back to (420, 600).
  // A pointer exactly on the centre has angle 0, so the bird goes mSlingMinR to the right.
  double dx = x - sx, dy = y - sy, d2 = dx * dx + dy * dy, phi = std::atan2(dy, dx);
  if (d2 > self.mSlingR() * self.mSlingR()) {
    x = roundHalfUp(sx + self.mSlingR() * std::cos(phi));
    y = roundHalfUp(sy + self.mSlingR() * std::sin(phi));
  }
  if (d2 < self.mSlingMinR() * self.mSlingMinR()) {
    x = roundHalfUp(sx + self.mSlingMinR() * std::cos(phi));
    y = roundHalfUp(sy + self.mSlingMinR() * std::sin(phi));
  }
  move(cx, self.mBirdInSling(), x, y);
  double g = world(self.mWorld()).gravityY(), t = self.mTimeStep(), v = self.mSlingVelocity();
  auto dots = dotsOf(self);
  for (int n = 1; n <= 9; ++n) {
    // Dot n stands 8n time steps ahead, the last one 72. Box2D adds gravity to the velocity before
    // it moves a body, so the fall after 8 steps is 1 + 2 + ... + 8 = 36 times t * t * g. The 30
    // is pixels per metre, as in slingRelease, and has to agree with the layer's mWorldScale.
    double steps = 8.0 * n;
    DisplayObject* dot = dots[n - 1];
    show(cx, dot, true);
    move(cx, dot, (sx / 30 + (x - sx) * v * t * steps) * 30 - self.mDotHalfWidth(),
         (sy / 30 + (y - sy) * v * t * steps + t * t * g * steps * (steps + 1) / 2) * 30 - self.mDotHalfHeight());
  }
}

/// The release: the bird starts where the child let go of it, with a velocity opposite to the pull.
template <class Sling, class Layer>
void slingRelease(AotBody& cx, Sling self, Layer physx) {
  ScriptValue stage = cx.get(self.mApp(), "stage"_name);
  cx.call(stage, "removeEventListener"_name, "mouseMove"_str, cx.get(self, "birdMove"_name), false);
  cx.call(stage, "removeEventListener"_name, "mouseUp"_str, cx.get(self, "birdRelease"_name), false);
  // Read before the picture goes back to its rest position below. slingMove has already limited
  // the pull, which limits the speed too: 60 pixels at an mSlingVelocity of 0.2 give 12 metres per
  // second.
  double bx = number(cx, self.mBirdInSling(), "x"_name), by = number(cx, self.mBirdInSling(), "y"_name);
  double vx = (bx - self.mSlingX()) * self.mSlingVelocity(), vy = (by - self.mSlingY()) * self.mSlingVelocity();
  physx.mLastFiredBirdIndex(int32_t(physx.createBird(bx / 30, by / 30, vx, vy)));
  show(cx, self.mBirdInSling(), false);
  move(cx, self.mBirdInSling(), self.mBirdInSlingStartX(), self.mBirdInSlingStartY());
  self.hideDots();
  self.mGameView().showSplitBirdWheel();
  physx.mSplitUseCount(0);
  self.mApp().mSoundManager().playWhoosh();
}

// Uses the rest position that slingSetup stores, so slingSetup has to run first.
template <class Sling>
void slingDeactivate(AotBody& cx, Sling self) {
  deactivateSlingAt(cx, self, self.mBirdInSlingStartX(), self.mBirdInSlingStartY());
}

template <class Sling, class Layer>
void slingReset(AotBody& cx, Sling self, Layer physx) {
  self.mGameView().hideSplitBirdWheel(false);
  GameWorld& w = world(self.mWorld());
  // The queue holds slot numbers, so an entry left here could later remove a new bird that reuses
  // the slot.
  w.birdsToRemove.clear();
  // Taken by reference, so writing 0 frees the slot in the pool itself. The vector keeps its size
  // and the next bird goes into slot 0.
  for (uint32_t& bird : w.birds) {
    if (bird == 0) continue;
    cx.call(physx, "removeChild"_name, w.data(bird)->image);
    w.destroyBody(bird);
    bird = 0;
  }
}

// Leaves the dots where they are; the next slingMove shows and places them again.
template <class Sling>
void slingHideDots(AotBody& cx, Sling self) {
  for (DisplayObject* dot : dotsOf(self)) {
    show(cx, dot, false);
  }
}

}  // namespace qz::abc_app::sling_games
