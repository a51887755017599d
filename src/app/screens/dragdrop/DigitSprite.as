// A draggable number card of the drag-and-drop exercise: the picture of its number, its home position and a
// glide home in 24 steps whatever the distance.
package utils.drag_and_drop {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.TimerEvent;
  import pryle.utils.Timer;

  public class DigitSprite extends Sprite {
    private var mImg:Bitmap;
    public var mDragMode:Boolean = false;
    private var mOriginalX:Number;
    private var mOriginalY:Number;
    private var mStepX:Number;
    private var mStepY:Number;
    private var mReturnTimer:Timer;
    public var mAnswerValue:int;

    public function DigitSprite(img:Bitmap, x:Number, y:Number, answerValue:int);
    public function returnToOriginalLocation():void;
    public function quickReturnToOriginalLocation():void;
    public function stopReturning():void;
    // Public: the timer holds it as a method closure.
    public function returnStep(event:TimerEvent):void;
  }
}
