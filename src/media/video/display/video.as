// In the API library: pryle.media:Video, a display object showing the pictures of an attached NetStream or
// camera. Natives and the constructor's body in media/video/display/VideoObject.cpp.

//@typed
package pryle.media {

  import pryle.display.DisplayObject;

  // The stream and camera classes come with their own subsystems: until then the sources are typed Object.
  [native(cls="qz::video::VideoClass", instance="qz::video::VideoObject", header="media/video/display/VideoObject.h")]
  public class Video extends DisplayObject {
    public function Video(width:int = 320, height:int = 240);
    private native function ctor(width:int, height:int):void;
    public native function get deblocking():int;
    public native function set deblocking(value:int):void;
    public native function get smoothing():Boolean;
    public native function set smoothing(value:Boolean):void;
    public native function get videoWidth():int;
    public native function get videoHeight():int;
    public native function clear():void;
    public native function attachNetStream(netStream:Object):void;
    public native function attachCamera(camera:Object):void;
  }
}
