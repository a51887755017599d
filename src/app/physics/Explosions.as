// The short self-removing animations of hits and misses: a three-layer blast (fire, sparks, cloud) where a target
// or the base blows up, and a growing poof where a bird hits something harmless. Each runs on its own timer, is
// added to its game layer by its creator and takes itself out at its last tick. The timer listener is public: the
// timer holds it as a method closure.
package utils.physics {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;

  public class ExplosionBase extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:Physx;
    public function ExplosionBase(physx:Physx, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class ExplosionCart extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:Physx;
    public function ExplosionCart(physx:Physx, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class ExplosionPff extends Sprite {
    public var mExplosion:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:Sprite;
    public function ExplosionPff(physx:Sprite, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }
}
