// The row of a fraction and a whole number in either order, the sign, the equals sign and the answer fraction.
package games.generic {
  import games.FractionTaskRendererBase;
  import pryle.display.Bitmap;
  import renderer.Operand;

  public class FractionsWholeNumbersRenderer extends FractionTaskRendererBase {
    public var mLFracLeftOperand:Operand;
    public var mLFracTopOperand:Operand;
    private var mLFracSeparator:Bitmap;
    public var mLFracBottomOperand:Operand;
    private var mOperator:Operand;
    public var mOperand2:Operand;
    private var mEquals:Operand;
    private var mNativeTaskManager:FractionsWholeNumbersManager;

    public function FractionsWholeNumbersRenderer(taskManager:FractionsWholeNumbersManager);
    override public function step1Initialize():void;
    override public function step2HideTask():void;
    override public function step3SetOperatorSign(operator:int):void;
    override public function step4PrepareConfiguredTaskForDisplay():void;
    override public function step5ShowTask():void;
  }
}
