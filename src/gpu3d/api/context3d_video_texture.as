// VideoTexture: a texture whose frames come from a NetStream or a Camera, made only by Context3D.createVideoTexture.
// Natives in gpu3d/api/VideoTextureObject.cpp.

//@typed
package pryle.display3D.textures {

  [native(cls="qz::stage3d::VideoTextureClass", instance="qz::stage3d::VideoTextureObject", header="gpu3d/api/VideoTextureObject.h")]
  public final class VideoTexture extends TextureBase {
    public function VideoTexture();
    public native function attachNetStream(netStream:Object):void;
    public native function attachCamera(theCamera:Object):void;
    public native function get videoWidth():int;
    public native function get videoHeight():int;
  }
}
