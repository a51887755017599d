// The application's document class: its constructor is the start-up. The listeners are public:
// the stage and the native application hold them as method closures.
package {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;
  import pryle.events.Event;
  import pryle.events.KeyboardEvent;
  import pryle.events.MouseEvent;
  import pryle.system.Worker;
  import utils.GameEngine;
  import utils.SoundManager;
  import views.GameView;
  import views.InfoView;
  import views.MainView;
  import views.SelectionView;
  import views.DragAndDropTaskView;

  public class Main extends Sprite {
    public var GAME_WIDTH:Number = 1280;
    public var GAME_HEIGHT:Number = 800;
    public var VIEW_MAIN:int = 0;
    public var VIEW_INFO:int = 1;
    public var VIEW_GAME:int = 2;
    public var VIEW_SELECTION:int = 3;
    public var VIEW_DRAG_N_DROP:int = 4;
    public var mMainView:MainView;
    public var mInfoView:InfoView;
    public var mGameView:GameView;
    public var mSelectionView:SelectionView;
    public var mDragAndDropView:DragAndDropTaskView;
    public var mSoundManager:SoundManager;
    public var mGameEngine:GameEngine;
    public var mXOffset:Number = 0;
    public var mYOffset:Number = 0;
    public var mScale:Number = 1.0;
    public var mCurrentView:int = 0;
    public var mMathLocalization:int = 1;
    public var mDecimalLocalization:int = 1;
    public var mVCWorker:Worker;
    public var mImgBgSky:Bitmap;
    public var mImgBgColor:Bitmap;
    public var mImgBgCustom:Bitmap;
    public var mImgBgBottom:Bitmap;
    private var mScreenShotCounter:int = 1;
    // The notice that the progress could not be saved; made on the first failed save.
    public var mSaveNotice:Sprite;

    public function Main();
    private function setScalingAndPosition():void;
    public function onStageResize(e:Event):void;
    public function appDeactivate(e:Event):void;
    public function loadVC():void;
    public function workerLoadComplete(e:Event):void;
    public function workerLoadFailed(e:Event):void;
    public function saveFrame(e:KeyboardEvent):void;
    public function showSaveNotice(shown:Boolean):void;
    public function onSaveNoticeClick(e:MouseEvent):void;
  }
}
