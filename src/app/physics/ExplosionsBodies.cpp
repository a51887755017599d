// Compiled bodies of the explosions: the three-layer blasts and the poof. Every member runs the same animation;
// the members differ in their pictures, their owner and what they tell it at the end.
#include "app/AssetFactory.h"
#include "app/ExplosionBase.h"
#include "app/ExplosionCart.h"
#include "app/ExplosionPff.h"
#include "app/Physx.h"
#include "app/physics/ExplosionAnimation.h"

namespace qz::abc_app {
using namespace as;


void ExplosionBase_ctor(ExplosionBase self, Physx physx_, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  explosion::blastStart(cx, self, physx_, a.ImgExplosionBaseCloud(), a.ImgExplosionBaseFire(),
                        a.ImgExplosionBaseSpark(), x_, y_);
}
void ExplosionBase_onExplosionTimer(ExplosionBase self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  explosion::blastTick(cx, self);
}

void ExplosionCart_ctor(ExplosionCart self, Physx physx_, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  AssetFactoryClass a = AssetFactoryClass::of(cx);
  explosion::blastStart(cx, self, physx_, a.ImgExplosionCartCloud(), a.ImgExplosionCartFire(),
                        a.ImgExplosionCartSpark(), x_, y_);
}
void ExplosionCart_onExplosionTimer(ExplosionCart self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  explosion::blastTick(cx, self);
}

void ExplosionPff_ctor(ExplosionPff self, DisplayObject* physx_, double x_, double y_, MethodEnv* env) {
  AotBody cx(env);
  explosion::poofStart(cx, self, physx_, x_, y_);
}
void ExplosionPff_onExplosionTimer(ExplosionPff self, events::EventObject*, MethodEnv* env) {
  AotBody cx(env);
  explosion::poofTick(cx, self);
}

}  // namespace qz::abc_app
