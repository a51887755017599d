// The row of task marks above an exercise: one grey mark per task of the level, and each answered task turns
// the next mark green from the left. Thirty marks of each colour are made once and reused for every level.
package utils {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;

  public class ProgressBar extends Sprite {
    public var mProgress:int;
    public var mNumOfTasks:int;
    public var mGreenImages:Array;
    public var mGreyImages:Array;
    public var mBitmap:Bitmap;
    public var mGameWidth:Number;
    public var mGameHeight:Number;

    public function ProgressBar(gameWidth:Number, gameHeight:Number);
    public function allTasksCompleted():Boolean;
    public function initialize(numOfTasks:int):void;
    public function questionAnswered():void;
  }
}
