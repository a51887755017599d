// The drag-and-drop exercise's logic: addition and subtraction tasks of numbers 1 to 10 with one place hidden
// behind a question mark, the judging of each dropped card, the glide of a right card into its place, the
// praise, the pauses, and the next task or the end of the level.
package utils.drag_and_drop {
  import pryle.events.TimerEvent;
  import pryle.geom.Rectangle;
  import pryle.utils.Timer;
  import utils.ProgressBar;
  import views.DragAndDropTaskView;

  public class DragAndDropGameEngine {
    public static const MAX_NUM_OF_QUESTIONS:int = 20;
    // How long a praise may take before the exercise goes on without its end (milliseconds).
    public static const PRAISE_TIMEOUT:Number = 8000;

    public var mNumberOfQuestions:int = 0;
    public var mCurrentTaskRightAnswer:int = 0;
    public var mOperand1:DragAndDropOperand;
    public var mOperand1DropArea:Rectangle;
    public var mPlus:DragAndDropBitmapSprite;
    public var mMinus:DragAndDropBitmapSprite;
    public var mOperand2:DragAndDropOperand;
    public var mOperand2DropArea:Rectangle;
    public var mEqual:DragAndDropBitmapSprite;
    public var mResult:DragAndDropOperand;
    public var mResultDropArea:Rectangle;
    public var mAnswerRectangle:Rectangle;
    public var mAnswerDropArea:Rectangle;
    public var mRightAnswerSprite:DigitSprite;
    public var mFadeInTimer:Timer;
    public var mFadeInAlpha:Number = 0;
    public var mAnswerLocationTimer:Timer;
    public var mBeforeRightAnswerPauseTimer:Timer;
    public var mAfterRightAnswerPauseTimer:Timer;
    public var mAnswerLocationX:Number;
    public var mAnswerLocationY:Number;
    public var mAnswerLocationStepX:Number;
    public var mAnswerLocationStepY:Number;
    public var mAnswerLocationTotalSteps:int = 8;
    public var mAnswerLocationCount:int = 0;
    public var mTaskView:DragAndDropTaskView;
    public var mProgressBar:ProgressBar;
    public var mApp:Main;
    public var mCurrentGameLevel:uint = 0;
    public var mNumOperand1:int = 0;
    public var mNumOperand2:int = 0;
    public var mNumResult:int = 0;
    public var mDontRepeat1Operand1:int = 0;
    public var mDontRepeat1Operand2:int = 0;
    public var mDontRepeat2Operand1:int = 0;
    public var mDontRepeat2Operand2:int = 0;
    // True from the praise's start until its end is heard (or its time-out runs out): a second end is ignored.
    public var mAwaitingPraiseEnd:Boolean = false;
    public var mPraiseTimeoutTimer:Timer;

    public function DragAndDropGameEngine(app:Main);
    public function setOperands(operand1:DragAndDropOperand, plus:DragAndDropBitmapSprite,
                                minus:DragAndDropBitmapSprite, operand2:DragAndDropOperand,
                                equal:DragAndDropBitmapSprite, result:DragAndDropOperand,
                                progressBar:ProgressBar, taskView:DragAndDropTaskView):void;
    public function setNextTask():void;
    public function hideTask():void;
    public function showTask():void;
    private function putRightAnswerToLocation():void;
    // The timer listeners are public: the timers hold them as method closures.
    public function goToAnswerLocation(event:TimerEvent):void;
    public function onSuccessSoundFinish():void;
    public function onBeforeRightAnswerPause(event:TimerEvent):void;
    public function onAfterRightAnswerPause(event:TimerEvent):void;
    public function fadeIn(event:TimerEvent):void;
    public function start(gameLevel:uint):void;
    public function checkAnswer(answer:DigitSprite):void;
    public function onPraiseTimeout(event:TimerEvent):void;
  }
}
