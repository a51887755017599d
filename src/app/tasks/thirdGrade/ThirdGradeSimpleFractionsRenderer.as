// The fraction to reduce, the equals sign and the answer's bar with the numerator and denominator buttons.
package games.thirdGrade {
  import games.ITaskRenderer;
  import pryle.display.Bitmap;
  import renderer.Operand;
  import views.GameView;

  public class ThirdGradeSimpleFractionsRenderer implements ITaskRenderer {
    private var mLFracTopOperand:Operand;
    private var mLFracSeparator:Bitmap;
    private var mLFracBottomOperand:Operand;
    private var mEquals:Operand;
    public var mRFracTopOperand:Operand;
    private var mRFracSeparator:Bitmap;
    public var mRFracBottomOperand:Operand;
    private var mNativeTaskManager:ThirdGradeSimpleFractionsManager;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    private var mApp:Main;
    private var mGameView:GameView;
    private var mGap:Number = 15;
    private var mDefaultSeparatorWidth:Number = 103;
    private var mFracInputButtonSize:Number = 103;
    private var mOperandHeight:Number = 131;

    public function ThirdGradeSimpleFractionsRenderer(taskManager:ThirdGradeSimpleFractionsManager);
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
