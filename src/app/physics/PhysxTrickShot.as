// The trick-shot game: a sling at the bottom centre shoots a bird that bounces off bars the child turns by touch
// into a cup in the upper middle; a plate above the sling keeps straight shots out. As in the other games the world
// is a C++ record (PhysicsWorld.h) named by `mWorld`, every body field holds a handle of it (0 for none), and the
// contacts of a step reach the sling's rules right after the step.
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
  public class SlingTrickShot {
    public var mWorld:uint;
    public var mApp:Main;
    public var mPhysxTrickShot:PhysxTrickShot;
    public var mGameView:GameView;
    public var mSlingX:Number = 640;
    public var mSlingY:Number = 640;
    public var mSlingR:Number = 140;
    public var mSlingMinR:Number = 40;
    public var mBirdStartX:Number = NaN;
    public var mBirdStartY:Number = NaN;
    public var mBirdRadius:Number = 9;
    public var mBirdWorldRadius:Number = NaN;
    public var mDeltaX:Number = 0;
    public var mDeltaY:Number = 0;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mSlingVelocity:Number = -0.19;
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
    public function SlingTrickShot(world:uint, app:Main, physxTrickShot:PhysxTrickShot, gameView:GameView);
    public function setupSling():void;
    public function deactivateSling():void;
    public function reloadBird():void;
    public function activateNextBird():void;
    public function birdClick(e:MouseEvent):void;
    public function birdMove(e:MouseEvent):void;
    public function birdRelease(e:MouseEvent):void;
    public function createBird(x:Number, y:Number, vx:Number, vy:Number):void;
    public function onBirdMissTheTarget():void;
    public function reset():void;
    // The contact rules for contact `contact` of the world's last step.
    public function BeginContact(contact:uint):void;
    public function hideDots():void;
    public function hideOldTrace():void;
    public function showOldTrace():void;
    public function showFirstTrace():void;
  }

  // The blast of a hit target; its end tells the layer the shot is won.
  public class ExplosionTargetTrickShot extends Sprite {
    public var mCloud:Bitmap;
    public var mFire:Bitmap;
    public var mSpark:Bitmap;
    public var mExplosionTimer:Timer;
    public var mCounter:int = 0;
    public var mPhysxTrickShot:PhysxTrickShot;
    // The layer's game at creation: a blast outliving its game tells nobody.
    public var mGame:int = 0;
    public function ExplosionTargetTrickShot(physxTrickShot:PhysxTrickShot, x:Number, y:Number);
    public function onExplosionTimer(event:TimerEvent):void;
  }

  public class PhysxTrickShot extends Sprite {
    public static const TARGET_SIZE:Number = 54;
    public static const TARGET_PADDING:Number = 47;
    public static const ROTATING_BLOCKER_PADDING:Number = 75;
    public static const BAR_WIDTH:Number = 150;
    public static const BAR_HEIGHT:Number = 40;
    public static const OBJECT_ID_BORDER_BOTTOM:int = 1;
    public static const OBJECT_ID_BORDER_LEFT:int = 2;
    public static const OBJECT_ID_BORDER_RIGHT:int = 3;
    public static const OBJECT_ID_BIRD:int = 4;
    public static const OBJECT_ID_TARGET:int = 5;
    public static const OBJECT_ID_BLOCKER:int = 6;
    public static const OBJECT_ID_ROTATING_BLOCKER:int = 7;
    public var mWorld:uint = 0;
    public var mWorldScale:Number = 30;
    public var mApp:Main;
    public var mGameView:GameView;
    public var mSlingTrickShot:SlingTrickShot;
    public var mBorderThickness:Number = 20;
    public var mRadToDeg:Number = 57.29577951308232;
    public var mTimeStep:Number = 0.011111111111111112;
    public var mBird:uint = 0;
    public var mRemoveBird:Boolean = false;
    public var mTarget:uint = 0;
    public var mRemoveTarget:Boolean = false;
    public var mFadeOutCurrentBird:Boolean = false;
    public var mFadeOutCounter:int = 0;
    public var mLevelCreated:Boolean = false;
    public var mPausePhysics:Boolean = false;
    public var mSlingTopBorderY:Number = NaN;
    public var mNumberOfMissesSinceLevelCreated:int = 0;
    public var mEnableLevelRecreation:Boolean = false;
    public var mBlockerDepth:Number = 20;
    public var mFirstTargetX:Number = 800;
    public var mFirstTargetY:Number = 300;
    public var mFirstBarX:Number = 100;
    public var mFirstBarY:Number = 600;
    public var mFirstBarAngle:Number = -45;
    public var mFirstBarOldAngle:Number = 55;
    public var mHintAngleSet:Boolean = false;
    public var mHintSetAngleX:Number = 180;
    public var mHintSetAngleY:Number = 370;
    // Boxes [x, y, width, height]: the fixed places no object may take, and those the level's objects took.
    public var mExclusionBoxes:Array;
    public var mLevelBoxes:Array;
    public var mBar01:BitmapSprite;
    public var mBar02:BitmapSprite;
    public var mBar03:BitmapSprite;
    public var mBar04:BitmapSprite;
    public var mBar05:BitmapSprite;
    public var mBar06:BitmapSprite;
    public var mBar07:BitmapSprite;
    public var mBar08:BitmapSprite;
    public var mBar09:BitmapSprite;
    public var mBar10:BitmapSprite;
    public var mBar11:BitmapSprite;
    public var mBar12:BitmapSprite;
    public var mBar01Back:BitmapSprite;
    public var mBar02Back:BitmapSprite;
    public var mBar03Back:BitmapSprite;
    public var mBar04Back:BitmapSprite;
    public var mBar05Back:BitmapSprite;
    public var mBar06Back:BitmapSprite;
    public var mBar07Back:BitmapSprite;
    public var mBar08Back:BitmapSprite;
    public var mBar09Back:BitmapSprite;
    public var mBar10Back:BitmapSprite;
    public var mBar11Back:BitmapSprite;
    public var mBar12Back:BitmapSprite;
    public var mBar01Body:uint = 0;
    public var mBar02Body:uint = 0;
    public var mBar03Body:uint = 0;
    public var mBar04Body:uint = 0;
    public var mBar05Body:uint = 0;
    public var mBar06Body:uint = 0;
    public var mBar07Body:uint = 0;
    public var mBar08Body:uint = 0;
    public var mBar09Body:uint = 0;
    public var mBar10Body:uint = 0;
    public var mBar11Body:uint = 0;
    public var mBar12Body:uint = 0;
    public var mBar01Active:Boolean = false;
    public var mBar02Active:Boolean = false;
    public var mBar03Active:Boolean = false;
    public var mBar04Active:Boolean = false;
    public var mBar05Active:Boolean = false;
    public var mBar06Active:Boolean = false;
    public var mBar07Active:Boolean = false;
    public var mBar08Active:Boolean = false;
    public var mBar09Active:Boolean = false;
    public var mBar10Active:Boolean = false;
    public var mBar11Active:Boolean = false;
    public var mBar12Active:Boolean = false;
    public var mNumActiveBars:int = 0;
    public var mSelectedBody:uint = 0;
    public var mBarBodyAngleBeforeRotation:Number = 0;
    public var mBarInitialTouchX:Number = 0;
    public var mBarInitialTouchY:Number = 0;
    public var mBarCenterX:Number = 0;
    public var mBarCenterY:Number = 0;
    public var mInitialTouchCalculatedAngle:Number = 0;
    // Counts the games stopped, so explosions of a stopped game stay silent.
    public var mGame:int = 0;
    public function PhysxTrickShot(app:Main, gameView:GameView);
    private function createWorld():void;
    private function createBorders():void;
    public function createFirstLevel():void;
    public function startPhysics():void;
    public function pausePhysics():void;
    public function stopPhysics():void;
    public function targetHit():void;
    public function createStaticCollisionBox(x:Number, y:Number, width:Number, height:Number, objectID:int):uint;
    // A solid, fully elastic box; its picture (null for none) goes below everything else in the layer.
    public function createStaticBox(x:Number, y:Number, width:Number, height:Number, objectID:int,
                                    image:BitmapSprite):uint;
    public function updateWorld(event:Event):void;
    // The bars.
    public function addBar(barX:Number, barY:Number, barAngle:Number = 0, barOldAngle:Number = 0):void;
    public function activateBarsInteractivity():void;
    public function deactiveBarsInteractivity():void;
    public function bar01MouseDown(e:MouseEvent):void;
    public function bar02MouseDown(e:MouseEvent):void;
    public function bar03MouseDown(e:MouseEvent):void;
    public function bar04MouseDown(e:MouseEvent):void;
    public function bar05MouseDown(e:MouseEvent):void;
    public function bar06MouseDown(e:MouseEvent):void;
    public function bar07MouseDown(e:MouseEvent):void;
    public function bar08MouseDown(e:MouseEvent):void;
    public function bar09MouseDown(e:MouseEvent):void;
    public function bar10MouseDown(e:MouseEvent):void;
    public function bar11MouseDown(e:MouseEvent):void;
    public function bar12MouseDown(e:MouseEvent):void;
    public function initRotation():void;
    public function rotateBar(e:MouseEvent):void;
    public function stopBarRotation(e:MouseEvent):void;
    public function abortBarRotation():void;
    public function updateBackBars():void;
    // The levels.
    public function createLevel():void;
    public function destroyCurrentLevel():void;
    public function addVeryFirstLevel():void;
    public function addFirstLevel():void;
    public function createBaseLevel(difficulty:int):void;
    public function addTargetInBox(leftX:Number, rightX:Number, topY:Number, bottomY:Number):void;
    public function addBarInBox(leftX:Number, rightX:Number, topY:Number, bottomY:Number):void;
    public function addRandomBar():void;
    public function freeFromCollision(startX:Number, startY:Number, endX:Number, endY:Number):Boolean;
    public function addTarget(targetX:Number, targetY:Number):void;
    public function addCenterBottomBlocker(blockerWidth:Number):void;
  }
}
