// The row of three operands: operand, sign, operand, sign, operand, equals sign, and the result the child
// writes after it. Nothing moves while the child writes.
package games {
  import views.GameView;
  import renderer.Operand;

  public class ThreeOperandsRendererBase implements ITaskRenderer {
    protected var mOperand1:Operand;
    protected var mOperator1:Operand;
    protected var mOperand2:Operand;
    protected var mOperator2:Operand;
    protected var mOperand3:Operand;
    protected var mEquals:Operand;
    protected var mResult:Operand;
    protected var mTaskManager:ThreeOperandsManagerBase;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;

    public function ThreeOperandsRendererBase(taskManager:ThreeOperandsManagerBase);
    public function step1Initialize():void;
    public function step2HideTask():void;
    public function step3SetOperatorSign(operator:int):void;
    public function step4PrepareConfiguredTaskForDisplay():void;
    public function step5ShowTask():void;
    public function step6OnBoardPaint(x:Number):void;
    public function step7PositionShiftableObjects():void;
    public function step8SetAnswerValue(result:Array, showInRed:Boolean = false, showInGreen:Boolean = false):void;
    public function step9SetFinalPositionAndShowAnswer():void;
    public function step10HideIncorrectAnswer():void;
    // The family's top of the row, and whether negative operands 2 and 3 are drawn in brackets.
    protected function rowTop():Number;
    protected function bracketsNegatives():Boolean;
  }
}
