// The two-picture button: shows its "enabled" picture (the normal look) or its "active" picture (the chosen
// item of a row). It draws nothing and listens to nothing; its owner does both. Exactly one of the two flags is
// true, and only that picture is visible.
package utils {
  import pryle.display.Sprite;

  public class BitmapButton extends Sprite {
    public var mActive:Sprite;
    public var mEnabled:Sprite;
    public var mIsActive:Boolean = false;
    public var mIsEnabled:Boolean = true;

    public function BitmapButton(active:Sprite, enabled:Sprite);
    public function update(active:Sprite, enabled:Sprite):void;
    public function setActive():void;
    public function setEnabled():void;
  }
}
