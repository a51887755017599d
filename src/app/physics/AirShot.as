// The air-shot game: a spinning target crosses the top of the screen; each correct answer buys one bird, which the
// split wheel may turn into three and then nine. The world and its bodies are C++ records (PhysicsWorld.h): `mWorld`
// is the world's handle, body fields hold its handles (0 for none), and the bird pool lives with the world.
package utils.physics.air_shot {
  import utils.BitmapSprite;
  import views.GameView;
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.events.MouseEvent;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;

  // The sling at the bottom centre and the world's contact rules.
  public class SlingAirShot {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysx:PhysxAirShot;
    public var mGameView:GameView;
    public var mAI:AirShotAI;
    private var mImgSling:Bitmap;
    public var mBirdInSling:BitmapSprite;
    public var mBirdInSlingStartX:Number = 0;
    public var mBirdInSlingStartY:Number = 0;
    public var mDot0:Bitmap;
    public var mDot1:Bitmap;
    public var mDot2:Bitmap;
    public var mDot3:Bitmap;
    public var mDot4:Bitmap;
    public var mDot5:Bitmap;
    public var mDot6:Bitmap;
    public var mDot7:Bitmap;
    public var mDot8:Bitmap;
    public var mDeltaX:Number = 0;
    public var mDeltaY:Number = 0;
    public var mSlingX:Number = 640;
    public var mSlingY:Number = 625;
    public var mSlingR:Number = 145;
    public var mSlingMinR:Number = 30;
    public var mDotHalfWidth:Number = 2;
    public var mDotHalfHeight:Number = 2;
    public var mSlingVelocity:Number = -0.1;
    public var mWorldScale:Number = 30;
    public var mTimeStep:Number = 0.016666666666666666;
    public function SlingAirShot(world:uint, app:Main, physx:PhysxAirShot, gameView:GameView, ai:AirShotAI);
    public function setupSling():void;
    public function reloadBird():void;
    public function deactivateSling():void;
    public function reset():void;
    public function hideDots():void;
    public function showSling():void;
    public function hideSling():void;
    public function birdClick(event:MouseEvent):void;
    public function birdMove(event:MouseEvent):void;
    public function birdRelease(event:MouseEvent):void;
    // The contact rules for contact `contact` of the world's last step.
    public function BeginContact(contact:uint):void;
  }

  // A plank on a kinematic box that crosses the screen at a fixed speed and spin.
  public class AirShotFlyingTarget {
    private static const TARGET_WIDTH:Number = 54;
    private static const TARGET_HEIGHT:Number = 8;
    private static const BLOCKER_WIDTH:Number = 94;
    private static const BLOCKER_HEIGHT:Number = 66;
    public var mWorldScale:Number = 30;
    public var mWorld:uint;
    public var mPhysx:PhysxAirShot;
    public var mTargetImage:BitmapSprite;
    public var mTarget:uint = 0;
    public var mTargetCore:uint = 0;
    public var mLaunched:Boolean = false;
    public function AirShotFlyingTarget(world:uint, physx:PhysxAirShot);
    public function launch(speed:Number, rotation:Number, y:Number):void;
    public function park():void;
    private function createKineticBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
  }

  // Chooses height, speed and spin of each target and keeps the child's hits per bird near the level's ratio.
  public class AirShotAI {
    public var mApp:Main;
    public var mPhysx:PhysxAirShot;
    public var mMinSpeed:Number = 1;
    public var mMaxSpeed:Number = 14;
    public var mMinRotationSpeed:Number = 0.5;
    public var mMaxRotationSpeed:Number = 5;
    public var mMinY:Number = 100;
    public var mMaxY:Number = 350;
    public var mCurrentSpeed:Number = 0;
    public var mCurrentRotationSpeed:Number = 0;
    public var mCurrentY:Number = 0;
    public var mNumLaunches:Number = 0;
    public var mNumHits:Number = 0;
    // Whether a level's ratio was ever set: a level outside 0-14 keeps it, and before the first game there is none.
    public var mParamsSet:Boolean = false;
    public var mTargetLaunchToHitRatio:Number = 0;
    public var mCurrentLaunchToHitRatio:Number = 0;
    public var mLaunch1:Number = 0;
    public var mLaunch2:Number = 0;
    public var mLaunch3:Number = 0;
    public var mLaunch4:Number = 0;
    public var mLaunch5:Number = 0;
    public var mLaunch6:Number = 0;
    public var mLaunch7:Number = 0;
    public var mLaunch8:Number = 0;
    public var mLaunch9:Number = 0;
    public var mLaunch10:Number = 0;
    public function AirShotAI(app:Main, physx:PhysxAirShot);
    public function setAIParams():void;
    public function prepare():void;
    public function attack():void;
    public function onBirdLaunch():void;
    public function onTargetHit():void;
    public function stopAI():void;
    private function updateParams():void;
  }

  public class ExplosionTargetAirShot extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:PhysxAirShot;
    public function ExplosionTargetAirShot(physx:PhysxAirShot, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class PhysxAirShot extends Sprite {
    public static const ACTIVATE_DEBUG_DRAW:Boolean = false;
    public static const OBJECT_ID_FLOOR:int = 1;
    public static const OBJECT_ID_BIRD:int = 2;
    public static const OBJECT_ID_TARGET:int = 3;
    public static const OBJECT_ID_BLOCKER:int = 4;
    public var mWorld:uint = 0;
    public var mWorldScale:Number = 30;
    public var mApp:Main;
    public var mGameView:GameView;
    public var mSling:SlingAirShot;
    public var mAI:AirShotAI;
    public var mFlyingTarget:AirShotFlyingTarget;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mFloor:uint = 0;
    public var mRemoveTarget:Boolean = false;
    // The bird pool's fields; the birds themselves live with the world.
    public var mBirdRadius:Number = 9;
    public var mBirdWorldRadius:Number = 0.3;
    public var mPositionAngle:Number = 0.7853981633974483;
    public var mVelocityAngle:Number = 0.17453292519943295;
    public var mLastFiredBirdIndex:int = -1;
    public var mLastSplitBirdIndex1:int = -1;
    public var mLastSplitBirdIndex2:int = -1;
    public var mSplitUseCount:int = 0;
    public var mBirdMinX:Number = -20;
    public var mBirdMaxX:Number = 1300;
    public var mBirdMinY:Number = -20;
    // The visible area the screen last passed to setBirdLimits.
    public var mBirdLimitTop:Number = 0;
    public var mBirdLimitLeft:Number = 0;
    public var mBirdLimitRight:Number = 0;
    public function PhysxAirShot(app:Main, gameView:GameView);
    public function startPhysics():void;
    public function stopPhysics():void;
    public function targetHit():void;
    public function showSling():void;
    public function hideSling():void;
    public function createStaticCollisionBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
    public function setBirdLimits(minY:Number, minX:Number, maxX:Number):void;
    public function createBird(x:Number, y:Number, vx:Number, vy:Number):uint;
    private function getNextFreeBirdIndex():uint;
    private function splitSelectedBird(index:uint, direction:int):void;
    private function onSplitWheel(direction:int):void;
    public function onSplitWheelNButtonClick():void;
    public function onSplitWheelNOButtonClick():void;
    public function onSplitWheelOButtonClick():void;
    public function onSplitWheelSOButtonClick():void;
    public function onSplitWheelSButtonClick():void;
    public function onSplitWheelSWButtonClick():void;
    public function onSplitWheelWButtonClick():void;
    public function onSplitWheelNWButtonClick():void;
    private function createWorld():void;
    private function createWalls():void;
    public function updateWorld(event:Event):void;
  }
}
