// A Sprite that wraps one Bitmap, optionally centred on the sprite's origin and shifted down; smoothing on by
// default.
package utils {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;

  public class BitmapSprite extends Sprite {
    public function BitmapSprite(content:Bitmap, shiftHalfSize:Boolean = false, offsetY:Number = 0, activateSmoothing:Boolean = true);
  }
}
