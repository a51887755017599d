// What the shell asks of a build's configuration.
package games {
  import pryle.display.Sprite;

  public interface IAppConfig {
    function config():void;
    function addBundleButtons(view:Sprite):void;
    function onBundleBtn1Click():void;
    function onBundleBtn2Click():void;
    function onBundleBtn3Click():void;
    function onBundleBtn4Click():void;
    function onBundleBtn5Click():void;
    function onBundleBtn6Click():void;
    function onBundleBtn7Click():void;
    function onBundleBtn8Click():void;
    function onBundleBtn9Click():void;
    function onBundleBtn10Click():void;
    function onBundleBtn11Click():void;
    function onBundleBtn12Click():void;
    function onBundleBtn13Click():void;
    function onBundleBtn14Click():void;
    function onBundleBtn15Click():void;
    function onBundleBtn16Click():void;
    function onBundleBtn17Click():void;
    function onBundleBtn18Click():void;
    function onBundleBtn19Click():void;
    function onBundleBtn20Click():void;
    function renderRangeButtonText(sprite:Sprite, range:int):void;
    function renderTypeButtonText(sprite:Sprite, type:int):void;
  }
}
