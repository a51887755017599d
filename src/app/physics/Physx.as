// The game layers of the math-shot, gravity and trick-shot games and their slings, as far as the exercise screen
// reaches them. FIXME: the worlds, bodies and aiming come with the physics games; until then a layer is an empty
// sprite, its start and stop only keep the time step, and a sling keeps where it stands.
package utils.physics {
  import utils.AI;
  import views.GameView;
  import pryle.display.Sprite;

  public class Sling {
    public var mSlingX:Number = 160;
    public var mSlingY:Number = 650;
    public function Sling(app:Main, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
  }

  public class Physx extends Sprite {
    public var mSling:Sling;
    public var mAI:AI;
    public var mTimeStep:Number = 0.016666666666666666;
    public var mTimeWarpFrameCount:uint = 0;
    public function Physx(app:Main, gameView:GameView);
    public function startPhysics():void;
    public function stopPhysics():void;
    public function onSplitBirdButtonClick():void;
  }

  public class SlingGravity {
    public function SlingGravity(app:Main, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
  }

  public class PhysxGravity extends Sprite {
    public var mSlingGravity:SlingGravity;
    public function PhysxGravity(app:Main, gameView:GameView);
    public function createFirstLevel():void;
    public function createLevel():void;
    public function destroyCurrentLevel():void;
    public function stopPhysics():void;
  }

  public class SlingTrickShot {
    public function SlingTrickShot(app:Main, gameView:GameView);
    public function setupSling():void;
    public function reloadBird():void;
  }

  public class PhysxTrickShot extends Sprite {
    public var mSlingTrickShot:SlingTrickShot;
    public function PhysxTrickShot(app:Main, gameView:GameView);
    public function createFirstLevel():void;
    public function createLevel():void;
    public function destroyCurrentLevel():void;
    public function activateBarsInteractivity():void;
    public function stopPhysics():void;
  }
}
