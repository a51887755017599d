// The gravity game: a sling at the lower left shoots a bird across round planets whose atmospheres pull it towards
// their centres; touching a core crashes the bird, touching the target beside the target planet wins the shot. As
// in the base game the world is a C++ record (PhysicsWorld.h) named by `mWorld`, every body field holds a handle of
// it (0 for none), and the contacts of a step reach the sling's rules right after the step.
package utils.physics {
  import utils.BitmapSprite;
  import views.GameView;
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.events.MouseEvent;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;

  // Aiming, launching, the three shots of a reload, the traces and the contact rules.
  public class SlingGravity {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysxGravity:PhysxGravity;
    public var mGameView:GameView;
    public var mSlingX:Number = 180;
    public var mSlingY:Number = 620;
    public var mSlingR:Number = 160;
    public var mSlingMinR:Number = 40;
    public var mBirdStartX:Number = NaN;
    public var mBirdStartY:Number = NaN;
    public var mBirdRadius:Number = 9;
    public var mBirdWorldRadius:Number = NaN;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mDeltaX:Number = 0;
    public var mDeltaY:Number = 0;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mBirdInSling:BitmapSprite;
    public var mSlingCircles:Sprite;
    public var mDot0:Bitmap;
    public var mDot1:Bitmap;
    public var mDot2:Bitmap;
    public var mDot3:Bitmap;
    public var mDot4:Bitmap;
    public var mDot5:Bitmap;
    public var mDot6:Bitmap;
    public var mDot7:Bitmap;
    public var mDot8:Bitmap;
    public var mTrace0:Bitmap;
    public var mTrace1:Bitmap;
    public var mTrace2:Bitmap;
    public var mTrace3:Bitmap;
    public var mTrace4:Bitmap;
    public var mTrace5:Bitmap;
    public var mTrace6:Bitmap;
    public var mTrace7:Bitmap;
    public var mTrace8:Bitmap;
    public var mDotHalfWidth:Number = 2;
    public var mDotHalfHeight:Number = 2;
    public var mNumberOfShotsPerReload:int = 3;
    public var mShotsFiredAfterReload:int = 0;
    public var mFirstBirdOnCurrentLevelLaunched:Boolean = false;
    public var mSlingVelocity:Number = -0.08;
    public function SlingGravity(world:uint, app:Main, physxGravity:PhysxGravity, gameView:GameView);
    public function setupSling():void;
    public function deactivateSling():void;
    public function reloadBird():void;
    private function activateNextBird():void;
    public function birdClick(event:MouseEvent):void;
    public function birdMove(event:MouseEvent):void;
    public function birdRelease(event:MouseEvent):void;
    public function createBird(x:Number, y:Number, vx:Number, vy:Number):void;
    public function onBirdMissTheTarget():void;
    public function reset():void;
    // The contact rules for contact `contact` of the world's last step.
    public function BeginContact(contact:uint):void;
    public function hideDots():void;
    public function hideOldTrace():void;
    private function showOldTrace():void;
    private function showFirstTrace():void;
  }

  // The poof of a bird that crashed on a planet's core; its end reports the miss to the sling.
  public class ExplosionPffGravity extends Sprite {
    public var mExplosion:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysxGravity:PhysxGravity;
    // The layer's game at creation: a blast outliving its game tells nobody.
    public var mGame:int = 0;
    public function ExplosionPffGravity(physxGravity:PhysxGravity, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  // The blast of a hit target; its end tells the layer the shot is won.
  public class ExplosionTargetGravity extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysxGravity:PhysxGravity;
    // The layer's game at creation: a blast outliving its game tells nobody.
    public var mGame:int = 0;
    public function ExplosionTargetGravity(physxGravity:PhysxGravity, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class PhysxGravity extends Sprite {
    public static const ACTIVATE_DEBUG_DRAW:Boolean = false;
    public static const TARGET_SIZE:Number = 54;
    public static const BIRD_SIZE:Number = 18;
    public static const OBJECT_ID_BORDER_BOTTOM:int = 1;
    public static const OBJECT_ID_BORDER_LEFT:int = 2;
    public static const OBJECT_ID_BORDER_RIGHT:int = 3;
    public static const OBJECT_ID_BORDER_TOP:int = 4;
    public static const OBJECT_ID_BIRD:int = 5;
    public static const OBJECT_ID_PLANET:int = 6;
    public static const OBJECT_ID_TARGET:int = 7;
    public var mWorld:uint = 0;
    public var mWorldScale:Number = 30;
    public var mApp:Main;
    public var mGameView:GameView;
    public var mSlingGravity:SlingGravity;
    public var mBorderThickness:Number = 80;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mTimeStep:Number = 0.016666666666666666;
    // The planets are the world's bodies of OBJECT_ID_PLANET, visited in creation order.
    public var mBird:uint = 0;
    public var mRemoveBird:Boolean = false;
    public var mTarget:uint = 0;
    public var mRemoveTarget:Boolean = false;
    public var mFadeOutCurrentBird:Boolean = false;
    public var mFadeOutCounter:int = 0;
    public var mLevelCreated:Boolean = false;
    public var mPausePhysics:Boolean = false;
    public var mMinPlanetRadius:Number = 50;
    public var mMinAtmosphere:Number = 80;
    public var mMaxPlanetRadius:Number = 100;
    public var mMaxAtmosphere:Number = 150;
    public var mLastPlanetCoreTop:Number = NaN;
    public var mLastPlanetCoreBottom:Number = NaN;
    public var mLastPlanetCoreLeft:Number = NaN;
    public var mLastPlanetCoreRight:Number = NaN;
    public var mLastPlanetAtmosphereLeft:Number = NaN;
    public var mLastPlanetAtmosphereLeft2:Number = NaN;
    public var mLastPlanetAtmosphereLeft3:Number = NaN;
    public var mSlingRightBorder:Number = NaN;
    public var mSlingTopBorder:Number = NaN;
    public var mNumberOfMissesSinceLevelCreated:int = 0;
    public var mEnableLevelRecreation:Boolean = false;
    // Counts the games stopped, so explosions of a stopped game stay silent.
    public var mGame:int = 0;
    public function PhysxGravity(app:Main, gameView:GameView);
    private function createWorld():void;
    private function createBorders():void;
    public function startPhysics():void;
    public function pausePhysics():void;
    public function stopPhysics():void;
    public function destroyCurrentLevel():void;
    public function targetHit():void;
    public function createStaticCollisionBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
    public function updateWorld(event:Event):void;
    // The pull of every planet whose atmosphere reaches the bird, applied as a force for the next step.
    public function applyPlanetsPull():void;
    public function createFirstLevel():void;
    public function createLevel():void;
    public function addPlanet(planetX:Number, planetY:Number, planetR:Number, atmosphereDepth:Number, color:uint):void;
    public function fitPlanetWithinArea(startX:Number, endX:Number, startY:Number, endY:Number,
                                        checkAtmosphereLeftBorder:Boolean = false, update2ndAtmosphereLeftBorder:Boolean = false,
                                        check2ndAtmosphereLeftBorder:Boolean = false,
                                        update3rdAtmosphereLeftBorder:Boolean = false,
                                        check3rdAtmosphereLeftBorder:Boolean = false):void;
    public function fitTargetPlanetWithinArea(startX:Number, endX:Number, startY:Number, endY:Number,
                                              randomTargetAngle:Boolean = false):void;
    public function addTargetPlanetWithXYInArea(startX:Number, endX:Number, startY:Number, endY:Number):void;
    public function addVeryFirstTargetPlanet():void;
    public function addTarget(targetX:Number, targetY:Number, targetAngle:Number):void;
    public function getRandomInt(from:int, to:int):int;
    public function getRandomColor():uint;
  }
}
