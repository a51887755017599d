// The game-kind dialog of the selection screen: one button per offered kind (trainer, drag and drop, five physics
// games) with the stars already won in the option and kind, a close button and the Back key.
package views {
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.events.KeyboardEvent;
  import pryle.events.MouseEvent;
  import pryle.text.TextField;

  public class GameTypeSelectionDialog extends Sprite {
    public static const BUTTON_WIDTH:Number = 400;
    public static const BUTTON_HEIGHT:Number = 200;
    private var mApp:Main;
    private var mSelectionView:SelectionView;
    private var mImgPanel:Sprite;
    private var mImgBtnClose:Bitmap;
    private var mImgBtnCloseH:Bitmap;
    private var mImgBtnCloseTop:Bitmap;
    private var mBtnClose:SimpleButton;
    private var mBtn00Drag_n_Drop:SimpleButton;
    private var mBtn0Trainer:SimpleButton;
    private var mBtn1MathShot:SimpleButton;
    private var mBtn2Gravity:SimpleButton;
    private var mBtn3TrickShot:SimpleButton;
    private var mBtn4AirShot:SimpleButton;
    private var mBtn5MathAttack:SimpleButton;
    private var mImgStartDrag_n_Drop:Bitmap;
    private var mImgStartDrag_n_DropDown:Bitmap;
    private var mImgStartTrainer:Bitmap;
    private var mImgStartTrainerDown:Bitmap;
    private var mImgStartMathShot:Bitmap;
    private var mImgStartMathShotDown:Bitmap;
    private var mImgStartGravity:Bitmap;
    private var mImgStartGravityDown:Bitmap;
    private var mImgStartTrickShot:Bitmap;
    private var mImgStartTrickShotDown:Bitmap;
    private var mImgStartAirShot:Bitmap;
    private var mImgStartAirShotDown:Bitmap;
    private var mImgStartMathAttack:Bitmap;
    private var mImgStartMathAttackDown:Bitmap;
    private var mStarsBtn00:TextField;
    private var mStarsBtn00Down:TextField;
    private var mStarsBtn0:TextField;
    private var mStarsBtn0Down:TextField;
    private var mStarsBtn1:TextField;
    private var mStarsBtn1Down:TextField;
    private var mStarsBtn2:TextField;
    private var mStarsBtn2Down:TextField;
    private var mStarsBtn3:TextField;
    private var mStarsBtn3Down:TextField;
    private var mStarsBtn4:TextField;
    private var mStarsBtn4Down:TextField;
    private var mStarsBtn5:TextField;
    private var mStarsBtn5Down:TextField;
    private var mButtonNumber:int = 0;
    private var mNumberOfButtons:int = 0;
    private var mCurrentButton:int = 0;

    public function GameTypeSelectionDialog(app:Main, selectionView:SelectionView);
    public function setButtonNumber(n:int):void;
    public function showButtons():void;
    public function enableInteractivity():void;
    public function disableInteractivity():void;
    private function drawButton(starsField:TextField, pressed:Boolean, unused:Number = 0):Sprite;
    private function setButtonCoordinates(button:SimpleButton):void;
    private function activateGameBundle():void;
    // Listeners (public: the buttons and the application object hold them as method closures).
    public function onBtnCloseClick(e:MouseEvent):void;
    public function onBtn00Drag_n_DropClick(e:MouseEvent):void;
    public function onBtn0TrainerClick(e:MouseEvent):void;
    public function onBtn1MathShotClick(e:MouseEvent):void;
    public function onBtn2GravityClick(e:MouseEvent):void;
    public function onBtn3TrickShotClick(e:MouseEvent):void;
    public function onBtn4AirShotClick(e:MouseEvent):void;
    public function onBtn5MathAttackClick(e:MouseEvent):void;
    public function onKeyPress(e:KeyboardEvent):void;
  }
}
