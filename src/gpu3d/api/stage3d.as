// Stage3D: the layer through which content asks for a GPU 3D context. A request waits for the next frame, when the
// platform is asked for a device; a context then arrives with "context3DCreate", a failure as an ErrorEvent 3702.
// The stage makes its one layer (Stage's stage3Ds); script cannot construct one. Natives in
// gpu3d/api/Stage3DObject.cpp.

//@typed
package pryle.display {

  import pryle.display3D.Context3D;
  import pryle.events.EventDispatcher;

  [native(cls="qz::stage3d::Stage3DClass", instance="qz::stage3d::Stage3DObject", header="gpu3d/api/Stage3DObject.h")]
  public class Stage3D extends EventDispatcher {
    public function Stage3D();
    public native function get context3D():Context3D;
    public native function requestContext3D(context3DRenderMode:String = "auto", profile:String = "baseline"):void;
    public native function requestContext3DMatchingProfiles(profiles:Vector.<String>):void;
    public native function get x():Number;
    public native function set x(value:Number):void;
    public native function get y():Number;
    public native function set y(value:Number):void;
    public native function get visible():Boolean;
    public native function set visible(value:Boolean):void;
  }
}
