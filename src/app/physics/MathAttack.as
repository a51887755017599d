// The math-attack game: waves of three targets come down at the base, the sling at the bottom centre; each correct
// answer buys one bird, and a target that reaches the base loses the game. The world and its bodies are C++
// records (PhysicsWorld.h): `mWorld` is the world's handle, body fields hold its handles (0 for none), and the bird
// pool lives with the world.
package utils.physics.math_attack {
  import utils.BitmapSprite;
  import views.GameView;
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.events.MouseEvent;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;

  // The sling at the bottom centre, which is also the base, and the world's contact rules.
  public class SlingMathAttack {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysx:PhysxMathAttack;
    public var mGameView:GameView;
    public var mAI:MathAttackAI;
    public var mImgSling:Bitmap;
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
    public function SlingMathAttack(world:uint, app:Main, physx:PhysxMathAttack, gameView:GameView, ai:MathAttackAI);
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

  // One enemy: a kinematic box with a sensor plank on top and a sensor core inside, made at each launch.
  public class MathAttackFlyingTarget {
    private static const TARGET_WIDTH:Number = 54;
    private static const TARGET_HEIGHT:Number = 8;
    private static const BLOCKER_WIDTH:Number = 94;
    private static const BLOCKER_HEIGHT:Number = 66;
    public var mWorldScale:Number = 30;
    public var mWorld:uint;
    public var mPhysx:PhysxMathAttack;
    public var mTargetNumber:int;
    public var mTargetImage:BitmapSprite;
    public var mBlocker:uint = 0;
    public var mBlockerCore:uint = 0;
    public var mTargetCore:uint = 0;
    public function MathAttackFlyingTarget(world:uint, physx:PhysxMathAttack, targetNummber:int);
    public function launch(targetX:Number, targetY:Number, vx:Number, vy:Number, rotationSpeed:Number):void;
    public function destroy():void;
    private function createBlockerBox(x:Number, y:Number, width:Number, height:Number):uint;
    private function createBlockerCoreBox(x:Number, y:Number, width:Number, height:Number):uint;
  }

  // Launches the waves on a line to the base and adapts their descent to how close the last wave came.
  public class MathAttackAI {
    public var mApp:Main;
    public var mPhysx:PhysxMathAttack;
    // Whether a level's values were ever set: a level outside 0-14 keeps them, and before the first game there
    // are none.
    public var mParamsSet:Boolean = false;
    public var mNumberOfAttacksToComplete:int = 0;
    public var mCurrentAttackNumber:int = 0;
    public var mTargetDistance:Number = 0;
    public var mCurrentTargetDistance:Number = 0;
    public var mCurrentYSpeed:Number = 0;
    public var mCurrentRotationSpeed:Number = 0;
    public var mMinYSpeed:Number = 0;
    public var mMaxYSpeed:Number = 0;
    public var mMinRotationSpeed:Number = 0;
    public var mMaxRotationSpeed:Number = 0;
    public var mBaseX:Number = 0;
    public var mBaseY:Number = 0;
    public function MathAttackAI(app:Main, physx:PhysxMathAttack);
    public function setBaseCoordinates(x:Number, y:Number):void;
    public function setAIParams():void;
    public function prepare():void;
    public function attack():void;
    public function updateCurrentDistance(x:Number, y:Number):void;
    public function updateParams():void;
    public function stopAI():void;
  }

  public class ExplosionMathAttack extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:PhysxMathAttack;
    public function ExplosionMathAttack(physx:PhysxMathAttack, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class ExplosionBaseMathAttack extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysx:PhysxMathAttack;
    public function ExplosionBaseMathAttack(physx:PhysxMathAttack, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class PhysxMathAttack extends Sprite {
    public static const ACTIVATE_DEBUG_DRAW:Boolean = false;
    public static const OBJECT_ID_FLOOR:int = 1;
    public static const OBJECT_ID_BIRD:int = 2;
    public static const OBJECT_ID_BASE:int = 3;
    public static const OBJECT_ID_BLOCKER:int = 4;
    public static const OBJECT_ID_TARGET:int = 5;
    public static const OBJECT_ID_BLOCKER_CORE:int = 6;
    public var mWorld:uint = 0;
    public var mWorldScale:Number = 30;
    public var mApp:Main;
    public var mGameView:GameView;
    public var mSling:SlingMathAttack;
    public var mAI:MathAttackAI;
    public var mFlyingTarget1:MathAttackFlyingTarget;
    public var mFlyingTarget2:MathAttackFlyingTarget;
    public var mFlyingTarget3:MathAttackFlyingTarget;
    public var mTarget1Launched:Boolean = false;
    public var mTarget2Launched:Boolean = false;
    public var mTarget3Launched:Boolean = false;
    public var mRemoveTarget1:Boolean = false;
    public var mRemoveTarget2:Boolean = false;
    public var mRemoveTarget3:Boolean = false;
    public var mGameOverLost:Boolean = false;
    public var mGameOverWon:Boolean = false;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mTimeWarpFrameCount:uint = 0;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mFloor:uint = 0;
    public var mBase:uint = 0;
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
    public function PhysxMathAttack(app:Main, gameView:GameView);
    public function startPhysics():void;
    public function stopPhysics():void;
    public function onGameLost():void;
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
    private function createBaseAndWalls():void;
    public function updateWorld(event:Event):void;
  }
}
