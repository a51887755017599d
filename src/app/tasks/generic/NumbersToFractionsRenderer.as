// The decimal number, the equals sign and the answer fraction with its three input buttons.
package games.generic {
  import games.FractionTaskRendererBase;
  import renderer.Operand;

  public class NumbersToFractionsRenderer extends FractionTaskRendererBase {
    public var mLeftOperand:Operand;
    private var mEquals:Operand;
    private var mNativeTaskManager:NumbersToFractionsManager;

    public function NumbersToFractionsRenderer(taskManager:NumbersToFractionsManager);
    override public function step1Initialize():void;
    override public function step2HideTask():void;
    override public function step4PrepareConfiguredTaskForDisplay():void;
    override public function step5ShowTask():void;
  }
}
