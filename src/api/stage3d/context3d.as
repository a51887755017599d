// Context3D: the script's handle of one 3D device, made by its Stage3D once the platform gave a device. This block
// holds what a new context answers (its device's description and profile) and its disposal; drawing, resources and
// the back buffer come with the 3D subsystem. Natives in api/stage3d/Stage3DObject.cpp.

package pryle.display3D {

  import pryle.events.EventDispatcher;

  [native(cls="qz::stage3d::Context3DClass", instance="qz::stage3d::Context3DObject", header="api/stage3d/Stage3DObject.h")]
  public final class Context3D extends EventDispatcher {
    public function Context3D();
    public native function get driverInfo():String;
    public native function get profile():String;
    public native function get enableErrorChecking():Boolean;
    public native function set enableErrorChecking(toggle:Boolean):void;
    public native function dispose(recreate:Boolean = true):void;
  }
}
