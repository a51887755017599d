// The row of two fractions, the sign, the equals sign and the answer fraction with its three input buttons.
package games.thirdGrade {
  import games.FractionTaskRendererBase;
  import pryle.display.Bitmap;
  import renderer.Operand;
  import utils.Fraction;

  public class ThirdGradeFractionsRenderer extends FractionTaskRendererBase {
    public var mLFracLeftOperand:Operand;
    public var mLFracTopOperand:Operand;
    protected var mLFracSeparator:Bitmap;
    public var mLFracBottomOperand:Operand;
    protected var mOperator:Operand;
    public var mRFracLeftOperand:Operand;
    public var mRFracTopOperand:Operand;
    protected var mRFracSeparator:Bitmap;
    public var mRFracBottomOperand:Operand;
    protected var mEquals:Operand;
    protected var mNativeTaskManager:ThirdGradeFractionsManager;

    public function ThirdGradeFractionsRenderer(taskManager:ThirdGradeFractionsManager);
    override public function step1Initialize():void;
    override public function step2HideTask():void;
    override public function step3SetOperatorSign(operator:int):void;
    override public function step4PrepareConfiguredTaskForDisplay():void;
    override public function step5ShowTask():void;
  }
}
