// What the fraction managers whose answer is written part by part on the fraction boards share: the expected
// fraction, the parts the display stores as they are recognised, and grading by value.
package games {
  import renderer.Operand;
  import utils.Fraction;

  public class FractionTaskManagerBase extends TaskManagerBase {
    public static const RESULT_LEFT:int = 0;
    public static const RESULT_TOP:int = 1;
    public static const RESULT_BOTTOM:int = 2;

    public var mResultFraction:Fraction;
    public var mCurrentAnswerTop:Number = NaN;
    public var mCurrentAnswerTopEntered:Boolean = false;
    public var mCurrentAnswerTopRecognitionError:Boolean = false;
    public var mCurrentAnswerBottom:Number = NaN;
    public var mCurrentAnswerBottomEntered:Boolean = false;
    public var mCurrentAnswerBottomRecognitionError:Boolean = false;
    public var mCurrentAnswerLeft:Number = NaN;
    public var mCurrentAnswerLeftEntered:Boolean = false;
    public var mCurrentAnswerLeftRecognitionError:Boolean = false;
    public var mCurrentTaskCompleted:Boolean = false;
    // The display as the answer side sees it; each family keeps its own typed display too.
    protected var mFractionRenderer:FractionTaskRendererBase;

    public function FractionTaskManagerBase();
    // Grades the stored parts against the result and shows them in the answer's operands.
    override public function step4ProcessAnswer(result:Array):Boolean;
    // The fraction the child writes, for the display's acceptance test.
    public function hiddenFraction():Fraction;
    // By value: the parts shown green when right, red when wrong; true when right.
    protected function gradeParts(hidden:Fraction, left:Operand, top:Operand, bottom:Operand):Boolean;
    // The seven answer flags of a new task.
    protected function clearAnswerFlags():void;
  }
}
