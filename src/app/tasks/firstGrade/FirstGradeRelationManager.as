// First grade: an addition and the subtraction that undoes it, one as a model row above, the other below with
// one term for the child to write.
package games.firstGrade {
  import games.TaskManagerBase;

  public class FirstGradeRelationManager extends TaskManagerBase {
    public static const TASK1_OPERAND_1:int = 0;
    public static const TASK1_OPERAND_2:int = 1;
    public static const TASK1_RESULT:int = 2;
    public static const TASK_TYPE_RESULT:int = 0;
    public static const TASK_TYPE_RIGHT_OPERAND:int = 1;
    public static const TASK_TYPE_LEFT_OPERAND:int = 2;

    public var mNumTask1Operand1:Number = NaN;
    public var mNumTask1Operand2:Number = NaN;
    public var mNumTask1Result:Number = NaN;
    public var mNumTask2Operand1:Number = NaN;
    public var mNumTask2Operand2:Number = NaN;
    public var mNumTask2Result:Number = NaN;
    public var mTypesAll:Array;
    public var mNativeTaskRenderer:FirstGradeRelationRenderer;

    public function FirstGradeRelationManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
