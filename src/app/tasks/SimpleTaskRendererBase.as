// The row of a two-operand task: term 1, sign, term 2, equals sign, result, one of the three terms left empty
// for the child to write; the terms after the written one move aside while the child writes. The seven simple
// task displays extend it with the values they read from their manager and the row's top.
package games {
  import views.GameView;
  import renderer.Operand;

  public class SimpleTaskRendererBase implements ITaskRenderer {
    protected var mOperand1:Operand;
    protected var mOperator:Operand;
    protected var mOperand2:Operand;
    protected var mEquals:Operand;
    protected var mResult:Operand;
    protected var mShiftMaxX:Number = NaN;
    protected var mShiftCurrentX:Number = NaN;
    protected var mShiftOriginalX:Number = NaN;
    protected var mShift1:Number = NaN;
    protected var mShift2:Number = NaN;
    protected var mShift3:Number = NaN;
    protected var mTaskManager:TaskManagerBase;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;

    public function SimpleTaskRendererBase(taskManager:TaskManagerBase);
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
    // The family's part of step 4: the three values drawn from the manager, the row's top (after laying out
    // any row shown above it), and how much further from the right edge the moving terms stop.
    protected function drawTaskValues():void;
    protected function rowTop():Number;
    protected function shiftMaxMargin():Number;
    // The object the child writes in: the result, the right or the left operand, or null.
    protected function hiddenTerm():Operand;
  }
}
