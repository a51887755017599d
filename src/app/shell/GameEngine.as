// The progress store: levels, stars and the stored settings of the application.
package utils {
  public class GameEngine {
    public function GameEngine(app:Object);
    public function getSelectedApp():int;
  }
}
