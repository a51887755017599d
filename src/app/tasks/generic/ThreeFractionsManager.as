// Two fractions or mixed numbers and their sum, difference, product or quotient, with like or unlike
// denominators; one of the three is hidden and written by the child, graded by value.
package games.generic {
  import games.thirdGrade.ThirdGradeFractionsManager;
  import games.thirdGrade.ThirdGradeFractionsRenderer;
  import utils.Fraction;

  public class ThreeFractionsManager extends ThirdGradeFractionsManager {
    public static const TASK_TYPE_RESULT:int = 0;
    public static const TASK_TYPE_RIGHT_OPERAND:int = 1;
    public static const TASK_TYPE_LEFT_OPERAND:int = 2;
    public static const TASK_TYPE_ALL:int = 3;

    private var mTypesAll:Array;

    public function ThreeFractionsManager();
    override public function step3GenerateTask():void;
    override public function hiddenFraction():Fraction;
    override protected function makeRenderer():ThirdGradeFractionsRenderer;
  }
}
