// The given number centred at y = 200, the written answer centred below it.
package games.generic {
  import games.ITaskRenderer;
  import views.GameView;
  import renderer.Operand;

  public class NumNumRenderer implements ITaskRenderer {
    private var mOperand1:Operand;
    private var mResult:Operand;
    private var mNativeTaskManager:NumNumManager;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;

    public function NumNumRenderer(taskManager:NumNumManager);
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
  }
}
