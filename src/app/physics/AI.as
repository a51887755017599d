// The opponent of the base physics game. FIXME: only what the exercise screen calls; the carts, the flying
// target and the difficulty come with the physics games.
package utils {
  import views.GameView;
  public class AI {
    public function AI(app:Main, gameView:GameView);
    public function updateStartPositions():void;
  }
}
