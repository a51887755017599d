// Part of the API library: pryle.geom:PerspectiveProjection, a perspective projection of its own or of the
// display object it was read from (Transform.perspectiveProjection); natives in ProjectionNatives.cpp.

//@typed
package pryle.geom {

  [native(cls="PerspectiveProjectionClass", instance="PerspectiveProjectionObject",
          header="display/api/PerspectiveProjectionObject.h")]
  public class PerspectiveProjection {
    public function PerspectiveProjection();
    private native function ctor():void;
    public native function get fieldOfView():Number;
    public native function set fieldOfView(fieldOfViewAngleInDegrees:Number):void;
    public native function get focalLength():Number;
    public native function set focalLength(value:Number):void;
    public native function get projectionCenter():Point;
    public native function set projectionCenter(p:Point):void;
    public native function toMatrix3D():Matrix3D;
    public native function toMatrix3DToOutput(output:Matrix3D):Matrix3D;
  }
}
