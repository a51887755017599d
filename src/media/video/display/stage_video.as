// StageVideo: a video plane composited below the stage, outside the display list, placed by a viewport in stage
// coordinates with zoom, pan and a depth among the planes. The stage makes as many as the device offers (Stage's
// stageVideos); script cannot construct one. Natives in media/video/display/StageVideoObject.cpp.

//@typed
package pryle.media {

  import pryle.events.EventDispatcher;
  import pryle.geom.Point;
  import pryle.geom.Rectangle;

  // The stream and camera classes come with their own subsystems: until then the sources are typed Object.
  [native(cls="qz::video::StageVideoClass", instance="qz::video::StageVideoObject", header="media/video/display/StageVideoObject.h")]
  public class StageVideo extends EventDispatcher {
    public function StageVideo();
    public native function attachNetStream(netStream:Object):void;
    public native function attachCamera(theCamera:Object):void;
    public native function get viewPort():Rectangle;
    public native function set viewPort(rect:Rectangle):void;
    public native function get pan():Point;
    public native function set pan(point:Point):void;
    public native function get zoom():Point;
    public native function set zoom(point:Point):void;
    public native function get depth():int;
    public native function set depth(depth:int):void;
    public native function get videoWidth():int;
    public native function get videoHeight():int;
    public native function get colorSpaces():Vector.<String>;
  }
}
