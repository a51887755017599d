// Third grade, three operands: sums of two- or three-digit numbers, products of three digits, sums of decimals.
package games.thirdGrade {
  import games.ThreeOperandsManagerBase;

  public class ThirdGradeThreeOperandsManager extends ThreeOperandsManagerBase {
    public var mNativeTaskRenderer:ThirdGradeThreeOperandsRenderer;

    public function ThirdGradeThreeOperandsManager();
    override protected function drawOperands():Boolean;
  }
}
