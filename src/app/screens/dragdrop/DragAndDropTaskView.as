// The drag-and-drop exercise screen: a sum or difference of small numbers as a row of pictures with one place
// behind a question mark, ten number cards below to drag onto it, the task marks, a back button; touching a
// card, a sign or a place speaks it in builds with a language for it. Built once by Main, shown by activate.
package views {
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.events.KeyboardEvent;
  import pryle.events.MouseEvent;
  import utils.ProgressBar;
  import utils.drag_and_drop.DigitSprite;
  import utils.drag_and_drop.DragAndDropBitmapSprite;
  import utils.drag_and_drop.DragAndDropGameEngine;
  import utils.drag_and_drop.DragAndDropOperand;

  public class DragAndDropTaskView extends Sprite {
    public var mImgBtnBack:Bitmap;
    public var mImgBtnBackH:Bitmap;
    public var mImgEqual:Bitmap;
    public var mImgPlus:Bitmap;
    public var mImgMinus:Bitmap;
    public var mImgD1:Bitmap;
    public var mImgD2:Bitmap;
    public var mImgD3:Bitmap;
    public var mImgD4:Bitmap;
    public var mImgD5:Bitmap;
    public var mImgD6:Bitmap;
    public var mImgD7:Bitmap;
    public var mImgD8:Bitmap;
    public var mImgD9:Bitmap;
    public var mImgD10:Bitmap;
    public var mDigitSpriteArray:Array;
    public var mDigitSprite:DigitSprite;
    public var mLastDigitIndex:int;
    public var mOperand1:DragAndDropOperand;
    public var mPlus:DragAndDropBitmapSprite;
    public var mMinus:DragAndDropBitmapSprite;
    public var mOperand2:DragAndDropOperand;
    public var mEquals:DragAndDropBitmapSprite;
    public var mResult:DragAndDropOperand;
    public var mProgressBar:ProgressBar;
    public var mBtnBack:SimpleButton;
    public var mApp:Main;
    public var mGameEngine:DragAndDropGameEngine;

    public function DragAndDropTaskView(app:Main);
    public function activate(gameLevel:uint):void;
    public function deactivate():void;
    public function enableInteractivity():void;
    public function disableInteractivity():void;
    // Listeners (public: the pieces, the buttons and the application object hold them as method closures).
    public function onKeyPress(event:KeyboardEvent):void;
    public function onBackButtonClick(event:MouseEvent):void;
    public function goBackToMainMenu():void;
    public function updateOffset():void;
    public function playDigitSound(event:MouseEvent):void;
    public function playOperandSound(event:MouseEvent):void;
    public function playPlusSound(event:MouseEvent):void;
    public function playMinusSound(event:MouseEvent):void;
    public function playEqualsSound(event:MouseEvent):void;
    public function startDigitDrag(event:MouseEvent):void;
    public function stopDigitDrag(event:MouseEvent):void;
  }
}
