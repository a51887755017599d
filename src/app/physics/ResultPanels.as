// The panels that end a level: the won panel shows the stars the level now has, the lost panel a sad face; both
// restart the level. The restart listener is public: the button holds it as a method closure.
package utils.physics.UI {
  import views.GameView;
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.events.MouseEvent;
  import utils.GameEngine;

  public class YouWon extends Sprite {
    private var mImgPanel:Sprite;
    private var mImgBtnRestart:Bitmap;
    private var mImgBtnRestart_H:Bitmap;
    private var mBtnRestart:SimpleButton;
    private var mGameView:GameView;
    private var mGameEngine:GameEngine;
    private var mSingleBigStar:Bitmap;
    private var mStars_1:Bitmap;
    private var mStars_2:Bitmap;
    private var mStars_3:Bitmap;
    public function YouWon(gameView:GameView, gameEngine:GameEngine);
    public function displayLevelCompletedStars():void;
    private function hideAllStarts():void;
    public function onRestarButtonClick(event:MouseEvent):void;
  }

  public class YouLost extends Sprite {
    private var mImgYouLostFace:Bitmap;
    private var mImgPanel:Sprite;
    private var mImgBtnRestart:Bitmap;
    private var mImgBtnRestart_H:Bitmap;
    private var mBtnRestart:SimpleButton;
    private var mGameView:GameView;
    public function YouLost(gameView:GameView);
    public function onRestarButtonClick(event:MouseEvent):void;
  }
}
