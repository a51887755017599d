// The task-manager registry: one manager per family for the whole run, made on first need and installed with
// its display in the exercise screen for the chosen game type and mode.
package utils {
  import games.generic.SimleMathTaskManager;
  import games.thirdGrade.ThirdGradeManager;
  import games.thirdGrade.ThirdGradeThreeOperandsManager;

  public class GameManagerLoader {
    public static var mThirdGradeManager:ThirdGradeManager;
    public static var mThirdGradeThreeOperandsManager:ThirdGradeThreeOperandsManager;
    public static var mSimpleMathManager:SimleMathTaskManager;

    public function GameManagerLoader();
    public static function load():void;
  }
}
