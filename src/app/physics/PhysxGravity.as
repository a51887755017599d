// The gravity game layer and its sling, as far as the exercise screen reaches them. FIXME: the planets, the
// traces and the levels come with the gravity game; until then the layer is an empty sprite.
package utils.physics {
  import views.GameView;
  import pryle.display.Sprite;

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
}
