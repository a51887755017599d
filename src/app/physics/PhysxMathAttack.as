// The math-attack game layer and its sling, as far as the exercise screen reaches them. FIXME: the world, the bird
// pool and the targets come with the physics games; the layer keeps its time step and bird limits.
package utils.physics.math_attack {
  import views.GameView;
  import pryle.display.Sprite;

  public class SlingMathAttack {
    public function SlingMathAttack(app:Main, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
  }

  public class PhysxMathAttack extends Sprite {
    public var mSling:SlingMathAttack;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mTimeWarpFrameCount:uint = 0;
    public var mBirdLimitTop:Number = 0;
    public var mBirdLimitLeft:Number = 0;
    public var mBirdLimitRight:Number = 0;
    public function PhysxMathAttack(app:Main, gameView:GameView);
    public function startPhysics():void;
    public function stopPhysics():void;
    public function setBirdLimits(top:Number, left:Number, right:Number):void;
    public function onSplitWheelNButtonClick():void;
    public function onSplitWheelNOButtonClick():void;
    public function onSplitWheelOButtonClick():void;
    public function onSplitWheelSOButtonClick():void;
    public function onSplitWheelSButtonClick():void;
    public function onSplitWheelSWButtonClick():void;
    public function onSplitWheelWButtonClick():void;
    public function onSplitWheelNWButtonClick():void;
  }
}
