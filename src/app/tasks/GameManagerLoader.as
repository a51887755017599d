// The task-manager registry: one manager per family for the whole run, made on first need and installed with
// its display in the exercise screen for the chosen game type and mode.
package utils {
  import games.firstGrade.FirstGradeManager;
  import games.firstGrade.FirstGradeRelationManager;
  import games.firstGrade.FirstGradeThreeOperandsManager;
  import games.fourthGrade.FourthGradeManager;
  import games.fourthGrade.FourthGradeThreeOperandsManager;
  import games.generic.FractionsToNumbersManager;
  import games.generic.FractionsWholeNumbersManager;
  import games.generic.NumbersToFractionsManager;
  import games.generic.NumNumManager;
  import games.generic.SimleMathTaskManager;
  import games.generic.ThreeFractionsManager;
  import games.generic.ThreeNumbersManager;
  import games.kindergarten.KindergartenManager;
  import games.secondGrade.SecondGradeBalanceEquationsManager;
  import games.secondGrade.SecondGradeManager;
  import games.secondGrade.SecondGradeThreeOperandsManager;
  import games.thirdGrade.ThirdGradeBalanceEquationsManager;
  import games.thirdGrade.ThirdGradeFractionsManager;
  import games.thirdGrade.ThirdGradeSimpleFractionsManager;
  import games.thirdGrade.ThirdGradeManager;
  import games.thirdGrade.ThirdGradeThreeOperandsManager;

  public class GameManagerLoader {
    public static var mKindergartenManager:KindergartenManager;
    public static var mFirstGradeManager:FirstGradeManager;
    public static var mFirstGradeThreeOperandsManager:FirstGradeThreeOperandsManager;
    public static var mFirstGradeRelationManager:FirstGradeRelationManager;
    public static var mSecondGradeManager:SecondGradeManager;
    public static var mSecondGradeThreeOperandsManager:SecondGradeThreeOperandsManager;
    public static var mSecondGradeBalanceEquationsManager:SecondGradeBalanceEquationsManager;
    public static var mThirdGradeFractionsManager:ThirdGradeFractionsManager;
    public static var mThirdGradeSimpleFracManager:ThirdGradeSimpleFractionsManager;
    public static var mThirdGradeManager:ThirdGradeManager;
    public static var mThirdGradeThreeOperandsManager:ThirdGradeThreeOperandsManager;
    public static var mThirdGradeBalanceEquationsManager:ThirdGradeBalanceEquationsManager;
    public static var mFourthGradeManager:FourthGradeManager;
    public static var mFourthGradeThreeOperandsManager:FourthGradeThreeOperandsManager;
    public static var mSimpleMathManager:SimleMathTaskManager;
    public static var mThreeNumbersManager:ThreeNumbersManager;
    public static var mThreeFractionsManager:ThreeFractionsManager;
    public static var mFractionsWholeNumbersManager:FractionsWholeNumbersManager;
    public static var mNumbersToFractionsManager:NumbersToFractionsManager;
    public static var mNumNumManager:NumNumManager;
    public static var mFractionsToNumbersManager:FractionsToNumbersManager;

    public function GameManagerLoader();
    public static function load():void;
  }
}
