// The simple game type: one operation on two whole numbers up to the range's bound, one term hidden.
package games.generic {
  import games.TaskManagerBase;

  public class SimleMathTaskManager extends TaskManagerBase {
    public static const OPERAND_1:int = 0;
    public static const OPERAND_2:int = 1;
    public static const RESULT:int = 2;
    public static const TASK_MODE:int = 3;
    public static const TASK_TYPE_RESULT:int = 0;
    public static const TASK_TYPE_RIGHT_OPERAND:int = 1;
    public static const TASK_TYPE_LEFT_OPERAND:int = 2;
    public static const TASK_TYPE_ALL:int = 3;

    public var mNativeTaskRenderer:SimpleMathTaskRenderer;
    public var mModesAll:Array;
    public var mModesPlusMinus:Array;
    public var mModesMultiplyDivide:Array;
    public var mTypesAll:Array;
    public var mPluConfigMinLeftOperand:int = 1;
    public var mPluConfigMaxLeftOperand:int = 100;
    public var mPluConfigMinRightOperand:int = 1;
    public var mPluConfigMaxRightOperand:int = 100;
    public var mPluConfigMinResult:int = 1;
    public var mPluConfigMaxResult:int = 100;
    public var mMinConfigMinLeftOperand:int = 1;
    public var mMinConfigMaxLeftOperand:int = 100;
    public var mMinConfigMinRightOperand:int = 1;
    public var mMinConfigMaxRightOperand:int = 100;
    public var mMinConfigMinResult:int = 1;
    public var mMinConfigMaxResult:int = 100;
    public var mMulConfigMinLeftOperand:int = 1;
    public var mMulConfigMaxLeftOperand:int = 100;
    public var mMulConfigMinRightOperand:int = 1;
    public var mMulConfigMaxRightOperand:int = 100;
    public var mMulConfigMinResult:int = 1;
    public var mMulConfigMaxResult:int = 100;
    public var mDivConfigMax:int = 100;
    public var mDivConfigMaxResult:int = 100;
    public var mDivConfigMaxRightOperand:int = 100;
    public var mMathOperand1:int = 0;
    public var mMathOperand2:int = 0;
    public var mMathResult:int = 0;
    public var mTaskIsValid:Boolean = false;

    public function SimleMathTaskManager();
    override public function step2Start(taskMode:int, taskType:int):void;
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
