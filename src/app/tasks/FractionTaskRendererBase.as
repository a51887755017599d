// The answer side of the fraction displays: the answer fraction written part by part on the three fraction
// boards, its acceptance as soon as the parts written are complete and right, and the input buttons placed
// around its bar. Each family lays out its own operands.
package games {
  import pryle.display.Bitmap;
  import renderer.Operand;
  import views.GameView;

  public class FractionTaskRendererBase implements ITaskRenderer {
    public var mResFracLeftOperand:Operand;
    public var mResFracTopOperand:Operand;
    protected var mResFracSeparator:Bitmap;
    public var mResFracBottomOperand:Operand;
    protected var mFractionManager:FractionTaskManagerBase;
    public var TASK_POSITION_LEFT:Number = 0;
    public var TASK_POSITION_TOP:Number = 0;
    protected var mApp:Main;
    protected var mGameView:GameView;
    protected var mGap:Number = 15;
    protected var mHalfGap:Number = 7;
    protected var mDefaultSeparatorWidth:Number = 103;
    protected var mFracInputButtonSize:Number = 103;
    protected var mOperandHeight:Number = 131;
    protected var mOperandHeightDefault:Number = 131;
    public var mWithLeftInput:Boolean = true;

    public function FractionTaskRendererBase(taskManager:FractionTaskManagerBase);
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
    // The answer's objects made and inserted into the exercise screen after the family's own.
    protected function createAnswerObjects():void;
    // The operand of an answer part (RESULT_LEFT, RESULT_TOP, RESULT_BOTTOM of the manager) and the bar the
    // child writes on; null when the task hides no fraction.
    public function answerPart(part:int):Operand;
    protected function answerBar():Bitmap;
    // Places the written parts around the answer's bar and moves the input buttons beside them; the x just
    // right of the bar.
    protected function layoutAnswer():Number;
    // The line height of the row, scaled as the rendering is.
    protected function scaledOperandHeight():Number;
    // The empty answer at x with its bar at barY: the whole-part button, the bar, the other two buttons.
    protected function placeAnswer(x:Number, barY:Number, topY:Number, bottomY:Number):void;
    // The input buttons shown, or left for the screen to show when it enables answer input.
    protected function showInputButtons():void;
    // The acceptance actions: the screen closes the boards and grades; the input buttons go.
    protected function acceptAnswer(showParts:Boolean):void;
  }
}
