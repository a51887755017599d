// Static drawing of the info screen's two-position switches: a pill of two halves, each with a sample written in
// one notation; the half of the current notation in the button-down colour. Also the state numbers of the option
// row's buttons.
package views {
  import pryle.display.Sprite;

  public class ButtonRenderer {
    public static const SWITCH_BUTTON_LEFT_ON:int = 1;
    public static const SWITCH_BUTTON_RIGHT_ON:int = 2;
    public static const BUTTON_STATE_ENABLED:int = 1;
    public static const BUTTON_STATE_ACTIVE:int = 2;

    public function ButtonRenderer();
    public static function renderLocalizationButton(state:int, type:int):Sprite;
    public static function drawLeftTextOnLocalizationButton(sprite:Sprite, type:int):void;
    public static function drawRightTextOnLocalizationButton(sprite:Sprite, type:int):void;
    public static function drawTextOnSprite(sprite:Sprite, text:String, x:Number, y:Number, size:Number, scale:Number = 1.0):void;
  }
}
