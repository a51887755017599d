// One place of the drag-and-drop task row: the question mark or the picture of a number from 1 to 10, all
// eleven pictures its children and exactly the one of its value shown.
package utils.drag_and_drop {
  import pryle.display.Bitmap;
  import pryle.display.Sprite;

  public class DragAndDropOperand extends Sprite {
    public static const QUESTION:int = 0;

    private var mImageArray:Array;
    private var mImgD1:Bitmap;
    private var mImgD2:Bitmap;
    private var mImgD3:Bitmap;
    private var mImgD4:Bitmap;
    private var mImgD5:Bitmap;
    private var mImgD6:Bitmap;
    private var mImgD7:Bitmap;
    private var mImgD8:Bitmap;
    private var mImgD9:Bitmap;
    private var mImgD10:Bitmap;
    private var mImgQuestion:Bitmap;
    public var mCurrentValue:int = 0;

    public function DragAndDropOperand(value:int, x:Number, y:Number);
    public function setValue(value:int):void;
  }
}
