// Adding and subtracting two fractions with like denominators; the answer is graded by value, in any form.
package games.thirdGrade {
  import games.FractionTaskManagerBase;
  import utils.Fraction;

  public class ThirdGradeFractionsManager extends FractionTaskManagerBase {
    public var mLOperandFraction:Fraction;
    public var mROperandFraction:Fraction;
    public var mNativeTaskRenderer:ThirdGradeFractionsRenderer;

    public function ThirdGradeFractionsManager();
    override public function step2Start(taskMode:int, taskType:int):void;
    override public function step3GenerateTask():void;
    // The family's display, made by the constructor.
    protected function makeRenderer():ThirdGradeFractionsRenderer;
  }
}
