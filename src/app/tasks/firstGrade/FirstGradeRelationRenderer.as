// Two rows: the model equation above at y = 120, and below it the inverse task laid out as the simple row, its
// moving terms stopping 103 pixels earlier.
package games.firstGrade {
  import games.SimpleTaskRendererBase;
  import renderer.Operand;

  public class FirstGradeRelationRenderer extends SimpleTaskRendererBase {
    private var mOperand1_1:Operand;
    private var mOperator1:Operand;
    private var mOperand1_2:Operand;
    private var mEquals1:Operand;
    private var mResult1:Operand;
    private var mNativeTaskManager:FirstGradeRelationManager;

    public function FirstGradeRelationRenderer(taskManager:FirstGradeRelationManager);
    override public function step1Initialize():void;
    override public function step2HideTask():void;
    override public function step3SetOperatorSign(operator:int):void;
    override public function step5ShowTask():void;
    override protected function drawTaskValues():void;
    override protected function rowTop():Number;
    override protected function shiftMaxMargin():Number;
  }
}
