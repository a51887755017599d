// Part of the API library: pryle.geom:Transform, the transforms of one display object, read from and written
// to its node (TransformNatives.cpp).

//@typed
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
    public native function get matrix3D():Matrix3D;
    public native function set matrix3D(m:Matrix3D):void;
    public native function getRelativeMatrix3D(relativeTo:DisplayObject):Matrix3D;
    public native function getRelativeMatrix3DToOutput(relativeTo:DisplayObject, output:Matrix3D):Matrix3D;
    public native function get perspectiveProjection():PerspectiveProjection;
    public native function set perspectiveProjection(pm:PerspectiveProjection):void;
    public native function copyPerspectiveProjectionToOutput(output:PerspectiveProjection):void;
  }
}
