// The managers of balance equations: two sums or two differences of equal value, one of the four terms for the
// child to write. Each family gives the draws of its modes.
package games {
  public class BalanceEquationsManagerBase extends TaskManagerBase {
    public static const LEFT_OPERAND_1:int = 0;
    public static const LEFT_OPERAND_2:int = 1;
    public static const RIGHT_OPERAND_1:int = 2;
    public static const RIGHT_OPERAND_2:int = 3;
    public static const TASK_TYPE_LEFT_OPERAND_1:int = 0;
    public static const TASK_TYPE_LEFT_OPERAND_2:int = 1;
    public static const TASK_TYPE_RIGHT_OPERAND_1:int = 2;
    public static const TASK_TYPE_RIGHT_OPERAND_2:int = 3;

    public var mNumLeftOperand1:Number = NaN;
    public var mNumLeftOperand2:Number = NaN;
    public var mNumRightOperand1:Number = NaN;
    public var mNumRightOperand2:Number = NaN;
    private var mTypesAll:Array;
    // The display the family made, as the shared base sees it.
    protected var mBalanceRenderer:BalanceEquationsRendererBase;

    public function BalanceEquationsManagerBase();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
    // The sign of mConfigTaskMode's row (PLUS or MINUS), its bound for the range, whether it is a sum; false for
    // a mode of no row.
    protected function modeRow(row:Array):Boolean;
  }
}
