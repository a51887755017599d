// First grade: addition and subtraction up to 10, 18 and 20, with tens and doubles, and the drills that add or
// subtract one fixed number.
package games.firstGrade {
  import games.TaskManagerBase;

  public class FirstGradeManager extends TaskManagerBase {
    public static const OPERAND_1:int = 0;
    public static const OPERAND_2:int = 1;
    public static const RESULT:int = 2;
    public static const TASK_MODE:int = 3;
    public static const TASK_TYPE_RESULT:int = 0;
    public static const TASK_TYPE_RIGHT_OPERAND:int = 1;
    public static const TASK_TYPE_LEFT_OPERAND:int = 2;
    public static const TASK_TYPE_ALL:int = 3;

    public var mNumOperand1:Number = NaN;
    public var mNumOperand2:Number = NaN;
    public var mNumResult:Number = NaN;
    public var mNativeTaskRenderer:FirstGradeRenderer;
    public var mTypesAll:Array;

    public function FirstGradeManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
