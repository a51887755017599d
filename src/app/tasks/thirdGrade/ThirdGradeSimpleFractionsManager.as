// A fraction not in lowest terms is shown; only its reduced form, numerator over denominator, is right.
package games.thirdGrade {
  import games.TaskManagerBase;
  import utils.Fraction;

  public class ThirdGradeSimpleFractionsManager extends TaskManagerBase {
    public static const OPERAND_1:int = 0;
    public static const OPERAND_2:int = 1;

    public var mLeftFraction:Fraction;
    public var mRightFraction:Fraction;
    public var mCurrentAnswerTop:Number = NaN;
    public var mCurrentAnswerTopEntered:Boolean = false;
    public var mCurrentAnswerBottom:Number = NaN;
    public var mCurrentAnswerBottomEntered:Boolean = false;
    public var mNativeTaskRenderer:ThirdGradeSimpleFractionsRenderer;

    public function ThirdGradeSimpleFractionsManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
