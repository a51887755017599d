// The upper grades and the remade families: division facts and long division, decimals, signed integers,
// addition and subtraction up to a configured bound, the tables of 1 to 12, products and quotients up to 100.
package games.generic {
  import games.TaskManagerBase;

  public class ThreeNumbersManager extends TaskManagerBase {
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
    private var mTypesAll:Array;
    public var mNativeTaskRenderer:ThreeNumbersRenderer;

    public function ThreeNumbersManager();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
  }
}
