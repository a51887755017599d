// The scratch pad of the exercise screen: white dabs on the pad colour, a finer step than the boards' and a dab
// at the touch-down point; nothing written here is recognised. The listeners are public: the pad and the stage
// hold them as method closures.
package views {
  import pryle.display.Bitmap;
  import pryle.display.BitmapData;
  import pryle.display.Sprite;
  import pryle.events.MouseEvent;
  import pryle.geom.Rectangle;

  [ClassInit]
  public class Notepad extends Sprite {
    // The pictures of the notepad's buttons on the exercise screen.
    public static const ImgBtnShowNotepad:Class;
    public static const ImgBtnHideNotepad:Class;
    public static const ImgBtnHideNotepadTop:Class;
    public static const ImgBtnResetNotepad:Class;
    public static const ImgBtnResetNotepadTop:Class;

    private var mImgBoard:Bitmap;
    private var mImgBoardBitmapData:BitmapData;
    private var mBoardResetColor:uint = 0;
    private var mBoardResetRectangle:Rectangle;
    private var mPaintModeActive:Boolean = false;
    private var mApp:Main;
    private var mBoardRect:Rectangle;
    private var mBoardVector:Vector.<uint>;
    private var mBrushRadius:uint = 5;
    private var mBrushSize:uint = 11;
    private var mBrushVectorLength:uint = 121;
    private var mLastX:Number;
    private var mLastY:Number;
    private var mNumOfBrushes:uint = 5;
    private var mBrushes:Vector.<Vector.<uint>>;
    private var mVectorPointer:uint = 0;
    private var mColor:uint = 0;
    private var mCurrentBrush:uint = 0;
    private var mImgBg:Bitmap;
    public var mSomethingPainted:Boolean = false;

    public function Notepad(app:Main);
    public function enablePainting():void;
    public function disablePainting():void;
    public function resetBoard():void;
    public function startPaint(event:MouseEvent):void;
    public function painOnMove(event:MouseEvent):void;
    public function stopPaint(event:MouseEvent):void;
    private function directPaint(x:Number, y:Number):void;
    private function prepareBrush():void;
    private function getRandomColor(dx:Number, dy:Number, r2:Number):uint;
  }
}
