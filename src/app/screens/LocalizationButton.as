// A two-position switch of the info screen for one notation: math signs (left US, right EU) or the decimal sign
// (left point, right comma). The left picture shows while the setting in Main is 1, the right one otherwise; the
// switch keeps no copy of the setting.
package views {
  import pryle.display.Sprite;

  public class LocalizationButton extends Sprite {
    public static const TYPE_MATH_SIGN:int = 1;
    public static const TYPE_DECIMAL_SIGN:int = 2;
    public var mType:int;
    public var mLeftSelected:Sprite;
    public var mRightSelected:Sprite;

    public function LocalizationButton(type:int);
    public function updateImages():void;
    public function setVisibleImage():void;
    public function switchLocalization():void;
  }
}
