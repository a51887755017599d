// Fourth grade and signed integers: products of three numbers up to 10, sums, differences and products of
// three integers, some of them negative.
package games.fourthGrade {
  import games.ThreeOperandsManagerBase;

  public class FourthGradeThreeOperandsManager extends ThreeOperandsManagerBase {
    public var mNativeTaskRenderer:FourthGradeThreeOperandsRenderer;

    public function FourthGradeThreeOperandsManager();
    override protected function drawOperands():Boolean;
  }
}
