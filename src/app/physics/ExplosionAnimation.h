#pragma once
// The animation every explosion runs, written once for all members: a three-layer blast (fire, then sparks, then
// cloud, 27 ticks of 17 ms) and a growing poof (10 ticks). A member's body starts it in its constructor and runs a
// tick from its timer listener; a tick answers true at the last one, after the member has left its owner, which is
// when members that tell their game something do so. For the explosions' bodies (it uses the block's literals).

#include "app/AssetFactory.h"
#include "app/screens/components/DisplayHelpers.h"

namespace qz::abc_app {

namespace explosion {
using namespace as;

inline void recentre(AotBody& cx, DisplayObject* picture) {
  cx.set(picture, "x"_name, -cx.toNumber(cx.get(picture, "width"_name)) / 2);
  cx.set(picture, "y"_name, -cx.toNumber(cx.get(picture, "height"_name)) / 2);
}

inline void grow(AotBody& cx, DisplayObject* picture, double by) {
  cx.set(picture, "scaleX"_name, cx.toNumber(cx.get(picture, "scaleX"_name)) + by);
  cx.set(picture, "scaleY"_name, cx.toNumber(cx.get(picture, "scaleY"_name)) + by);
}

// The animation clock: `repeats` ticks of 17 ms, each calling the member's onExplosionTimer.
template <class E>
void startTimer(AotBody& cx, E self, int32_t repeats, double x, double y) {
  ScriptValue timer = cx.construct(cx.lex("pryle.utils::Timer"_name), 17, repeats);
  cx.call(timer, "addEventListener"_name, "timer"_str, cx.get(self, "onExplosionTimer"_name), false, 0, false);
  self.mExplosionTimer(static_cast<events::TimerObject*>(valueObject(timer)));
  cx.set(self, "x"_name, x);
  cx.set(self, "y"_name, y);
  cx.call(timer, "start"_name);
}

// Cloud at the bottom, fire in the middle, sparks on top, each at 0.4 about its centre; only the fire shows.
// `storeOwner` keeps the owner in the member's own field, after the Sprite base is made.
template <class E, class StoreOwner>
void blastStartWith(AotBody& cx, E self, StoreOwner storeOwner, ClassClosure* cloud, ClassClosure* fire,
                    ClassClosure* spark, double x, double y) {
  self.mCloud(display::newPicture(cx, cloud));
  self.mFire(display::newPicture(cx, fire));
  self.mSpark(display::newPicture(cx, spark));
  cx.constructSuper(self);
  storeOwner();
  for (DisplayObject* picture : {self.mCloud(), self.mFire(), self.mSpark()}) cx.call(self, "addChild"_name, picture);
  for (DisplayObject* picture : {self.mCloud(), self.mFire(), self.mSpark()}) {
    cx.set(picture, "scaleX"_name, 0.4);
    cx.set(picture, "scaleY"_name, 0.4);
    recentre(cx, picture);
  }
  cx.set(self.mSpark(), "visible"_name, false);
  cx.set(self.mCloud(), "visible"_name, false);
  startTimer(cx, self, 27, x, y);
}

template <class E, class Owner>
void blastStart(AotBody& cx, E self, Owner owner, ClassClosure* cloud, ClassClosure* fire, ClassClosure* spark,
                double x, double y) {
  blastStartWith(cx, self, [&] { self.mPhysx(owner); }, cloud, fire, spark, x, y);
}

// One tick; true at the last one, after the blast has taken itself out of its owner.
template <class E, class Owner>
bool blastTickIn(AotBody& cx, E self, Owner owner) {
  if (self.mCounter() > 25) {
    cx.call(owner, "removeChild"_name, self);
    return true;
  }
  int32_t n = self.mCounter(self.mCounter() + 1);
  DisplayObject* fire = self.mFire();
  DisplayObject* spark = self.mSpark();
  DisplayObject* cloud = self.mCloud();
  if (n <= 6) {
    grow(cx, fire, 0.1);
    recentre(cx, fire);
  } else if (n <= 12) {
    grow(cx, fire, -0.1);
    recentre(cx, fire);
    cx.set(spark, "visible"_name, true);
    grow(cx, spark, 0.1);
    recentre(cx, spark);
  } else if (n <= 18) {
    cx.set(fire, "visible"_name, false);
    grow(cx, spark, -0.1);
    recentre(cx, spark);
    cx.set(cloud, "visible"_name, true);
    grow(cx, cloud, 0.1);
    recentre(cx, cloud);
  } else {
    cx.set(fire, "visible"_name, false);
    cx.set(spark, "visible"_name, false);
    grow(cx, cloud, -0.1);
    recentre(cx, cloud);
  }
  return false;
}

template <class E>
bool blastTick(AotBody& cx, E self) {
  return blastTickIn(cx, self, self.mPhysx());
}

template <class E, class Owner>
void poofStart(AotBody& cx, E self, Owner owner, double x, double y) {
  self.mExplosion(display::newPicture(cx, AssetFactoryClass::of(cx).ImgExplosionPff()));
  cx.constructSuper(self);
  self.mPhysx(owner);
  cx.call(self, "addChild"_name, self.mExplosion());
  recentre(cx, self.mExplosion());
  startTimer(cx, self, 10, x, y);
  cx.set(self, "scaleX"_name, 0.5);
  cx.set(self, "scaleY"_name, 0.5);
}

template <class E>
bool poofTick(AotBody& cx, E self) {
  if (self.mCounter() > 8) {
    cx.call(self.mPhysx(), "removeChild"_name, self);
    return true;
  }
  self.mCounter(self.mCounter() + 1);
  cx.set(self, "scaleX"_name, cx.toNumber(cx.get(self, "scaleX"_name)) + 0.05);
  cx.set(self, "scaleY"_name, cx.toNumber(cx.get(self, "scaleY"_name)) + 0.05);
  return false;
}

}  // namespace explosion

}  // namespace qz::abc_app
