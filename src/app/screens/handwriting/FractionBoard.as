// A fraction board: one part of a fraction answer written by hand. It paints, interpolates, keeps alive and sends
// its area list exactly as the handwriting board does, with a stroke-area manager of its own, and does not move
// the task display out of the way of its strokes. The listeners are public: the board and the stage hold them as
// method closures.
package utils {
  import pryle.display.Bitmap;
  import pryle.display.BitmapData;
  import pryle.display.Sprite;
  import pryle.events.MouseEvent;
  import pryle.events.TimerEvent;
  import pryle.geom.Rectangle;
  import pryle.utils.Timer;

  public class FractionBoard extends Sprite {
    private var mImgBoard:Bitmap;
    private var mImgBoardBitmapData:BitmapData;
    private var mBoardResetColor:uint = 0;
    private var mBoardResetRectangle:Rectangle;
    private var mPaintModeActive:Boolean = false;
    private var mKeepAliveTimer:Timer;
    private var mKeepAliveX:Number;
    private var mKeepAliveY:Number;
    private var mFractionRAM:FractionRAM;
    private var mApp:Main;
    private var mBoardRect:Rectangle;
    private var mBoardVector:Vector.<uint>;
    private var mBrushRadius:uint = 7;
    private var mBrushSize:uint = 15;
    private var mBrushVectorLength:uint = 225;
    private var mLastX:Number;
    private var mLastY:Number;
    private var mNumOfBrushes:uint = 7;
    private var mBrushes:Vector.<Vector.<uint>>;
    private var mVectorPointer:uint = 0;
    private var mColor:uint = 0;
    private var mCurrentBrush:uint = 0;
    // NOTE: the exercise screen, reached by name (its mMainToWorker channel and mTaskRenderer display), so that
    // any Sprite holding those can stand in for it.
    private var mGameView:Sprite;

    public function FractionBoard(app:Main, gameView:Sprite);
    public function enablePainting():void;
    public function disablePainting():void;
    public function resetBoard():void;
    public function resetPartial(rect:Rectangle):void;
    public function setKeepAliveCoordiantes(x:Number, y:Number):void;
    public function activateKeepAlive():void;
    public function deactivateKeepAlive():void;
    public function startPaint(event:MouseEvent):void;
    public function painOnMove(event:MouseEvent):void;
    public function stopPaint(event:MouseEvent):void;
    public function onKeepAlive(event:TimerEvent):void;
    private function directPaint(x:Number, y:Number):void;
    private function directPaintKeepAlive():void;
    private function prepareBrush():void;
    private function getRandomColor(dx:Number, dy:Number, r2:Number):uint;
  }
}
