// The fraction at y = 230, the equals sign, and the written decimal after it.
package games.generic {
  import games.ITaskRenderer;
  import pryle.display.Bitmap;
  import renderer.Operand;
  import views.GameView;

  public class FractionsToNumbersRenderer implements ITaskRenderer {
    public var mLFracLeftOperand:Operand;
    public var mLFracTopOperand:Operand;
    private var mLFracSeparator:Bitmap;
    public var mLFracBottomOperand:Operand;
    private var mEquals:Operand;
    private var mResult:Operand;
    private var mNativeTaskManager:FractionsToNumbersManager;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;
    private var mGap:Number = 15;
    private var mOperandHeight:Number = 131;
    private var mOperandHeightDefault:Number = 131;

    public function FractionsToNumbersRenderer(taskManager:FractionsToNumbersManager);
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
