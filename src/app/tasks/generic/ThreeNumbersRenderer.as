// The row of the three-number tasks: at y = 220 in the trainer, 250 in the games; a negative right operand in
// brackets.
package games.generic {
  import games.SimpleTaskRendererBase;
  import renderer.Operand;

  public class ThreeNumbersRenderer extends SimpleTaskRendererBase {
    private var mNativeTaskManager:ThreeNumbersManager;

    public function ThreeNumbersRenderer(taskManager:ThreeNumbersManager);
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
    // The right operand's display, whose bracket mode the manager sets for a written negative answer.
    public function rightOperand():Operand;
  }
}
