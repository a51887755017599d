// This build's configuration: a bundle of nine multiplication trainers.
package {
  import pryle.display.Sprite;
  import games.IAppConfig;
  import games.RangeAndTypeButtonRenderer;

  [ClassInit]
  public class AppConfig extends RangeAndTypeButtonRenderer implements IAppConfig {
    public static const CustomBackground:Class;

    public function AppConfig();
    public function config():void;
    public function addBundleButtons(view:Sprite):void;
    public function onBundleBtn1Click():void;
    public function onBundleBtn2Click():void;
    public function onBundleBtn3Click():void;
    public function onBundleBtn4Click():void;
    public function onBundleBtn5Click():void;
    public function onBundleBtn6Click():void;
    public function onBundleBtn7Click():void;
    public function onBundleBtn8Click():void;
    public function onBundleBtn9Click():void;
    public function onBundleBtn10Click():void;
    public function onBundleBtn11Click():void;
    public function onBundleBtn12Click():void;
    public function onBundleBtn13Click():void;
    public function onBundleBtn14Click():void;
    public function onBundleBtn15Click():void;
    public function onBundleBtn16Click():void;
    public function onBundleBtn17Click():void;
    public function onBundleBtn18Click():void;
    public function onBundleBtn19Click():void;
    public function onBundleBtn20Click():void;
  }
}
