// The row of a balance equation: two sides of one sign around the equals sign, one term left empty for the
// child to write; the terms right of it move aside while the child writes.
package games {
  import views.GameView;
  import renderer.Operand;

  public class BalanceEquationsRendererBase implements ITaskRenderer {
    protected var mLOperand1:Operand;
    protected var mLOperator:Operand;
    protected var mLOperand2:Operand;
    protected var mEquals:Operand;
    protected var mROperand1:Operand;
    protected var mROperator:Operand;
    protected var mROperand2:Operand;
    protected var mShiftMaxX:Number = NaN;
    protected var mShiftCurrentX:Number = NaN;
    protected var mShift1:Number = NaN;
    protected var mShift2:Number = NaN;
    protected var mShift3:Number = NaN;
    protected var mShift4:Number = NaN;
    protected var mShift5:Number = NaN;
    protected var mTaskManager:BalanceEquationsManagerBase;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;

    public function BalanceEquationsRendererBase(taskManager:BalanceEquationsManagerBase);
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
    protected function rowTop():Number;
  }
}
