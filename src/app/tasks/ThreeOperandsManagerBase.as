// The managers of three operands with one sign written twice; the child always writes the result. Each
// family gives the draws of its modes.
package games {
  public class ThreeOperandsManagerBase extends TaskManagerBase {
    public static const OPERAND_1:int = 0;
    public static const OPERAND_2:int = 1;
    public static const OPERAND_3:int = 2;
    public static const TASK_MODE:int = 3;

    public var mNumOperand1:Number = NaN;
    public var mNumOperand2:Number = NaN;
    public var mNumOperand3:Number = NaN;
    public var mNumResult:Number = NaN;
    // The display the family made, as the shared base sees it.
    protected var mThreeOperandsRenderer:ThreeOperandsRendererBase;

    public function ThreeOperandsManagerBase();
    override public function step3GenerateTask():void;
    override public function step4ProcessAnswer(result:Array):Boolean;
    // Draws the row of mConfigTaskMode into the four fields and sets the sign; false for a mode of no row.
    protected function drawOperands():Boolean;
  }
}
