// In the API library: pryle.display:ShaderJob, which runs a shader over an output of a given size on the
// player's shader job threads (render/shaders/ShaderJobs.h) and delivers the result on the player's thread.
// It dispatches events, so it sits with the display's classes (ShaderJobBodies.cpp). No shader byte code
// is compiled into a program here, so start refuses (2171) unless a program source is installed.

//@typed
package pryle.display {

  import pryle.events.EventDispatcher;

  public class ShaderJob extends EventDispatcher {
    public var shader:Shader;
    public var target:Object;
    public var width:int;
    public var height:int;
    private var _cancelled:Boolean;
    private var _started:Boolean;
    private var _progress:Number;
    public function ShaderJob(shader:Shader = null, target:Object = null, width:int = 0, height:int = 0);
    public function start(waitForCompletion:Boolean = false):void;
    public function cancel():void;
    public function get progress():Number;
  }
}
