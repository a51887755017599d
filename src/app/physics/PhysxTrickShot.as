// The trick-shot game layer and its sling, as far as the exercise screen reaches them. FIXME: the bars, the
// traces and the levels come with the trick-shot game; until then the layer is an empty sprite.
package utils.physics {
  import views.GameView;
  import pryle.display.Sprite;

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
