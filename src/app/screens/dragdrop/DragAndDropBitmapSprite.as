// A sign of the drag-and-drop task row (plus, minus, equals): one picture at the sprite's origin.
package utils.drag_and_drop {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;

  public class DragAndDropBitmapSprite extends Sprite {
    private var mImg:Bitmap;

    public function DragAndDropBitmapSprite(img:Bitmap, x:Number, y:Number);
  }
}
