// First grade, three addends up to 10.
package games.firstGrade {
  import games.ThreeOperandsManagerBase;

  public class FirstGradeThreeOperandsManager extends ThreeOperandsManagerBase {
    public var mNativeTaskRenderer:FirstGradeThreeOperandsRenderer;

    public function FirstGradeThreeOperandsManager();
    override protected function drawOperands():Boolean;
  }
}
