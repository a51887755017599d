// One cell of the level map: the level's clickable button, a greyed picture while the level is locked, and the
// progress under it (a row of up to three stars; for the star level a counter of collected and needed stars).
// It applies the unlock rules and reads the progress only through GameEngine, for the current range and type.
package views {
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.text.TextField;
  import utils.GameEngine;

  public class StartGameButton extends Sprite {
    public var mApp:Main;
    public var mGameEngine:GameEngine;
    public var mButton:SimpleButton;
    public var mButtonIndex:uint;
    public var mDisabledButton:Bitmap;
    public var mSingleStar:Bitmap;
    public var mStars_0:Bitmap;
    public var mStars_1:Bitmap;
    public var mStars_2:Bitmap;
    public var mStars_3:Bitmap;
    public var mStarBtnCompleted:Bitmap;
    public var mStarBtnCompletedH:Bitmap;
    public var mStarBtnNotCompleted:Bitmap;
    public var mStarBtnNotCompletedH:Bitmap;
    public var mStarStats:TextField;

    public function StartGameButton(app:Main, button:SimpleButton, index:uint);
    public function update():void;
    private function setStarButtonImages():void;
    private function placeStarStats():void;
  }
}
