// The info screen: the logo, up to two notation switches, a button that erases all progress (shown only when
// there is some), a back button pinned to the visible top-left corner and the maker's notice.
package views {
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.events.KeyboardEvent;
  import pryle.events.MouseEvent;

  public class InfoView extends Sprite {
    public var mImgLogo:Bitmap;
    public var mLogoSprite:Sprite;
    public var mImgBtnBack:Bitmap;
    public var mImgBtnBackH:Bitmap;
    public var mImgBtnReset:Bitmap;
    public var mImgBtnResetH:Bitmap;
    public var mImgBtnResetTop1:Bitmap;
    public var mImgBtnResetTop2:Bitmap;
    public var mBtnBack:SimpleButton;
    public var mBtnReset:SimpleButton;
    public var mBtnMathLocalization:LocalizationButton;
    public var mBtnDecimalLocalization:LocalizationButton;
    public var mButtonRow1Y:Number = 287;
    public var mButtonRow2Y:Number = 448;
    public var mButtonRow3Y:Number = 609;
    public var mApp:Main;

    public function InfoView(app:Main);
    public function activate():void;
    public function deactivate():void;
    public function updateOffset():void;
    // Listeners (public: the buttons and the application object hold them as method closures).
    public function onBackButtonClick(e:MouseEvent):void;
    public function onResetButtonClick(e:MouseEvent):void;
    public function onBtnMathLocalizationClick(e:MouseEvent):void;
    public function onBtnDecimalLocalizationClick(e:MouseEvent):void;
    public function onKeyPress(e:KeyboardEvent):void;
  }
}
