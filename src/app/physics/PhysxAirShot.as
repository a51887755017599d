// The air-shot game layer and its sling, as far as the exercise screen reaches them. FIXME: the world, the bird
// pool and the targets come with the physics games; the layer keeps its bird limits.
package utils.physics.air_shot {
  import views.GameView;
  import pryle.display.Sprite;

  public class SlingAirShot {
    public function SlingAirShot(app:Main, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
  }

  public class PhysxAirShot extends Sprite {
    public var mSling:SlingAirShot;
    public var mBirdLimitTop:Number = 0;
    public var mBirdLimitLeft:Number = 0;
    public var mBirdLimitRight:Number = 0;
    public function PhysxAirShot(app:Main, gameView:GameView);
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
