// Rounding: a decimal number is given and the child writes it rounded to a whole number, tenths or hundredths.
package games.generic {
  import games.TaskManagerBase;

  public class NumNumManager extends TaskManagerBase {
    public static const OPERAND_1:int = 0;
    public static const OPERAND_2:int = 1;
    public static const OPERAND_3:int = 2;
    public static const TASK_MODE:int = 3;

    public var mNumOperand1:Number = NaN;
    public var mNumResult:Number = NaN;
    public var mNativeTaskRenderer:NumNumRenderer;

    public function NumNumManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
