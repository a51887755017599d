// The base physics game: three carts with targets drive at the child's base by the sling; each correct answer buys
// one bird. The world and its bodies are C++ records (PhysicsWorld.h): `mWorld` is the world's handle and every
// body or joint field holds a handle of that world, 0 for none. Contacts are recorded during the step and handed to
// the sling's rules right after it, so the rules never run while the world is locked.
package utils.physics {
  import utils.AI;
  import utils.BitmapSprite;
  import views.GameView;
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.events.MouseEvent;

  // The child's weapon and the referee of collisions.
  public class Sling {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysx:Physx;
    public var mAI:AI;
    public var mGameView:GameView;
    public var mSlingX:Number = 160;
    public var mSlingY:Number = 650;
    public var mSlingR:Number = 100;
    public var mBirdMaxX:Number = 150;
    public var mBirdRadius:Number = 9;
    public var mBirdWorldRadius:Number = NaN;
    // The birds in flight and the slots queued for removal live with the world (its bird pool).
    public var mLastFiredBirdIndex:uint = 0;
    public var mBirdsLaunchedSinceSplit:int = 0;
    public var mPositionAngle:Number = 0.7853981633974483;
    public var mVelocityAngle:Number = 0.17453292519943295;
    public var mBirdInSling:BitmapSprite;
    public var mDot0:BitmapSprite;
    public var mDot1:BitmapSprite;
    public var mDot2:BitmapSprite;
    public var mDot3:BitmapSprite;
    public var mDot4:BitmapSprite;
    public var mDot5:BitmapSprite;
    public var mDot6:BitmapSprite;
    public var mDot7:BitmapSprite;
    public var mDot8:BitmapSprite;
    public var mDeltaX:Number = 0;
    public var mDeltaY:Number = 0;
    public var mTimeStep:Number = 0.016666666666666666;
    public function Sling(world:uint, app:Main, physx:Physx, aI:AI, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
    public function birdClick(event:MouseEvent):void;
    public function birdMove(event:MouseEvent):void;
    public function birdRelease(event:MouseEvent):void;
    public function createBird(x:Number, y:Number, vx:Number, vy:Number):uint;
    private function getNextFreeBirdIndex():uint;
    public function hideDots():void;
    public function cloneLastFiredBird():void;
    public function reset():void;
    public function deactivateSling():void;
    // The contact rules for contact `contact` of the world's last step.
    public function BeginContact(contact:uint):void;
  }

  // The floor strip and the invisible base sensor at the sling.
  public class PhysxFloor {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysx:Physx;
    public var mWorldScale:Number = 30;
    public var mFloor:uint = 0;
    public var mBase:uint = 0;
    public function PhysxFloor(world:uint, app:Main, physx:Physx);
    public function create():void;
    public function createStaticBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
    public function createBase():void;
    public function createStaticCollisionBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
  }

  // One cart: a body on two motor-driven wheels, a target welded on top, and a defence block when armed.
  public class PhysxCart {
    public static const CART_HALF_WIDTH:Number = 55.0;
    public static const TARGET_SIZE:Number = 54.0;
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysx:Physx;
    public var mWorldScale:Number = 30;
    public var mCartHeight:Number = 12;
    public var mCartHalfHeight:Number = 6;
    public var mCartHalfWidth:Number = 55;
    public var mWheelDiameter:Number = 20;
    public var mWheelRadius:Number = 10;
    public var mCartBody:uint = 0;
    public var mLeftWheel:uint = 0;
    public var mRightWheel:uint = 0;
    public var mLeftRevoluteJoint:uint = 0;
    public var mRightRevoluteJoint:uint = 0;
    public var mTarget:uint = 0;
    public var mDefence:uint = 0;
    public var mDefenceJoint:uint = 0;
    public var mDefenceSet:Boolean = false;
    public var mCurrentDefenceLevel:Number = 0;
    public function PhysxCart(world:uint, app:Main, physx:Physx);
    public function create(cartID:int, x:Number, y:Number, targetID:int):void;
    private function addWheel(x:Number, y:Number):uint;
    private function addTarget(x:Number, y:Number, targetID:int):uint;
    public function setMotorSpeed(speed:Number):void;
    public function setDefence(level:Number):void;
    public function increaseDefence():void;
    public function removeDefence():void;
    public function resetWheelAngle():void;
    public function getXPosition():Number;
    public function getYPosition():Number;
    public function setXPosition(x:Number):void;
    public function setYPosition(y:Number):void;
    public function getAngle():Number;
    public function setAngle(angle:Number):void;
  }

  // The slowly falling box that drifts in from the right along one of three paths.
  public class FlyingTarget {
    public static const TARGET_SIZE:Number = 54.0;
    public var mWorld:uint;
    public var mPhysx:Physx;
    public var mWorldScale:Number = 30;
    public var mTarget:uint = 0;
    public var mImage:BitmapSprite;
    public var mLaunchType:int = 1;
    public var mLaunched:Boolean = true;
    public function FlyingTarget(world:uint, physx:Physx, targetID:int);
    public function initialize():void;
    public function park():void;
    public function launch():void;
  }

  public class Physx extends Sprite {
    public static const ACTIVATE_DEBUG_DRAW:Boolean = false;
    public static const OBJECT_ID_FLOOR:int = 1;
    public static const OBJECT_ID_CART1:int = 2;
    public static const OBJECT_ID_CART2:int = 3;
    public static const OBJECT_ID_CART3:int = 4;
    public static const OBJECT_ID_WHEEL:int = 5;
    public static const OBJECT_ID_DEFENCE:int = 6;
    public static const OBJECT_ID_BIRD:int = 10;
    public static const OBJECT_ID_TARGET_1:int = 11;
    public static const OBJECT_ID_TARGET_2:int = 12;
    public static const OBJECT_ID_TARGET_3:int = 13;
    public static const OBJECT_ID_FLYING_TARGET:int = 14;
    public static const OBJECT_ID_BASE:int = 15;
    public var mWorld:uint = 0;
    public var mWorldScale:Number = 30;
    public var mApp:Main;
    public var mGameView:GameView;
    public var mFloor:PhysxFloor;
    public var mSling:Sling;
    public var mCart1:PhysxCart;
    public var mCart2:PhysxCart;
    public var mCart3:PhysxCart;
    public var mFlyingTarget:FlyingTarget;
    public var mAI:AI;
    public var mFloorHeight:Number = 20;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mGameOverLost:Boolean = false;
    public var mGameOverWon:Boolean = false;
    public var mImgSling:Bitmap;
    public var mImgSlingFront:Bitmap;
    public var mCart1ExplosionX:Number = NaN;
    public var mCart1ExplosionY:Number = NaN;
    public var mCart2ExplosionX:Number = NaN;
    public var mCart2ExplosionY:Number = NaN;
    public var mCart3ExplosionX:Number = NaN;
    public var mCart3ExplosionY:Number = NaN;
    public var mFlyingTargetExplosionX:Number = NaN;
    public var mFlyingTargetExplosionY:Number = NaN;
    public var mTimeWarpFrameCount:uint = 0;
    public function Physx(app:Main, gameView:GameView);
    public function startPhysics():void;
    public function stopPhysics():void;
    public function showSling():void;
    public function hideSling():void;
    public function onSplitBirdButtonClick():void;
    public function updateWorld(event:Event):void;
    private function createWorld():void;
  }
}
