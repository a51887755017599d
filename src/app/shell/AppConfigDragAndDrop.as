// The drag-and-drop build's configuration: this build's design, and a bundle of the six sums and differences up
// to 10 that the drag-and-drop exercise plays, offered with it in the game-kind dialog.
package {
  import pryle.display.Sprite;

  public class AppConfigDragAndDrop extends AppConfig {
    public function AppConfigDragAndDrop();
    override public function config():void;
    override public function addBundleButtons(view:Sprite):void;
    override public function onBundleBtn1Click():void;
    override public function onBundleBtn2Click():void;
    override public function onBundleBtn3Click():void;
    override public function onBundleBtn4Click():void;
    override public function onBundleBtn5Click():void;
    override public function onBundleBtn6Click():void;
    override public function onBundleBtn7Click():void;
    override public function onBundleBtn8Click():void;
    override public function onBundleBtn9Click():void;
  }
}
