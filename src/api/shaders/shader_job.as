// In the API library: pryle.display:ShaderJob, which runs a shader over an output of a given size. It
// dispatches events, so its bodies sit above display (ShaderJobBodies.cpp). No shader yields a program
// here, so start checks its arguments and then refuses.

package pryle.display {

  import pryle.events.EventDispatcher;

  public class ShaderJob extends EventDispatcher {
    public var shader:Shader;
    public var target:Object;
    public var width:int;
    public var height:int;
    private var _cancelled:Boolean;
    public function ShaderJob(shader:Shader = null, target:Object = null, width:int = 0, height:int = 0);
    public function start(waitForCompletion:Boolean = false):void;
    public function cancel():void;
    public function get progress():Number;
  }
}
