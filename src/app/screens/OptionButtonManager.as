// The option row of the level map: up to six task-range buttons and up to four task-type buttons; exactly one
// range and one type are current and show the active look. A plain object: it puts its buttons into the level
// map. The current range and type live in GameEngine; the buttons mirror them.
package views {
  import pryle.display.Sprite;
  import pryle.events.MouseEvent;
  import utils.BitmapButton;
  import utils.GameEngine;

  public class OptionButtonManager {
    public var mImgBtnRange1Active:Sprite;
    public var mImgBtnRange2Active:Sprite;
    public var mImgBtnRange3Active:Sprite;
    public var mImgBtnRange4Active:Sprite;
    public var mImgBtnRange5Active:Sprite;
    public var mImgBtnRange6Active:Sprite;
    public var mImgBtnRange1Enabled:Sprite;
    public var mImgBtnRange2Enabled:Sprite;
    public var mImgBtnRange3Enabled:Sprite;
    public var mImgBtnRange4Enabled:Sprite;
    public var mImgBtnRange5Enabled:Sprite;
    public var mImgBtnRange6Enabled:Sprite;
    public var mBtnRange1:BitmapButton;
    public var mBtnRange2:BitmapButton;
    public var mBtnRange3:BitmapButton;
    public var mBtnRange4:BitmapButton;
    public var mBtnRange5:BitmapButton;
    public var mBtnRange6:BitmapButton;
    public var mImgBtnTaskType1Active:Sprite;
    public var mImgBtnTaskType2Active:Sprite;
    public var mImgBtnTaskType3Active:Sprite;
    public var mImgBtnTaskType4Active:Sprite;
    public var mImgBtnTaskType1Enabled:Sprite;
    public var mImgBtnTaskType2Enabled:Sprite;
    public var mImgBtnTaskType3Enabled:Sprite;
    public var mImgBtnTaskType4Enabled:Sprite;
    public var mBtnTaskType1:BitmapButton;
    public var mBtnTaskType2:BitmapButton;
    public var mBtnTaskType3:BitmapButton;
    public var mBtnTaskType4:BitmapButton;
    public var mApp:Main;
    public var mMainView:MainView;
    public var mGameEngine:GameEngine;
    public var mTaskRangeButtons:Array;
    public var mTaskTypeButtons:Array;

    public function OptionButtonManager(app:Main, mainView:MainView);
    public function initialize():void;
    public function showAndPositionButtons():void;
    public function updateButtons():void;
    public function updateOptionButtons(click:Boolean = true):void;
    public function enableInteractivity():void;
    public function disableInteractivity():void;
    public function processRangeButtonClick(range:int):void;
    public function processTypeButtonClick(type:int):void;
    // Listeners (public: the buttons hold them as method closures).
    public function onBtnRange1Click(e:MouseEvent):void;
    public function onBtnRange2Click(e:MouseEvent):void;
    public function onBtnRange3Click(e:MouseEvent):void;
    public function onBtnRange4Click(e:MouseEvent):void;
    public function onBtnRange5Click(e:MouseEvent):void;
    public function onBtnRange6Click(e:MouseEvent):void;
    public function onBtnType1Click(e:MouseEvent):void;
    public function onBtnType2Click(e:MouseEvent):void;
    public function onBtnType3Click(e:MouseEvent):void;
    public function onBtnType4Click(e:MouseEvent):void;
  }
}
