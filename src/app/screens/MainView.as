// The level map: fourteen levels and the star level in a grid of five columns and three rows, the option row of
// task ranges and types below it and the info button. In bundle mode the first cell holds the way back to the
// selection screen, and level 14 does not exist. Built once by Main; activate and deactivate show and hide it.
package views {
  import pryle.display.Bitmap;
  import pryle.display.SimpleButton;
  import pryle.display.Sprite;
  import pryle.events.KeyboardEvent;
  import pryle.events.MouseEvent;

  public class MainView extends Sprite {
    public var mApp:Main;
    public var ImgBtn_BackToSelection:Bitmap;
    public var ImgBtn_BackToSelection_H:Bitmap;
    public var mBtn_BackToSelection:SimpleButton;
    public var mImgBtn_Info:Bitmap;
    public var mImgBtn_Info_H:Bitmap;
    public var mImgBtn_1:Bitmap;
    public var mImgBtn_1_H:Bitmap;
    public var mImgBtn_2:Bitmap;
    public var mImgBtn_2_H:Bitmap;
    public var mImgBtn_3:Bitmap;
    public var mImgBtn_3_H:Bitmap;
    public var mImgBtn_4:Bitmap;
    public var mImgBtn_4_H:Bitmap;
    public var mImgBtn_5:Bitmap;
    public var mImgBtn_5_H:Bitmap;
    public var mImgBtn_6:Bitmap;
    public var mImgBtn_6_H:Bitmap;
    public var mImgBtn_7:Bitmap;
    public var mImgBtn_7_H:Bitmap;
    public var mImgBtn_8:Bitmap;
    public var mImgBtn_8_H:Bitmap;
    public var mImgBtn_9:Bitmap;
    public var mImgBtn_9_H:Bitmap;
    public var mImgBtn_10:Bitmap;
    public var mImgBtn_10_H:Bitmap;
    public var mImgBtn_11:Bitmap;
    public var mImgBtn_11_H:Bitmap;
    public var mImgBtn_12:Bitmap;
    public var mImgBtn_12_H:Bitmap;
    public var mImgBtn_13:Bitmap;
    public var mImgBtn_13_H:Bitmap;
    public var mImgBtn_14:Bitmap;
    public var mImgBtn_14_H:Bitmap;
    public var mImgBtn_Star_1:Bitmap;
    public var mImgBtn_Star_1_H:Bitmap;
    public var mBtn_Info:SimpleButton;
    public var mOptionButtonManager:OptionButtonManager;
    public var mBtn_1:SimpleButton;
    public var mBtn_1_Container:StartGameButton;
    public var mBtn_2:SimpleButton;
    public var mBtn_2_Container:StartGameButton;
    public var mBtn_3:SimpleButton;
    public var mBtn_3_Container:StartGameButton;
    public var mBtn_4:SimpleButton;
    public var mBtn_4_Container:StartGameButton;
    public var mBtn_5:SimpleButton;
    public var mBtn_5_Container:StartGameButton;
    public var mBtn_6:SimpleButton;
    public var mBtn_6_Container:StartGameButton;
    public var mBtn_7:SimpleButton;
    public var mBtn_7_Container:StartGameButton;
    public var mBtn_8:SimpleButton;
    public var mBtn_8_Container:StartGameButton;
    public var mBtn_9:SimpleButton;
    public var mBtn_9_Container:StartGameButton;
    public var mBtn_10:SimpleButton;
    public var mBtn_10_Container:StartGameButton;
    public var mBtn_11:SimpleButton;
    public var mBtn_11_Container:StartGameButton;
    public var mBtn_12:SimpleButton;
    public var mBtn_12_Container:StartGameButton;
    public var mBtn_13:SimpleButton;
    public var mBtn_13_Container:StartGameButton;
    public var mBtn_14:SimpleButton;
    public var mBtn_14_Container:StartGameButton;
    public var mBtn_Star_1:SimpleButton;
    public var mBtn_Star_1_Container:StartGameButton;

    public function MainView(app:Main);
    public function activate():void;
    public function deactivate():void;
    public function enableInteractivity():void;
    public function disableInteractivity():void;
    public function updateGameButtons():void;
    public function launch(level:uint):void;
    public function addStats():void;
    // Listeners (public: the buttons and the application object hold them as method closures).
    public function onBtn_1Click(e:MouseEvent):void;
    public function onBtn_2Click(e:MouseEvent):void;
    public function onBtn_3Click(e:MouseEvent):void;
    public function onBtn_4Click(e:MouseEvent):void;
    public function onBtn_5Click(e:MouseEvent):void;
    public function onBtn_6Click(e:MouseEvent):void;
    public function onBtn_7Click(e:MouseEvent):void;
    public function onBtn_8Click(e:MouseEvent):void;
    public function onBtn_9Click(e:MouseEvent):void;
    public function onBtn_10Click(e:MouseEvent):void;
    public function onBtn_11Click(e:MouseEvent):void;
    public function onBtn_12Click(e:MouseEvent):void;
    public function onBtn_13Click(e:MouseEvent):void;
    public function onBtn_14Click(e:MouseEvent):void;
    public function onBtn_Star1Click(e:MouseEvent):void;
    public function onInfoButtonClick(e:MouseEvent):void;
    public function onBtnBackToSelectionClick(e:MouseEvent):void;
    public function onKeyPress(e:KeyboardEvent):void;
  }
}
