// Part of the API library: pryle.geom:Transform, the transforms of one display object, read from and written
// to its node (TransformNatives.cpp).

package pryle.geom {
  import pryle.display.DisplayObject;

  public class Transform {
    private var displayObject:DisplayObject;
    public function Transform(displayObject:DisplayObject);
    private native function ctor(displayObject:DisplayObject):void;
    public native function get matrix():Matrix;
    public native function set matrix(value:Matrix):void;
    public native function get colorTransform():ColorTransform;
    public native function set colorTransform(value:ColorTransform):void;
    public native function get concatenatedMatrix():Matrix;
    public native function copyConcatenatedMatrixToOutput(output:Matrix):void;
    public native function get concatenatedColorTransform():ColorTransform;
    public native function copyConcatenatedColorTransformToOutput(output:ColorTransform):void;
    public native function get pixelBounds():Rectangle;
    public native function copyPixelBoundsToOutput(output:Rectangle):void;
  }
}
