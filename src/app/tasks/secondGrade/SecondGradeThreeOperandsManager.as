// Second grade, three addends of one or up to two digits.
package games.secondGrade {
  import games.ThreeOperandsManagerBase;

  public class SecondGradeThreeOperandsManager extends ThreeOperandsManagerBase {
    public var mNativeTaskRenderer:SecondGradeThreeOperandsRenderer;

    public function SecondGradeThreeOperandsManager();
    override protected function drawOperands():Boolean;
  }
}
