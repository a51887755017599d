// The opponent of the base physics game: sends the carts at the base, relaunches hit carts, launches the flying
// target at set hits, shows the explosions, decides won and lost, and adapts speed, armour and spacing to where the
// child hits the carts.
package utils {
  import utils.physics.FlyingTarget;
  import utils.physics.Physx;
  import utils.physics.PhysxCart;

  public class AI {
    public var mApp:Main;
    public var mPhysx:Physx;
    public var mCart1:PhysxCart;
    public var mCart2:PhysxCart;
    public var mCart3:PhysxCart;
    public var mFlyingTarget:FlyingTarget;
    public var mCartY:Number;
    public var mCart1Running:Boolean = false;
    public var mCart2Running:Boolean = false;
    public var mCart3Running:Boolean = false;
    public var mTarget1Hit:Boolean = false;
    public var mTarget2Hit:Boolean = false;
    public var mTarget3Hit:Boolean = false;
    public var mFlyingTargetHit:Boolean = false;
    public var mFlyingTargetHitTheBase:Boolean = false;
    // Whether a level's parameters were ever set: a level outside 0-14 keeps them, and before the first game
    // there are none to keep.
    public var mParamsSet:Boolean = false;
    public var mConfigNumberOfAttackingCarts:int = 0;
    public var mConfigCartMaxSpeed:Number = 0;
    public var mMinimunCartSpeed:Number = -2;
    public var mConfigCartMaxDefence:int = 0;
    public var mMinimunCartDefence:int = 0;
    public var mConfigAgressionLevel:Number = 0;
    public var mCurrentCartSpeed:Number = 0;
    public var mCurrentDefence:int = 0;
    public var mCartsLaunched:int = 0;
    public var mCartsDestroyed:int = 0;
    public var mCartStartPosition:Number = 0;
    public var mCartParkPosition1:Number = 5000;
    public var mCartParkPosition2:Number = 5400;
    public var mCartParkPosition3:Number = 5800;
    public var mCart1CurrentPos:Number = NaN;
    public var mCart2CurrentPos:Number = NaN;
    public var mCart3CurrentPos:Number = NaN;
    public var mTargetCartX:Number = 0;
    public var mAverageCartX:Number = 0;
    public var mEvaluationCompleted:Boolean = false;
    public var mEvaluationCount:int = 0;
    public var mEvaluatedDistance:Number = 0;
    public var mCartDistance:Number = 0;
    public var mCartLaunchTriggerX:Number = 0;
    public var mHighestCartX:Number = 0;
    public var mFramesLastCartEvent:uint = 0;
    public var mFlyingTargetLauchPoints:Array;
    public function AI(app:Main, cart1:PhysxCart, cart2:PhysxCart, cart3:PhysxCart, flyingTarget:FlyingTarget, physx:Physx, cartY:Number);
    public function updateStartPositions():void;
    public function setAIParams():void;
    public function prepare():void;
    public function startAttack():void;
    public function runChecks():void;
    public function stopAI():void;
    public function cart1TargetHit():void;
    public function cart2TargetHit():void;
    public function cart3TargetHit():void;
    public function gameOverWon():void;
    public function gameOverLost(withBaseExplostion:Boolean = true):void;
    public function parkAllCarts():void;
    private function parkCart1():void;
    private function parkCart2():void;
    private function parkCart3():void;
    private function parkWithResetCart1():void;
    private function parkWithResetCart2():void;
    private function parkWithResetCart3():void;
    private function updateParams(x:Number):void;
    private function increaseSpeed():Boolean;
    private function decreaseSpeed():Boolean;
    private function increaseDefence():Boolean;
    private function decreaseDefence():Boolean;
    private function resetFlyingTargetLaunchPoints():void;
  }
}
